// SPDX-License-Identifier: MIT
#include "batch_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "cli_support.h"
#include "platform/file_identity.h"

namespace korvexa::cli {
namespace {

namespace fs = std::filesystem;

std::optional<platform::FileFacts> FactsOf(const std::string& path) {
    return platform::LookAtFile(platform::NativePathFromUtf8(path.c_str()));
}

std::optional<platform::FileIdentity> IdentityOf(const std::string& path) {
    return platform::IdentifyFile(platform::NativePathFromUtf8(path.c_str()));
}

bool HasBmpExtension(const fs::path& name) {
    std::string extension = Utf8Name(name.extension());
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".bmp";
}

class Planner {
public:
    explicit Planner(const BatchSettings& settings) : settings_(settings) {
        std::error_code error;
        if (settings.outputFolder && fs::is_directory(FilePath(*settings.outputFolder), error)) {
            outputFolder_ = FilePath(*settings.outputFolder);
        }
    }

    void AddArgument(const std::string& argument) {
        std::error_code error;
        const fs::path path = FilePath(argument);
        // A name that ends in a separator names a folder whatever is there:
        // a missing one, or a file, is a folder that cannot be read (its
        // output would be named after nothing).
        if (fs::is_directory(path, error) || !path.has_filename()) {
            AddFolder(path, fs::path());
        } else {
            // A file, or a name that is neither: it is refused in its turn,
            // with the reason the system gives.
            AddFile(path, path.filename());
        }
    }

    std::size_t Count() const { return files_.size(); }
    std::vector<BatchFile> Take() { return std::move(files_); }

private:
    // One look at each input gives its size (the progress, the order of
    // the work) and its identity (FindClash).
    void AddFile(const fs::path& input, const fs::path& relative) {
        BatchFile file;
        file.input = Utf8Name(input);
        file.output = settings_.outputFolder ? Utf8Name(FilePath(*settings_.outputFolder) / relative) : file.input;
        if (const std::optional<platform::FileFacts> facts = FactsOf(file.input)) {
            file.inputBytes = facts->regularFileBytes;
            file.inputIdentity = facts->identity;
        }
        files_.push_back(std::move(file));
    }

    void AddUnreadable(const fs::path& folder, const std::error_code& error) {
        BatchFile unreadable;
        unreadable.input = Utf8Name(folder);
        unreadable.listingError = "cannot read the folder: " + error.message();
        files_.push_back(std::move(unreadable));
    }

    bool IsOutputFolder(const fs::path& folder) const {
        std::error_code error;
        return outputFolder_ && fs::equivalent(folder, *outputFolder_, error);
    }

    void AddFolder(const fs::path& folder, const fs::path& relative) {
        std::error_code error;
        std::vector<fs::directory_entry> entries;
        fs::directory_iterator next(folder, error);
        for (; !error && next != fs::directory_iterator(); next.increment(error)) entries.push_back(*next);
        if (error) return AddUnreadable(folder, error);
        std::ranges::sort(entries, {}, [](const fs::directory_entry& entry) { return entry.path().filename(); });
        for (const fs::directory_entry& entry : entries) {
            const fs::path name = entry.path().filename();
            if (entry.is_directory(error)) {
                if (settings_.recursive && !entry.is_symlink(error) && !IsOutputFolder(entry.path())) {
                    AddFolder(entry.path(), relative / name);
                }
            } else if (HasBmpExtension(name) && entry.is_regular_file(error)) {
                AddFile(entry.path(), relative / name);
            }
        }
    }

    const BatchSettings& settings_;
    std::optional<fs::path> outputFolder_;  // when it exists already
    std::vector<BatchFile> files_;
};

// A path's name with "..", "." and symbolic links resolved as far as the
// path exists: two outputs with one name are one output, whether or not
// it exists yet.
std::string NameKey(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(FilePath(path), error);
    return Utf8Name(error ? FilePath(path).lexically_normal() : canonical);
}

// The outputs' names and identities, each folder resolved once for all the
// files it receives. Resolving a whole path stats every folder on it and
// reads every link, about ten calls a file, all made before the first
// file starts; a file that does not exist yet (the usual output), or one
// that is no link, resolves to its resolved folder and its name, which is
// what NameKey would give, and in a folder that does not exist no file is
// looked up at all.
class OutputNames {
public:
    struct Output {
        std::string key;  // NameKey's
        std::optional<platform::FileIdentity> identity;
    };

