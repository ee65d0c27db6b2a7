// SPDX-License-Identifier: MIT
#pragma once

// Reading a BMP file in one pass, from a file or from memory, never
// repositioned:
//
//   BmpReader reader(source);
//   LoadResult result = reader.ReadHeaders();   // both headers and any masks, checked
//   if (!result.Loaded()) return result;        // nothing more to read
//   reader.ReadUpToRows();                      // the colour table and the gap
//   for (;;) {
//       RowBand band = reader.ReadBand(buffer);   // whole rows, in the file's order
//       ...                                       // band.rows rows: image rows band.Rows().Y(i)
//       if (band.fileEnded || reader.RowsToCome() == 0) break;
//   }
//
// The rows handed out are canonical: uncompressed rows of the file's depth
// (RLE data decoded), 32-bit ones as Blue, Green, Red, alpha bytes (bit
// fields brought to that layout). Rows that do not arrive are the
// consumer's to fill: the loader leaves them white, the streaming
// brightness writes them as white brightened. Unless a read failed
// (ReadError): then the rows did not end, they could not be read, and the
// file does not load.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bmp/headers.h"
#include "bmp/layout.h"
#include "bmp/load_result.h"
#include "bmp/rle_decoder.h"
#include "bmp/row_codecs.h"
#include "image/color_quad.h"
#include "image/stored_form.h"
#include "platform/byte_streams.h"

namespace korvexa {

// Rows handed out by the reader: rows whole rows, the first of them image
// row firstY, the next firstY + step, and so on (step -1 in a bottom-up
// file, 1 in a top-down one). When the file ended inside the band, the row
// after them was cut short and no row follows; of a cut 16-bit row the
// pixels whose words arrived in full still count (partialPixels of them,
// from the left), of a cut row at any other depth or in RLE data none.
struct RowBand {
    int firstY = 0;
    int rows = 0;
    int step = -1;
    bool fileEnded = false;
    std::size_t partialPixels = 0;

    BandRows Rows() const { return {firstY, rows, step}; }
    // The image row that the file ended in (for a band with fileEnded), and
    // how many rows of an image of height rows follow it in the file's
    // order, none of which arrive.
    int CutY() const { return firstY + rows * step; }
    int RowsAfterCut(int height) const { return step < 0 ? CutY() : height - 1 - CutY(); }
};

class BmpReader {
public:
    explicit BmpReader(platform::ByteSource& source) : source_(source) {}

    // Reads the headers and checks them: kReadError (a read failed before
    // they were all there), kNotBmp (the first two bytes are not "BM"),
    // kHeadersCutShort, what CheckHeaders finds (an OS/2 information header
    // of another short size, read as 40 bytes, is named as the reason), or
    // kLoaded. The bit-field masks are read with the headers: at 32 bits
    // masks that are cut short or cannot be read are refused; at 16 bits a
    // mask the file does not hold keeps its 5-5-5 default.
    LoadResult ReadHeaders();

    // The header fields as the information header's size lays them out
    // (see ParseInfoHeader): those the file held in full, the others as in
    // a fresh record, those the header does not have 0. Valid after
    // ReadHeaders whatever it found.
    const FileHeader& File() const { return file_; }
    const InfoHeader& Info() const { return info_; }
    HeaderKind Kind() const { return kind_; }
    PixelCoding Coding() const { return PixelCodingOf(kind_, info_); }
    // How many bytes of the headers, the masks included, the file held.
    std::size_t HeaderBytes() const { return headerBytes_; }
    // The bit-field masks, once read whole (at 16 bits their low halves,
    // each the 5-5-5 default where the file did not hold it).
    const std::optional<ChannelMasks>& FileMasks() const { return fileMasks_; }

    // The rest is for a file whose headers were accepted.
    int Width() const { return info_.biWidth; }
    int Height() const { return height_; }
    int Depth() const { return info_.biBitCount; }
    bool TopDown() const { return info_.biHeight < 0; }
    std::size_t RowSize() const { return layout_.rowSize; }
    // How the rows of an image of the file are stored again: its
    // orientation, and at 32 bits the masks of pixels with alpha.
    StoredForm Form() const;

    // Reads the colour table (depths 1, 2, 4, 8), then skips whatever lies
    // before bfOffBits.
    void ReadUpToRows();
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
    int RowsToCome() const { return fileEnded_ ? 0 : height_ - rowsHandedOut_; }
    // Where the file seemed to end (the masks, a table, a gap, a band or RLE
    // data cut short): the errno of the read that failed there, or 0 when
    // the file really ends there. RLE data is read ahead, so there it is
    // where the decoding ran out of data, not where a read came up short.
    int ReadError() const { return fellShort_ || (rle_ && rle_->RanOut()) ? source_.ReadError() : 0; }

private:
    // Every byte after the first 54 comes through here. A read of bytes
    // the file must hold that comes up short ends the file there (see
    // ReadError); a read ahead (RLE data) does not.
    enum class Want : std::uint8_t { kAll, kAhead };
    std::size_t Read(std::span<std::uint8_t> destination, Want want = Want::kAll);
    void Skip(std::int64_t count);
    LoadResult Refusal(LoadStatus status) const;
    LoadResult ReadMasks();
    // Returns the file offset where the table starts.
    std::int64_t ReadColorTable();
    int ReadStoredRows(std::span<std::uint8_t> rows, std::size_t& partialPixels);

    platform::ByteSource& source_;
    // Bytes read with the headers beyond the information header (a short
    // OS/2 one), handed out by Read before any more are read.
    std::array<std::uint8_t, kHeadersSize> early_{};
    std::size_t earlyAt_ = 0;
    std::size_t earlySize_ = 0;
    std::int64_t consumed_ = 0;  // bytes handed out by Read from the start of the file
    FileHeader file_;
    InfoHeader info_;
    HeaderKind kind_ = HeaderKind::kOther;
    std::size_t headerBytes_ = 0;
    std::optional<ChannelMasks> fileMasks_;
    int height_ = 0;  // rows, whatever the orientation
    PixelLayout layout_{};
    std::array<ColorQuad, 256> table_{};
    std::size_t tableEntries_ = 0;
    BitFieldMasks masks_ = DefaultMasks16();
    std::optional<BitFields32> bitFields32_;
    std::optional<RleDecoder> rle_;
    int rowsHandedOut_ = 0;
    bool fileEnded_ = false;
    bool fellShort_ = false;  // a read of bytes the file must hold came up short
};

}  // namespace korvexa
