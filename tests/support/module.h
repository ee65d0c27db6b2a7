#pragma once

// The built module as a host sees it: loaded with dlopen, BMPBrightness
// looked up by name. KORVEXA_MODULE is the module's path, set by the test
// build.

#include <dlfcn.h>

#include <cstdint>
#include <string>

namespace korvexa::test {

using BrightnessFunction = std::int32_t (*)(const char16_t*, const char16_t*, std::int32_t);

// The module's BMPBrightness, loaded once; null when it cannot be loaded
// (dlerror() says why).
inline BrightnessFunction Module() {
    static const BrightnessFunction function = [] {
        void* handle = ::dlopen(KORVEXA_MODULE, RTLD_NOW | RTLD_LOCAL);
        return handle == nullptr ? nullptr : reinterpret_cast<BrightnessFunction>(::dlsym(handle, "BMPBrightness"));
    }();
    return function;
}

// BMPBrightness on two ASCII paths.
inline std::int32_t Brighten(const std::string& input, const std::string& output, std::int32_t percent) {
    const std::u16string in(input.begin(), input.end()), out(output.begin(), output.end());
    return Module()(in.c_str(), out.c_str(), percent);
}

}  // namespace korvexa::test
