// The module's one export. It checks its arguments, runs the component's
// one-pass brightening and maps the outcome to the documented result; no
// exception leaves it and it writes nothing to any stream. The header's
// declaration makes the symbol visible (ELF) and gives its calling
// convention (Windows).

#include "korvexa_bmp_brightness.h"

#include <optional>

#include "brightness/stream_brightness.h"
#include "platform/native_path.h"

extern "C" int32_t BMP_BRIGHTNESS_CALL BMPBrightness(const BMPBrightnessPathUnit* inPath,
                                                     const BMPBrightnessPathUnit* outPath, int32_t percent) {
    using namespace korvexa;
    try {
        // A path that cannot name a file on this system (null, or an
        // unpaired surrogate where names are UTF-8) is not opened at all.
        const std::optional<platform::NativePath> input = platform::NativePathFromUtf16(inPath);
        if (!input) return BMP_BRIGHTNESS_LOAD_FAILED;
        const std::optional<platform::NativePath> output = platform::NativePathFromUtf16(outPath);
        const BrightnessResult result = BrightenBmpFile(*input, output ? &*output : nullptr, percent);
        // The save's own outcome is not part of the contract: 999 says the
        // call went through to it.
        return result.load.Loaded() ? BMP_BRIGHTNESS_DONE : BMP_BRIGHTNESS_LOAD_FAILED;
    } catch (...) {
        // Only the path strings can fail to get their memory: nothing was
        // loaded.
        return BMP_BRIGHTNESS_LOAD_FAILED;
    }
}
