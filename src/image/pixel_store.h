// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <utility>

#include "image/color_quad.h"

namespace korvexa {

// The block that holds an image's pixels: one allocation, column after
// column. Allocation reports failure instead of throwing, so a size change
// that cannot be served leaves the image as it was.
class PixelStore {
public:
    PixelStore() = default;
    PixelStore(PixelStore&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    PixelStore& operator=(PixelStore&& other) noexcept;
    PixelStore(const PixelStore&) = delete;
    PixelStore& operator=(const PixelStore&) = delete;
    ~PixelStore();

    // A store of count pixels with unspecified content; an empty store when
    // the memory cannot be had.
    static PixelStore Allocate(std::size_t count);

    bool Empty() const { return data_ == nullptr; }
    ColorQuad* Data() { return data_; }
    const ColorQuad* Data() const { return data_; }

private:
    ColorQuad* data_ = nullptr;
    std::size_t count_ = 0;
};

}  // namespace korvexa
