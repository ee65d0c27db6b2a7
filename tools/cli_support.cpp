// SPDX-License-Identifier: MIT
#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "bmp/loader.h"
#include "bmp/saver.h"
#include "platform/error_text.h"
#include "platform/input_file.h"
#include "platform/recovered_input.h"
#include "platform/standard_output.h"
#include "platform/terminal.h"
#include "platform/utf16.h"

namespace korvexa::cli {

// A valid result needs an optional sign, then base-10 digits making up the whole text. For
// example, "+7" gives 7. An empty text, "12a" and "2147483648" (out of range) give nullopt.
std::optional<std::int32_t> ParseInt32(std::string_view text) {
    // from_chars takes a '-' but no '+'; a leading '+' is accepted here too.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Once the '+' is gone, from_chars would accept a '-', so "+-5" would become -5. A second
        // sign is refused here instead.
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParsePercent(std::string_view text) {
    // Only one trailing '%' is dropped: "50%" gives 50, while "50%%" fails. The range is not
    // checked here.
    if (text.ends_with('%')) text.remove_suffix(1);
    return ParseInt32(text);
}

// For example, (-100, 100) gives "must be a whole number from -100 to 100".
std::string WholeNumberRule(std::int32_t least, std::int32_t most) {
    return "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most);
}

std::optional<ColorQuad> ParseHexColour(std::string_view text) {
    // The text must be exactly six hex digits, with no prefix. Each pair is parsed in base 16. The
    // pairs go to ColorQuad last-first with 0 at the end, so "ff8000" gives {0x00, 0x80, 0xff, 0}.
    if (text.size() != 6) return std::nullopt;
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* begin = text.data() + 2 * i;
        const auto [stop, error] = std::from_chars(begin, begin + 2, channels[i], 16);
        // A pair only partly parsed, such as "f " or "-f", is refused by the error or stop check.
        if (error != std::errc() || stop != begin + 2) return std::nullopt;
    }
    return ColorQuad{channels[2], channels[1], channels[0], 0};
}

bool IsStandardStream(std::string_view path) { return path == kStandardStreamName; }

platform::InputFile OpenInput(const std::string& path) {
    if (IsStandardStream(path)) return platform::InputFile::StandardInput();
    return platform::OpenRecoveredInput(platform::NativePathFromUtf8(path.c_str()));
}

// At most one input may be the standard stream. Reading from or writing to a terminal is refused
// before any I/O is done. An empty result means the command may go on.
std::string CheckStandardStreams(std::span<const std::string* const> inputs,
                                 std::span<const std::string* const> outputs) {
    const auto reads = std::ranges::count_if(inputs, [](const std::string* path) { return IsStandardStream(*path); });
    if (reads > 1) return "standard input can be read only once: give - for one input only";
    if (reads == 1 && platform::IsTerminal(platform::StandardStream::kInput)) {
        return "standard input is a terminal, not a BMP image: redirect it from a file or a pipe";
    }
    const bool writes =
        std::ranges::any_of(outputs, [](const std::string* path) { return IsStandardStream(*path); });
    if (writes && platform::IsTerminal(platform::StandardStream::kOutput)) {
        return "standard output is a terminal: a BMP image would only garble it; redirect it to a file or a pipe";
    }
    return {};
}

std::string DisplayName(const std::string& path, bool isOutput) {
    if (!IsStandardStream(path)) return path;
    return isOutput ? "standard output" : "standard input";
}

std::string LoadFailureText(const std::string& path, const LoadResult& result) {
    return DisplayName(path, false) + ": " + result.Describe();
}

// error is turned into text by platform::ErrorText.
std::string SaveFailureText(const std::string& path, int error) {
    return DisplayName(path, true) + ": cannot write: " + platform::ErrorText(error);
}

std::string CutShortText(const std::string& path, const CutShort& cut) {
    // For example, rowsPresent 120 and rowsClaimed 480 give "a.bmp: ends after 120 of its 480
    // rows; the missing rows are white".
    return DisplayName(path, false) + ": ends after " + std::to_string(cut.rowsPresent) + " of its " +
           std::to_string(cut.rowsClaimed) + " rows; the missing rows are white";
}

void ReportLoadFailure(const std::string& path, const LoadResult& result) {
    std::fprintf(stderr, "bmptool: %s\n", LoadFailureText(path, result).c_str());
}

bool LoadOrReport(BitmapImage& image, const std::string& path) {
    LoadResult result;
    if (IsStandardStream(path)) {
        platform::InputFile input = platform::InputFile::StandardInput();
        // A standard input that cannot be opened is given as a kCannotOpen result carrying its
        // error. It is then reported through the same path as any other load failure.
        result = input.IsOpen() ? LoadBmp(input, image) : LoadResult{LoadStatus::kCannotOpen, input.Error()};
    } else {
        result = LoadBmpFile(platform::NativePathFromUtf8(path.c_str()), image);
    }
    if (result.Loaded()) return true;
    ReportLoadFailure(path, result);
    return false;
}

void ReportSaveFailure(const std::string& path, int error) {
    std::fprintf(stderr, "bmptool: %s\n", SaveFailureText(path, error).c_str());
}

bool SaveOrReport(const BitmapImage& image, const std::string& path) {
    platform::WriteStatus saved;
    if (IsStandardStream(path)) {
        platform::StandardOutput output;
        saved = SaveBmp(image, output);
    } else {
        saved = SaveBmpFile(image, platform::NativePathFromUtf8(path.c_str()));
    }
    // The WriteStatus is tested as a bool, and its error code is what the failure message
    // describes.
    if (!saved) ReportSaveFailure(path, saved.error);
    return static_cast<bool>(saved);
}

std::filesystem::path FilePath(const std::string& utf8) {
    // Building from a u8string makes the bytes read as UTF-8, not in the system's narrow encoding.
    // Non-ASCII names therefore reach the filesystem as given.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
    // This is the inverse of FilePath: the path's UTF-8 form, returned as plain chars.
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.front());
        std::size_t consumed = 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else if (c < 0x80) {
                    out += static_cast<char>(c);
                } else if (const std::size_t length = platform::Utf8SequenceLength(text); length != 0) {
                    out.append(text.substr(0, length));
                    consumed = length;
                } else {
                    out += "\\ufffd";
                }
        }
        text.remove_prefix(consumed);
    }
    out += '"';
    return out;
}

}  // namespace korvexa::cli
