// Fuzz harness: the header probes, and the loader's verdict on a header.
//
// The input is a whole file. ReadFileHeaderFrom and ReadInfoHeaderFrom must
// return exactly the little-endian fields at their fixed offsets (0 to 13,
// 14 to 53), whatever the bytes say, with every field that the file does
// not cover in full at the value of a fresh record; ProbeColorDepth is
// biBitCount widened without sign. CheckHeaders must give the verdict the
// loader documents for that information header, and DescribeLoadRefusal a
// reason for a file the loader refuses.

#include <cstddef>
#include <cstdint>
#include <string>

#include "bmp/layout.h"
#include "bmp/reader.h"
#include "platform/byte_streams.h"
#include "bmp/probes.h"
#include "support/fuzz_check.h"
#include "support/reference_bmp.h"
#include "support/scratch_files.h"

using namespace korvexa;
using namespace korvexa::fuzz;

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
    const std::string path = ScratchPath("probed.bmp");
    WriteBytes(path, bytes);

    const Headers expected = HeadersFromBytes(bytes);
    const FileHeader fileHeader = ReadFileHeaderFrom(path.c_str());
    const InfoHeader info = ReadInfoHeaderFrom(path.c_str());
    ExpectFileHeader(fileHeader, expected.file);
    ExpectInfoHeader(info, expected.info);
    const std::int32_t depth = ProbeColorDepth(path.c_str());
    FUZZ_CHECK(depth == static_cast<std::int32_t>(expected.info.biBitCount), "ProbeColorDepth %d; biBitCount %u",
               depth, expected.info.biBitCount);

    const LoadStatus problem = ExpectedLoadStatus(info);
    FUZZ_CHECK(CheckHeaders(info) == problem, "CheckHeaders gave %d; expected %d", static_cast<int>(CheckHeaders(info)),
               static_cast<int>(problem));

    // The reader's verdict on the same bytes, held in memory: not a BMP
    // file, headers cut short, or exactly what the header checks say (an
    // OS/2 header named as the reason for any refusal it causes).
    platform::MemorySource source(std::span(data, size));
    BmpReader reader(source);
    const LoadResult verdict = reader.ReadHeaders();
    LoadStatus expectedStatus = problem;
    if (size >= 2 && (data[0] != 'B' || data[1] != 'M')) {
        expectedStatus = LoadStatus::kNotBmp;
    } else if (size < 54) {
        expectedStatus = LoadStatus::kHeadersCutShort;
    } else if (problem != LoadStatus::kLoaded && info.biSize > 0 && info.biSize < 40) {
        expectedStatus = LoadStatus::kOs2Header;
    }
    FUZZ_CHECK(verdict.status == expectedStatus, "the reader said %d (%s); expected %d",
               static_cast<int>(verdict.status), verdict.Describe().c_str(), static_cast<int>(expectedStatus));
    FUZZ_CHECK(!verdict.Describe().empty(), "an empty reason");
    return 0;
}
