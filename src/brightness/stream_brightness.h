// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

#include "bmp/load_result.h"
#include "platform/byte_streams.h"
#include "platform/input_file.h"
#include "platform/native_path.h"

namespace korvexa {

// Of a file that ends inside its rows: how many whole rows it held, of
// the rows its header claims. The rest were written as missing (white).
struct CutShort {
    int rowsPresent = 0;
    int rowsClaimed = 0;
};

// What a brightening came to: the load's result and, for a file that
// loaded, what became of the save and whether the input ended before its
// last row. A save that failed always carries its reason: the status is
// its errno, and 0 is the save that went through.
struct BrightnessResult {
    LoadResult load;
    platform::WriteStatus save = {};
    std::optional<CutShort> cutShort = std::nullopt;
    // The size of the file saved to a path (0 when none was).
    std::uint64_t savedBytes = 0;

    bool Saved() const { return load.Loaded() && static_cast<bool>(save); }
};

// Brightens a BMP file in one pass: reader, then a transform of the rows
// chosen per file (see RowBrightening), then writer. It never holds
// the image: its memory is a band of 64 to 256 KiB, by the file's size
// (one row, when a row is longer; see RowsPerStreamBand), a row that never
// arrived, a map of at most 128 KiB and 64 KiB through which 32-bit rows
// go out under alpha masks, whatever the image's size. The output is byte
// for byte what loading, ScaleBrightness with BrightnessFactor(percent)
// and saving give, in the same form (a top-down file stays top-down). A
// file that does not load writes nothing; a read that fails part-way
// (kReadError: not an end of the file) stops the output where it was.
BrightnessResult BrightenBmp(platform::ByteSource& input, platform::ByteSink& output, std::int32_t percent) noexcept;

// The same from the file at inPath to the file at outPath, which may be the
// same file. The output is opened only once the input's headers are
// accepted, and replaced only by a complete file (see
// platform::OutputFile): after a failed read it is not replaced at all. A
// null outPath saves nothing.
BrightnessResult BrightenBmpFile(const platform::NativePath& inPath, const platform::NativePath* outPath,
                                 std::int32_t percent) noexcept;

// The same from input (standard input, say) to the file at outPath.
BrightnessResult BrightenBmpToFile(platform::InputFile& input, const platform::NativePath& outPath,
                                   std::int32_t percent) noexcept;

}  // namespace korvexa
