#pragma once

#include <cstddef>
#include <memory>

#include "image/color_quad.h"

namespace korvexa {

// The block that holds an image's pixels: one allocation, column after
// column. Allocation reports failure instead of throwing, so a size change
// that cannot be served leaves the image as it was.
class PixelStore {
public:
    PixelStore() = default;

    // A store of count pixels with unspecified content; an empty store when
    // the memory cannot be had.
    static PixelStore Allocate(std::size_t count);

    bool Empty() const { return data_ == nullptr; }
    ColorQuad* Data() { return data_.get(); }
    const ColorQuad* Data() const { return data_.get(); }

private:
    struct Release {
        void operator()(ColorQuad* pixels) const;
    };
    std::unique_ptr<ColorQuad, Release> data_;
};

}  // namespace korvexa
