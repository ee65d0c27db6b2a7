// SPDX-License-Identifier: MIT
#include "image/pixel_store.h"

#include "platform/pixel_memory.h"

namespace korvexa {

PixelStore PixelStore::Allocate(std::size_t count) {
    // Raw storage: the image gives every pixel its colour itself. ColorQuad
    // is an aggregate of bytes, whose objects the allocation brings into
    // being. count is at most BitmapImage::kMaxPixels, so the size fits.
    PixelStore store;
    store.data_ = static_cast<ColorQuad*>(platform::AllocatePixelMemory(count * sizeof(ColorQuad)));
    if (store.data_ != nullptr) store.count_ = count;
    return store;
}

PixelStore& PixelStore::operator=(PixelStore&& other) noexcept {
    if (this != &other) {
        platform::ReleasePixelMemory(data_, count_ * sizeof(ColorQuad));
        data_ = std::exchange(other.data_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

PixelStore::~PixelStore() { platform::ReleasePixelMemory(data_, count_ * sizeof(ColorQuad)); }

}  // namespace korvexa
