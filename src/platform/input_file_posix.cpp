// SPDX-License-Identifier: MIT
#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvexa::platform {

InputFile InputFile::OpenFile(const NativePath& path) noexcept {
    InputFile input;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        input.openError_ = errno;
        return input;
    }
    // status starts zeroed, so after a failed fstat S_ISDIR is false and fstat's errno is kept.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        // A directory opens for reading here and only its reads fail; it is
        // not a file that can be opened.
        input.openError_ = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        return input;
    }
    input.file_ = fd;
    return input;
}

InputFile InputFile::StandardInput() noexcept {
    InputFile input;
    // Standard input is borrowed, and fstat only checks that the descriptor is valid; a closed one
    // gives a file that is not open.
    input.file_ = STDIN_FILENO;
    input.ownsFile_ = false;
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        input.file_ = kNoFile;
        input.openError_ = errno;
    }
    return input;
}

void InputFile::CloseFile() noexcept { ::close(static_cast<int>(file_)); }

std::size_t InputFile::ReadFromFile(std::uint8_t* destination, std::size_t count, std::size_t enough) {
    std::size_t arrived = 0;
    while (arrived < enough) {
        const ssize_t n = ::read(static_cast<int>(file_), destination + arrived, count - arrived);
        // An interrupted read is retried, not taken as the end.
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes is end of file, a negative count an error; either sets fileEnded_, and bytes
        // already arrived are still returned.
        if (n <= 0) {
            if (n < 0) RecordReadError(errno);
            fileEnded_ = true;
            break;
        }
        arrived += static_cast<std::size_t>(n);
    }
    return arrived;
}

}  // namespace korvexa::platform
