#pragma once

// Helpers shared by bmptool's subcommands: argument parsing, loading and
// saving with a one-line report on stderr, and JSON string quoting.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/bitmap_image.h"
#include "image/color_quad.h"

namespace korvexa::cli {

// Exit codes, the same for every subcommand.
inline constexpr int kExitDone = 0;
inline constexpr int kExitNotLoaded = 1;  // an input did not load (or scale: the new size cannot be held)
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSaveFailed = 3;

// A whole signed 32-bit decimal number: an optional sign, then digits and
// nothing else. "1.5", "abc", "", "12x" and "2147483648" give nothing.
std::optional<std::int32_t> ParseInt32(std::string_view text);

// A colour written as six hex digits, red, green, blue ("ff00ff").
std::optional<ColorQuad> ParseHexColour(std::string_view text);

// The arguments after the subcommand name, split into positional ones and
// options. Only arguments that begin with "--" are options, so "-5" is a
// number and "-" a file name; "--" ends the options.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::string> flags;                                // "--gray"
    std::vector<std::pair<std::string, std::string>> valued;      // "--key", "ff00ff"
    bool help = false;
    std::string error;  // set when the arguments cannot be split

    bool Has(std::string_view flag) const;
    const std::string* Value(std::string_view option) const;
};

// Splits args. Options that take a value are named in valuedOptions, the
// others in flagOptions; any other "--" argument is an error, as is a
// repeated option.
Arguments SplitArguments(std::span<char* const> args, std::span<const std::string_view> flagOptions,
                         std::span<const std::string_view> valuedOptions);

// Loads path into image; when the loader refuses it, writes
// "bmptool: PATH: REASON" on stderr and returns false.
bool LoadOrReport(BitmapImage& image, const std::string& path);

// Saves image to path; when that fails, writes "bmptool: PATH: REASON" on
// stderr and returns false. A failed save leaves no file behind.
bool SaveOrReport(const BitmapImage& image, const std::string& path);
// Writes "bmptool: PATH: cannot write: REASON" on stderr for errno error.
void ReportSaveFailure(const std::string& path, int error);

// text as a JSON string literal, quotes included. Bytes that are not valid
// UTF-8 become U+FFFD, so the result is always valid JSON.
std::string JsonString(std::string_view text);

}  // namespace korvexa::cli
