// SPDX-License-Identifier: MIT
#include "platform/utf16.h"

#include <utility>

namespace korvexa::platform {
namespace {

// UTF-16 surrogate ranges, tested on char32_t so that the same test also rejects code points
// decoded from UTF-8.
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length follows from the code point's range. For example, U+00E9 gives 0xC0 | 3 = C3, then
// 0x80 | 0x29 = A9. Callers pass at most U+10FFFF, so the top branch's lead stays within F0..F4.
void AppendUtf8(std::string& out, char32_t code) {
    const auto byte = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (code < 0x80) {
        byte(code);
    } else if (code < 0x800) {
        byte(0xC0 | (code >> 6));
        byte(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        byte(0xE0 | (code >> 12));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    } else {
        byte(0xF0 | (code >> 18));
        byte(0x80 | ((code >> 12) & 0x3F));
        byte(0x80 | ((code >> 6) & 0x3F));
        byte(0x80 | (code & 0x3F));
    }
}

// The code point of the UTF-8 sequence that starts text, and its length;
// nothing when text does not start with a well-formed sequence.
std::optional<std::pair<char32_t, std::size_t>> DecodeUtf8(std::string_view text) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The lead byte is read unchecked, so text must not be empty; both callers ensure this.
    const unsigned char lead = byte(0);
    if (lead < 0x80) return std::pair<char32_t, std::size_t>{lead, 1};
    std::size_t length = 0;
    char32_t code = 0, least = 0;
    // C0 and C1 pass as leads here, but every value they decode is below 0x80, so the check
    // against least refuses them as overlong. F4 is the highest lead that can still stay within
    // U+10FFFF.
    if (lead >= 0xC0 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of text is refused before any continuation byte is read.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0u) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits below those already gathered.
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms decode below least (E0 80 80 gives 0 < 0x800). F4 90 80 80 gives 0x110000,
    // beyond the range.
    if (code < least || code > 0x10FFFF || IsHighSurrogate(code) || IsLowSurrogate(code)) return std::nullopt;
    return std::pair<char32_t, std::size_t>{code, length};
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
    // An empty text is answered here, because DecodeUtf8 requires at least one byte.
    if (text.empty()) return 0;
    const auto decoded = DecodeUtf8(text);
    return decoded ? decoded->second : 0;
}

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each byte gives at most one unit: a 4-byte sequence gives two.
    out.reserve(text.size());
    while (!text.empty()) {
        const auto decoded = DecodeUtf8(text);
        if (!decoded) return std::nullopt;
        const auto [code, length] = *decoded;
        if (code < 0x10000) {
            out.push_back(static_cast<char16_t>(code));
        } else {
            // U+1F600 minus 0x10000 is 0xF600; its top ten bits are 0x3D, giving D83D, and its low
            // ten bits are 0x200, giving DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        }
        text.remove_prefix(length);
    }
    return out;
}

std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // The worst case: three bytes for every unit (a pair of two units
    // takes four).
    out.reserve(3 * text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        if (IsHighSurrogate(unit)) {
            // A high surrogate at the end of text, or followed by anything but a low one, has no
            // pair.
            if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1])) return std::nullopt;
            const char32_t low = text[++i];
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else if (IsLowSurrogate(unit)) {
            // A low surrogate reached here had no high one before it.
            return std::nullopt;
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace korvexa::platform
