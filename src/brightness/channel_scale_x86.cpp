// SPDX-License-Identifier: MIT
// The channel scaling on x86-64: SSE2, which every x86-64 processor has,
// 16 bytes at a time; AVX2, 32 at a time, and AVX-512, 16 in one register
// of 16 lanes, where the processor has them (their functions are compiled
// for that instruction set alone, and called only then). And the byte
// table lookup with AVX-512's byte permutes (VBMI), 64 bytes at a time.
//
// A lane's steps are ScaleChannel's: the byte as a 32-bit integer,
// converted to single precision (exact), multiplied by the factor (MULPS,
// rounded to nearest as the scalar product is), clamped by MAXPS against
// 0 and MINPS against 255, truncated towards zero (CVTTPS2DQ), and packed
// back to bytes (every value is 0..255 by then, so the saturating packs,
// and AVX-512's narrowing that keeps the low byte, change nothing).

#include "brightness/channel_scale.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "brightness/x86_vector.h"
#include "platform/processor_features.h"

namespace korvexa {
namespace {

// The fourth byte of every four: a 32-bit pixel's alpha, which stays.
constexpr int kAlphaBytes = static_cast<int>(0xFF000000u);

KORVEXA_INLINE __m128i ScaleFourSse2(__m128i values, __m128 factor) {
    const __m128 scaled = _mm_mul_ps(_mm_cvtepi32_ps(values), factor);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_cvttps_epi32(clamped);
}

KORVEXA_INLINE __m128i ScaleSixteenSse2(__m128i bytes, __m128 factor) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    const __m128i lowPair = _mm_packs_epi32(ScaleFourSse2(_mm_unpacklo_epi16(low, zero), factor),
                                            ScaleFourSse2(_mm_unpackhi_epi16(low, zero), factor));
    const __m128i highPair = _mm_packs_epi32(ScaleFourSse2(_mm_unpacklo_epi16(high, zero), factor),
                                             ScaleFourSse2(_mm_unpackhi_epi16(high, zero), factor));
    return _mm_packus_epi16(lowPair, highPair);
}

KORVEXA_INLINE __m128i ScaleColoursSse2(__m128i pixels, __m128 factor) {
    const __m128i alpha = _mm_set1_epi32(kAlphaBytes);
    return _mm_or_si128(_mm_andnot_si128(alpha, ScaleSixteenSse2(pixels, factor)), _mm_and_si128(alpha, pixels));
}

// Whole vectors of 16 bytes in place; returns how many bytes they took.
template <__m128i (*Scale)(__m128i, __m128)>
KORVEXA_INLINE std::size_t ScaleVectorsSse2(std::uint8_t* bytes, std::size_t count, float factor) {
    const __m128 k = _mm_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(bytes + i);
        _mm_storeu_si128(at, Scale(_mm_loadu_si128(at), k));
    }
    return i;
}

void EveryByteSse2(std::uint8_t* bytes, std::size_t count, float factor) {
    const std::size_t done = ScaleVectorsSse2<ScaleSixteenSse2>(bytes, count, factor);
    EveryByteByRule(bytes + done, count - done, factor);
}

void ColourBytesSse2(std::uint8_t* bytes, std::size_t count, float factor) {
    const std::size_t done = ScaleVectorsSse2<ScaleColoursSse2>(bytes, count, factor);
    ColourBytesByRule(bytes + done, count - done, factor);
}

KORVEXA_AVX2 KORVEXA_INLINE __m256i ScaleEightAvx2(const std::uint8_t* bytes, __m256 factor) {
    const __m256i values = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
    const __m256 scaled = _mm256_mul_ps(_mm256_cvtepi32_ps(values), factor);
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(scaled, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    return _mm256_cvttps_epi32(clamped);
}

// 32 bytes scaled. The packs work within each 128-bit half, which leaves
// the four groups of eight as 4-byte pieces in the order 0 1 2 3 of the
// low halves, then of the high ones; the permutation puts them back.
KORVEXA_AVX2 KORVEXA_INLINE __m256i ScaleThirtyTwoAvx2(const std::uint8_t* bytes, __m256 factor) {
    const __m256i first = _mm256_packs_epi32(ScaleEightAvx2(bytes, factor), ScaleEightAvx2(bytes + 8, factor));
    const __m256i second = _mm256_packs_epi32(ScaleEightAvx2(bytes + 16, factor), ScaleEightAvx2(bytes + 24, factor));
    const __m256i packed = _mm256_packus_epi16(first, second);
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

KORVEXA_AVX2 KORVEXA_INLINE void StoreEveryByteAvx2(std::uint8_t* bytes, __m256 factor) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), ScaleThirtyTwoAvx2(bytes, factor));
}

KORVEXA_AVX2 KORVEXA_INLINE void StoreColourBytesAvx2(std::uint8_t* bytes, __m256 factor) {
    auto* at = reinterpret_cast<__m256i*>(bytes);
    const __m256i pixels = _mm256_loadu_si256(at);
    const __m256i scaled = ScaleThirtyTwoAvx2(bytes, factor);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(scaled, pixels, _mm256_set1_epi32(kAlphaBytes)));
}

// Whole vectors of 32 bytes in place; returns how many bytes they took.
template <void (*Store)(std::uint8_t*, __m256)>
KORVEXA_AVX2 KORVEXA_INLINE std::size_t ScaleVectorsAvx2(std::uint8_t* bytes, std::size_t count, float factor) {
    const __m256 k = _mm256_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 32 <= count; i += 32) Store(bytes + i, k);
    return i;
}

