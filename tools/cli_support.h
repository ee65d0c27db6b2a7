// SPDX-License-Identifier: MIT
#pragma once

// Helpers shared by bmptool's subcommands: numbers and colours as the
// command line writes them, loading and saving with a one-line report on
// stderr, and JSON string quoting.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bmp/load_result.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "image/color_quad.h"
#include "platform/input_file.h"

namespace korvexa::cli {

// Exit codes, the same for every subcommand.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotLoaded = 1;  // an input did not load (or scale: the new size cannot be held)
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSaveFailed = 3;
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as a shell reports a program Ctrl-C ended

// A whole signed 32-bit decimal number: an optional sign, then digits and
// nothing else. "1.5", "abc", "", "12x" and "2147483648" give nothing.
std::optional<std::int32_t> ParseInt32(std::string_view text);
// A percent as the command line writes it: a whole signed 32-bit number,
// with or without a '%' after it ("150", "150%").
std::optional<std::int32_t> ParsePercent(std::string_view text);
// What a number argument must be, when it is not: "must be a whole number
// from least to most".
std::string WholeNumberRule(std::int32_t least, std::int32_t most);

// A colour written as six hex digits, red, green, blue ("ff00ff").
std::optional<ColorQuad> ParseHexColour(std::string_view text);

// The name "-" stands for standard input (where a file is read) and
// standard output (where one is written).
inline constexpr std::string_view kStandardStreamName = "-";
bool IsStandardStream(std::string_view path);

// The input path names: standard input for "-", else the file.
platform::InputFile OpenInput(const std::string& path);

// Checks a command's use of "-" before anything is read or written:
// standard input is read at most once, and not from a terminal (a BMP
// image is not typed in); standard output is not a terminal (a BMP image
// would only garble it). inputs and outputs are the command's file
// arguments. An empty result when all is well, else the usage error.
std::string CheckStandardStreams(std::span<const std::string* const> inputs,
                                 std::span<const std::string* const> outputs);

// Loads path ("-": standard input) into image; when the loader refuses
// it, writes "bmptool: PATH: REASON" on stderr and returns false.
bool LoadOrReport(BitmapImage& image, const std::string& path);

// Saves image to path ("-": standard output); when that fails, writes
// "bmptool: PATH: REASON" on stderr and returns false. A failed save leaves
// no file behind (what went to standard output before the failure stays
// there).
bool SaveOrReport(const BitmapImage& image, const std::string& path);
// "standard input" or "standard output" for "-", else path: the name that
// messages about the file use.
std::string DisplayName(const std::string& path, bool isOutput);

// "PATH: REASON" for a load that failed.
std::string LoadFailureText(const std::string& path, const LoadResult& result);
// "PATH: cannot write: REASON" for a failed save's errno.
std::string SaveFailureText(const std::string& path, int error);
// "PATH: ends after 12 of its 600 rows; the missing rows are white", for
// an input that was brightened although it ended inside its rows.
std::string CutShortText(const std::string& path, const CutShort& cut);
// Those texts on stderr, after "bmptool: ".
void ReportLoadFailure(const std::string& path, const LoadResult& result);
void ReportSaveFailure(const std::string& path, int error);

// A file name given as UTF-8 text (as every path in bmptool is) as a
// std::filesystem path, and back. Through char8_t, so that the names are
// decoded as UTF-8 on Windows, where a plain std::string would be read in
// the ANSI code page; on POSIX the bytes pass as they are.
std::filesystem::path FilePath(const std::string& utf8);
std::string Utf8Name(const std::filesystem::path& path);

// text as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace korvexa::cli