    Output Find(const std::string& path) {
        const fs::path output = FilePath(path);
        const fs::path name = output.filename();
        if (name.empty() || name == "." || name == "..") return {NameKey(path), IdentityOf(path)};
        const Folder& folder = FolderOf(output.has_parent_path() ? output.parent_path() : fs::path("."));
        // Only a link may stand for another name; any other file, and a
        // name with nothing there, is its folder's and its own.
        std::string inFolder = Utf8Name(folder.resolved / name);
        if (!folder.exists) return {std::move(inFolder), std::nullopt};
        std::error_code error;
        const fs::file_status entry = fs::symlink_status(output, error);
        if (!fs::exists(entry)) return {std::move(inFolder), std::nullopt};
        std::optional<platform::FileIdentity> identity = IdentityOf(path);
        if (identity && fs::is_symlink(entry)) return {NameKey(path), identity};
        return {std::move(inFolder), identity};
    }

private:
    struct Folder {
        fs::path resolved;  // weakly_canonical's, or the name made lexically normal
        bool exists = false;
    };

    const Folder& FolderOf(const fs::path& path) {
        const auto [at, isNew] = folders_.try_emplace(path);
        if (isNew) {
            std::error_code error;
            at->second.exists = fs::is_directory(path, error);
            at->second.resolved = fs::weakly_canonical(path, error);
            if (error) at->second.resolved = path.lexically_normal();
        }
        return at->second;
    }

    std::map<fs::path, Folder> folders_;
};

// One input named twice, two inputs with one output, or an output that is
// an input: another one, or without --in-place its own.
std::string FindClash(const std::vector<BatchFile>& files, bool inPlace) {
    std::map<platform::FileIdentity, const BatchFile*> inputs;
    for (const BatchFile& file : files) {
        if (!file.listingError.empty()) continue;
        if (!file.inputIdentity) continue;  // refused in its turn
        const auto [previous, isNew] = inputs.emplace(*file.inputIdentity, &file);
        if (!isNew) return previous->second->input + " and " + file.input + " are the same file";
    }
    std::map<std::string, const BatchFile*> outputs;
    OutputNames names;
    for (const BatchFile& file : files) {
        if (!file.listingError.empty()) continue;
        const OutputNames::Output output = names.Find(file.output);
        const auto [previous, isNew] = outputs.emplace(output.key, &file);
        if (!isNew) {
            return file.output + " would be written twice: from " + previous->second->input + " and from " + file.input;
        }
        const auto input = output.identity ? inputs.find(*output.identity) : inputs.end();
        if (input == inputs.end()) continue;
        if (input->second != &file) {
            return file.output + " is an input of this batch and also the output of " + file.input;
        }
        if (!inPlace) {
            return file.output + " is the input " + file.input + " itself: rewriting inputs takes --in-place";
        }
    }
    return {};
}

// An output folder that does not exist yet and is named like a BMP file:
// a slip for the single form, which would make a folder of that name.
std::string CheckOutputFolder(const BatchSettings& settings) {
    if (!settings.outputFolder) return {};
    const fs::path folder = FilePath(*settings.outputFolder);
    std::error_code error;
    if (fs::exists(fs::symlink_status(folder, error)) || !HasBmpExtension(folder)) return {};
    return "--output-dir " + *settings.outputFolder +
           " does not exist and would be made a folder; for one file use: bmptool brightness IN OUT PERCENT";
}

// Whether folder, or a folder below it, holds a file named *.bmp.
bool HasBmpFilesBelow(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator next(folder, error), end; !error && next != end; next.increment(error)) {
        if (next.depth() > 0 && HasBmpExtension(next->path().filename()) && next->is_regular_file(error)) return true;
    }
    return false;
}

// Without -r, for a DIR argument that gave no file: a hint when its
// subfolders hold some.
std::optional<std::string> RecursionHint(const std::string& argument, const BatchSettings& settings) {
    std::error_code error;
    const fs::path folder = FilePath(argument);
    if (settings.recursive || !fs::is_directory(folder, error) || !HasBmpFilesBelow(folder)) return std::nullopt;
    return argument + ": no *.bmp files here, but some in its subfolders: -r (--recursive) takes them";
}

}  // namespace

BatchPlan PlanBatch(std::span<const std::string> arguments, const BatchSettings& settings) {
    BatchPlan plan;
    for (const std::string& argument : arguments) {
        if (!IsStandardStream(argument)) continue;
        plan.usageError = settings.outputFolder
                              ? "standard input (-) has no name to write under an output folder; for one image "
                                "through a pipe use: bmptool brightness - OUT PERCENT"
                              : "standard input (-) is a pipe and cannot be rewritten in place; for one image "
                                "through a pipe use: bmptool brightness - OUT PERCENT";
        return plan;
    }
    if (plan.usageError = CheckOutputFolder(settings); !plan.usageError.empty()) return plan;
    Planner planner(settings);
    for (const std::string& argument : arguments) {
        const std::size_t before = planner.Count();
        planner.AddArgument(argument);
        if (planner.Count() > before) continue;
        if (std::optional<std::string> hint = RecursionHint(argument, settings)) plan.hints.push_back(std::move(*hint));
    }
    plan.files = planner.Take();
    plan.usageError = FindClash(plan.files, !settings.outputFolder);
    return plan;
}

}  // namespace korvexa::cli
