// SPDX-License-Identifier: MIT
// The module's one export. It checks its arguments, runs the component's
// one-pass brightening, maps the outcome to the documented result and
// tells the host what became of the call through the thread's error
// indicator; no exception leaves it and it writes nothing to any stream.
// The header's declaration makes the symbol visible (ELF) and gives its
// calling convention (Windows).

#include "korvexa_bmp_brightness.h"

#include <cerrno>
#include <optional>

#include "brightness/stream_brightness.h"
#include "platform/caller_error.h"
#include "platform/native_path.h"

namespace {

using namespace korvexa;

// What a load that failed tells a host: the system's errno where the file
// could not be opened or read, else one value for each kind of refusal.
int LoadError(const LoadResult& load) {
    switch (load.Problem()) {
        case LoadProblem::kNone: return 0;
        case LoadProblem::kCannotOpen:
        case LoadProblem::kReadError: return load.value != 0 ? static_cast<int>(load.value) : EIO;
        case LoadProblem::kNotBmp:
        case LoadProblem::kMalformed: return EILSEQ;
        case LoadProblem::kUnsupported: return ENOTSUP;
        case LoadProblem::kTooLarge: return EFBIG;
        case LoadProblem::kOutOfMemory: return ENOMEM;
    }
    return EIO;
}

// The call itself: the result, and in error what the host is told (0 when
// the output was saved).
int32_t Brighten(const BMPBrightnessPathUnit* inPath, const BMPBrightnessPathUnit* outPath, int32_t percent,
                 int& error) {
    try {
        if (inPath == nullptr) {
            error = EINVAL;
            return BMP_BRIGHTNESS_LOAD_FAILED;
        }
        // A path that cannot name a file on this system names none (see
        // native_path.h): it fails to open as a missing file does.
        const platform::NativePath input = platform::NativePathFromUtf16(inPath);
        std::optional<platform::NativePath> output;
        if (outPath != nullptr) output = platform::NativePathFromUtf16(outPath);
        const BrightnessResult result = BrightenBmpFile(input, output ? &*output : nullptr, percent);
        if (!result.load.Loaded()) {
            error = LoadError(result.load);
            return BMP_BRIGHTNESS_LOAD_FAILED;
        }
        // 999 says the call went through to the save, whatever came of it;
        // the save's status is 0 or its reason.
        error = result.save.error;
        return BMP_BRIGHTNESS_DONE;
    } catch (...) {
        // Only the path strings can fail to get their memory: nothing was
        // loaded.
        error = ENOMEM;
        return BMP_BRIGHTNESS_LOAD_FAILED;
    }
}

}  // namespace

extern "C" int32_t BMP_BRIGHTNESS_CALL BMPBrightness(const BMPBrightnessPathUnit* inPath,
                                                     const BMPBrightnessPathUnit* outPath, int32_t percent) {
    int error = 0;
    const int32_t result = Brighten(inPath, outPath, percent, error);
    // Last of all, once every file of the call is closed: whatever the
    // indicator held before does not survive.
    korvexa::platform::SetCallerError(error);
    return result;
}
