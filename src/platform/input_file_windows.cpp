// SPDX-License-Identifier: MIT
#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "platform/windows_error.h"

namespace korvexa::platform {
namespace {

HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

InputFile InputFile::OpenFile(const NativePath& path) noexcept {
    InputFile input;
    // Others may read, write, rename and delete the file while it is read,
    // as on POSIX; in particular a save to the same path may replace it.
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A folder cannot be opened this way at all (that takes backup
        // semantics): say so as POSIX does.
        const DWORD error = ::GetLastError();
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        input.openError_ = folder ? EISDIR : ErrnoFromWindowsError(error);
        return input;
    }
    input.file_ = reinterpret_cast<std::intptr_t>(file);
    return input;
}

InputFile InputFile::StandardInput() noexcept {
    InputFile input;
    const HANDLE file = ::GetStdHandle(STD_INPUT_HANDLE);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) {
        input.openError_ = EBADF;
        return input;
    }
    // Read through the handle, past the C runtime's text mode.
    input.file_ = reinterpret_cast<std::intptr_t>(file);
    input.ownsFile_ = false;
    return input;
}

void InputFile::CloseFile() noexcept { ::CloseHandle(AsHandle(file_)); }

std::size_t InputFile::ReadFromFile(std::uint8_t* destination, std::size_t count, std::size_t enough) {
    std::size_t arrived = 0;
    while (arrived < enough) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(count - arrived, DWORD{1} << 30));
        DWORD got = 0;
        if (!::ReadFile(AsHandle(file_), destination + arrived, wanted, &got, nullptr)) {
            // A pipe whose writer has gone ends there.
            const DWORD error = ::GetLastError();
            if (error != ERROR_BROKEN_PIPE) RecordReadError(ErrnoFromWindowsError(error));
            fileEnded_ = true;
            break;
        }
        if (got == 0) {
            fileEnded_ = true;
            break;
        }
        arrived += got;
    }
    return arrived;
}

}  // namespace korvexa::platform
