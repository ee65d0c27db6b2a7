#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bmp/loader.h"
#include "bmp/saver.h"

namespace korvexa::cli {

std::optional<std::int32_t> ParseInt32(std::string_view text) {
    // from_chars takes a '-' but no '+'; a leading '+' is accepted here too.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<ColorQuad> ParseHexColour(std::string_view text) {
    if (text.size() != 6) return std::nullopt;
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        const char* begin = text.data() + 2 * i;
        const auto [stop, error] = std::from_chars(begin, begin + 2, channels[i], 16);
        if (error != std::errc() || stop != begin + 2) return std::nullopt;
    }
    return ColorQuad{channels[2], channels[1], channels[0], 0};
}

bool Arguments::Has(std::string_view flag) const { return std::ranges::find(flags, flag) != flags.end(); }

const std::string* Arguments::Value(std::string_view option) const {
    for (const auto& [name, value] : valued) {
        if (name == option) return &value;
    }
    return nullptr;
}

Arguments SplitArguments(std::span<char* const> args, std::span<const std::string_view> flagOptions,
                         std::span<const std::string_view> valuedOptions) {
    Arguments result;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || !arg.starts_with("--")) {
            result.positional.emplace_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            result.help = true;
        } else if (std::ranges::find(flagOptions, arg) != flagOptions.end()) {
            if (result.Has(arg)) result.error = "option " + std::string(arg) + " given twice";
            result.flags.emplace_back(arg);
        } else if (std::ranges::find(valuedOptions, arg) != valuedOptions.end()) {
            if (i + 1 == args.size()) {
                result.error = "option " + std::string(arg) + " needs a value";
            } else if (result.Value(arg) != nullptr) {
                result.error = "option " + std::string(arg) + " given twice";
            } else {
                result.valued.emplace_back(std::string(arg), std::string(args[++i]));
            }
        } else {
            result.error = "unknown option " + std::string(arg);
        }
        if (!result.error.empty()) break;
    }
    return result;
}

bool LoadOrReport(BitmapImage& image, const std::string& path) {
    const LoadResult result = LoadBmpFile(path.c_str(), image);
    if (result.Loaded()) return true;
    std::fprintf(stderr, "bmptool: %s: %s\n", path.c_str(), result.Describe().c_str());
    return false;
}

void ReportSaveFailure(const std::string& path, int error) {
    std::fprintf(stderr, "bmptool: %s: cannot write: %s\n", path.c_str(), std::strerror(error != 0 ? error : EIO));
}

bool SaveOrReport(const BitmapImage& image, const std::string& path) {
    const SaveResult result = SaveBmpFile(image, path.c_str());
    if (!result.saved) ReportSaveFailure(path, result.error);
    return result.saved;
}

namespace {

// The length of the valid UTF-8 sequence that starts text, or 0.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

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
                } else if (const std::size_t length = Utf8SequenceLength(text); length != 0) {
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
