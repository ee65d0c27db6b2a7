#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>

#include "bmp/loader.h"
#include "bmp/saver.h"
#include "platform/error_text.h"
#include "platform/input_file.h"
#include "platform/standard_output.h"
#include "platform/terminal.h"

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

namespace {

bool IsPositional(std::string_view arg) {
    return !arg.starts_with('-') || arg == kStandardStreamName || (arg[1] >= '0' && arg[1] <= '9');
}

class ArgumentSplitter {
public:
    ArgumentSplitter(std::span<char* const> args, std::span<const CommandOption> options)
        : args_(args), options_(options) {}

    Arguments Split() {
        bool optionsEnded = false;
        for (next_ = 0; next_ < args_.size() && result_.error.empty();) {
            const std::string_view arg = args_[next_++];
            if (optionsEnded || IsPositional(arg)) {
                result_.positional.emplace_back(arg);
            } else if (arg == "--") {
                optionsEnded = true;
            } else if (arg.starts_with("--")) {
                LongOption(arg);
            } else {
                ShortOptions(arg.substr(1));
            }
        }
        return std::move(result_);
    }

private:
    // "--name" or "--name=value".
    void LongOption(std::string_view arg) {
        const auto equals = arg.find('=');
        const std::string_view name = arg.substr(0, equals);
        if (name == "--help" && equals == std::string_view::npos) {
            result_.help = true;
            return;
        }
        const auto option = std::ranges::find(options_, name, &CommandOption::name);
        if (option == options_.end()) return Fail("unknown option " + std::string(name));
        if (equals == std::string_view::npos) return Take(*option, std::nullopt);
        if (!option->takesValue) return Fail("option " + std::string(name) + " takes no value");
        Take(*option, arg.substr(equals + 1));
    }

    // "-rf", "-j4", "-j 4": flags one after another, the last of them
    // perhaps taking the rest of the argument (or the next one) as value.
    void ShortOptions(std::string_view letters) {
        for (std::size_t i = 0; i < letters.size() && result_.error.empty(); ++i) {
            const auto option = std::ranges::find(options_, letters[i], &CommandOption::shortName);
            if (option == options_.end()) return Fail("unknown option -" + std::string(1, letters[i]));
            if (option->takesValue && i + 1 < letters.size()) return Take(*option, letters.substr(i + 1));
            Take(*option, std::nullopt);
        }
    }

    void Take(const CommandOption& option, std::optional<std::string_view> attached) {
        const std::string name(option.name);
        if (result_.Has(name) || result_.Value(name) != nullptr) return Fail("option " + name + " given twice");
        if (!option.takesValue) {
            result_.flags.push_back(name);
            return;
        }
        if (!attached) {
            if (next_ == args_.size()) return Fail("option " + name + " needs a value");
            attached = args_[next_++];
        }
        result_.valued.emplace_back(name, std::string(*attached));
    }

    void Fail(std::string message) { result_.error = std::move(message); }

    std::span<char* const> args_;
    std::span<const CommandOption> options_;
    std::size_t next_ = 0;
    Arguments result_;
};

}  // namespace

Arguments SplitArguments(std::span<char* const> args, std::span<const CommandOption> options) {
    return ArgumentSplitter(args, options).Split();
}

bool IsStandardStream(std::string_view path) { return path == kStandardStreamName; }

platform::InputFile OpenInput(const std::string& path) {
    return IsStandardStream(path) ? platform::InputFile::StandardInput() : platform::InputFile::Open(platform::NativePathFromUtf8(path.c_str()));
}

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

std::string SaveFailureText(const std::string& path, int error) {
    return DisplayName(path, true) + ": cannot write: " + platform::ErrorText(error != 0 ? error : EIO);
}

void ReportLoadFailure(const std::string& path, const LoadResult& result) {
    std::fprintf(stderr, "bmptool: %s\n", LoadFailureText(path, result).c_str());
}

bool LoadOrReport(BitmapImage& image, const std::string& path) {
    LoadResult result;
    if (IsStandardStream(path)) {
        platform::InputFile input = platform::InputFile::StandardInput();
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
    SaveResult result;
    if (IsStandardStream(path)) {
        platform::StandardOutput output;
        result.saved = SaveBmp(image, output);
        result.error = output.Error();
    } else {
        result = SaveBmpFile(image, platform::NativePathFromUtf8(path.c_str()));
    }
    if (!result.saved) ReportSaveFailure(path, result.error);
    return result.saved;
}

std::filesystem::path FilePath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Name(const std::filesystem::path& path) {
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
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
