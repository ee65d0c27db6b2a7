#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/byte_streams.h"

namespace korvexa::platform {

// A file read from its start to its end, never repositioned. Small reads
// come from a buffer of its own; large ones go straight into the caller's
// memory.
class InputFile final : public ByteSource {
public:
    // Opens path for reading. A null path, a file that cannot be opened and
    // a directory (which the system opens but cannot read as a file) give
    // a file that is not open, with the reason in Error().
    static InputFile Open(const char* path) noexcept;
    // The process's standard input, which stays open after this object.
    static InputFile StandardInput() noexcept;

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&&) = delete;
    InputFile(const InputFile&) = delete;
    ~InputFile();

    bool IsOpen() const { return fd_ >= 0; }
    // The errno of a failed open or read, or 0.
    int Error() const { return error_; }
    // Bytes of a regular file, or -1 when that is not known (a pipe).
    std::int64_t Size() const { return size_; }

    std::size_t Read(std::span<std::uint8_t> destination) override;

private:
    InputFile() = default;
    std::size_t ReadMore(std::uint8_t* destination, std::size_t wanted);
    std::size_t ReadFromFile(std::uint8_t* destination, std::size_t count);

    static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

    int fd_ = -1;
    bool ownsFd_ = true;
    int error_ = 0;
    bool fileEnded_ = false;  // the system said the file ends (the caller may not have met it yet)
    std::int64_t size_ = -1;
    std::unique_ptr<std::uint8_t[]> buffer_;  // allocated with the first small read
    std::size_t buffered_ = 0;                // bytes of buffer_ not yet handed out
    std::size_t bufferStart_ = 0;
};

}  // namespace korvexa::platform
