// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace korvexa::platform {

// A path as this system's file calls take it: bytes on POSIX (UTF-8 by
// convention, passed through as they are), UTF-16 on Windows, where the
// wide calls open every name the file system holds.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// Paths become NativePath once, where they enter: the module's export
// (UTF-16), bmptool's command line and the component's functions that take
// a path in UTF-8. Below that everything takes a NativePath.
//
// A path that cannot name a file on this system names none: it becomes the
// empty path, which every open refuses as it refuses a missing file
// (ENOENT). So does a null path.

// From UTF-8. On POSIX the bytes as they are; on Windows the same
// characters in UTF-16, and the empty path for bytes that are not UTF-8.
NativePath NativePathFromUtf8(const char* path);

// From a zero-terminated UTF-16 path, the form the module's export takes.
// On Windows the units as they are: a name that no UTF-8 can carry (an
// unpaired surrogate, which NTFS allows) opens too. On POSIX its UTF-8
// form; an unpaired surrogate gives the empty path.
NativePath NativePathFromUtf16(const char16_t* path);
#ifdef _WIN32
NativePath NativePathFromUtf16(const wchar_t* path);
#endif

}  // namespace korvexa::platform
