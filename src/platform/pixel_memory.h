// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvexa::platform {

// Memory for pixel stores, in place of the device's general allocator.
//
// Large blocks come straight from the kernel, aligned to 2 MiB and marked
// for transparent huge pages: the first touch of a 4 KiB page costs several
// microseconds on a virtual machine, so a 96 MB image touched page by page
// would pay a fifth of a second before any work is done. Small blocks come
// from the ordinary heap. Both report failure with nullptr.
void* AllocatePixelMemory(std::size_t bytes);
void ReleasePixelMemory(void* block, std::size_t bytes);

// The band a one-pass brightening streams rows through, from the heap:
// used whole, at once, by the first read into it. On Linux its pages are
// mapped in the call that makes it, not faulted in one at a time by that
// read (64 faults for 256 KiB, a sizeable part of a small file's run on a
// virtual machine). Empty (data() null) when memory runs out.
class BandBuffer {
public:
    explicit BandBuffer(std::size_t bytes);
    ~BandBuffer();
    BandBuffer(BandBuffer&& other) noexcept : data_(other.data_), size_(other.size_) { other.data_ = nullptr; }
    BandBuffer& operator=(BandBuffer&&) = delete;
    BandBuffer(const BandBuffer&) = delete;
    BandBuffer& operator=(const BandBuffer&) = delete;

    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace korvexa::platform
