// SPDX-License-Identifier: MIT
#include "brightness/stream_brightness.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>

#include "bmp/reader.h"
#include "bmp/row_codecs.h"
#include "bmp/writer.h"
#include "brightness/brightness.h"
#include "brightness/kernels.h"
#include "brightness/row_brightening.h"
#include "platform/input_file.h"
#include "platform/recovered_input.h"
#include "platform/output_file.h"
#include "platform/pixel_memory.h"

namespace korvexa {
namespace {

// Everything a brightening holds, taken before any output is opened, so
// that running out of memory is a load that failed and nothing is
// written.
struct Brightening {
    std::unique_ptr<const RowBrightening> rows;
    platform::BandBuffer band;
};

// For a file whose headers reader accepted: reads its table or masks and
// prepares the transform and the band buffer. Nothing when memory runs
// out.
std::optional<Brightening> Prepare(BmpReader& reader, std::int32_t percent) {
    reader.ReadUpToRows();
    const std::size_t rowSize = reader.RowSize();
    platform::BandBuffer band(RowsPerStreamBand(rowSize, reader.Height()) * rowSize);
    if (band.data() == nullptr) return std::nullopt;
    try {
        return Brightening{RowBrightening::For(reader, BrightnessFactor(percent), ChosenKernels()), std::move(band)};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

// False, with the load's result made the read error, when a read of the
// file failed where it seemed to end: the rest of it is not missing, it
// could not be read, and nothing may be saved from it.
bool ReadIsWhole(const BmpReader& reader, BrightnessResult& result) {
    if (reader.ReadError() == 0) return true;
    result.load = {LoadStatus::kReadError, reader.ReadError()};
    return false;
}

// Reads the headers and, for a file they accept, its table or masks, and
// takes the brightening's memory; the load's result goes into result.
// Nothing when the file does not load or the memory cannot be had.
std::optional<Brightening> Start(BmpReader& reader, std::int32_t percent, BrightnessResult& result) {
    result.load = reader.ReadHeaders();
    if (!result.load.Loaded()) return std::nullopt;
    std::optional<Brightening> job = Prepare(reader, percent);
    if (!job) result.load = {LoadStatus::kOutOfMemory};
    if (!ReadIsWhole(reader, result)) return std::nullopt;
    return job;
}

// The count rows that never arrived (the last count in the file's order):
// a band of missing rows, written as often as it takes.
platform::WriteStatus WriteMissingRows(BmpWriter& writer, Brightening& job, int count) {
    const std::span<const std::uint8_t> missing = job.rows->MissingRow();
    const std::size_t bandRows = job.band.size() / missing.size();
    for (std::size_t i = 0; i < std::min<std::size_t>(bandRows, static_cast<std::size_t>(count)); ++i) {
        std::copy(missing.begin(), missing.end(), job.band.data() + i * missing.size());
    }
    for (int left = count; left > 0;) {
        const int now = static_cast<int>(std::min<std::size_t>(bandRows, static_cast<std::size_t>(left)));
        const std::span<const std::uint8_t> rows(job.band.data(), static_cast<std::size_t>(now) * missing.size());
        if (const platform::WriteStatus written = writer.WriteRows(rows); !written) return written;
        left -= now;
    }
    return {};
}

// The brightened file: headers and table as the saver writes them for the
// loaded image, then every row, bottom row first, the rows the input did
// not deliver as missing ones (and how many arrived, into cut). A read
// that fails stops it with the read's reason.
platform::WriteStatus WriteBrightened(BmpReader& reader, Brightening& job, platform::ByteSink& sink,
                                      std::optional<CutShort>& cut) {
    const SavedImageShape shape{reader.Width(),          reader.Height(),
                                reader.Depth(),          reader.Info().biXPelsPerMeter,
                                reader.Info().biYPelsPerMeter, reader.Form()};
    std::optional<BmpWriter> writer = BmpWriter::For(sink, shape);
    if (!writer) return {EFBIG};  // sizes beyond the writer's, which the reader never accepts
    if (const platform::WriteStatus written = writer->WriteHeaders(reader.ColorTable()); !written) return written;
    const std::size_t rowSize = reader.RowSize();
    const std::span<std::uint8_t> band(job.band.data(), job.band.size());
    for (;;) {
        const RowBand rows = reader.ReadBand(band);
        if (rows.fileEnded && reader.ReadError() != 0) return {reader.ReadError()};
        std::size_t ready = static_cast<std::size_t>(rows.rows) * rowSize;
        job.rows->ApplyToRows(band.first(ready));
        if (rows.fileEnded) {
            const int missing = rows.RowsAfterCut(reader.Height()) + 1;  // the row it ended in too
            cut = CutShort{reader.Height() - missing, reader.Height()};
        }
        // The row the file ended in is cut where some of its pixels
        // arrived, else missing as the rows after it are.
        const bool partRow = rows.fileEnded && rows.partialPixels > 0;
        if (partRow) {
            job.rows->ApplyToCutRow(band.subspan(ready, rowSize), rows.partialPixels);
            ready += rowSize;
        }
        if (const platform::WriteStatus written = writer->WriteRows(band.first(ready)); !written) return written;
        if (rows.fileEnded) {
            return WriteMissingRows(*writer, job, rows.RowsAfterCut(reader.Height()) + (partRow ? 0 : 1));
        }
        if (reader.RowsToCome() == 0) return {};
    }
}

}  // namespace

BrightnessResult BrightenBmp(platform::ByteSource& input, platform::ByteSink& output, std::int32_t percent) noexcept {
    BrightnessResult result;
    BmpReader reader(input);
    std::optional<Brightening> job = Start(reader, percent, result);
    if (!job) return result;
    result.save = WriteBrightened(reader, *job, output, result.cutShort);
    ReadIsWhole(reader, result);
    return result;
}

namespace {

// From input to the file at outPath (null saves nothing).
BrightnessResult BrightenInto(platform::InputFile& input, const platform::NativePath* outPath, std::int32_t percent) {
    BrightnessResult result;
    BmpReader reader(input);
    std::optional<Brightening> job = Start(reader, percent, result);
    if (!job) return result;
    if (outPath == nullptr) {
        result.save = {EINVAL};
        return result;
    }
    platform::OutputFile output = platform::OutputFile::Replacing(*outPath);
    // An output that did not open fails the first write with its reason.
    result.save = WriteBrightened(reader, *job, output, result.cutShort);
    // The output is dropped uncommitted: the target keeps its bytes.
    if (!ReadIsWhole(reader, result)) return result;
    if (result.save) result.save = output.Commit(input);
    if (result.save) result.savedBytes = output.BytesWritten();
    return result;
}

}  // namespace

BrightnessResult BrightenBmpFile(const platform::NativePath& inPath, const platform::NativePath* outPath,
                                 std::int32_t percent) noexcept {
    platform::InputFile input = platform::OpenRecoveredInput(inPath);
    if (!input.IsOpen()) return {{LoadStatus::kCannotOpen, input.Error()}};
    return BrightenInto(input, outPath, percent);
}

BrightnessResult BrightenBmpToFile(platform::InputFile& input, const platform::NativePath& outPath,
                                   std::int32_t percent) noexcept {
    return BrightenInto(input, &outPath, percent);
}

}  // namespace korvexa
