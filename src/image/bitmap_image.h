// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/color_quad.h"
#include "image/pixel_store.h"
#include "image/stored_form.h"

namespace korvexa {

// The in-memory raster image. Every pixel is held as a full ColorQuad,
// whatever the colour depth; the depth (1, 2, 4, 8, 16, 24 or 32) decides
// only whether a colour table exists and how the BMP codec stores the
// pixels.
//
// Pixels are kept column by column: pixel (x, y) is element y of column x,
// x counting from the left edge and y from the top edge.
//
// Invariants: width and height are at least 1 and the pixel store always
// matches them; the colour table exists exactly at depths 1, 2, 4 and 8,
// with PaletteSize() entries.
class BitmapImage {
public:
    // The largest image the component keeps: 2^28 pixels, 1 GiB of pixels.
    static constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;
    // 3780 pixels per metre: what an unset resolution (0) reads as, 96 dpi.
    static constexpr std::int32_t kDefaultPixelsPerMetre = 3780;

    // 24 bits per pixel, 1 by 1 pixel, no colour table, resolution unset.
    BitmapImage();
    // An independent duplicate: depth, size, resolution (through whole dots
    // per inch), the full colour table, every pixel and the stored form.
    // Duplication reads the source's resolution through HorizontalDpi and
    // VerticalDpi, which store the default into an unset field: the source
    // is therefore taken as a modifiable image.
    BitmapImage(BitmapImage& source);
    // Images are never assigned to one another.
    BitmapImage& operator=(const BitmapImage&) = delete;
    ~BitmapImage() = default;

