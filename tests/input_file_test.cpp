// SPDX-License-Identifier: MIT
// InputFile: the file's bytes in order, whatever sizes its reads take.
// Small reads come from its buffer (filled with a few KiB first, the whole
// buffer later) and large ones go straight to the caller, so the sequences
// cross those paths: the headers' small read then bands just under and over
// the buffer, a first small read larger than the first fill, a band that
// ends past the end of the file, and reads after the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "platform/native_path.h"
#include "support/bmp_builder.h"

namespace korvexa {
namespace {

using test::Bytes;

// Bytes that differ from their neighbours at every offset a buffer might
// misplace them by.
Bytes NumberedBytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

struct ReadSequence {
    const char* name;
    std::size_t fileSize;
    std::vector<std::size_t> reads;
};

TEST(InputFileTest, GivesTheFileInOrderWhateverTheReadSizes) {
    constexpr std::size_t kKiB = 1024;
    const ReadSequence sequences[] = {
        {"headers, then bands just under the buffer", 300 * kKiB, {54, 8, 65520, 65520, 65520, 65520, 65520}},
        {"headers, then bands over the buffer", 300 * kKiB, {54, 259200, 259200}},
        {"small reads only", 70 * kKiB, {1, 13, 4096, 4096, 60000, 4096, 4096, 4096}},
        {"a first read over the first fill", 70 * kKiB, {10000, 54, 9000, 65536}},
        {"a band either side of the large size", 100 * kKiB, {54, 16383, 16384, 16385, 54, 65536}},
        {"small after large", 100 * kKiB, {20000, 10, 20000, 4096, 70000}},
        {"one read of more than the file", 10 * kKiB, {54, 20 * kKiB}},
        {"an empty file", 0, {54, 65520}},
    };
    test::TempDir dir;
    for (const ReadSequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        const Bytes file = NumberedBytes(sequence.fileSize);
        platform::InputFile input = platform::InputFile::Open(platform::NativePathFromUtf8(
            dir.Write("in.bin", file).c_str()));
        ASSERT_TRUE(input.IsOpen());
        Bytes arrived;
        bool metEnd = false;
        for (std::size_t size : sequence.reads) {
            Bytes piece(size);
            const std::size_t count = input.Read(piece);
            const std::size_t left = file.size() - arrived.size();
            // Every byte asked for arrives until the file ends, and the
            // first read that comes up short is where it ends.
            EXPECT_EQ(count, std::min(size, left)) << "a read of " << size;
            EXPECT_EQ(input.AtEnd(), size > left);
            metEnd = metEnd || size > left;
            arrived.insert(arrived.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count));
            if (metEnd) {
                EXPECT_EQ(input.Read(piece), 0u) << "a read after the end";
            }
        }
        EXPECT_TRUE(std::equal(arrived.begin(), arrived.end(), file.begin()));
        EXPECT_EQ(input.Error(), 0);
    }
}

}  // namespace
}  // namespace korvexa
