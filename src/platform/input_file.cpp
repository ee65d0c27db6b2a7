#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace korvexa::platform {

InputFile InputFile::Open(const char* path) noexcept {
    InputFile input;
    if (path == nullptr) {
        input.error_ = ENOENT;
        return input;
    }
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        input.error_ = errno;
        return input;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        // A directory opens for reading here and only its reads fail; it is
        // not a file that can be opened.
        input.error_ = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        return input;
    }
    input.fd_ = fd;
    if (S_ISREG(status.st_mode)) input.size_ = status.st_size;
    return input;
}

InputFile InputFile::StandardInput() noexcept {
    InputFile input;
    input.fd_ = STDIN_FILENO;
    input.ownsFd_ = false;
    struct stat status {};
    if (::fstat(STDIN_FILENO, &status) != 0) {
        input.fd_ = -1;
        input.error_ = errno;
    } else if (S_ISREG(status.st_mode)) {
        input.size_ = status.st_size;
    }
    return input;
}

InputFile::InputFile(InputFile&& other) noexcept
    : ByteSource(other),
      fd_(std::exchange(other.fd_, -1)),
      ownsFd_(other.ownsFd_),
      error_(other.error_),
      fileEnded_(other.fileEnded_),
      size_(other.size_),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      bufferStart_(other.bufferStart_) {}

InputFile::~InputFile() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
}

std::size_t InputFile::ReadFromFile(std::uint8_t* destination, std::size_t count) {
    std::size_t arrived = 0;
    while (arrived < count) {
        const ssize_t n = ::read(fd_, destination + arrived, count - arrived);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error_ = errno;
            fileEnded_ = true;
            break;
        }
        arrived += static_cast<std::size_t>(n);
    }
    return arrived;
}

std::size_t InputFile::Read(std::span<std::uint8_t> destination) {
    if (!IsOpen() || AtEnd()) return 0;
    std::uint8_t* to = destination.data();
    std::size_t wanted = destination.size();
    // What the buffer holds comes first.
    const std::size_t fromBuffer = std::min(wanted, buffered_);
    if (fromBuffer > 0) {
        std::memcpy(to, buffer_.get() + bufferStart_, fromBuffer);
        bufferStart_ += fromBuffer;
        buffered_ -= fromBuffer;
        to += fromBuffer;
        wanted -= fromBuffer;
    }
    const std::size_t more = wanted == 0 || fileEnded_ ? 0 : ReadMore(to, wanted);
    // The caller meets the end when a read falls short, whatever the buffer
    // may have held before.
    if (more < wanted) MarkEnd();
    return fromBuffer + more;
}

std::size_t InputFile::ReadMore(std::uint8_t* destination, std::size_t wanted) {
    // A large read, or one without a buffer, goes straight to the caller.
    if (!buffer_ && wanted < kBufferSize) buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
    if (!buffer_ || wanted >= kBufferSize) return ReadFromFile(destination, wanted);
    // A small one refills the buffer first.
    bufferStart_ = 0;
    buffered_ = ReadFromFile(buffer_.get(), kBufferSize);
    const std::size_t more = std::min(wanted, buffered_);
    std::memcpy(destination, buffer_.get(), more);
    bufferStart_ = more;
    buffered_ -= more;
    return more;
}

}  // namespace korvexa::platform
