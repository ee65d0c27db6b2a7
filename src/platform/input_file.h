// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/byte_streams.h"
#include "platform/native_path.h"

namespace korvexa::platform {

// A file read from its start to its end, never repositioned. Small reads
// come from a buffer of its own; large ones go straight into the caller's
// memory.
class InputFile final : public ByteSource {
public:
    // Opens path for reading. The empty path, a file that cannot be opened
    // and a directory (which the system opens but cannot read as a file)
    // give a file that is not open, with the reason in Error(). The file
    // is read as it is: OpenRecoveredInput first undoes a save's rewrite
    // of it that was killed part-way.
    static InputFile Open(const NativePath& path) noexcept;
    // The process's standard input, which stays open after this object.
    static InputFile StandardInput() noexcept;

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    bool IsOpen() const { return file_ != kNoFile; }
    // Lets the file go before this object does (a reader that has all it
    // needs); reads then give nothing. Error() stays as it was.
    void Close() noexcept;
    // The errno of a failed open or read, or 0 (see ByteSource::ReadError).
    int Error() const { return openError_ != 0 ? openError_ : ReadError(); }

    std::size_t Read(std::span<std::uint8_t> destination) override;

private:
    InputFile() = default;
    // The system's part of Open.
    static InputFile OpenFile(const NativePath& path) noexcept;
    // The wanted bytes the buffer did not hold, for a read of large size.
    std::size_t ReadMore(std::uint8_t* destination, std::size_t wanted, bool large);
    // Reads up to count bytes from the system, until at least enough of
    // them arrived, the file ended or a read failed (either sets
    // fileEnded_; an error is recorded as the source's ReadError).
    std::size_t ReadFromFile(std::uint8_t* destination, std::size_t count, std::size_t enough);
    // The system's part of Close.
    void CloseFile() noexcept;

    static constexpr std::size_t kBufferSize = std::size_t{1} << 16;
    // A read of at least this many bytes (a band of rows) is large: headers,
    // tables and RLE data come in smaller pieces.
    static constexpr std::size_t kLargeRead = kBufferSize / 4;
    static constexpr std::size_t kFirstFill = 4096;

    // The system's handle: a descriptor on POSIX, a HANDLE on Windows
    // (whose INVALID_HANDLE_VALUE is -1 too).
    static constexpr std::intptr_t kNoFile = -1;
    std::intptr_t file_ = kNoFile;
    bool ownsFile_ = true;
    int openError_ = 0;
    bool fileEnded_ = false;  // the system said the file ends (the caller may not have met it yet)
    std::unique_ptr<std::uint8_t[]> buffer_;  // allocated with the first small read
    std::size_t buffered_ = 0;                // bytes of buffer_ not yet handed out
    std::size_t bufferStart_ = 0;
};

}  // namespace korvexa::platform
