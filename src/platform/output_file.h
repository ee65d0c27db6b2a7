#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace korvexa::platform {

// A file written so that its target is replaced only by a complete file.
//
// For a new file or an existing regular file the bytes go to a temporary
// file in the target's directory, which Commit renames over the target
// after every byte was written and the file closed; the new file takes an
// existing target's permission bits (and, where allowed, its owner). A
// target that is a symbolic link has the file it points to replaced, and
// keeps being a link. A target that exists but is no regular file (a
// device, a FIFO) is written in place, as nothing else could reach it.
//
// Any failure (open, write, flush, close, rename) makes Commit return
// false; the temporary file is then removed and an existing target is left
// byte for byte as it was. Dropping the object without Commit discards
// what was written the same way.
class OutputFile {
public:
    static OutputFile Replacing(const char* path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    bool IsOpen() const { return file_ != nullptr; }
    // Writes bytes unless an earlier write failed; false once any has.
    bool Write(std::span<const std::uint8_t> bytes);
    bool Failed() const { return failed_; }
    // Flushes, closes and puts the file in place; true when all of it
    // succeeded and no write failed.
    bool Commit();

private:
    OutputFile() = default;
    void Discard();

    std::FILE* file_ = nullptr;
    std::string temporaryPath_;  // empty when writing in place
    std::string targetPath_;
    bool failed_ = false;
};

}  // namespace korvexa::platform
