// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvexa {

// What became of a load, in the order the reader finds it out. Malformed
// files (cut short, impossible sizes) are kept apart from well-formed ones
// this component does not support.
enum class LoadStatus : std::uint8_t {
    kLoaded,
    kCannotOpen,        // the file cannot be opened (a directory included)
    kNotBmp,            // the first two bytes are not "BM"
    kHeadersCutShort,   // malformed: the file ends inside its 54 header bytes
    kRleAtWrongDepth,        // malformed: RLE8 not at 8 bits, or RLE4 not at 4
    kBitFieldsAtWrongDepth,  // unsupported: bit fields at a depth other than 16 and 32
    kInvalidMasks,           // malformed: 32-bit masks that are not runs of bits, or overlap
    kOs2Header,              // unsupported: an information header of 13 to 39 bytes but 16
    kUnsupportedDepth,       // unsupported: biBitCount none of 1, 2, 4, 8, 16, 24, 32, 64
    kDepth64,                // unsupported: 64 bits per pixel
    kEmbeddedJpeg,           // unsupported: compression 4, a JPEG image inside
    kEmbeddedPng,            // unsupported: compression 5, a PNG image inside
    kHuffman1D,              // unsupported: OS/2 Huffman 1-D at 1 bit
    kUnsupportedCompression,
    kInvalidDimensions,  // malformed: width not above 0, or height 0
    kTooLarge,           // beyond 2^28 pixels or 32-bit sizes
    kOutOfMemory,
    kReadError,  // a read failed (not the end of the file): what the file holds could not be had
};

enum class LoadProblem : std::uint8_t {
    kNone, kCannotOpen, kNotBmp, kMalformed, kUnsupported, kTooLarge, kOutOfMemory, kReadError
};

// What a file that is not a BMP file is, as far as its first bytes tell.
enum class FileSignature : std::uint8_t { kUnknown, kPng, kJpeg, kGif, kTiff, kWebp };

// The signature the first bytes of a file carry (up to 12 are looked at).
FileSignature IdentifySignature(std::span<const std::uint8_t> firstBytes);
// "a PNG image" and so on; empty for kUnknown.
const char* SignatureName(FileSignature signature);

struct LoadResult {
    LoadStatus status = LoadStatus::kLoaded;
    // The value the reason names: the depth, the compression or the header
    // size; for kCannotOpen and kReadError the system's error number.
    std::int64_t value = 0;
    FileSignature signature = FileSignature::kUnknown;  // for kNotBmp

    bool Loaded() const { return status == LoadStatus::kLoaded; }
    LoadProblem Problem() const;
    // Why the file did not load, as one line for a person ("unsupported
    // colour depth 12"); "loaded" for a file that did.
    std::string Describe() const;
};

}  // namespace korvexa
