// SPDX-License-Identifier: MIT
#include <windows.h>

#include <new>

#include "platform/pixel_memory.h"

namespace korvexa::platform {
namespace {

// Below this the heap serves better than a reservation of its own.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

}  // namespace

// Large blocks are committed by VirtualAlloc, zeroed by the system as they
// are first touched and given back whole by VirtualFree; large pages are
// left alone, as they need a privilege ordinary users do not hold.
void* AllocatePixelMemory(std::size_t bytes) {
    if (bytes < kMappedFrom) return ::operator new(bytes, std::nothrow);
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void ReleasePixelMemory(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes < kMappedFrom) {
        ::operator delete(block);
        return;
    }
    ::VirtualFree(block, 0, MEM_RELEASE);
}

BandBuffer::BandBuffer(std::size_t bytes) : data_(new (std::nothrow) std::uint8_t[bytes]), size_(bytes) {}
BandBuffer::~BandBuffer() { delete[] data_; }

}  // namespace korvexa::platform
