// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace korvexa::platform {

// Where the BMP reader takes its bytes from: a file or memory. Read gives
// fewer bytes than asked only at the end of the data or where a read
// failed, and from then on the source stays at its end, as a stream whose
// end-of-file indicator is set does. ReadError tells the two apart: a
// source that met a read error is not at the end of its data, its data
// could not be had. Memory never fails.
class ByteSource {
public:
    // Reads up to destination.size() bytes and returns how many arrived.
    virtual std::size_t Read(std::span<std::uint8_t> destination) = 0;
    bool AtEnd() const { return atEnd_; }
    // The errno of the read that failed, or 0. It may be set before the
    // caller meets the end (a read ahead into a buffer failed): only a
    // source AtEnd with an error has lost data its caller asked for.
    int ReadError() const { return readError_; }

protected:
    ~ByteSource() = default;
    void MarkEnd() { atEnd_ = true; }
    void RecordReadError(int error) {
        if (readError_ == 0) readError_ = error;
    }

private:
    bool atEnd_ = false;
    int readError_ = 0;
};

// What a write came to, told where it happened: every byte written, or
// the reason it failed, an errno value (a Windows error as its errno
// counterpart). True when written.
struct [[nodiscard]] WriteStatus {
    int error = 0;  // 0: written
    explicit operator bool() const { return error == 0; }
};

// Where encoded bytes go: a file or memory. Each Write is all or nothing,
// and once one has failed every later one fails too, with the same reason.
class ByteSink {
public:
    virtual WriteStatus Write(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~ByteSink() = default;
};

// Bytes in memory, read from the start. The bytes are not copied: they must
// outlive the source.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Read(std::span<std::uint8_t> destination) override {
        if (AtEnd()) return 0;
        const std::size_t count = std::min(destination.size(), bytes_.size() - position_);
        if (count > 0) std::memcpy(destination.data(), bytes_.data() + position_, count);
        position_ += count;
        if (count < destination.size()) MarkEnd();
        return count;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Bytes collected in memory. A write that cannot have its memory fails
// (ENOMEM).
class MemorySink final : public ByteSink {
public:
    WriteStatus Write(std::span<const std::uint8_t> bytes) override {
        if (failed_) return {ENOMEM};
        try {
            bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
        return {failed_ ? ENOMEM : 0};
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool failed_ = false;
};

}  // namespace korvexa::platform
