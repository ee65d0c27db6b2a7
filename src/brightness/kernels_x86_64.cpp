// SPDX-License-Identifier: MIT
// The kernels on x86-64. The channel scaling: SSE2, which every x86-64
// processor has, 16 bytes at a time; AVX2, 32 at a time; AVX-512, 16 in
// one register of 16 lanes. The byte map: AVX-512's byte permutes (VBMI),
// 64 bytes at a time. The word map: AVX-512 VBMI, 32 words at a time, and
// AVX2, 16 at a time. The nearest table entry: AVX-512, 16 entries at a
// time, and AVX2, 8.
//
// Each function beyond the baseline is compiled for its instruction set
// alone and called only where the processor has it. Every helper is
// inlined into the function of its instruction set, so that no vector
// crosses a call: the Windows x64 convention passes and spills vectors
// through the stack, which MinGW's GCC does not align for AVX. The bytes
// after the last whole vector go to the scalar form, with no vector live.
//
// A channel lane's steps are ScaleChannel's: the byte as a 32-bit
// integer, converted to single precision (exact), multiplied by the factor
// (MULPS, rounded to nearest as the scalar product is), clamped by MAXPS
// against 0 and MINPS against 255, truncated towards zero (CVTTPS2DQ), and
// packed back to bytes (every value is 0..255 by then, so the saturating
// packs, and AVX-512's narrowing that keeps the low byte, change nothing).

#include <immintrin.h>

#include <algorithm>
#include <cstdint>

#include "brightness/kernels.h"
#include "image/palette_match.h"

#define KORVEXA_INLINE inline __attribute__((always_inline))
#define KORVEXA_AVX2 __attribute__((target("avx2")))
#define KORVEXA_AVX512 __attribute__((target("avx512f")))
#define KORVEXA_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace korvexa {
namespace {

// The fourth byte of every four: a 32-bit pixel's alpha, which stays.
constexpr int kAlphaBytes = static_cast<int>(0xFF000000u);

// --- SSE2 ------------------------------------------------------------------------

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

// The 16 bytes scaled, or (KeepAlpha) the first three of every four.
template <bool KeepAlpha>
KORVEXA_INLINE __m128i ScaledSixteenSse2(__m128i bytes, __m128 factor) {
    const __m128i alpha = _mm_set1_epi32(KeepAlpha ? kAlphaBytes : 0);
    return _mm_or_si128(_mm_andnot_si128(alpha, ScaleSixteenSse2(bytes, factor)), _mm_and_si128(alpha, bytes));
}

// The count bytes from bytes on, after the whole vectors (from their end
// on), by the scalar form.
template <bool KeepAlpha>
void ScalarRest(std::uint8_t* bytes, std::size_t count, std::size_t end, const ChannelScale& scale) {
    (KeepAlpha ? ColourBytesByTable : EveryByteByTable)(bytes + end, count - end, scale);
}

template <bool KeepAlpha>
void BytesSse2(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    const __m128 k = _mm_set1_ps(scale.factor);
    for (std::size_t i = 0; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(bytes + i);
        _mm_storeu_si128(at, ScaledSixteenSse2<KeepAlpha>(_mm_loadu_si128(at), k));
    }
    ScalarRest<KeepAlpha>(bytes, count, count / 16 * 16, scale);
}

// --- AVX2 ------------------------------------------------------------------------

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

// The 32 bytes at bytes, scaled, over the pixels they came from: every
// byte, or (KeepAlpha) the first three of every four.
template <bool KeepAlpha>
KORVEXA_AVX2 KORVEXA_INLINE __m256i ScaledOverAvx2(const std::uint8_t* bytes, __m256 factor) {
    const __m256i scaled = ScaleThirtyTwoAvx2(bytes, factor);
    if constexpr (!KeepAlpha) return scaled;
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    return _mm256_blendv_epi8(scaled, pixels, _mm256_set1_epi32(kAlphaBytes));
}

template <bool KeepAlpha>
KORVEXA_AVX2 void BytesAvx2(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    const __m256 k = _mm256_set1_ps(scale.factor);
    for (std::size_t i = 0; i + 32 <= count; i += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes + i), ScaledOverAvx2<KeepAlpha>(bytes + i, k));
    }
    ScalarRest<KeepAlpha>(bytes, count, count / 32 * 32, scale);
}

