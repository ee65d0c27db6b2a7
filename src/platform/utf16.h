// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvexa::platform {

// Converts UTF-16 to UTF-8, the multibyte encoding of paths on this
// platform. A surrogate pair becomes one 4-byte sequence; an unpaired
// surrogate cannot be converted and gives no result.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Converts UTF-8 to UTF-16. Bytes that are not UTF-8 (a stray
// continuation byte, a sequence cut short, an overlong form, an encoded
// surrogate, a code point beyond U+10FFFF) give no result.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts text (1 for an
// ASCII byte), or 0 when text starts with bytes that are not UTF-8, by the
// rules Utf8ToUtf16 applies.
std::size_t Utf8SequenceLength(std::string_view text);

}  // namespace korvexa::platform
