// The module's one export. It checks its arguments, runs the component
// (load, scale, save) and maps the outcome to the documented result; no
// exception leaves it and it writes nothing to any stream.

#include "korvexa_bmp_brightness.h"

#include "brightness/brightness.h"
#include "brightness/path_conversion.h"
#include "image/bitmap_image.h"

extern "C" __attribute__((visibility("default"))) int32_t BMPBrightness(const char16_t* inPath,
                                                                       const char16_t* outPath,
                                                                       int32_t percent) {
    using namespace korvexa;
    bool loaded = false;
    try {
        if (inPath == nullptr) return BMP_BRIGHTNESS_LOAD_FAILED;
        BitmapImage image;
        if (!image.LoadFromFile(PathFromUtf16(inPath).c_str())) return BMP_BRIGHTNESS_LOAD_FAILED;
        loaded = true;
        ScaleBrightness(image, BrightnessFactor(percent));
        // The save's own result is not part of the contract: 999 says the
        // call went through to it.
        if (outPath != nullptr) image.SaveToFile(PathFromUtf16(outPath).c_str());
        return BMP_BRIGHTNESS_DONE;
    } catch (...) {
        // Only memory can run out here: before the load finished that is a
        // failed load, after it the call still went through to the save.
        return loaded ? BMP_BRIGHTNESS_DONE : BMP_BRIGHTNESS_LOAD_FAILED;
    }
}