// --- AVX-512 ---------------------------------------------------------------------

// 16 bytes scaled in the 16 lanes of one register, or (KeepAlpha) the
// first three of every four. Every lane is kept: the zero-masking forms
// with all 16 lanes are the plain instructions (GCC 12's plain forms start
// from an undefined register and warn that it may be used).
constexpr __mmask16 kEveryLane = 0xFFFF;

template <bool KeepAlpha>
KORVEXA_AVX512 KORVEXA_INLINE __m128i ScaledSixteenAvx512(__m128i bytes, __m512 factor) {
    const __m512 values = _mm512_maskz_cvtepi32_ps(kEveryLane, _mm512_maskz_cvtepu8_epi32(kEveryLane, bytes));
    const __m512 floor = _mm512_maskz_max_ps(kEveryLane, _mm512_mul_ps(values, factor), _mm512_setzero_ps());
    const __m512 clamped = _mm512_maskz_min_ps(kEveryLane, floor, _mm512_set1_ps(255.0f));
    const __m128i scaled = _mm512_maskz_cvtepi32_epi8(kEveryLane, _mm512_maskz_cvttps_epi32(kEveryLane, clamped));
    if constexpr (!KeepAlpha) return scaled;
    return _mm_blendv_epi8(scaled, bytes, _mm_set1_epi32(kAlphaBytes));
}

template <bool KeepAlpha>
KORVEXA_AVX512 void BytesAvx512(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    const __m512 k = _mm512_set1_ps(scale.factor);
    for (std::size_t i = 0; i + 16 <= count; i += 16) {
        auto* at = reinterpret_cast<__m128i*>(bytes + i);
        _mm_storeu_si128(at, ScaledSixteenAvx512<KeepAlpha>(_mm_loadu_si128(at), k));
    }
    ScalarRest<KeepAlpha>(bytes, count, count / 16 * 16, scale);
}

// --- AVX-512 VBMI: the byte map and the word map ---------------------------------

// Every byte is kept: the zero-masking permute with all 64 bytes is the
// plain one (GCC 12's plain form starts from an undefined register and
// warns that it may be used).
constexpr __mmask64 kEveryByte = ~__mmask64{0};

// A map of 256 bytes in four registers of 64: each two-register permute
// looks up 128 entries by a byte's low 7 bits, and its top bit picks the
// half.
struct MapRegistersAvx512Vbmi {
    __m512i first, second, third, fourth;
};

KORVEXA_AVX512_VBMI KORVEXA_INLINE MapRegistersAvx512Vbmi LoadMapAvx512Vbmi(const ByteMap& map) {
    return {_mm512_loadu_si512(map.data()), _mm512_loadu_si512(map.data() + 64), _mm512_loadu_si512(map.data() + 128),
            _mm512_loadu_si512(map.data() + 192)};
}

KORVEXA_AVX512_VBMI KORVEXA_INLINE __m512i MappedAvx512Vbmi(__m512i index, const MapRegistersAvx512Vbmi& map) {
    const __m512i lower = _mm512_permutex2var_epi8(map.first, index, map.second);
    const __m512i upper = _mm512_permutex2var_epi8(map.third, index, map.fourth);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), lower, upper);
}

// Marks a vector as changed where it stands, so the compiler keeps it in
// its register: with the bytes to map overwritten by each permute, GCC
// would load them again from memory for each (three loads of 64 bytes for
// every store) rather than copy the register.
KORVEXA_AVX512_VBMI KORVEXA_INLINE void KeepInRegister(__m512i& vector) { asm("" : "+v"(vector)); }

