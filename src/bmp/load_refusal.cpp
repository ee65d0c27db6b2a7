/*
 * Works out why a BMP file at path failed to load by looking at it again on its own. It tries to
 * open the file, compares the file header's type with the BMP type, checks that the file is long
 * enough for its headers, and then runs the header checks on the information header. The first
 * failure found is returned as one sentence. A file that passes everything is reported as short of
 * memory.
 */
#include "bmp/load_refusal.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bmp/layout.h"
#include "bmp/probes.h"
#include "platform/input_file.h"

namespace korvexa {

std::string DescribeLoadRefusal(const char* path) {
    // Cleared so that a nonzero errno after the open comes from that attempt; if the open fails
    // without setting errno, the reason is plain "cannot open".
    errno = 0;
    if (!platform::InputFile::Open(path).IsOpen()) {
        return errno != 0 ? std::string("cannot open: ") + std::strerror(errno) : "cannot open";
    }
    if (ReadFileHeaderFrom(path).bfType != kBmpFileType) return "not a BMP file";
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // When the size cannot be found, this check is skipped and the header checks run on whatever
    // the probe returned.
    if (!error && size < kHeadersSize) return "not a BMP file: it ends inside its headers";

    const InfoHeader info = ReadInfoHeaderFrom(path);
    const HeaderProblem problem = CheckHeaders(info);
    // The loader takes every information header as 40 bytes. A shorter
    // (OS/2) header puts other fields, often the colour table, where the
    // loader looks: whatever it then trips over, the header is the reason.
    if (problem != HeaderProblem::kNone && info.biSize < kInfoHeaderSize && info.biSize != 0) {
        return "OS/2 (" + std::to_string(info.biSize) + "-byte) information headers are not supported";
    }
    switch (problem) {
        case HeaderProblem::kCompressedRle: return "compressed (RLE) files are not supported";
        case HeaderProblem::kUnsupportedCompression:
            return "unsupported compression " + std::to_string(info.biCompression);
        case HeaderProblem::kBitFieldsNotAt16Bits: return "bit-field masks are supported only at 16 bits";
        case HeaderProblem::kUnsupportedDepth: return "unsupported colour depth " + std::to_string(info.biBitCount);
        case HeaderProblem::kInvalidDimensions: return "invalid dimensions";
        case HeaderProblem::kTopDown: return "top-down files are not supported";
        case HeaderProblem::kTooLarge: return "image too large";
        case HeaderProblem::kNone: break;
    }
    // Reached only for kNone, when the headers pass.
    return "not enough memory for the image";
}

}  // namespace korvexa
