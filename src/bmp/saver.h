// SPDX-License-Identifier: MIT
#pragma once

#include "platform/byte_streams.h"
#include "platform/native_path.h"

namespace korvexa {

class BitmapImage;

// Writes image as a BMP file of its depth (16 bits as 5-6-5 bit fields), as
// BitmapImage::SaveToFile does; the failed write's reason, or ENOMEM where
// the memory for encoding its rows was not there.
platform::WriteStatus SaveBmp(const BitmapImage& image, platform::ByteSink& sink) noexcept;

// SaveBmp into the file at path, replaced only by a complete file (see
// platform::OutputFile), with the reason for a failure.
platform::WriteStatus SaveBmpFile(const BitmapImage& image, const platform::NativePath& path) noexcept;

}  // namespace korvexa