// Every byte through the map, or (KeepAlpha) the first three of every
// four, the fourth kept.
template <bool KeepAlpha>
KORVEXA_AVX512_VBMI KORVEXA_INLINE void MapBytesAvx512Vbmi(std::uint8_t* bytes, std::size_t count, const ByteMap& map) {
    const MapRegistersAvx512Vbmi registers = LoadMapAvx512Vbmi(map);
    // The bytes taken from the map: a set bit takes the mapped byte.
    constexpr __mmask64 kMapped = KeepAlpha ? __mmask64{0x7777777777777777} : kEveryByte;
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        __m512i index = _mm512_loadu_si512(bytes + i);
        KeepInRegister(index);
        _mm512_storeu_si512(bytes + i, _mm512_mask_blend_epi8(kMapped, index, MappedAvx512Vbmi(index, registers)));
    }
    (KeepAlpha ? ColourBytesByMap : EveryByteByMap)(bytes + i, count - i, map);
}

KORVEXA_AVX512_VBMI void ByteMapAvx512Vbmi(std::uint8_t* bytes, std::size_t count, const ByteMap& map) {
    MapBytesAvx512Vbmi<false>(bytes, count, map);
}

// The channel scale through its table, which holds ScaleChannel's byte
// for every byte (the scalar form's bytes by construction): three
// permutes and a blend for 64 bytes, where the multiply takes four
// registers of 16 lanes.
template <bool KeepAlpha>
KORVEXA_AVX512_VBMI void ScaleByTableAvx512Vbmi(std::uint8_t* bytes, std::size_t count, const ChannelScale& scale) {
    MapBytesAvx512Vbmi<KeepAlpha>(bytes, count, scale.table);
}

// The word maps look a field's value up in the low byte of each 16-bit
// lane: the word under the field's mask, shifted down by its shift. The
// permutes take the low 6 bits of each index byte: a value v in a low
// byte picks entry v, and v + 32 in a high byte picks entry 32 + v (the
// tables' high-byte halves), which lands in the high byte.
//
// AVX-512 VBMI gathers each index byte in one multishift: a byte takes the
// 8 bits of its 64-bit lane from a bit of its choosing, here the field's
// lowest bit in the byte's own word (16 k + shift for the k-th word of the
// lane). Those bits, under the mask shifted down (at most 5 bits), are
// the field, (word & mask) >> shift, and + 32 in a high byte comes in the
// same instruction: (bits & field) | 32 in one ternary logic.
struct WordFieldsAvx512Vbmi {
    __m512i blueRedAt, greenAt;          // the multishift's bit positions
    __m512i blueRedField, greenField;    // each byte's mask, shifted down
};

KORVEXA_AVX512_VBMI KORVEXA_INLINE WordFieldsAvx512Vbmi WordFieldsOf(const BitFieldMasks& masks) {
    alignas(64) std::uint8_t at[2][64];
    alignas(64) std::uint8_t field[2][64];
    for (int i = 0; i < 64; ++i) {
        const int wordStart = 16 * (i / 2 % 4);
        const bool high = i % 2 == 1;
        const int blueRedShift = high ? masks.redShift : masks.blueShift;
        const std::uint16_t blueRedMask = high ? masks.redMask : masks.blueMask;
        at[0][i] = static_cast<std::uint8_t>(wordStart + blueRedShift);
        at[1][i] = static_cast<std::uint8_t>(wordStart + masks.greenShift);
        field[0][i] = static_cast<std::uint8_t>(blueRedMask >> blueRedShift);
        field[1][i] = static_cast<std::uint8_t>(masks.greenMask >> masks.greenShift);
    }
    return {_mm512_load_si512(at[0]), _mm512_load_si512(at[1]), _mm512_load_si512(field[0]),
            _mm512_load_si512(field[1])};
}

// (bits & field) | high: ternary logic's truth table for A & B | C.
constexpr int kAAndBOrC = 0xEA;

