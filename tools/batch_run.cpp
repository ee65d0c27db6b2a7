#include "batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch_plan.h"
#include "batch_report.h"
#include "brightness/stream_brightness.h"
#include "commands.h"
#include "platform/error_text.h"
#include "platform/output_file.h"
#include "platform/processor_count.h"
#include "platform/terminal.h"

namespace korvexa::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr CommandOption kBrightnessOptions[] = {
    {"--percent", 'p', true}, {"--output-dir", 'o', true}, {"--in-place", 0, false},
    {"--jobs", 'j', true},    {"--recursive", 'r', false}, {"--force", 'f', false},
    {"--progress", 0, false}, {"--no-progress", 0, false},
};

// More threads than this gain nothing on any machine a batch of files
// meets: the disk is the limit long before.
constexpr int kMostJobs = 1024;

// How often the progress line is redrawn.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

// Settings from the options, or a usage error.
std::string ReadSettings(const Arguments& args, BatchSettings& settings) {
    const std::string* percent = args.Value("--percent");
    if (percent == nullptr) return "the many-file form needs -p PERCENT (--percent)";
    const std::optional<std::int32_t> value = ParseInt32(*percent);
    if (!value) return "PERCENT must be a whole number from -2147483648 to 2147483647";
    settings.percent = *value;

    const std::string* folder = args.Value("--output-dir");
    const bool inPlace = args.Has("--in-place");
    if (folder != nullptr && inPlace) return "-o DIR (--output-dir) and --in-place exclude each other";
    if (folder == nullptr && !inPlace) return "say where the outputs go: -o DIR (--output-dir) or --in-place";
    if (folder != nullptr && folder->empty()) return "-o needs a folder name";
    if (folder != nullptr && IsStandardStream(*folder)) {
        return "the many-file form writes files into a folder, not to standard output; for one image through a "
               "pipe use: bmptool brightness IN - PERCENT";
    }
    if (folder != nullptr) settings.outputFolder = *folder;
    if (inPlace && args.Has("--force")) return "--force has no use with --in-place, which always rewrites";
    settings.force = args.Has("--force");
    settings.recursive = args.Has("--recursive");

    settings.jobs = platform::AvailableCores();
    if (const std::string* jobs = args.Value("--jobs")) {
        const std::optional<std::int32_t> count = ParseInt32(*jobs);
        if (!count || *count < 1 || *count > kMostJobs) return "-j takes a number of jobs from 1 to 1024";
        settings.jobs = *count;
    }
    if (args.Has("--progress") && args.Has("--no-progress")) return "--progress and --no-progress exclude each other";
    if (args.Has("--progress")) settings.progress = BatchSettings::Progress::kAlways;
    if (args.Has("--no-progress")) settings.progress = BatchSettings::Progress::kNever;
    if (args.positional.empty()) return "the many-file form needs at least one FILE or DIR";
    return {};
}

// Everything the batch writes on stderr, one line at a time, and the
// progress line below it, redrawn in place. Lines from several threads
// never interleave.
class StatusLines {
public:
    explicit StatusLines(bool showProgress) : showProgress_(showProgress) {}

    void Line(const std::string& text) {
        const std::lock_guard lock(mutex_);
        EraseProgress();
        std::fprintf(stderr, "bmptool: %s\n", text.c_str());
        DrawProgress();
    }

    void Progress(const std::string& text) {
        if (!showProgress_) return;
        const std::lock_guard lock(mutex_);
        progress_ = "bmptool: " + text;
        // A line longer than the terminal would wrap, and a carriage return
        // would then go back to the wrong place.
        const int columns = platform::TerminalColumns(platform::StandardStream::kError);
        if (columns > 1 && progress_.size() >= static_cast<std::size_t>(columns)) {
            progress_.resize(static_cast<std::size_t>(columns) - 1);
        }
        EraseProgress();
        DrawProgress();
    }

    void EndProgress() {
        const std::lock_guard lock(mutex_);
        EraseProgress();
        progress_.clear();
    }

private:
    void EraseProgress() {
        if (!progress_.empty()) std::fputs("\r\x1b[K", stderr);
    }
    void DrawProgress() {
        if (progress_.empty()) return;
        std::fputs(progress_.c_str(), stderr);
        std::fflush(stderr);
    }

    const bool showProgress_;
    std::mutex mutex_;
    std::string progress_;  // as drawn, empty when none is
};

// Output folders are made as the first file needs them, once.
class OutputFolders {
public:
    std::error_code Make(const fs::path& folder) {
        if (folder.empty()) return {};
        const std::lock_guard lock(mutex_);
        if (made_.contains(folder)) return {};
        std::error_code error;
        fs::create_directories(folder, error);
        if (!error) made_.insert(folder);
        return error;
    }

private:
    std::mutex mutex_;
    std::set<fs::path> made_;
};

class Batch {
public:
    Batch(const BatchPlan& plan, const BatchSettings& settings)
        : files_(plan.files), settings_(settings), lines_(ShowProgress(settings)) {
        counts_.files = files_.size();
        for (const BatchFile& file : files_) counts_.bytesTotal += file.inputBytes;
    }

