// SPDX-License-Identifier: MIT
// UTF-16 paths to UTF-8, the little-endian helpers, and the two header
// records with their 54-byte file form.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "bmp/byte_order.h"
#include "bmp/headers.h"
#include "platform/native_path.h"
#include "platform/utf16.h"
#include "support/sample_headers.h"

namespace korvexa {
namespace {

// One UTF-16 input with the UTF-8 it must become; the three conversion tests below all walk the
// same table, so a row added here is checked forward, backward and as a native path.
struct Conversion {
    const char* name;
    std::u16string input;
    std::optional<std::string> expected;  // nullopt: not convertible
};

// Rows sit on each edge of UTF-8's lengths (U+007F/U+0080, U+07FF/U+0800, U+FFFF/U+10000,
// U+10FFFF) and around the surrogates. A pair decodes as ((high-0xD800)<<10)+(low-0xDC00)+0x10000,
// e.g. D83D DE00 gives 0xF400+0x200+0x10000 = U+1F600, whose 21 bits split 3/6/6/6 into F0 9F 98
// 80. Any unpaired surrogate, wherever it stands, refuses the whole string.
const Conversion kConversions[] = {
    {"empty", u"", ""},
    {"ASCII path", u"images/in put.bmp", "images/in put.bmp"},
    {"embedded NUL", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
    {"U+007F, last one-byte", std::u16string{0x007F}, "\x7F"},
    {"U+0080, first two-byte", std::u16string{0x0080}, "\xC2\x80"},
    {"Latin-1 e acute", u"\u00E9", "\xC3\xA9"},
    {"U+07FF, last two-byte", std::u16string{0x07FF}, "\xDF\xBF"},
    {"U+0800, first three-byte", std::u16string{0x0800}, "\xE0\xA0\x80"},
    {"CJK", u"\u65E5\u672C\u8A9E", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    {"U+D7FF, below the surrogates", std::u16string{0xD7FF}, "\xED\x9F\xBF"},
    {"U+E000, above the surrogates", std::u16string{0xE000}, "\xEE\x80\x80"},
    {"U+FFFF", std::u16string{0xFFFF}, "\xEF\xBF\xBF"},
    {"emoji as a surrogate pair", std::u16string{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
    {"U+10000, first pair", std::u16string{0xD800, 0xDC00}, "\xF0\x90\x80\x80"},
    {"U+10FFFF, last pair", std::u16string{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
    {"pair between ASCII", std::u16string{u'a', 0xD83D, 0xDE00, u'b'}, "a\xF0\x9F\x98\x80" "b"},
    {"two pairs in a row", std::u16string{0xD83D, 0xDE00, 0xD800, 0xDC00}, "\xF0\x9F\x98\x80\xF0\x90\x80\x80"},
    {"high surrogate alone", std::u16string{0xD83D}, std::nullopt},
    {"high surrogate at the end", std::u16string{u'a', 0xD83D}, std::nullopt},
    {"high surrogate before ASCII", std::u16string{0xD83D, u'a'}, std::nullopt},
    {"high surrogate before high", std::u16string{0xD83D, 0xD83D, 0xDE00}, std::nullopt},
    {"low surrogate alone", std::u16string{0xDE00}, std::nullopt},
    {"low surrogate inside", std::u16string{u'a', 0xDC00, u'b'}, std::nullopt},
    {"pair in reverse order", std::u16string{0xDE00, 0xD83D}, std::nullopt},
    {"pair then lone high", std::u16string{0xD83D, 0xDE00, 0xD83D}, std::nullopt},
};

// The optionals are compared whole, so the nullopt rows check refusal and the others check every
// byte.
TEST(TextAndBytes, Utf16ToUtf8) {
    for (const Conversion& c : kConversions) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf16ToUtf8(c.input), c.expected);
    }
}

// Only convertible rows: the reverse conversion must give back the very same units, the embedded
// NUL included.
TEST(TextAndBytes, Utf8ToUtf16TakesBackWhatUtf16ToUtf8Made) {
    for (const Conversion& c : kConversions) {
        if (!c.expected) continue;
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf8ToUtf16(*c.expected), c.input);
    }
}

// Each string breaks one UTF-8 rule: a cut or orphaned sequence, an overlong form (C0 AF would
// spell '/' in two bytes), an encoded surrogate, or a value beyond U+10FFFF.
TEST(TextAndBytes, Utf8ToUtf16RefusesWhatIsNotUtf8) {
    const std::pair<const char*, std::string> refused[] = {
        {"continuation byte alone", "a\x80"},
        {"two-byte sequence cut short", "a\xC3"},
        {"three-byte sequence cut short", "\xE6\x97"},
        {"lead byte before ASCII", "\xE6" "a"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong NUL", "\xC0\x80"},
        {"overlong three-byte form", "\xE0\x80\xAF"},
        {"encoded high surrogate", "\xED\xA0\xBD"},
        {"encoded low surrogate", "\xED\xB8\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"byte FF", "\xFF"},
    };
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::Utf8ToUtf16(bytes), std::nullopt);
    }
}

// The module's paths as the file calls take them: on POSIX their UTF-8
// form, which an unpaired surrogate does not have; on Windows the units
// themselves, every one of which may be in a file's name. A path that
// cannot name a file, and a null one, become the empty path.
TEST(TextAndBytes, NativePathFromUtf16StopsAtTheTerminator) {
    // Whether the platform's path type is wide, taken from the type itself so that the test holds
    // on either platform.
    constexpr bool kWide = std::is_same_v<platform::NativePath, std::wstring>;
    // The expected native path: on a wide platform the units are copied one for one, lone
    // surrogates kept; elsewhere it is the UTF-8 form, or empty when there is none.
    const auto native = [](const auto& units) -> platform::NativePath {
        if constexpr (std::is_same_v<platform::NativePath, std::wstring>) {
            return platform::NativePath(units.begin(), units.end());
        } else {
            return platform::Utf16ToUtf8(units).value_or(platform::NativePath());
        }
    };
    for (const Conversion& c : kConversions) {
        // c_str() hands over a terminated string, so a row with an embedded NUL would be cut at it
        // and could not match.
        if (c.input.find(u'\0') != std::u16string::npos) continue;  // the terminator ends a path
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::NativePathFromUtf16(c.input.c_str()), native(c.input));
        // On POSIX the path comes out empty exactly when the input had no UTF-8 form or was empty
        // itself.
        if (!kWide) {
            EXPECT_EQ(platform::NativePathFromUtf16(c.input.c_str()).empty(), !c.expected || c.expected->empty());
        }
    }
    // Reading stops at the first 0, so the lone surrogate after it is never seen and cannot refuse
    // the path.
    const char16_t terminated[] = {u'a', u'b', 0, 0xD83D, u'c', 0};
    EXPECT_EQ(platform::NativePathFromUtf16(terminated), native(std::u16string(u"ab")));
    // The cast picks the char16_t overload for the null pointer.
    EXPECT_EQ(platform::NativePathFromUtf16(static_cast<const char16_t*>(nullptr)), platform::NativePath());
    EXPECT_EQ(platform::NativePathFromUtf8(nullptr), platform::NativePath());
    EXPECT_EQ(platform::NativePathFromUtf8("dir/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.bmp"),
              native(std::u16string(u"dir/\u65E5\u672C\u8A9E.bmp")));
    // Bytes that are not UTF-8 name a file on POSIX, and none where names
    // are UTF-16.
    EXPECT_EQ(platform::NativePathFromUtf8("bad-\xE9.bmp").empty(), kWide);
}

// Each pair holds the bytes in file order and the value they stand for; 0x8000 and 0xFFFF set the
// top bit, where a signed load would show.
TEST(TextAndBytes, LittleEndianLoadAndStore) {
    const std::pair<std::array<std::uint8_t, 2>, std::uint16_t> cases16[] = {
        {{0x34, 0x12}, 0x1234}, {{0x42, 0x4D}, 0x4D42}, {{0x00, 0x80}, 0x8000}, {{0xFF, 0xFF}, 0xFFFF}};
    for (const auto& [bytes, value] : cases16) {
        SCOPED_TRACE(testing::Message() << std::hex << value);
        EXPECT_EQ(LoadLE16(bytes.data()), value);
        // Stored between guard bytes: exactly two bytes are written.
        std::array<std::uint8_t, 4> buffer{0xAA, 0xAA, 0xAA, 0xAA};
        // Stored at offset 1 so that a write one byte early or late lands on a guard byte.
        StoreLE16(buffer.data() + 1, value);
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{0xAA, bytes[0], bytes[1], 0xAA}));
    }
    // 0x80808080 has the top bit in every byte, so a byte widened with its sign would spoil the
    // higher bytes.
    const std::pair<std::array<std::uint8_t, 4>, std::uint32_t> cases32[] = {
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678}, {{0x36, 0x00, 0x00, 0x00}, 54},
        {{0x00, 0x00, 0x00, 0x80}, 0x80000000}, {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
        {{0x80, 0x80, 0x80, 0x80}, 0x80808080}};
    for (const auto& [bytes, value] : cases32) {
        SCOPED_TRACE(testing::Message() << std::hex << value);
        EXPECT_EQ(LoadLE32(bytes.data()), value);
        std::array<std::uint8_t, 6> buffer{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        StoreLE32(buffer.data() + 1, value);
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 6>{0xAA, bytes[0], bytes[1], bytes[2], bytes[3], 0xAA}));
    }
}

// std::tie gives a tuple of references, so EXPECT_EQ compares every field at once and prints them
// all on failure.
auto Fields(const FileHeader& h) { return std::tie(h.bfType, h.bfSize, h.bfReserved1, h.bfReserved2, h.bfOffBits); }

auto Fields(const InfoHeader& h) {
    return std::tie(h.biSize, h.biWidth, h.biHeight, h.biPlanes, h.biBitCount, h.biCompression, h.biSizeImage,
                    h.biXPelsPerMeter, h.biYPelsPerMeter, h.biClrUsed, h.biClrImportant);
}

TEST(TextAndBytes, HeaderDefaults) {
    const FileHeader file;
    // 19778 is 0x4D42, "BM" read little-endian; every other file field defaults to zero.
    EXPECT_EQ(Fields(file), std::make_tuple(std::uint16_t{19778}, 0u, std::uint16_t{0}, std::uint16_t{0}, 0u));
    const InfoHeader info;
    // The only non-zero info defaults are biPlanes 1 and 3780 in both resolution fields.
    EXPECT_EQ(Fields(info), std::make_tuple(0u, 0, 0, std::uint16_t{1}, std::uint16_t{0}, 0u, 0u, 3780, 3780, 0u, 0u));
}

TEST(TextAndBytes, SerializeHeadersLaysOutEveryFieldLittleEndian) {
    const std::array<std::uint8_t, 54> expected{
        0x42, 0x4D,              //  0 bfType: "BM"
        0x44, 0x33, 0x22, 0x11,  //  2 bfSize
        0x02, 0x01,              //  6 bfReserved1
        0xB0, 0xA0,              //  8 bfReserved2
        0x36, 0x04, 0x00, 0x00,  // 10 bfOffBits
        0x28, 0x00, 0x00, 0x00,  // 14 biSize
        0xFE, 0xFF, 0xFF, 0xFF,  // 18 biWidth: -2
        0x04, 0x03, 0x02, 0x01,  // 22 biHeight
        0x01, 0x00,              // 26 biPlanes
        0x18, 0x00,              // 28 biBitCount
        0x03, 0x00, 0x00, 0x00,  // 30 biCompression
        0x0C, 0x0B, 0x0A, 0x00,  // 34 biSizeImage
        0xC4, 0x0E, 0x00, 0x00,  // 38 biXPelsPerMeter: 3780
        0xFF, 0xFF, 0xFF, 0x7F,  // 42 biYPelsPerMeter
        0x00, 0x01, 0x00, 0x00,  // 46 biClrUsed
        0xEF, 0xBE, 0xAD, 0xDE,  // 50 biClrImportant
    };
    // The sample headers give each field distinct bytes, so the byte-by-byte check below names the
    // offset of any field that is misplaced, cut short or byte-swapped.
    const std::array<std::uint8_t, kHeadersSize> bytes = SerializeHeaders(test::SampleFileHeader(), test::SampleInfoHeader());
    for (std::size_t offset = 0; offset < expected.size(); ++offset) {
        EXPECT_EQ(int{bytes[offset]}, int{expected[offset]}) << "offset " << offset;
    }
}

TEST(TextAndBytes, SerializeDefaultHeaders) {
    // Default records: only the fields with a default are non-zero.
    const std::array<std::uint8_t, kHeadersSize> bytes = SerializeHeaders(FileHeader{}, InfoHeader{});
    // Value-initialized to zeros; only the defaulted fields are filled in below.
    std::array<std::uint8_t, 54> expected{};
    expected[0] = 'B';
    expected[1] = 'M';
    expected[26] = 1;     // biPlanes
    // 3780 is 0x0EC4, stored low byte first as C4 0E.
    expected[38] = 0xC4;  // biXPelsPerMeter 3780
    expected[39] = 0x0E;
    expected[42] = 0xC4;  // biYPelsPerMeter 3780
    expected[43] = 0x0E;
    EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace korvexa
