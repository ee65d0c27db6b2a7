// SPDX-License-Identifier: MIT
#include "batch_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <system_error>

#include "cli_support.h"

namespace korvexa::cli {
namespace {

namespace fs = std::filesystem;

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
            AddFile(path, path.filename(), FileSize(path));
        }
    }

    std::vector<BatchFile> Take() { return std::move(files_); }

private:
    static std::uint64_t FileSize(const fs::path& path) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(path, error);
        return error ? 0 : size;
    }

    void AddFile(const fs::path& input, const fs::path& relative, std::uint64_t bytes) {
        BatchFile file;
        file.input = Utf8Name(input);
        file.output = settings_.outputFolder ? Utf8Name(FilePath(*settings_.outputFolder) / relative) : file.input;
        file.inputBytes = bytes;
        files_.push_back(std::move(file));
    }

    void AddUnreadable(const fs::path& folder, const std::error_code& error) {
        files_.push_back({Utf8Name(folder), {}, 0, "cannot read the folder: " + error.message()});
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
                AddFile(entry.path(), relative / name, FileSize(entry.path()));
            }
        }
    }

    const BatchSettings& settings_;
    std::optional<fs::path> outputFolder_;  // when it exists already
    std::vector<BatchFile> files_;
};

// The file a path names, for telling whether two paths are one file.
std::string Identity(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(FilePath(path), error);
    return Utf8Name(error ? FilePath(path).lexically_normal() : canonical);
}

// Two inputs with one output, or an output that is another input.
std::string FindClash(const std::vector<BatchFile>& files) {
    std::map<std::string, const BatchFile*> inputs, outputs;
    for (const BatchFile& file : files) {
        if (file.listingError.empty()) inputs.emplace(Identity(file.input), &file);
    }
    for (const BatchFile& file : files) {
        if (!file.listingError.empty()) continue;
        const std::string output = Identity(file.output);
        const auto [previous, isNew] = outputs.emplace(output, &file);
        if (!isNew) {
            if (Identity(previous->second->input) == Identity(file.input)) {
                return previous->second->input + " and " + file.input + " are the same file";
            }
            return file.output + " would be written twice: from " + previous->second->input + " and from " + file.input;
        }
        const auto input = inputs.find(output);
        if (input != inputs.end() && input->second != &file) {
            return file.output + " is an input of this batch and also the output of " + file.input;
        }
    }
    return {};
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
    Planner planner(settings);
    for (const std::string& argument : arguments) planner.AddArgument(argument);
    plan.files = planner.Take();
    plan.usageError = FindClash(plan.files);
    return plan;
}

}  // namespace korvexa::cli
