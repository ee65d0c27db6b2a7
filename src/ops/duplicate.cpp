// Duplication: the copy constructor of BitmapImage.

#include <algorithm>
#include <new>

#include "image/bitmap_image.h"

namespace korvexa {

BitmapImage::BitmapImage(BitmapImage& source) : BitmapImage() {
    SetColorDepth(source.ColorDepth());
    // No white fill: every pixel is copied below.
    if (!SetDimensionsForOverwrite(source.Width(), source.Height())) throw std::bad_alloc();
    // The resolution passes through whole dots per inch, truncated on the
    // way out and again on the way back: 3780 pixels per metre becomes 96
    // dpi and then 3779.
    SetResolutionDpi(source.HorizontalDpi(), source.VerticalDpi());
    for (int i = 0; i < PaletteSize() && HasPalette(); ++i) SetPaletteColor(i, source.PaletteColor(i));
    SetForm(source.Form());
    // Both stores lie column by column with the same height: every pixel,
    // all four bytes, column after column.
    for (int x = 0; x < Width(); ++x) std::ranges::copy(source.Column(x), Column(x).begin());
}

}  // namespace korvexa
