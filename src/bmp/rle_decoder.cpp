// SPDX-License-Identifier: MIT
// The RLE row codec. The coded data is a sequence of byte pairs, read
// row after row from the first stored row (the bottom one, as in every
// bottom-up file):
//
//   n v         n > 0: a run of n pixels. RLE8: index v, n times. RLE4:
//               the indices v >> 4 and v & 15 in turn, v >> 4 first.
//               RLE24: v is the pixel's Blue, and Green and Red follow
//               (n B G R, four bytes in all).
//   0 0         end of line: the rest of the row is skipped
//   0 1         end of the picture: the rest of it is skipped
//   0 2 dx dy   delta: dx pixels to the right and dy rows further on are
//               skipped
//   0 n ...     n >= 3: n pixels as an uncompressed row stores them (n
//               bytes, n / 2 rounded up at RLE4, 3 n at RLE24), then one
//               zero byte where that count is odd, which keeps pairs on
//               16-bit boundaries
//
// RLE24 is OS/2 2.x's compression 4 at 24 bits. The rows come out as an
// uncompressed file stores them: 8-bit indices, two 4-bit ones to a byte,
// the high nibble first, or Blue Green Red; zero-padded.
//
// Where the data says more than the picture holds: pixels past the end of
// a row are dropped, as Pillow drops them (ImageMagick's runs go on over
// the row's padding); a delta to a place outside the picture stops the
// decoding, as the data running out does; data after the last row is not
// read.

#include "bmp/rle_decoder.h"

#include <algorithm>
#include <array>
#include <utility>

namespace korvexa {

namespace {

enum Escape : std::uint8_t { kEndOfLine = 0, kEndOfPicture = 1, kDelta = 2 };

}  // namespace

RleDecoder::RleDecoder(int width, int height, int depth, std::size_t rowSize, Source source)
    : width_(width), height_(height), depth_(depth), rowSize_(rowSize), source_(std::move(source)) {}

int RleDecoder::Decode(std::uint8_t* rows, int count) {
    int decoded = 0;
    while (decoded < count && rowsDone_ < height_) {
        std::uint8_t* row = rows + static_cast<std::size_t>(decoded) * rowSize_;
        // Skipped pixels take index 0; so does the padding.
        std::fill_n(row, rowSize_, std::uint8_t{0});
        if (skippedRows_ > 0) {
            --skippedRows_;
        } else if (broken_ || !DecodeRow(row)) {
            broken_ = true;
            break;
        }
        ++decoded;
        ++rowsDone_;
    }
    return decoded;
}

bool RleDecoder::DecodeRow(std::uint8_t* row) {
    for (;;) {
        std::uint8_t count = 0, value = 0;
        if (!Next(count) || !Next(value)) return false;
        if (count > 0) {
            if (!PutRun(row, count, value)) return false;
            continue;
        }
        switch (value) {
            case kEndOfLine:
                x_ = 0;
                return true;
            case kEndOfPicture:
                x_ = 0;
                skippedRows_ = height_ - rowsDone_ - 1;
                return true;
            case kDelta: {
                std::uint8_t right = 0, down = 0;
                if (!Next(right) || !Next(down)) return false;
                // The target must lie within the picture: at most at the
                // end of its row, and on a row that exists.
                if (x_ + right > width_ || rowsDone_ + down >= height_) return false;
                x_ += right;
                if (down == 0) continue;
                // This row is done; down - 1 rows pass whole, and the row
                // after them goes on at x_.
                skippedRows_ = down - 1;
                return true;
            }
            default:
                if (!PutLiteral(row, value)) return false;
                break;
        }
    }
}

void RleDecoder::Put(std::uint8_t* row, int x, int index) const {
    const auto at = static_cast<std::size_t>(x);
    if (depth_ == 8) {
        row[at] = static_cast<std::uint8_t>(index);
    } else {
        row[at / 2] = static_cast<std::uint8_t>(row[at / 2] | index << (x % 2 == 0 ? 4 : 0));
    }
}

// Pixels past the end of the row are dropped (ImageMagick's runs cover a
// row's padding), and so is every pixel after them until the row ends.
int RleDecoder::Room(int count) const { return std::min(count, width_ - x_); }

bool RleDecoder::PutRun(std::uint8_t* row, int count, std::uint8_t value) {
    const int fits = Room(count);
    if (depth_ == 24) {
        std::array<std::uint8_t, 3> pixel{value, 0, 0};
        if (!Next(pixel[1]) || !Next(pixel[2])) return false;
        for (int i = 0; i < fits; ++i) {
            std::copy(pixel.begin(), pixel.end(), row + 3 * static_cast<std::size_t>(x_ + i));
        }
    } else if (depth_ == 8) {
        std::fill_n(row + x_, fits, value);
    } else {
        for (int i = 0; i < fits; ++i) Put(row, x_ + i, i % 2 == 0 ? value >> 4 : value & 0x0F);
    }
    x_ += fits;
    return true;
}

bool RleDecoder::PutLiteral(std::uint8_t* row, int count) {
    const int fits = Room(count);
    // At 8 and 24 bits the stored bytes of the pixels that fit are the
    // row's bytes from x_ on.
    const int bytesPerPixel = depth_ / 8;
    const int bytes = depth_ == 4 ? (count + 1) / 2 : count * bytesPerPixel;
    for (int i = 0; i < bytes; ++i) {
        std::uint8_t byte = 0;
        if (!Next(byte)) return false;
        if (depth_ == 4) {
            if (2 * i < fits) Put(row, x_ + 2 * i, byte >> 4);
            if (2 * i + 1 < fits) Put(row, x_ + 2 * i + 1, byte & 0x0F);
        } else if (i < fits * bytesPerPixel) {
            row[static_cast<std::size_t>(x_ * bytesPerPixel + i)] = byte;
        }
    }
    x_ += fits;
    std::uint8_t pad = 0;
    return bytes % 2 == 0 || Next(pad);
}

bool RleDecoder::Next(std::uint8_t& byte) {
    if (inputAt_ == inputSize_) {
        if (!inputEnded_) {
            inputSize_ = source_(input_);
            inputAt_ = 0;
            inputEnded_ = inputSize_ < input_.size();
        }
        if (inputAt_ == inputSize_) {
            ranOut_ = true;
            return false;
        }
    }
    byte = input_[inputAt_++];
    return true;
}

}  // namespace korvexa