KORVEXA_AVX512_VBMI KORVEXA_INLINE __m512i IndexAvx512Vbmi(__m512i words, __m512i at, __m512i field, __m512i high) {
    const __m512i bits = _mm512_maskz_multishift_epi64_epi8(kEveryByte, at, words);
    return _mm512_ternarylogic_epi32(bits, field, high, kAAndBOrC);
}

KORVEXA_AVX512_VBMI void WordMapAvx512Vbmi(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
    const WordFieldsAvx512Vbmi fields = WordFieldsOf(map.Masks());
    const __m512i blueRed = _mm512_loadu_si512(map.BlueRed().data());
    const __m512i green = _mm512_loadu_si512(map.Green().data());
    const __m512i highHalf = _mm512_set1_epi16(0x2000);  // 32 in the high byte
    std::size_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i words = _mm512_loadu_si512(bytes + i);
        const __m512i blueRedIndex = IndexAvx512Vbmi(words, fields.blueRedAt, fields.blueRedField, highHalf);
        const __m512i greenIndex = IndexAvx512Vbmi(words, fields.greenAt, fields.greenField, highHalf);
        const __m512i mapped = _mm512_or_si512(_mm512_maskz_permutexvar_epi8(kEveryByte, blueRedIndex, blueRed),
                                               _mm512_maskz_permutexvar_epi8(kEveryByte, greenIndex, green));
        _mm512_storeu_si512(bytes + i, mapped);
    }
    WordsByMap(bytes + i, count - i, map);
}

// --- AVX2: the word map ----------------------------------------------------------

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

KORVEXA_AVX2 void WordMapAvx2(std::uint8_t* bytes, std::size_t count, const WordMap& map) {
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

// --- The nearest table entry: AVX-512 and AVX2 ---------------------------------

// NearestIndexIn's answer, the lowest index among the entries nearest to
// the colour, with a table entry's squared distance in each 32-bit lane:
// a lane takes a later entry only when it is strictly nearer, so each lane
// keeps the lowest index of its nearest; across the lanes the least
// distance wins, and among the lanes that have it the lowest index. An
// entry's four bytes, Blue Green Red Reserved, are one lane, Blue in its
// low byte. Every sum fits: 3 * 255^2 < 2^18.
// Across the lanes: the lowest index among those with the least distance.
template <std::size_t Lanes>
std::uint8_t LowestIndexOfNearest(const std::int32_t (&distances)[Lanes], const std::int32_t (&indices)[Lanes]) {
    std::size_t best = 0;
    for (std::size_t lane = 1; lane < Lanes; ++lane) {
        if (distances[lane] < distances[best] || (distances[lane] == distances[best] && indices[lane] < indices[best])) {
            best = lane;
        }
    }
    return static_cast<std::uint8_t>(indices[best]);
}

KORVEXA_AVX512 KORVEXA_INLINE __m512i SquaredDistancesAvx512(__m512i entries, __m512i colour) {
    const __m512i byte = _mm512_set1_epi32(0xFF);
    __m512i sum = _mm512_setzero_si512();
    for (const int shift : {0, 8, 16}) {
        const __m512i channel = _mm512_and_si512(_mm512_maskz_srli_epi32(kEveryLane, entries, shift), byte);
        const __m512i difference =
            _mm512_sub_epi32(channel, _mm512_and_si512(_mm512_maskz_srli_epi32(kEveryLane, colour, shift), byte));
        sum = _mm512_add_epi32(sum, _mm512_mullo_epi32(difference, difference));
    }
    return sum;
}

KORVEXA_AVX512 std::uint8_t NearestIndexAvx512(std::span<const ColorQuad> table, ColorQuad colour) {
    const __m512i target = _mm512_set1_epi32(static_cast<int>(colour.Blue | colour.Green << 8 | colour.Red << 16));
    __m512i nearest = _mm512_set1_epi32(INT32_MAX);
    __m512i nearestIndex = _mm512_setzero_si512();
    __m512i index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (std::size_t i = 0; i < table.size(); i += 16) {
        const std::size_t left = table.size() - i;
        const auto present = static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1);
        const __m512i entries = _mm512_maskz_loadu_epi32(present, table.data() + i);
        const __m512i distance = SquaredDistancesAvx512(entries, target);
        const __mmask16 nearer = _mm512_mask_cmplt_epi32_mask(present, distance, nearest);
        nearest = _mm512_mask_mov_epi32(nearest, nearer, distance);
        nearestIndex = _mm512_mask_mov_epi32(nearestIndex, nearer, index);
        index = _mm512_add_epi32(index, _mm512_set1_epi32(16));
    }
    alignas(64) std::int32_t distances[16];
    alignas(64) std::int32_t indices[16];
    _mm512_store_si512(distances, nearest);
    _mm512_store_si512(indices, nearestIndex);
    return LowestIndexOfNearest(distances, indices);
}

