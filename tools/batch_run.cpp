// SPDX-License-Identifier: MIT
#include "batch_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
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
#include "platform/interrupt.h"
#include "platform/output_file.h"
#include "platform/processor_count.h"
#include "platform/terminal.h"

namespace korvexa::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often the progress line is redrawn on a terminal, and how often
// at most a plain progress line is written elsewhere (a log, a pipe).
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
constexpr auto kPlainProgressInterval = std::chrono::seconds(1);

// How progress is shown: not at all, as one line redrawn in place (a
// terminal), or as plain lines that a file or a pipe keeps as they are.
enum class ProgressForm { kNone, kRedrawn, kPlainLines };

// The many-file form's own rules, which the parser does not hold: it
// needs a percent, a place for the outputs and something to work on.
std::string CheckForm(const BrightnessArguments& args) {
    if (!args.percentGiven) return "the many-file form needs -p PERCENT (--percent)";
    if (!args.batch.outputFolder && !args.inPlace) return "say where the outputs go: -o DIR (--output-dir) or --in-place";
    if (args.arguments.empty()) return "the many-file form needs at least one FILE or DIR";
    return {};
}

// Everything the batch writes on stderr, one line at a time, and the
// progress line below it, redrawn in place (or written as plain lines).
// Lines from several threads never interleave.
class StatusLines {
public:
    explicit StatusLines(ProgressForm progressForm) : progressForm_(progressForm) {}

    void Line(const std::string& text) {
        const std::lock_guard lock(mutex_);
        EraseProgress();
        std::fprintf(stderr, "bmptool: %s\n", text.c_str());
        DrawProgress();
    }

    void Progress(const std::string& text) {
        if (progressForm_ == ProgressForm::kNone) return;
        const std::lock_guard lock(mutex_);
        if (progressForm_ == ProgressForm::kPlainLines) return PlainProgress(text);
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
    // The first line at once, the next ones a second apart at least.
    void PlainProgress(const std::string& text) {
        const Clock::time_point now = Clock::now();
        if (lastPlainLine_ && now - *lastPlainLine_ < kPlainProgressInterval) return;
        lastPlainLine_ = now;
        std::fprintf(stderr, "bmptool: %s\n", text.c_str());
    }

    void EraseProgress() {
        if (!progress_.empty()) std::fputs("\r\x1b[K", stderr);
    }
    void DrawProgress() {
        if (progress_.empty()) return;
        std::fputs(progress_.c_str(), stderr);
        std::fflush(stderr);
    }

    const ProgressForm progressForm_;
    std::mutex mutex_;
    std::string progress_;  // as drawn, empty when none is
    std::optional<Clock::time_point> lastPlainLine_;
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
        : files_(plan.files), settings_(settings), lines_(ProgressFormOf(settings)) {
        counts_.files = files_.size();
        for (const BatchFile& file : files_) counts_.bytesTotal += file.inputBytes;
    }

    int Run() {
        start_ = Clock::now();
        const int threads = std::clamp<int>(settings_.jobs, 1, static_cast<int>(std::max<std::size_t>(1, files_.size())));
        order_ = WorkOrder(files_, threads);
        // An interrupt lets the files in hand finish, and no other start.
        platform::CatchInterrupt();
        std::vector<std::thread> workers;
        try {
            for (int i = 0; i < threads; ++i) {
                StartWorker();
                workers.emplace_back([this] { Work(); });
            }
        } catch (const std::system_error&) {
            // Fewer threads than asked for (none, even): the ones there are,
            // and this one, share the work.
            StopWorker();
        }
        if (workers.empty()) {
            StartWorker();
            Work();
        } else {
            ShowProgressUntilDone();
        }
        for (std::thread& worker : workers) worker.join();
        lines_.EndProgress();
        const BatchCounts counts = Counts();
        if (!settings_.quiet) lines_.Line(SummaryText(counts, Elapsed()));
        if (counts.finished < counts.files) {
            lines_.Line(InterruptText(counts, FirstUntouched()));
            return kExitInterrupted;
        }
        if (counts.notSaved > 0) return kExitSaveFailed;
        return counts.refused > 0 ? kExitNotLoaded : kExitDone;
    }

private:
    static ProgressForm ProgressFormOf(const BatchSettings& settings) {
        const bool terminal = platform::IsTerminal(platform::StandardStream::kError);
        if (settings.quiet || settings.progress == BatchSettings::Progress::kNever) return ProgressForm::kNone;
        if (terminal) return ProgressForm::kRedrawn;
        return settings.progress == BatchSettings::Progress::kAlways ? ProgressForm::kPlainLines : ProgressForm::kNone;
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
            const bool finished = workersRunning_ == 0;
            lock.unlock();
            lines_.Progress(ProgressText(counts, Elapsed()));
            if (finished) return;
            lock.lock();
            changed_.wait_for(lock, kProgressInterval, [this] { return workersRunning_ == 0; });
        }
    }