    int Run() {
        start_ = Clock::now();
        const int threads = std::clamp<int>(settings_.jobs, 1, static_cast<int>(std::max<std::size_t>(1, files_.size())));
        std::vector<std::thread> workers;
        try {
            for (int i = 0; i < threads; ++i) workers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for (none, even): the ones there are,
            // and this one, share the work.
        }
        if (workers.empty()) {
            Work();
        } else {
            ShowProgressUntilDone();
        }
        for (std::thread& worker : workers) worker.join();
        lines_.EndProgress();
        const BatchCounts counts = Counts();
        lines_.Line(SummaryText(counts, Elapsed()));
        if (counts.notSaved > 0) return kExitSaveFailed;
        return counts.refused > 0 ? kExitNotLoaded : kExitDone;
    }

private:
    static bool ShowProgress(const BatchSettings& settings) {
        switch (settings.progress) {
            case BatchSettings::Progress::kAlways: return true;
            case BatchSettings::Progress::kNever: return false;
            case BatchSettings::Progress::kWhenTerminal: break;
        }
        return platform::IsTerminal(platform::StandardStream::kError);
    }

    double Elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    BatchCounts Counts() {
        const std::lock_guard lock(countsMutex_);
        return counts_;
    }

    void ShowProgressUntilDone() {
        std::unique_lock lock(countsMutex_);
        for (;;) {
            const BatchCounts counts = counts_;
            const bool finished = counts.finished == counts.files;
            lock.unlock();
            lines_.Progress(ProgressText(counts, Elapsed()));
            if (finished) return;
            lock.lock();
            changed_.wait_for(lock, kProgressInterval, [this] { return counts_.finished == counts_.files; });
        }
    }

    void Work() {
        for (std::size_t i = next_++; i < files_.size(); i = next_++) Process(files_[i]);
    }

    void Process(const BatchFile& file) {
        if (!file.listingError.empty()) {
            lines_.Line(file.input + ": " + file.listingError);
            return Count(file, &BatchCounts::refused);
        }
        const bool inPlace = !settings_.outputFolder;
        if (!inPlace && !settings_.force) {
            std::error_code error;
            if (fs::exists(fs::symlink_status(FilePath(file.output), error))) {
                lines_.Line(file.output + ": exists, left as it is (--force overwrites it)");
                return Count(file, &BatchCounts::notSaved, true);
            }
        }
        if (!inPlace) {
            if (const std::error_code error = folders_.Make(FilePath(file.output).parent_path())) {
                lines_.Line(file.output + ": cannot write: " + error.message());
                return Count(file, &BatchCounts::notSaved);
            }
        }
        const platform::NativePath output = platform::NativePathFromUtf8(file.output.c_str());
        const BrightnessResult result =
            BrightenBmpFile(platform::NativePathFromUtf8(file.input.c_str()), &output, settings_.percent);
        if (!result.load.Loaded()) {
            lines_.Line(LoadFailureText(file.input, result.load));
            return Count(file, &BatchCounts::refused);
        }
        if (!result.saved) {
            lines_.Line(SaveFailureText(file.output, result.saveError));
            return Count(file, &BatchCounts::notSaved);
        }
        std::error_code error;
        const std::uintmax_t written = fs::file_size(FilePath(file.output), error);
        Count(file, &BatchCounts::done, false, error ? 0 : written);
    }

    void Count(const BatchFile& file, std::uint64_t BatchCounts::*outcome, bool outputKept = false,
               std::uint64_t written = 0) {
        {
            const std::lock_guard lock(countsMutex_);
            counts_.*outcome += 1;
            counts_.finished += 1;
            counts_.bytesFinished += file.inputBytes;
            if (outputKept) counts_.outputsKept += 1;
            if (outcome == &BatchCounts::done) {
                counts_.bytesRead += file.inputBytes;
                counts_.bytesWritten += written;
            }
            if (counts_.finished < counts_.files) return;
        }
        changed_.notify_one();
    }

    const std::vector<BatchFile>& files_;
    const BatchSettings& settings_;
    StatusLines lines_;
    OutputFolders folders_;
    std::atomic<std::size_t> next_{0};
    std::mutex countsMutex_;
    std::condition_variable changed_;
    BatchCounts counts_;
    Clock::time_point start_;
};

// What saves killed in the batch's folders left behind (an earlier run
// of the same batch, say: private files of processes that are gone) goes
// before any file is touched.
void RemoveAbandonedSaves(const std::vector<BatchFile>& files) {
    std::set<fs::path> folders;
    for (const BatchFile& file : files) {
        if (!file.listingError.empty()) continue;
        for (const std::string* path : {&file.input, &file.output}) {
            const fs::path folder = FilePath(*path).parent_path();
            folders.insert(folder.empty() ? fs::path(".") : folder);
        }
    }
    for (const fs::path& folder : folders) platform::RemoveAbandonedSaves(folder.native());
}

}  // namespace

std::span<const CommandOption> BrightnessOptions() { return kBrightnessOptions; }

bool IsBatchForm(const Arguments& args) { return !args.flags.empty() || !args.valued.empty(); }

int RunBrightnessBatch(const Arguments& args) {
    BatchSettings settings;
    if (const std::string error = ReadSettings(args, settings); !error.empty()) return UsageError(error);
    const BatchPlan plan = PlanBatch(args.positional, settings);
    if (!plan.usageError.empty()) return UsageError(plan.usageError);
    RemoveAbandonedSaves(plan.files);
    return Batch(plan, settings).Run();
}

}  // namespace korvexa::cli
