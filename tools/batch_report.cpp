// SPDX-License-Identifier: MIT
#include "batch_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvexa::cli {
namespace {

// Formats into a 128-byte buffer, which snprintf truncates, so a result is at most 127 characters.
// That is ample for the short numeric texts built here.
std::string Printf(const char* format, auto... values) {
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

std::string Rate(std::uint64_t bytes, double seconds) {
    // With no time elapsed or no bytes finished, no rate can be computed. Otherwise the rate is in
    // powers of 1000: 212,400,000 bytes in 1.0 s gives "212.4 MB/s".
    if (seconds <= 0 || bytes == 0) return "-- MB/s";
    return Printf("%.1f MB/s", static_cast<double>(bytes) / seconds / 1e6);
}

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string FormatBytes(std::uint64_t bytes) {
    const auto value = static_cast<double>(bytes);
    if (bytes < 1000) return std::to_string(bytes) + " B";
    // The bound is 999.95e3 rather than 1e6 so that one-decimal rounding never prints "1000.0 kB".
    // For example, 999,960 bytes falls through to the MB branch and prints "1.0 MB".
    if (value < 999.95e3) return Printf("%.1f kB", value / 1e3);
    if (value < 999.95e6) return Printf("%.1f MB", value / 1e6);
    return Printf("%.1f GB", value / 1e9);
}

std::string FormatClock(double seconds) {
    // Fractions are dropped and negative times count as 0. For example, 3723.9 s becomes 3723 and
    // prints "1:02:03".
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    if (whole >= 3600) return Printf("%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return Printf("%lld:%02lld", whole / 60, whole % 60);
}

std::string ProgressText(const BatchCounts& counts, double elapsedSeconds) {
    std::string text = std::to_string(counts.finished) + "/" + Plural(counts.files, "file", "files");
    text += ", " + Rate(counts.bytesFinished, elapsedSeconds);
    text += ", " + FormatClock(elapsedSeconds) + " elapsed, ";
    // What is left, at the pace so far: by bytes where the sizes are
    // known, else by files. Before a hundredth of the bytes is through
    // (a tiny refused file may come first) the pace says nothing yet.
    double left = -1;
    // The byte estimate needs a hundredth of the total, by integer division. With a total of
    // 2,900,000,000, that is 29,000,000 bytes. If 1 GB is finished after 4 s, the rest takes 4 ×
    // 1.9 / 1 = 7.6 s.
    if (counts.bytesTotal > 0 && counts.bytesFinished > 0 && counts.bytesFinished >= counts.bytesTotal / 100) {
        left = elapsedSeconds * static_cast<double>(counts.bytesTotal - counts.bytesFinished) /
               static_cast<double>(counts.bytesFinished);
    } else if (counts.bytesTotal == 0 && counts.finished > 0) {
        // For example, 10 of 40 files finished after 5 s gives 5 × 30 / 10 = 15 s left.
        left = elapsedSeconds * static_cast<double>(counts.files - counts.finished) /
               static_cast<double>(counts.finished);
    }
    // Rounding up means a remainder of 0.3 s shows "0:01". Only nothing left at all shows "0:00".
    text += left < 0 ? "--:--" : FormatClock(std::ceil(left));
    return text + " left";
}

std::string SummaryText(const BatchCounts& counts, double elapsedSeconds) {
    std::string text = Plural(counts.files, "file", "files") + Printf(" in %.1f s: ", elapsedSeconds);
    text += std::to_string(counts.done) + " brightened, " + std::to_string(counts.cutShort) + " cut short, " +
            std::to_string(counts.refused) + " refused, " + std::to_string(counts.notSaved) + " not saved";
    // outputsKept is a subset of notSaved, so this note explains part of that count rather than
    // adding to it.
    if (counts.outputsKept > 0) {
        text += " (" + std::to_string(counts.outputsKept) + (counts.outputsKept == 1 ? " exists" : " exist") +
                ": --force overwrites)";
    }
    text += "; " + FormatBytes(counts.bytesRead) + " read, " + FormatBytes(counts.bytesWritten) + " written";
    // This rate is of bytesRead, the inputs brightened, whereas the progress line's rate counts
    // every finished input.
    return text + " (" + Rate(counts.bytesRead, elapsedSeconds) + ")";
}

std::string InterruptText(const BatchCounts& counts, const std::string& firstUntouched) {
    const std::uint64_t untouched = counts.files - counts.finished;
    std::string text = "interrupted: " + Plural(counts.finished, "file", "files") + " done, " +
                       std::to_string(untouched) + " untouched";
    // The first untouched file is named only when some file was left.
    if (untouched > 0) text += ", the first of them " + firstUntouched;
    return text;
}

}  // namespace korvexa::cli
