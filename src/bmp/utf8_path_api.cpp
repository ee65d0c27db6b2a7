// SPDX-License-Identifier: MIT
// The functions by UTF-8 path (see utf8_path_api.h), the two members of
// BitmapImage among them: the image in image/ knows nothing of files, so
// its file members are defined here, over the codec, and nowhere else.

#include "bmp/utf8_path_api.h"

#include <new>

#include "bmp/loader.h"
#include "bmp/probes.h"
#include "bmp/saver.h"
#include "image/bitmap_image.h"
#include "platform/input_file.h"
#include "platform/recovered_input.h"
#include "platform/native_path.h"

namespace korvexa {
namespace {

// The path in the system's form, or the empty path, which no open
// accepts, when memory for it runs out.
platform::NativePath Native(const char* path) noexcept {
    try {
        return platform::NativePathFromUtf8(path);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

bool BitmapImage::LoadFromFile(const char* path) { return LoadBmpFile(Native(path), *this).Loaded(); }

bool BitmapImage::SaveToFile(const char* path) const noexcept { return static_cast<bool>(SaveBmpFile(*this, Native(path))); }

FileHeader ReadFileHeaderFrom(const char* path) {
    platform::InputFile file = platform::OpenRecoveredInput(Native(path));
    if (!file.IsOpen()) {
        FileHeader header;
        header.bfType = 0;
        return header;
    }
    return ReadHeadersFrom(file).file;
}

InfoHeader ReadInfoHeaderFrom(const char* path) {
    platform::InputFile file = platform::OpenRecoveredInput(Native(path));
    if (!file.IsOpen()) return InfoHeader();
    return ReadHeadersFrom(file).info;
}

std::int32_t ProbeColorDepth(const char* path) { return ReadInfoHeaderFrom(path).biBitCount; }

}  // namespace korvexa
