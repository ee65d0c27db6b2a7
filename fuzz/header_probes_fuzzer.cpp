// SPDX-License-Identifier: MIT
// Fuzz harness: the header probe over bytes in memory, and the reader's
// verdict on the headers.
//
// The input is a whole file, read through a MemorySource. ReadHeadersFrom
// must return exactly the little-endian fields at their fixed offsets (0 to
// 13, 14 to 53), whatever the bytes say, with every field that the input
// does not cover in full at the value of a fresh record. CheckHeaders must
// give the verdict the model documents for the information header as its
// size lays it out; the reader, on the same bytes, the model's load result
// (not a BMP file and what its signature says, headers cut short, an OS/2
// header, the header checks with the value they name, masks cut short or
// unreadable), the header fields as laid out, how many header bytes
// arrived, and a reason. (The path probes are thin wrappers over
// these, opened from a file; probes_test covers them.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bmp/layout.h"
#include "bmp/probes.h"
#include "bmp/reader.h"
#include "platform/byte_streams.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"

using namespace korvexa;
using namespace korvexa::test;

namespace {

#define EXPECT_FIELD(actual, expected, name)                                                          \
    FUZZ_CHECK((actual).name == (expected).name, "%s is %lld; the bytes say %lld", #name,              \
               static_cast<long long>((actual).name), static_cast<long long>((expected).name))

void ExpectFileHeader(const FileHeader& actual, const FileHeader& expected) {
    EXPECT_FIELD(actual, expected, bfType);
    EXPECT_FIELD(actual, expected, bfSize);
    EXPECT_FIELD(actual, expected, bfReserved1);
    EXPECT_FIELD(actual, expected, bfReserved2);
    EXPECT_FIELD(actual, expected, bfOffBits);
}

void ExpectInfoHeader(const InfoHeader& actual, const InfoHeader& expected) {
    EXPECT_FIELD(actual, expected, biSize);
    EXPECT_FIELD(actual, expected, biWidth);
    EXPECT_FIELD(actual, expected, biHeight);
    EXPECT_FIELD(actual, expected, biPlanes);
    EXPECT_FIELD(actual, expected, biBitCount);
    EXPECT_FIELD(actual, expected, biCompression);
    EXPECT_FIELD(actual, expected, biSizeImage);
    EXPECT_FIELD(actual, expected, biXPelsPerMeter);
    EXPECT_FIELD(actual, expected, biYPelsPerMeter);
    EXPECT_FIELD(actual, expected, biClrUsed);
    EXPECT_FIELD(actual, expected, biClrImportant);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const Headers expected = HeadersFromBytes(bytes);

    platform::MemorySource probed(bytes);
    const BmpHeaders headers = ReadHeadersFrom(probed);
    ExpectFileHeader(headers.file, expected.file);
    ExpectInfoHeader(headers.info, expected.info);

    const InfoHeader interpreted = InfoHeaderFromBytes(bytes);
    const LoadStatus checked = CheckHeaders(HeaderKindOf(interpreted.biSize), interpreted);
    const LoadStatus expectedCheck = ExpectedHeaderStatus(interpreted);
    FUZZ_CHECK(checked == expectedCheck, "CheckHeaders gave %d; expected %d", static_cast<int>(checked),
               static_cast<int>(expectedCheck));

    platform::MemorySource source(bytes);
    BmpReader reader(source);
    const LoadResult verdict = reader.ReadHeaders();
    const ExpectedResult expectedVerdict = ExpectedLoadResult(bytes);
    fuzz::ExpectSameResult(verdict, expectedVerdict, "the reader");
    FUZZ_CHECK(!verdict.Describe().empty(), "an empty reason");
    FUZZ_CHECK(reader.HeaderBytes() == ExpectedHeaderBytes(bytes), "%zu header bytes of %zu; expected %zu",
               reader.HeaderBytes(), size, ExpectedHeaderBytes(bytes));
    ExpectFileHeader(reader.File(), expected.file);
    ExpectInfoHeader(reader.Info(), interpreted);
    return 0;
}