KORVEXA_AVX2 void EveryByteAvx2(std::uint8_t* bytes, std::size_t count, float factor) {
    const std::size_t done = ScaleVectorsAvx2<StoreEveryByteAvx2>(bytes, count, factor);
    EveryByteByRule(bytes + done, count - done, factor);
}

KORVEXA_AVX2 void ColourBytesAvx2(std::uint8_t* bytes, std::size_t count, float factor) {
    const std::size_t done = ScaleVectorsAvx2<StoreColourBytesAvx2>(bytes, count, factor);
    ColourBytesByRule(bytes + done, count - done, factor);
}

// 16 bytes scaled in the 16 lanes of one register. Every lane is kept:
// the zero-masking forms with all 16 lanes are the plain instructions
// (GCC 12's plain forms start from an undefined register and warn that it
// may be used).
constexpr __mmask16 kEveryLane = 0xFFFF;

KORVEXA_AVX512 KORVEXA_INLINE __m128i ScaleSixteenAvx512(__m128i bytes, __m512 factor) {
    const __m512 values = _mm512_maskz_cvtepi32_ps(kEveryLane, _mm512_maskz_cvtepu8_epi32(kEveryLane, bytes));
    const __m512 scaled = _mm512_mul_ps(values, factor);
    const __m512 floor = _mm512_maskz_max_ps(kEveryLane, scaled, _mm512_setzero_ps());
    const __m512 clamped = _mm512_maskz_min_ps(kEveryLane, floor, _mm512_set1_ps(255.0f));
    return _mm512_maskz_cvtepi32_epi8(kEveryLane, _mm512_maskz_cvttps_epi32(kEveryLane, clamped));
}

KORVEXA_AVX512 KORVEXA_INLINE __m128i ScaleColoursAvx512(__m128i pixels, __m512 factor) {
    return _mm_blendv_epi8(ScaleSixteenAvx512(pixels, factor), pixels, _mm_set1_epi32(kAlphaBytes));
}

// Whole vectors of 16 bytes in place; returns how many bytes they took.
template <__m128i (*Scale)(__m128i, __m512)>
KORVEXA_AVX512 KORVEXA_INLINE std::size_t ScaleVectorsAvx512(std::uint8_t* bytes, std::size_t count, float factor) {
    const __m512 k = _mm512_set1_ps(factor);
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(bytes + i);
        _mm_storeu_si128(at, Scale(_mm_loadu_si128(at), k));
    }
    return i;
}

KORVEXA_AVX512 void EveryByteAvx512(std::uint8_t* bytes, std::size_t count, float factor) {
    const std::size_t done = ScaleVectorsAvx512<ScaleSixteenAvx512>(bytes, count, factor);
    EveryByteByRule(bytes + done, count - done, factor);
}

KORVEXA_AVX512 void ColourBytesAvx512(std::uint8_t* bytes, std::size_t count, float factor) {
    const std::size_t done = ScaleVectorsAvx512<ScaleColoursAvx512>(bytes, count, factor);
    ColourBytesByRule(bytes + done, count - done, factor);
}

// Fastest first: each form's place in the list is the last it takes, the
// forms after it those of the processors that lack it.
constexpr ChannelScaling kForms[] = {
    {"AVX-512", EveryByteAvx512, ColourBytesAvx512},
    {"AVX2", EveryByteAvx2, ColourBytesAvx2},
    {"SSE2", EveryByteSse2, ColourBytesSse2},
};

// The table in four registers of 64 bytes; each two-register permute
// looks up 128 entries by a byte's low 7 bits, and its top bit picks the
// half.
KORVEXA_AVX512_VBMI void EveryByteByTableAvx512Vbmi(std::uint8_t* bytes, std::size_t count, const ChannelTable& table) {
    const __m512i first = _mm512_loadu_si512(table.data());
    const __m512i second = _mm512_loadu_si512(table.data() + 64);
    const __m512i third = _mm512_loadu_si512(table.data() + 128);
    const __m512i fourth = _mm512_loadu_si512(table.data() + 192);
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i index = _mm512_loadu_si512(bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(first, index, second);
        const __m512i upper = _mm512_permutex2var_epi8(third, index, fourth);
        _mm512_storeu_si512(bytes + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), lower, upper));
    }
    EveryByteByTable(bytes + i, count - i, table);
}

constexpr ByteTableLookup kLookups[] = {{"AVX-512 VBMI", EveryByteByTableAvx512Vbmi}};

}  // namespace

std::span<const ByteTableLookup> X86ByteTableLookups() {
    static const bool vbmi = platform::ProcessorHasAvx512Vbmi();
    return vbmi ? std::span<const ByteTableLookup>(kLookups) : std::span<const ByteTableLookup>();
}

std::span<const ChannelScaling> X86ChannelScalings() {
    static const std::size_t first = platform::ProcessorHasAvx512() ? 0 : platform::ProcessorHasAvx2() ? 1 : 2;
    return std::span<const ChannelScaling>(kForms).subspan(first);
}

}  // namespace korvexa

#else

namespace korvexa {
std::span<const ChannelScaling> X86ChannelScalings() { return {}; }
std::span<const ByteTableLookup> X86ByteTableLookups() { return {}; }
}  // namespace korvexa

#endif
