// SPDX-License-Identifier: MIT
// Every form of the kernels gives the scalar rule's bytes: the channel
// scaling ScaleChannel's for every byte value at percents across the whole
// range the export takes, at every length (the last bytes go past the
// last whole vector) and at every alignment, the fourth byte of 32-bit
// pixels kept; the byte map the map's bytes; the 16-bit word map, for
// every word under masks of every shape, the saver's word for the colour
// brightened; the nearest table entry NearestIndexIn's. Each form this
// processor runs is tried, the scalar one included, not only the one the
// brightening picks.

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp/byte_order.h"
#include "bmp/row_codecs.h"
#include "brightness/brightness.h"
#include "brightness/kernels.h"
#include "brightness/word_map.h"
#include "image/palette_match.h"
#include "platform/processor_features.h"

namespace korvexa {
namespace {

// From the bottom of the export's range to the top: black, the steps
// around 100 where the two formulas meet, doubling, and every channel
// clamped.
constexpr std::int32_t kPercents[] = {0,   1,    50,     99,      100, 101,  108,      150,    199,
                                      200, 255,  1000,   100000,  INT_MAX, -1, -100, -1000000, INT_MIN};

// Where the processor family always has a vector unit, the brightening
// never falls back to the scalar form; every list ends in it.
TEST(KernelForms, TheFamilysBaselineFormIsChosenAndTheScalarOneIsLast) {
    ASSERT_GE(KernelForms().size(), 1u);
    EXPECT_STREQ(KernelForms().back().name, "scalar");
    EXPECT_EQ(&ChosenKernels(), &KernelForms().front());
#if defined(__x86_64__)
    ASSERT_GE(KernelForms().size(), 2u);
    EXPECT_STREQ(KernelForms()[KernelForms().size() - 2].name, "SSE2");
#elif defined(__aarch64__)
    ASSERT_EQ(KernelForms().size(), 2u);
    EXPECT_STREQ(KernelForms().front().name, "NEON");
#endif
    for (const Kernels& form : KernelForms()) {
        SCOPED_TRACE(form.name);
        EXPECT_TRUE(form.everyByte && form.colourBytes && form.byteMap && form.wordMap && form.nearestIndex);
    }
}

// The features the forms are chosen by are the processor's: where they
// come from glibc's record, the compiler's own check (CPUID) agrees.
TEST(KernelForms, TheProcessorsFeaturesAreWhatTheCompilersCheckFinds) {
#if defined(__x86_64__)
    EXPECT_EQ(platform::ProcessorHasAvx2(), __builtin_cpu_supports("avx2") != 0);
    EXPECT_EQ(platform::ProcessorHasAvx512(), __builtin_cpu_supports("avx512f") != 0);
    EXPECT_EQ(platform::ProcessorHasAvx512Vbmi(),
              __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vbmi") != 0);
#else
    GTEST_SKIP() << "x86-64 features";
#endif
}

TEST(ChannelScale, EveryByteValueAtEveryPercentIsTheTables) {
    std::vector<std::uint8_t> bytes(256);
    for (const Kernels& form : KernelForms()) {
        for (const std::int32_t percent : kPercents) {
            SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(percent) + " %");
            const ChannelScale scale(BrightnessFactor(percent));
            for (std::size_t value = 0; value < 256; ++value) bytes[value] = static_cast<std::uint8_t>(value);
            form.everyByte(bytes.data(), bytes.size(), scale);
            for (std::size_t value = 0; value < 256; ++value) {
                ASSERT_EQ(bytes[value], ScaleChannel(static_cast<std::uint8_t>(value), scale.factor)) << "value " << value;
            }
        }
    }
}

TEST(ChannelScale, ColourBytesAreTheTablesAndTheFourthByteStays) {
    // Pixel v holds Blue v, Green 255 - v, Red v + 85 (mod 256) and a
    // fourth byte of its own, so every value meets every channel.
    std::vector<std::uint8_t> pixels(4 * 256);
    for (const Kernels& form : KernelForms()) {
        for (const std::int32_t percent : kPercents) {
            SCOPED_TRACE(std::string(form.name) + " at " + std::to_string(percent) + " %");
            const ChannelScale scale(BrightnessFactor(percent));
            const auto table = [&scale](std::size_t v) { return ScaleChannel(static_cast<std::uint8_t>(v), scale.factor); };
            for (std::size_t v = 0; v < 256; ++v) {
                pixels[4 * v] = static_cast<std::uint8_t>(v);
                pixels[4 * v + 1] = static_cast<std::uint8_t>(255 - v);
                pixels[4 * v + 2] = static_cast<std::uint8_t>(v + 85);
                pixels[4 * v + 3] = static_cast<std::uint8_t>(v * 7 + 3);
            }
            form.colourBytes(pixels.data(), pixels.size(), scale);
            for (std::size_t v = 0; v < 256; ++v) {
                ASSERT_EQ(pixels[4 * v], table(v)) << "Blue " << v;
                ASSERT_EQ(pixels[4 * v + 1], table(255 - v)) << "Green " << 255 - v;
                ASSERT_EQ(pixels[4 * v + 2], table((v + 85) % 256)) << "Red " << (v + 85) % 256;
                ASSERT_EQ(pixels[4 * v + 3], static_cast<std::uint8_t>(v * 7 + 3)) << "fourth byte of pixel " << v;
            }
        }
    }
}

// Runs of every length up to a few vectors, at every start within a
// vector: the bytes inside the run are scaled, the guard bytes around it
// are not touched.
TEST(ChannelScale, EveryLengthAndStartTouchesTheRunAlone) {
    constexpr std::size_t kGuard = 64;
    const ChannelScale scale(BrightnessFactor(150));
    for (const Kernels& form : KernelForms()) {
        for (const bool colours : {false, true}) {
            for (std::size_t start = 0; start < 32; ++start) {
                for (std::size_t length = 0; length <= 100; length += colours ? 4 : 1) {
                    SCOPED_TRACE(std::string(form.name) + (colours ? " colour bytes" : " every byte") + ", start " +
                                 std::to_string(start) + ", length " + std::to_string(length));
                    std::vector<std::uint8_t> bytes(kGuard + start + length + kGuard);
                    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
                    const std::vector<std::uint8_t> before = bytes;
                    (colours ? form.colourBytes : form.everyByte)(bytes.data() + kGuard + start, length, scale);
                    for (std::size_t i = 0; i < bytes.size(); ++i) {
                        const bool inside = i >= kGuard + start && i < kGuard + start + length;
                        const bool scaled = inside && !(colours && (i - kGuard - start) % 4 == 3);
                        ASSERT_EQ(bytes[i], scaled ? ScaleChannel(before[i], scale.factor) : before[i]) << "byte " << i;
                    }
                }
            }
        }
    }
}

// The byte maps look every byte up in the map: every byte value through
// maps of every kind (identity, reversed, scattered), at every start
// within a vector and with lengths that leave bytes after the last whole
// vector; the guard bytes around stay.
TEST(ByteMap, EveryFormLooksUpEveryByte) {
    constexpr std::size_t kGuard = 64;
    ByteMap identity{}, reversed{}, scattered{};
    for (std::size_t v = 0; v < 256; ++v) {
        identity[v] = static_cast<std::uint8_t>(v);
        reversed[v] = static_cast<std::uint8_t>(255 - v);
        scattered[v] = static_cast<std::uint8_t>(v * 167 + 13);
    }
    for (const Kernels& form : KernelForms()) {
        for (const ByteMap* table : {&identity, &reversed, &scattered}) {
            for (const std::size_t start : {0, 1, 15, 63}) {
                for (const std::size_t tail : {0, 1, 15, 63}) {
                    SCOPED_TRACE(std::string(form.name) + ", table " + std::to_string((*table)[1]) + ", start " +
                                 std::to_string(start) + ", tail " + std::to_string(tail));
                    const std::size_t length = 4 * 256 + tail;
                    std::vector<std::uint8_t> bytes(kGuard + start + length + kGuard);
                    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
                    const std::vector<std::uint8_t> before = bytes;
                    form.byteMap(bytes.data() + kGuard + start, length, *table);
                    for (std::size_t i = 0; i < bytes.size(); ++i) {
                        const bool inside = i >= kGuard + start && i < kGuard + start + length;
                        ASSERT_EQ(bytes[i], inside ? (*table)[before[i]] : before[i]) << "byte " << i;
                    }
                }
            }
        }
    }
}

// Masks as files carry them: the two standard ones, and odd ones that move
// each field to other bits of the 5-6-5 word (narrow, wide, out of order,
// overlapping, absent).
const BitFieldMasks kWordMasks[] = {
    BitFieldMasks(0x7C00, 0x03E0, 0x001F), BitFieldMasks(0xF800, 0x07E0, 0x001F),
    BitFieldMasks(0x0F00, 0x00F0, 0x000F), BitFieldMasks(0x001F, 0x07E0, 0xF800),
    BitFieldMasks(0xFFFF, 0x0FF0, 0x0003), BitFieldMasks(0x0000, 0x8001, 0x0000),
};

// The saver's word for the colour the loader reads from word, brightened.
std::uint16_t SavedWordBrightened(const BitFieldMasks& masks, std::uint16_t word, const ChannelTable& table) {
    const ColorQuad colour = masks.Decode(word);
    return Encode565({table[colour.Blue], table[colour.Green], table[colour.Red], 0});
}

// Both ways of the map: its four lookups and its table of every word.
TEST(WordMap, EveryWordUnderEveryMaskIsTheSaversWordBrightened) {
    for (const BitFieldMasks& masks : kWordMasks) {
        for (const std::int32_t percent : kPercents) {
            SCOPED_TRACE("masks " + std::to_string(masks.redMask) + " " + std::to_string(masks.greenMask) + " " +
                         std::to_string(masks.blueMask) + " at " + std::to_string(percent) + " %");
            const ChannelTable table = ChannelTableFor(BrightnessFactor(percent));
            const WordMap map(masks, table, true);
            ASSERT_EQ(map.EveryWord().size(), 0x10000u);
            for (std::uint32_t word = 0; word <= 0xFFFF; ++word) {
                const std::uint16_t saved = SavedWordBrightened(masks, static_cast<std::uint16_t>(word), table);
                ASSERT_EQ(map(static_cast<std::uint16_t>(word)), saved) << "word " << word;
                ASSERT_EQ(map.EveryWord()[word], saved) << "word " << word;
            }
        }
    }
}

// Every word, at every start within a vector and with lengths that leave
// words after the last whole vector; the guard bytes around stay.
TEST(WordMap, EveryFormMapsEveryWordAsTheMapDoes) {
    constexpr std::size_t kGuard = 64;
    constexpr std::size_t kWordBytes = 2 * 0x10000;
    for (const Kernels& form : KernelForms()) {
        for (const BitFieldMasks& masks : kWordMasks) {
            for (const std::int32_t percent : {0, 50, 108, 150, 1000}) {
                const WordMap map(masks, ChannelTableFor(BrightnessFactor(percent)), form.wordMapReadsEveryWord);
                for (const std::size_t start : {0, 1, 2, 31, 62}) {
                    for (const std::size_t tail : {0, 2, 30, 62}) {
                        SCOPED_TRACE(std::string(form.name) + ", masks " + std::to_string(masks.redMask) + " " +
                                     std::to_string(masks.greenMask) + " " + std::to_string(masks.blueMask) + " at " +
                                     std::to_string(percent) + " %, start " + std::to_string(start) + ", tail " +
                                     std::to_string(tail));
                        const std::size_t length = kWordBytes + tail;
                        std::vector<std::uint8_t> bytes(kGuard + start + length + kGuard);
                        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
                        // Every word once, in an order that mixes neighbours.
                        for (std::size_t w = 0; w < 0x10000; ++w) {
                            StoreLE16(bytes.data() + kGuard + start + 2 * w, static_cast<std::uint16_t>(w * 40503u));
                        }
                        const std::vector<std::uint8_t> before = bytes;
                        form.wordMap(bytes.data() + kGuard + start, length, map);
                        for (std::size_t i = 0; i < bytes.size(); ++i) {
                            const bool inside = i >= kGuard + start && i < kGuard + start + length;
                            if (!inside) {
                                ASSERT_EQ(bytes[i], before[i]) << "guard byte " << i;
                            } else if ((i - kGuard - start) % 2 == 0) {
                                const std::uint16_t mapped = map(LoadLE16(before.data() + i));
                                ASSERT_EQ(LoadLE16(bytes.data() + i), mapped) << "word at byte " << i;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Tables of every size around a vector's lanes and up to 256 entries, with
// repeated entries (ties go to the lowest index), Reserved bytes that must
// not count, and colours both in the table and not.
TEST(NearestIndex, EveryFormGivesNearestIndexInsAnswer) {
    std::mt19937 random(2026);
    const auto byte = [&random] { return static_cast<std::uint8_t>(random()); };
    for (const std::size_t size : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 100, 255, 256}) {
        std::vector<ColorQuad> table(size);
        // Few distinct values make many ties and exact matches.
        for (ColorQuad& entry : table) entry = {static_cast<std::uint8_t>(byte() & 0xC0), byte(), byte(), byte()};
        std::vector<ColorQuad> colours(table.begin(), table.end());
        for (int i = 0; i < 200; ++i) colours.push_back({byte(), byte(), byte(), byte()});
        for (const Kernels& form : KernelForms()) {
            SCOPED_TRACE(std::string(form.name) + ", " + std::to_string(size) + " entries");
            for (const ColorQuad colour : colours) {
                ASSERT_EQ(form.nearestIndex(table, colour), NearestIndexIn(table, colour))
                    << "colour " << int{colour.Blue} << " " << int{colour.Green} << " " << int{colour.Red};
            }
        }
    }
}

}  // namespace
}  // namespace korvexa
