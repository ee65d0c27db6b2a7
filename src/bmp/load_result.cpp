// SPDX-License-Identifier: MIT
#include "bmp/load_result.h"

#include <algorithm>

#include "platform/error_text.h"

namespace korvexa {

// starts is true only when b is long enough to hold prefix at offset at and the bytes match, so a
// short or empty span gives kUnknown. The WebP test needs 12 bytes, with "RIFF" at 0 and "WEBP" at
// 8. The tests run in order, and the first match wins.
FileSignature IdentifySignature(std::span<const std::uint8_t> b) {
    const auto starts = [b](std::initializer_list<std::uint8_t> prefix, std::size_t at = 0) {
        return b.size() >= at + prefix.size() && std::equal(prefix.begin(), prefix.end(), b.begin() + at);
    };
    if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return FileSignature::kPng;
    if (starts({0xFF, 0xD8, 0xFF})) return FileSignature::kJpeg;
    if (starts({'G', 'I', 'F', '8', '7', 'a'}) || starts({'G', 'I', 'F', '8', '9', 'a'})) return FileSignature::kGif;
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return FileSignature::kTiff;
    if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return FileSignature::kWebp;
    return FileSignature::kUnknown;
}

const char* SignatureName(FileSignature signature) {
    switch (signature) {
        case FileSignature::kPng: return "a PNG image";
        case FileSignature::kJpeg: return "a JPEG image";
        case FileSignature::kGif: return "a GIF image";
        case FileSignature::kTiff: return "a TIFF image";
        case FileSignature::kWebp: return "a WebP image";
        case FileSignature::kUnknown: break;
    }
    // The empty name for kUnknown is never quoted by Describe, which checks for kUnknown first.
    return "";
}

// Many statuses fold into a few classes. A wrong RLE depth, bad 32-bit masks, bad dimensions or
// headers cut short count as malformed, while other depths and codings count as unsupported.
LoadProblem LoadResult::Problem() const {
    switch (status) {
        case LoadStatus::kLoaded: return LoadProblem::kNone;
        case LoadStatus::kCannotOpen: return LoadProblem::kCannotOpen;
        case LoadStatus::kNotBmp: return LoadProblem::kNotBmp;
        case LoadStatus::kHeadersCutShort:
        case LoadStatus::kRleAtWrongDepth:
        case LoadStatus::kInvalidMasks:
        case LoadStatus::kInvalidDimensions: return LoadProblem::kMalformed;
        case LoadStatus::kBitFieldsAtWrongDepth:
        case LoadStatus::kOs2Header:
        case LoadStatus::kUnsupportedDepth:
        case LoadStatus::kDepth64:
        case LoadStatus::kEmbeddedJpeg:
        case LoadStatus::kEmbeddedPng:
        case LoadStatus::kHuffman1D:
        case LoadStatus::kUnsupportedCompression: return LoadProblem::kUnsupported;
        case LoadStatus::kTooLarge: return LoadProblem::kTooLarge;
        case LoadStatus::kOutOfMemory: return LoadProblem::kOutOfMemory;
        case LoadStatus::kReadError: return LoadProblem::kReadError;
    }
    // A status outside the listed enumerators counts as malformed.
    return LoadProblem::kMalformed;
}

std::string LoadResult::Describe() const {
    // Built once for the cases that quote value: a depth, a compression or a header size.
    const std::string number = std::to_string(value);
    switch (status) {
        case LoadStatus::kLoaded: return "loaded";
        case LoadStatus::kCannotOpen:
            // A value of 0 means no system error number was kept, so no error text is added.
            return value != 0 ? "cannot open: " + platform::ErrorText(static_cast<int>(value)) : "cannot open";
        case LoadStatus::kNotBmp:
            return signature == FileSignature::kUnknown ? "not a BMP file"
                                                        : "not a BMP file: it is " + std::string(SignatureName(signature));
        case LoadStatus::kHeadersCutShort: return "the file ends inside its headers";
        case LoadStatus::kRleAtWrongDepth:
            // value holds biCompression here: 1 names RLE8, and any other value names RLE4.
            return value == 1 ? "RLE8 compression needs 8 bits per pixel" : "RLE4 compression needs 4 bits per pixel";
        case LoadStatus::kBitFieldsAtWrongDepth: return "bit-field masks are supported only at 16 and 32 bits";
        case LoadStatus::kInvalidMasks: return "invalid bit-field masks (not runs of bits, or overlapping)";
        // With value 20 this gives "OS/2 (20-byte) information headers are not supported".
        case LoadStatus::kOs2Header: return "OS/2 (" + number + "-byte) information headers are not supported";
        case LoadStatus::kUnsupportedDepth: return "unsupported colour depth " + number;
        case LoadStatus::kDepth64: return "64-bit (high dynamic range) files are not supported";
        case LoadStatus::kEmbeddedJpeg: return "JPEG images inside BMP files are not supported";
        case LoadStatus::kEmbeddedPng: return "PNG images inside BMP files are not supported";
        case LoadStatus::kHuffman1D: return "Huffman 1-D compression (OS/2) is not supported";
        case LoadStatus::kUnsupportedCompression: return "unsupported compression " + number;
        case LoadStatus::kInvalidDimensions: return "invalid dimensions";
        case LoadStatus::kTooLarge: return "image too large";
        case LoadStatus::kOutOfMemory: return "not enough memory for the image";
        case LoadStatus::kReadError: return "read error: " + platform::ErrorText(static_cast<int>(value));
    }
    // Reached only for a status outside the listed enumerators.
    return "not loaded";
}

}  // namespace korvexa
