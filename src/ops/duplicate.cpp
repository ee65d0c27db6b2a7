// Duplication: the copy constructor of BitmapImage.

#include <new>

#include "image/bitmap_image.h"

namespace korvexa {

BitmapImage::BitmapImage(BitmapImage& source) : BitmapImage() {
    SetColorDepth(source.ColorDepth());
    if (!SetDimensions(source.Width(), source.Height())) throw std::bad_alloc();
    // The resolution passes through whole dots per inch, truncated on the
    // way out and again on the way back: 3780 pixels per metre becomes 96
    // dpi and then 3779.
    SetResolutionDpi(source.HorizontalDpi(), source.VerticalDpi());
    for (int i = 0; i < PaletteSize() && HasPalette(); ++i) SetPaletteColor(i, source.PaletteColor(i));
    for (int y = 0; y < Height(); ++y) {
        for (int x = 0; x < Width(); ++x) PixelAt(x, y) = source.PixelAt(x, y);
    }
}

}  // namespace korvexa
