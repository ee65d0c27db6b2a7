// SPDX-License-Identifier: MIT
#include "platform/input_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace korvexa::platform {

InputFile InputFile::Open(const NativePath& path) noexcept {
    if (path.empty()) {
        InputFile input;
        input.openError_ = ENOENT;
        return input;
    }
    return OpenFile(path);
}

InputFile::InputFile(InputFile&& other) noexcept
    : ByteSource(other),
      file_(std::exchange(other.file_, kNoFile)),
      ownsFile_(other.ownsFile_),
      openError_(other.openError_),
      fileEnded_(other.fileEnded_),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      bufferStart_(other.bufferStart_) {}

InputFile::~InputFile() { Close(); }

void InputFile::Close() noexcept {
    if (file_ != kNoFile && ownsFile_) CloseFile();
    file_ = kNoFile;
    buffered_ = 0;
    buffer_.reset();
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
    const bool large = destination.size() >= kLargeRead;
    const std::size_t more = wanted == 0 || fileEnded_ ? 0 : ReadMore(to, wanted, large);
    // The caller meets the end when a read falls short, whatever the buffer
    // may have held before.
    if (more < wanted) MarkEnd();
    return fromBuffer + more;
}

std::size_t InputFile::ReadMore(std::uint8_t* destination, std::size_t wanted, bool large) {
    // A large read goes straight to the caller, the rest of it too when the
    // buffer held its start: refilling the buffer for that rest would copy
    // every later band through it. So does a read without a buffer.
    std::size_t fill = kBufferSize;
    if (!buffer_ && !large) {
        buffer_.reset(new (std::nothrow) std::uint8_t[kBufferSize]);
        // The first fill takes what the headers and a colour table need
        // (14 + 124 + 1,024 bytes at most) and little more, so that the
        // rows after them go straight to their bands.
        fill = std::max(wanted, kFirstFill);
    }
    if (!buffer_ || large) return ReadFromFile(destination, wanted, wanted);
    // A small one refills the buffer first, as far as one read goes once
    // the wanted bytes are in: asking again only to hear that the file
    // ends would cost a call per small file.
    bufferStart_ = 0;
    buffered_ = ReadFromFile(buffer_.get(), fill, wanted);
    const std::size_t more = std::min(wanted, buffered_);
    std::memcpy(destination, buffer_.get(), more);
    bufferStart_ = more;
    buffered_ -= more;
    return more;
}

}  // namespace korvexa::platform