KORVEXA_AVX2 KORVEXA_INLINE __m256i SquaredDistancesAvx2(__m256i entries, __m256i colour) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    __m256i sum = _mm256_setzero_si256();
    for (const int shift : {0, 8, 16}) {
        const __m256i channel = _mm256_and_si256(_mm256_srli_epi32(entries, shift), byte);
        const __m256i difference = _mm256_sub_epi32(channel, _mm256_and_si256(_mm256_srli_epi32(colour, shift), byte));
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(difference, difference));
    }
    return sum;
}

KORVEXA_AVX2 std::uint8_t NearestIndexAvx2(std::span<const ColorQuad> table, ColorQuad colour) {
    const __m256i target = _mm256_set1_epi32(static_cast<int>(colour.Blue | colour.Green << 8 | colour.Red << 16));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i farthest = _mm256_set1_epi32(INT32_MAX);
    __m256i nearest = farthest;
    __m256i nearestIndex = _mm256_setzero_si256();
    for (std::size_t i = 0; i < table.size(); i += 8) {
        const auto left = static_cast<int>(std::min<std::size_t>(table.size() - i, 8));
        const __m256i present = _mm256_cmpgt_epi32(_mm256_set1_epi32(left), lane);
        const __m256i entries = _mm256_maskload_epi32(reinterpret_cast<const int*>(table.data() + i), present);
        // An entry past the table's end is never nearer.
        const __m256i distance = _mm256_blendv_epi8(farthest, SquaredDistancesAvx2(entries, target), present);
        const __m256i nearer = _mm256_cmpgt_epi32(nearest, distance);
        nearest = _mm256_blendv_epi8(nearest, distance, nearer);
        nearestIndex = _mm256_blendv_epi8(nearestIndex, _mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(i))), nearer);
    }
    alignas(32) std::int32_t distances[8];
    alignas(32) std::int32_t indices[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(distances), nearest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices), nearestIndex);
    return LowestIndexOfNearest(distances, indices);
}

// Fastest first: a processor runs each form whose instruction sets it has
// (AVX-512 here with AVX2, which every processor with AVX-512 has).
constexpr FamilyKernels kForms[] = {
    {kAvx512 | kAvx512Vbmi,
     {"AVX-512 VBMI", ScaleByTableAvx512Vbmi<false>, ScaleByTableAvx512Vbmi<true>, ByteMapAvx512Vbmi,
      WordMapAvx512Vbmi, false, NearestIndexAvx512}},
    {kAvx512 | kAvx2, {"AVX-512", BytesAvx512<false>, BytesAvx512<true>, EveryByteByMap, WordMapAvx2, false, NearestIndexAvx512}},
    {kAvx2, {"AVX2", BytesAvx2<false>, BytesAvx2<true>, EveryByteByMap, WordMapAvx2, false, NearestIndexAvx2}},
    {kBaseline, {"SSE2", BytesSse2<false>, BytesSse2<true>, EveryByteByMap, WordsByEveryWord, true, NearestIndexIn}},
};

}  // namespace

std::span<const FamilyKernels> FamilyKernelForms() { return kForms; }

}  // namespace korvexa
