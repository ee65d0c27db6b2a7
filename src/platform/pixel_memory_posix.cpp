// SPDX-License-Identifier: MIT
#include "platform/pixel_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace korvexa::platform {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the heap serves better than a mapping of its own.
constexpr std::size_t kMappedFrom = std::size_t{4} << 20;

std::size_t MappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* AllocatePixelMemory(std::size_t bytes) {
    if (bytes < kMappedFrom) return ::operator new(bytes, std::nothrow);
    const std::size_t size = MappedSize(bytes);
    // Map one huge page more than needed and trim both ends so that the
    // block starts on a 2 MiB boundary.
    void* mapping = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(mapping, aligned - start);
    const std::size_t tail = (start + size + kHugePage) - (aligned + size);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);  // advice only: failure is harmless
#endif
    return reinterpret_cast<void*>(aligned);
}

void ReleasePixelMemory(void* block, std::size_t bytes) {
    if (block == nullptr) return;
    if (bytes < kMappedFrom) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, MappedSize(bytes));
}

#ifdef MAP_POPULATE

BandBuffer::BandBuffer(std::size_t bytes) : data_(nullptr), size_(bytes) {
    void* mapping = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapping != MAP_FAILED) data_ = static_cast<std::uint8_t*>(mapping);
}

BandBuffer::~BandBuffer() {
    if (data_ != nullptr) ::munmap(data_, size_);
}

#else

BandBuffer::BandBuffer(std::size_t bytes) : data_(new (std::nothrow) std::uint8_t[bytes]), size_(bytes) {}
BandBuffer::~BandBuffer() { delete[] data_; }

#endif

}  // namespace korvexa::platform
