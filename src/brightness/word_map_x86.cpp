// SPDX-License-Identifier: MIT
// The 16-bit word map on x86-64, with the tables of WordMap held in
// registers: AVX-512 with byte permutes (VBMI), 32 words at a time, where
// each 64-byte table is one permute; AVX2, 16 words at a time, where a
// byte shuffle looks up 16 entries and a table of 32 takes two.
//
// Both start from a field's value in the low byte of each 16-bit lane:
// the word under the field's mask, shifted down by its shift.

#include "brightness/word_map.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "brightness/x86_vector.h"
#include "platform/processor_features.h"

namespace korvexa {
namespace {

// Every byte is kept: the zero-masking permute with all 64 bytes is the
// plain one (GCC 12's plain form starts from an undefined register and
// warns that it may be used).
constexpr __mmask64 kEveryByte = ~__mmask64{0};

// The permutes take the low 6 bits of each index byte: a field value v in
// a low byte picks entry v, and v + 32 in a high byte picks entry 32 + v
// (the tables' high-byte halves), which lands in the high byte.
KORVEXA_AVX512_VBMI KORVEXA_INLINE __m512i FieldAvx512(__m512i words, std::uint16_t mask, int shift) {
    return _mm512_srl_epi16(_mm512_and_si512(words, _mm512_set1_epi16(static_cast<short>(mask))),
                            _mm_cvtsi32_si128(shift));
}

KORVEXA_AVX512_VBMI void WordsAvx512Vbmi(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    const BitFieldMasks& masks = map.Masks();
    const __m512i blueRed = _mm512_loadu_si512(map.BlueRed().data());
    const __m512i green = _mm512_loadu_si512(map.Green().data());
    const __m512i highHalf = _mm512_set1_epi16(0x2000);  // 32 in the high byte
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i words = _mm512_loadu_si512(bytes + i);
        const __m512i blueField = FieldAvx512(words, masks.blueMask, masks.blueShift);
        const __m512i greenField = FieldAvx512(words, masks.greenMask, masks.greenShift);
        const __m512i redField = FieldAvx512(words, masks.redMask, masks.redShift);
        const __m512i blueRedIndex = _mm512_or_si512(_mm512_or_si512(blueField, _mm512_slli_epi16(redField, 8)), highHalf);
        const __m512i greenIndex = _mm512_or_si512(_mm512_or_si512(greenField, _mm512_slli_epi16(greenField, 8)), highHalf);
        const __m512i mapped = _mm512_or_si512(_mm512_maskz_permutexvar_epi8(kEveryByte, blueRedIndex, blueRed),
                                               _mm512_maskz_permutexvar_epi8(kEveryByte, greenIndex, green));
        _mm512_storeu_si512(bytes + i, mapped);
    }
    WordsByMap(bytes + i, count - i, map);
}

KORVEXA_AVX2 KORVEXA_INLINE __m256i FieldAvx2(__m256i words, std::uint16_t mask, int shift) {
    return _mm256_srl_epi16(_mm256_and_si256(words, _mm256_set1_epi16(static_cast<short>(mask))),
                            _mm_cvtsi32_si128(shift));
}

// Sixteen entries of a table, in both 128-bit halves (a shuffle works
// within each half).
KORVEXA_AVX2 KORVEXA_INLINE __m256i EntriesAvx2(const std::uint8_t* entries) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

// Entry v of 32 (first: entries 0..15, second: 16..31) for the field value
// v in the low byte of each lane; the high byte comes out 0. A shuffle
// gives 0 for an index byte with its top bit set, else the entry its low
// 4 bits name, so each value is steered to the one shuffle that holds its
// entry: + 0x70 with saturation keeps 0..15 below 0x80 and sends 16..31
// (and the high byte, 0xFF) above; - 16 brings 16..31 to 0..15 and sends
// 0..15 (and 0xFF) to 0xEF and up.
KORVEXA_AVX2 KORVEXA_INLINE __m256i LookUpAvx2(__m256i field, __m256i first, __m256i second) {
    const __m256i value = _mm256_or_si256(field, _mm256_set1_epi16(static_cast<short>(0xFF00)));
    const __m256i inFirst = _mm256_adds_epu8(value, _mm256_set1_epi8(0x70));
    const __m256i inSecond = _mm256_sub_epi8(value, _mm256_set1_epi8(16));
    return _mm256_or_si256(_mm256_shuffle_epi8(first, inFirst), _mm256_shuffle_epi8(second, inSecond));
}

KORVEXA_AVX2 void WordsAvx2(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    const BitFieldMasks& masks = map.Masks();
    const std::uint8_t* blueRed = map.BlueRed().data();
    const std::uint8_t* green = map.Green().data();
    const __m256i blueLow[2] = {EntriesAvx2(blueRed), EntriesAvx2(blueRed + 16)};
    const __m256i redHigh[2] = {EntriesAvx2(blueRed + 32), EntriesAvx2(blueRed + 48)};
    const __m256i greenLow[2] = {EntriesAvx2(green), EntriesAvx2(green + 16)};
    const __m256i greenHigh[2] = {EntriesAvx2(green + 32), EntriesAvx2(green + 48)};
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* at = reinterpret_cast<__m256i*>(bytes + i);
        const __m256i words = _mm256_loadu_si256(at);
        const __m256i blueField = FieldAvx2(words, masks.blueMask, masks.blueShift);
        const __m256i greenField = FieldAvx2(words, masks.greenMask, masks.greenShift);
        const __m256i redField = FieldAvx2(words, masks.redMask, masks.redShift);
        const __m256i low = _mm256_or_si256(LookUpAvx2(blueField, blueLow[0], blueLow[1]),
                                            LookUpAvx2(greenField, greenLow[0], greenLow[1]));
        const __m256i high = _mm256_or_si256(LookUpAvx2(redField, redHigh[0], redHigh[1]),
                                             LookUpAvx2(greenField, greenHigh[0], greenHigh[1]));
        _mm256_storeu_si256(at, _mm256_or_si256(low, _mm256_slli_epi16(high, 8)));
    }
    WordsByMap(bytes + i, count - i, map);
}

// Fastest first, as the channel scalings are listed.
constexpr WordMapping kForms[] = {
    {"AVX-512 VBMI", WordsAvx512Vbmi},
    {"AVX2", WordsAvx2},
};

}  // namespace

std::span<const WordMapping> X86WordMappings() {
    static const std::size_t first = platform::ProcessorHasAvx512Vbmi() ? 0 : platform::ProcessorHasAvx2() ? 1 : 2;
    return std::span<const WordMapping>(kForms).subspan(first);
}

}  // namespace korvexa

#else

namespace korvexa {
std::span<const WordMapping> X86WordMappings() { return {}; }
}  // namespace korvexa

#endif
