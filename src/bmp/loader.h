// SPDX-License-Identifier: MIT
#pragma once

#include "bmp/load_result.h"
#include "platform/byte_streams.h"
#include "platform/native_path.h"

namespace korvexa {

class BitmapImage;

// Loads a BMP file into image, as BitmapImage::LoadFromFile does, and says
// what happened. The image afterwards: the file's picture when it loaded;
// untouched when it is not a BMP file (kNotBmp); one white pixel at depth 1
// after any other refusal, with the file's resolution once all its header
// bytes were there.
LoadResult LoadBmp(platform::ByteSource& source, BitmapImage& image) noexcept;
// The same from the file at path. A file that cannot be opened also leaves
// one white pixel at depth 1, the resolution as it was.
LoadResult LoadBmpFile(const platform::NativePath& path, BitmapImage& image) noexcept;

}  // namespace korvexa