    // --- Queries ----------------------------------------------------------
    int ColorDepth() const { return colorDepth_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // 2 to the depth, except 2^24 at depth 32.
    int PaletteSize() const;
    // The colour-table entry at index, or white where there is none.
    ColorQuad PaletteColor(int index) const;
    // Resolution in dots per inch; an unset (0) resolution first becomes
    // 3780 pixels per metre, so these are not read-only.
    int HorizontalDpi();
    int VerticalDpi();

    // --- Pixel access -----------------------------------------------------
    // The stored pixel at (x, y), each coordinate clamped to the nearest
    // edge. The reference stays valid until the next SetDimensions.
    ColorQuad& PixelAt(int x, int y);
    const ColorQuad& PixelAt(int x, int y) const;
    ColorQuad ReadPixel(int x, int y) const { return PixelAt(x, y); }
    // Stores all four bytes at (x, y). Coordinates outside the image are not
    // clamped: nothing is written and the result is false.
    bool WritePixel(int x, int y, ColorQuad colour);
    // The colour table: PaletteSize() entries at depths 1, 2, 4, 8, else
    // empty.
    std::span<const ColorQuad> Palette() const {
        return std::span(palette_).first(HasPalette() ? static_cast<std::size_t>(PaletteSize()) : 0);
    }
    // Column x (unclamped, 0 <= x < Width()): Height() pixels, top row first.
    std::span<ColorQuad> Column(int x) {
        const auto height = static_cast<std::size_t>(height_);
        return {pixels_.Data() + static_cast<std::size_t>(x) * height, height};
    }
    std::span<const ColorQuad> Column(int x) const {
        const auto height = static_cast<std::size_t>(height_);
        return {pixels_.Data() + static_cast<std::size_t>(x) * height, height};
    }

    // --- Changes ----------------------------------------------------------
    // Accepts 1, 2, 4, 8, 16, 24, 32. At 1, 2, 4 and 8 a fresh standard
    // colour table replaces any present one; elsewhere the table is
    // dropped. A depth other than 32 drops the stored form's alpha masks.
    // The pixels are never touched.
    bool SetColorDepth(int depth);
    // Replaces the pixels by width x height white pixels. Refuses (false,
    // image unchanged) a side below 1, more than kMaxPixels pixels, or a
    // size whose storage cannot be allocated.
    bool SetDimensions(int width, int height);
    // SetDimensions without the white fill, for a caller that gives every
    // pixel its colour at once (a decoder, a duplicate): until then the
    // pixels hold whatever the memory held.
    bool SetDimensionsForOverwrite(int width, int height);
    bool SetPaletteColor(int index, ColorQuad colour);
    bool FillStandardPalette();
    bool FillGrayPalette();
    void SetResolutionDpi(int horizontal, int vertical);

    // Resolution in pixels per metre as a BMP file stores it (0: unset),
    // read and written without the inch conversion.
    std::int32_t HorizontalPixelsPerMetre() const { return horizontalPpm_; }
    std::int32_t VerticalPixelsPerMetre() const { return verticalPpm_; }
    void SetPixelsPerMetre(std::int32_t horizontal, std::int32_t vertical) {
        horizontalPpm_ = horizontal;
        verticalPpm_ = vertical;
    }

    // How the BMP codec stores the rows (see StoredForm): what the file the
    // image was loaded from had, the plain form for any other image.
    const StoredForm& Form() const { return form_; }
    void SetForm(const StoredForm& form) { form_ = form; }

    // --- BMP files -----------------------------------------------------------
    // The image knows nothing of files: these members are the codec's
    // under the names callers know. LoadFromFile and SaveToFile (LoadBmpFile
    // and SaveBmpFile in bmp/) are defined with the other functions that
    // take a UTF-8 path, in bmp/utf8_path_api.cpp; the row codecs below in
    // bmp/image_rows.cpp, over the band codecs of bmp/row_codecs.cpp. A
    // member must be declared in its class, and image/ depends on nothing
    // above it, so this is the one place where image/ declares what another
    // folder defines.
    //
    // Loads a BMP file (path in UTF-8). True once the headers are accepted:
    // rows missing at the end of the file stay white.
    bool LoadFromFile(const char* path);
    // Saves as an uncompressed BMP file of the image's depth (16 bits as
    // 5-6-5 bit fields) in the image's stored form. True only when every
    // byte reached the file; an existing file at path keeps its bytes on
    // failure. (SaveBmpFile says why a save failed.)
    bool SaveToFile(const char* path) const noexcept;

    // One stored row of a file to or from image row y (0 at the top), in
    // the layout bmp/row_codecs.cpp draws: 32 bits B G R Reserved, 24 bits
    // B G R, 8 bits an index a byte, 4 bits two (high nibble first), 1 bit
    // eight (most significant bit first). count and size are the bytes the
    // row holds. Each refuses (false, nothing read or written) a row too
    // short for the width (fewer than 4, 3 or 1 bytes a pixel, 2 or 8
    // pixels a byte), a negative count and a y outside the image.
    //
    // The decoders set every pixel of row y: DecodeRow24 keeps each
    // pixel's Reserved byte; an index takes the whole PaletteColor of that
    // index (white past the table). Bits after the last pixel are ignored.
    bool DecodeRow32(const std::uint8_t* bytes, std::int32_t count, int y);
    bool DecodeRow24(const std::uint8_t* bytes, std::int32_t count, int y);
    bool DecodeRow8(const std::uint8_t* bytes, std::int32_t count, int y);
    bool DecodeRow4(const std::uint8_t* bytes, std::int32_t count, int y);
    bool DecodeRow1(const std::uint8_t* bytes, std::int32_t count, int y);
    // The encoders write the bytes that carry the row's pixels and no
    // others: indexed pixels as NearestPaletteIndex gives them, the bits
    // after the last pixel 0. EncodeRow8, 4 and 1 also refuse an image
    // whose table has more entries than the row's bits can index.
    bool EncodeRow32(std::uint8_t* buffer, std::int32_t size, int y) const;
    bool EncodeRow24(std::uint8_t* buffer, std::int32_t size, int y) const;
    bool EncodeRow8(std::uint8_t* buffer, std::int32_t size, int y) const;
    bool EncodeRow4(std::uint8_t* buffer, std::int32_t size, int y) const;
    bool EncodeRow1(std::uint8_t* buffer, std::int32_t size, int y) const;

    // Index of the colour-table entry nearest to colour (squared distance
    // over Blue, Green and Red; the lowest index wins a tie).
    std::uint8_t NearestPaletteIndex(ColorQuad colour) const;

private:
    // Depths 1, 2, 4 and 8, the only ones below 16 that an image takes.
    bool HasPalette() const { return colorDepth_ <= 8; }

    int colorDepth_ = 24;
    int width_ = 1;
    int height_ = 1;
    PixelStore pixels_;
    std::array<ColorQuad, 256> palette_{};
    std::int32_t horizontalPpm_ = 0;
    std::int32_t verticalPpm_ = 0;
    StoredForm form_;
};

// The standard colour table of depth 1, 2, 4 or 8 (2, 4, 16 or 256 entries,
// Reserved 0), which SetColorDepth puts into an image; empty at other
// depths.
std::span<const ColorQuad> StandardColorTable(int depth);

}  // namespace korvexa
