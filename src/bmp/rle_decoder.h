// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace korvexa {

// RLE8, RLE4 and RLE24 pixel data (compression 1, 2, and 4 under an OS/2
// 2.x header) turned into the rows an uncompressed file of the same depth
// stores: one more step of the row codecs, between the reader and the
// rest. The rows come out in the order the data holds them, each whole or
// not at all, in constant memory.
//
// Pixels that the data skips (a delta, an end of line or of the picture
// before the row or the picture is full) take index 0, or at 24 bits
// black (the bytes 0); pixels it puts past
// the end of a row are dropped. A row counts once the data has moved past
// it; the data running out, or a delta out of the picture, ends the
// decoding there: that row and the ones after it do not arrive, as in a
// file cut short.
class RleDecoder {
public:
    // Where the coded bytes come from: fills its argument as far as it can
    // and says how many bytes it gave; fewer than asked at the end of the
    // data.
    using Source = std::function<std::size_t(std::span<std::uint8_t>)>;

    // Rows of width pixels at depth 8 (RLE8), 4 (RLE4) or 24 (RLE24), rowSize bytes each
    // (padding included), height of them.
    RleDecoder(int width, int height, int depth, std::size_t rowSize, Source source);

    // Decodes up to count rows into rows, one after the other, their
    // padding 0; returns how many arrived. Fewer than count only once every
    // row has arrived, or the data ended or broke a rule.
    int Decode(std::uint8_t* rows, int count);
    // Whether the decoding needed bytes the source did not give. (The
    // source is read ahead: where it came up short is no matter until
    // then.)
    bool RanOut() const { return ranOut_; }

private:
    // Decodes the row in progress into row; false when the data ends or
    // breaks a rule before the row is done.
    bool DecodeRow(std::uint8_t* row);
    int Room(int count) const;
    // value is the run's first byte: at 24 bits the other two follow it.
    bool PutRun(std::uint8_t* row, int count, std::uint8_t value);
    bool PutLiteral(std::uint8_t* row, int count);
    bool Next(std::uint8_t& byte);
    void Put(std::uint8_t* row, int x, int index) const;

    int width_;
    int height_;
    int depth_;
    std::size_t rowSize_;
    Source source_;
    int rowsDone_ = 0;
    int x_ = 0;             // where the next pixel of the row in progress goes
    int skippedRows_ = 0;   // whole rows a delta or the end of the picture passed over, to come
    bool broken_ = false;  // the data ended or broke a rule: no more rows arrive
    bool ranOut_ = false;
    std::array<std::uint8_t, 4096> input_;
    std::size_t inputAt_ = 0;
    std::size_t inputSize_ = 0;
    bool inputEnded_ = false;
};

}  // namespace korvexa
