// SPDX-License-Identifier: MIT
#pragma once

// The built module as a host sees it: loaded by the system's loader
// (dlopen, or LoadLibraryW on Windows), BMPBrightness looked up by name.
// KORVEXA_MODULE is the module's path, set by the test build; on Windows it
// is the DLL's name, which the loader finds beside the test program.

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "korvexa_bmp_brightness.h"
#include "support/bmp_builder.h"

namespace korvexa::test {

using BrightnessFunction = decltype(&BMPBrightness);
// A path as the export takes it: char16_t, or wchar_t on Windows.
using ModulePath = std::basic_string<BMPBrightnessPathUnit>;

// The module's BMPBrightness, loaded once; null when it cannot be loaded
// (ModuleError() says why).
inline BrightnessFunction Module() {
    static const BrightnessFunction function = [] {
#ifdef _WIN32
        const std::string name = KORVEXA_MODULE;
        const HMODULE handle = ::LoadLibraryW(std::wstring(name.begin(), name.end()).c_str());
        return handle == nullptr ? nullptr
                                 : reinterpret_cast<BrightnessFunction>(
                                       reinterpret_cast<void*>(::GetProcAddress(handle, "BMPBrightness")));
#else
        void* handle = ::dlopen(KORVEXA_MODULE, RTLD_NOW | RTLD_LOCAL);
        return handle == nullptr ? nullptr : reinterpret_cast<BrightnessFunction>(::dlsym(handle, "BMPBrightness"));
#endif
    }();
    return function;
}

// Why the module could not be loaded, after Module() gave null.
inline std::string ModuleError() {
#ifdef _WIN32
    return "LoadLibraryW(" KORVEXA_MODULE ") or GetProcAddress failed, error " + std::to_string(::GetLastError());
#else
    const char* error = ::dlerror();
    return error != nullptr ? error : "";
#endif
}

// An ASCII path as the export takes it.
inline ModulePath AsModulePath(const std::string& ascii) { return ModulePath(ascii.begin(), ascii.end()); }

// BMPBrightness on two ASCII paths.
inline std::int32_t Brighten(const std::string& input, const std::string& output, std::int32_t percent) {
    return Module()(AsModulePath(input).c_str(), AsModulePath(output).c_str(), percent);
}

// What the module writes for input at percent, found in a folder of its own.
inline Bytes BrightenedByModule(const Bytes& input, std::int32_t percent) {
    TempDir dir;
    EXPECT_EQ(Brighten(dir.Write("in.bmp", input), dir.Path("out.bmp"), percent), 999);
    return ReadFileBytes(dir.Path("out.bmp"));
}

}  // namespace korvexa::test
