// SPDX-License-Identifier: MIT
#include "ops/pixel_copy.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace korvexa {
namespace {

// Only Red, Green and Blue are compared, so a pixel that differs from the key only in its Reserved
// byte still counts as the key.
bool ShowsKey(const ColorQuad& pixel, const ColorQuad& key) {
    return pixel.Red == key.Red && pixel.Green == key.Green && pixel.Blue == key.Blue;
}

// The block procedure shared by both block copies; copyOne is CopyPixel or
// CopyPixelKeyed with its key.
template <typename CopyOne>
void CopyBlock(const BitmapImage& source, int left, int right, int rowBound1, int rowBound2, BitmapImage& target,
               int targetLeft, int targetTop, CopyOne copyOne) {
    // 64-bit bounds: target corner plus block extent must not overflow.
    std::int64_t top = std::min(rowBound1, rowBound2);
    // The row bounds may come in either order and are sorted here. The column bounds are not: if
    // left exceeds right, the column loop runs zero times.
    std::int64_t bottom = std::max(rowBound1, rowBound2);
    std::int64_t first = left;
    std::int64_t last = right;
    // These four steps shrink the block to the source's columns and rows before it is fitted to
    // the target.
    if (last >= source.Width()) last = source.Width() - 1;
    if (first < 0) first = 0;
    if (bottom >= source.Height()) bottom = source.Height() - 1;
    if (top < 0) top = 0;
    // This trims the block so its last column lands on the target's last column. For target width
    // 10, targetLeft 8 and source columns 0 to 5: 8 + 5 >= 10, so last becomes 0 + 10 - 1 - 8 = 1,
    // and columns 0 and 1 go to target columns 8 and 9.
    if (targetLeft + (last - first) >= target.Width()) last = first + target.Width() - 1 - targetLeft;
    if (targetTop + (bottom - top) >= target.Height()) bottom = top + target.Height() - 1 - targetTop;
    // Rows run outermost, so within each row the pixels are copied from left to right.
    for (std::int64_t y = top; y <= bottom; ++y) {
        for (std::int64_t x = first; x <= last; ++x) {
            // Target positions left of or above the target are clamped by
            // PixelAt; they lie within int because x - first < target width.
            copyOne(static_cast<int>(x), static_cast<int>(y),
                    static_cast<int>(std::clamp<std::int64_t>(targetLeft + x - first, INT32_MIN, INT32_MAX)),
                    static_cast<int>(std::clamp<std::int64_t>(targetTop + y - top, INT32_MIN, INT32_MAX)));
        }
    }
}

}  // namespace

// Both coordinate pairs go through PixelAt's clamping, so coordinates outside either image read or
// write the nearest edge pixel. All four bytes are copied.
void CopyPixel(const BitmapImage& source, int sourceX, int sourceY, BitmapImage& target, int targetX, int targetY) {
    const ColorQuad pixel = source.PixelAt(sourceX, sourceY);
    target.PixelAt(targetX, targetY) = pixel;
}

// A pixel that shows the key leaves the target pixel as it was.
void CopyPixelKeyed(const BitmapImage& source, int sourceX, int sourceY, BitmapImage& target, int targetX,
                    int targetY, const ColorQuad& key) {
    const ColorQuad pixel = source.PixelAt(sourceX, sourceY);
    if (ShowsKey(pixel, key)) return;
    target.PixelAt(targetX, targetY) = pixel;
}

void CopyPixelBlock(const BitmapImage& source, int left, int right, int rowBound1, int rowBound2, BitmapImage& target,
                    int targetLeft, int targetTop) {
    // The lambda captures source and target by reference and copies each pixel with CopyPixel.
    CopyBlock(source, left, right, rowBound1, rowBound2, target, targetLeft, targetTop,
              [&](int x, int y, int tx, int ty) { CopyPixel(source, x, y, target, tx, ty); });
}

void CopyPixelBlockKeyed(const BitmapImage& source, int left, int right, int rowBound1, int rowBound2,
                         BitmapImage& target, int targetLeft, int targetTop, const ColorQuad& key) {
    // The same block walk as the plain copy, with the key passed to each CopyPixelKeyed call.
    CopyBlock(source, left, right, rowBound1, rowBound2, target, targetLeft, targetTop,
              [&](int x, int y, int tx, int ty) { CopyPixelKeyed(source, x, y, target, tx, ty, key); });
}

}  // namespace korvexa
