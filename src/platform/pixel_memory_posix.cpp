// SPDX-License-Identifier: MIT
#include "platform/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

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

// The band comes from the heap, so that a batch that brightens file after
// file gets the same pages back; the advice (Linux 5.14 and later; advice
// only, so its failure is harmless) maps the whole pages inside it that
// are not mapped yet in one call, and for pages already in use costs a
// walk of the page table. A small band's few faults cost less than the
// call.
BandBuffer::BandBuffer(std::size_t bytes) : data_(new (std::nothrow) std::uint8_t[bytes]), size_(bytes) {
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kPopulatedFrom = std::size_t{64} << 10;
    if (bytes < kPopulatedFrom) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(data_);
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t end = (start + bytes) / page * page;
    if (data_ != nullptr && end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

BandBuffer::~BandBuffer() { delete[] data_; }

}  // namespace korvexa::platform