    void StartWorker() {
        const std::lock_guard lock(countsMutex_);
        ++workersRunning_;
    }
    void StopWorker() {
        {
            const std::lock_guard lock(countsMutex_);
            --workersRunning_;
        }
        changed_.notify_one();
    }

    // The first file in the plan's order that no worker took.
    std::string FirstUntouched() const {
        const std::size_t taken = std::min(next_.load(), order_.size());
        const auto first = std::min_element(order_.begin() + static_cast<std::ptrdiff_t>(taken), order_.end());
        return first == order_.end() ? std::string() : files_[*first].input;
    }

    // The order in which the workers take the files: the largest first
    // where there are several workers, so that a large file does not start
    // last and keep one of them busy after the others have run out of
    // work; one worker keeps the plan's order.
    static std::vector<std::size_t> WorkOrder(const std::vector<BatchFile>& files, int threads) {
        std::vector<std::size_t> order(files.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto bytes = [&files](std::size_t i) { return files[i].inputBytes; };
        if (threads > 1) std::ranges::stable_sort(order, std::greater<>(), bytes);
        return order;
    }

    // Takes files until there are none left or an interrupt came; a file
    // taken is finished.
    void Work() {
        while (!platform::Interrupted()) {
            const std::size_t i = next_++;
            if (i >= order_.size()) break;
            Process(files_[order_[i]]);
        }
        StopWorker();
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
        if (!result.Saved()) {
            lines_.Line(SaveFailureText(file.output, result.save.error));
            return Count(file, &BatchCounts::notSaved);
        }
        if (result.cutShort) lines_.Line(CutShortText(file.input, *result.cutShort));
        Count(file, result.cutShort ? &BatchCounts::cutShort : &BatchCounts::done, false, result.savedBytes);
    }

    void Count(const BatchFile& file, std::uint64_t BatchCounts::*outcome, bool outputKept = false,
               std::uint64_t written = 0) {
        const std::lock_guard lock(countsMutex_);
        counts_.*outcome += 1;
        counts_.finished += 1;
        counts_.bytesFinished += file.inputBytes;
        if (outputKept) counts_.outputsKept += 1;
        if (outcome == &BatchCounts::done || outcome == &BatchCounts::cutShort) {
            counts_.bytesRead += file.inputBytes;
            counts_.bytesWritten += written;
        }
    }

    const std::vector<BatchFile>& files_;
    const BatchSettings& settings_;
    StatusLines lines_;
    OutputFolders folders_;
    std::vector<std::size_t> order_;  // indices of files_, in the order they are taken
    std::atomic<std::size_t> next_{0};
    int workersRunning_ = 0;  // guarded by countsMutex_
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

int RunBrightnessBatch(const BrightnessArguments& args) {
    if (const std::string error = CheckForm(args); !error.empty()) return UsageError("brightness", error);
    BatchSettings settings = args.batch;
    if (settings.jobs == 0) settings.jobs = platform::AvailableCores();
    const BatchPlan plan = PlanBatch(args.arguments, settings);
    if (!plan.usageError.empty()) return UsageError("brightness", plan.usageError);
    if (!settings.quiet) {
        for (const std::string& hint : plan.hints) std::fprintf(stderr, "bmptool: %s\n", hint.c_str());
    }
    RemoveAbandonedSaves(plan.files);
    return Batch(plan, settings).Run();
}

}  // namespace korvexa::cli
