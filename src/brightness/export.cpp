// The module's one export. It checks its arguments, runs the component's
// one-pass brightening and maps the outcome to the documented result; no
// exception leaves it and it writes nothing to any stream.

#include "korvexa_bmp_brightness.h"

#include <optional>
#include <string>

#include "brightness/path_conversion.h"
#include "brightness/stream_brightness.h"

extern "C" __attribute__((visibility("default"))) int32_t BMPBrightness(const char16_t* inPath,
                                                                       const char16_t* outPath,
                                                                       int32_t percent) {
    using namespace korvexa;
    try {
        if (inPath == nullptr) return BMP_BRIGHTNESS_LOAD_FAILED;
        const std::string input = PathFromUtf16(inPath);
        std::optional<std::string> output;
        if (outPath != nullptr) output = PathFromUtf16(outPath);
        const BrightnessResult result = BrightenBmpFile(input.c_str(), output ? output->c_str() : nullptr, percent);
        // The save's own outcome is not part of the contract: 999 says the
        // call went through to it.
        return result.load.Loaded() ? BMP_BRIGHTNESS_DONE : BMP_BRIGHTNESS_LOAD_FAILED;
    } catch (...) {
        // Only the path strings can fail to get their memory: nothing was
        // loaded.
        return BMP_BRIGHTNESS_LOAD_FAILED;
    }
}
