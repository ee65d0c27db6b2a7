// SPDX-License-Identifier: MIT
#pragma once

// What the many-file form of bmptool brightness says about its progress
// and its outcome, as text.

#include <cstdint>
#include <string>

namespace korvexa::cli {

// How far a batch has come.
struct BatchCounts {
    std::uint64_t files = 0;        // in the batch
    std::uint64_t finished = 0;     // done, refused or not saved
    std::uint64_t done = 0;         // brightened and saved, the input whole
    std::uint64_t cutShort = 0;     // brightened and saved, the input ending inside its rows
    std::uint64_t refused = 0;      // the input did not load
    std::uint64_t notSaved = 0;     // the output could not be saved, or exists
    std::uint64_t outputsKept = 0;  // of notSaved: the output existed and was left as it was
    std::uint64_t bytesTotal = 0;   // of every input, as listed
    std::uint64_t bytesFinished = 0;  // of the finished inputs, as listed
    std::uint64_t bytesRead = 0;    // of the inputs brightened
    std::uint64_t bytesWritten = 0;  // of the outputs saved
};

// 999 B, 12.3 kB, 2.9 MB, 1.2 GB: powers of 1000, as MB/s is.
std::string FormatBytes(std::uint64_t bytes);
// 0:07, 12:34, 1:02:03.
std::string FormatClock(double seconds);

// "37/1000 files, 212.4 MB/s, 0:04 elapsed, 0:07 left". The rate is of
// the inputs finished; the time left assumes the rest go at that rate
// ("--:--" until a hundredth of the bytes is through).
std::string ProgressText(const BatchCounts& counts, double elapsedSeconds);

// "1000 files in 4.1 s: 997 brightened, 1 cut short, 1 refused, 1 not
// saved; 2.9 GB read, 2.9 GB written (702.4 MB/s)".
std::string SummaryText(const BatchCounts& counts, double elapsedSeconds);

// After an interrupt: "interrupted: 37 files done, 963 untouched, the
// first of them photos/b.bmp".
std::string InterruptText(const BatchCounts& counts, const std::string& firstUntouched);

}  // namespace korvexa::cli
