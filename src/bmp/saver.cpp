// SPDX-License-Identifier: MIT
// Saving a BitmapImage as a BMP file of its own depth and stored form: the
// image's rows, encoded a band at a time, through the writer. Indexed rows
// store each pixel's nearest table entry. The band buffer is cleared once:
// the encoders leave the padding alone, so it stays 0.

#include "bmp/saver.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "image/palette_match.h"
#include "bmp/row_codecs.h"
#include "bmp/writer.h"
#include "image/bitmap_image.h"
#include "platform/output_file.h"

namespace korvexa {

platform::WriteStatus SaveBmp(const BitmapImage& image, platform::ByteSink& sink) noexcept {
    const SavedImageShape shape{image.Width(),  image.Height(), image.ColorDepth(), image.HorizontalPixelsPerMetre(),
                                image.VerticalPixelsPerMetre(), image.Form()};
    std::optional<BmpWriter> writer = BmpWriter::For(sink, shape);
    if (!writer) return {EFBIG};  // sizes beyond the writer's, which the image model never holds
    const std::size_t rowSize = writer->RowSize();
    const int bandRows = RowsPerBand(rowSize, image.Height());
    const std::size_t bandBytes = rowSize * static_cast<std::size_t>(bandRows);
    const std::unique_ptr<std::uint8_t[]> band(new (std::nothrow) std::uint8_t[bandBytes]());
    if (!band) return {ENOMEM};
    PaletteMatcher matcher(image.Palette());

    if (const platform::WriteStatus written = writer->WriteHeaders(image.Palette()); !written) return written;
    // The rows in the writer's order, a band at a time.
    const int step = writer->RowStep();
    for (int done = 0; done < image.Height(); done += bandRows) {
        const int count = std::min(bandRows, image.Height() - done);
        const BandRows rows{step < 0 ? image.Height() - 1 - done : done, count, step};
        EncodeBand(image, image.ColorDepth(), matcher, band.get(), rowSize, rows);
        const std::span<const std::uint8_t> bytes(band.get(), rowSize * static_cast<std::size_t>(count));
        if (const platform::WriteStatus written = writer->WriteRows(bytes); !written) return written;
    }
    return {};
}

platform::WriteStatus SaveBmpFile(const BitmapImage& image, const platform::NativePath& path) noexcept {
    platform::OutputFile out = platform::OutputFile::Replacing(path);
    if (!out.IsOpen()) return {out.Error()};
    // Dropped uncommitted where the bytes fell short: the target stays.
    platform::WriteStatus status = SaveBmp(image, out);
    if (status) status = out.Commit();
    return status;
}

}  // namespace korvexa
