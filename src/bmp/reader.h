#pragma once

// Reading a BMP file in one pass, from a file or from memory, never
// repositioned:
//
//   BmpReader reader(source);
//   LoadResult result = reader.ReadHeaders();   // both headers, checked
//   if (!result.Loaded()) return result;        // nothing more to read
//   reader.ReadColorTableOrMasks();             // and the gap up to the rows
//   for (;;) {
//       RowBand band = reader.ReadBand(buffer);   // whole rows, bottom row first
//       ...                                       // band.rows rows from band.firstY up
//       if (band.fileEnded || reader.RowsToCome() == 0) break;
//   }
//
// Rows that do not arrive are the consumer's to fill: the loader leaves
// them white, the streaming brightness writes them as white brightened.
// Unless a read failed (ReadError): then the rows did not end, they could
// not be read, and the file does not load.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/headers.h"
#include "bmp/layout.h"
#include "bmp/load_result.h"
#include "bmp/row_codecs.h"
#include "image/color_quad.h"
#include "platform/byte_streams.h"

namespace korvexa {

// Stored rows handed out by the reader: rows whole rows, the first of them
// image row firstY, the next firstY - 1 and so on. When the file ended
// inside the band, the row after them (firstY - rows) was cut short and no
// row follows; of a cut 16-bit row the pixels whose words arrived in full
// still count (partialPixels of them, from the left), of a cut row at any
// other depth none.
struct RowBand {
    int firstY = 0;
    int rows = 0;
    bool fileEnded = false;
    std::size_t partialPixels = 0;
};

class BmpReader {
public:
    explicit BmpReader(platform::ByteSource& source) : source_(source) {}

    // Reads the 54 header bytes and checks them: kReadError (a read failed
    // before they were all there), kNotBmp (the first two bytes are not
    // "BM"), kHeadersCutShort, what CheckHeaders finds (an information
    // header shorter than 40 bytes, read as 40, is named as the reason), or
    // kLoaded.
    LoadResult ReadHeaders();

    // The header fields the file held in full, the others as in a fresh
    // record; valid after ReadHeaders whatever it found.
    const FileHeader& File() const { return file_; }
    const InfoHeader& Info() const { return info_; }
    // How many of the 54 header bytes the file held.
    std::size_t HeaderBytes() const { return headerBytes_; }

    // The rest is for a file whose headers were accepted.
    int Width() const { return info_.biWidth; }
    int Height() const { return info_.biHeight; }
    int Depth() const { return info_.biBitCount; }
    std::size_t RowSize() const { return layout_.rowSize; }

    // Reads the colour table (depths 1, 4, 8) or the bit-field masks
    // (depth 16 with compression 3), then skips whatever lies before
    // bfOffBits.
    void ReadColorTableOrMasks();
    // The colour table an image of the file has: 2^depth entries, the
    // file's up to where bfOffBits ends the table, white after that, and the
    // standard colours where the file itself ended first. Empty at 16, 24
    // and 32 bits.
    std::span<const ColorQuad> ColorTable() const { return std::span(table_).first(tableEntries_); }
    // The masks of a 16-bit file (5-5-5 without bit fields).
    const BitFieldMasks& Masks() const { return masks_; }

    // The next rows, as many whole ones as buffer holds (at least one) and
    // are still to come.
    RowBand ReadBand(std::span<std::uint8_t> buffer);
    // Rows not yet handed out; once the file has ended, none will be.
    int RowsToCome() const { return fileEnded_ ? 0 : nextY_ + 1; }
    // Where the file seemed to end (a table, a gap or a band cut short):
    // the errno of the read that failed there, or 0 when the file really
    // ends there.
    int ReadError() const { return source_.AtEnd() ? source_.ReadError() : 0; }

private:
    std::size_t Read(std::span<std::uint8_t> destination);
    void Skip(std::int64_t count);
    void ReadMasks();
    // Returns the file offset where the table starts.
    std::int64_t ReadColorTable();

    platform::ByteSource& source_;
    std::int64_t consumed_ = 0;  // bytes read from the start of the file
    FileHeader file_;
    InfoHeader info_;
    std::size_t headerBytes_ = 0;
    PixelLayout layout_{};
    std::array<ColorQuad, 256> table_{};
    std::size_t tableEntries_ = 0;
    BitFieldMasks masks_ = DefaultMasks16();
    int nextY_ = -1;  // the image row the next stored row holds
    bool fileEnded_ = false;
};

}  // namespace korvexa
