#include "image/pixel_store.h"

#include <new>

namespace korvexa {

PixelStore PixelStore::Allocate(std::size_t count) {
    // Raw storage: the image fills every pixel itself, so nothing is
    // initialised here. ColorQuad is an aggregate of bytes, whose objects
    // the allocation brings into being.
    PixelStore store;
    store.data_.reset(static_cast<ColorQuad*>(::operator new(count * sizeof(ColorQuad), std::nothrow)));
    return store;
}

void PixelStore::Release::operator()(ColorQuad* pixels) const { ::operator delete(pixels); }

}  // namespace korvexa
