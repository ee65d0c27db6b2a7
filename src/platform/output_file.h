#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/byte_streams.h"

namespace korvexa::platform {

// A file written so that what users see of its target is kept, and so
// that a failed save loses nothing.
//
// The bytes first go to a private file (mode 0600) that nobody else can
// open: an unnamed file in the target's folder where the file system
// offers one, so that a save killed part-way leaves nothing behind, else a
// hidden named one. Commit then puts them in place in one of two ways:
//
//  - Rename. A new target, or an existing regular file with one link that
//    the saving user may give back its owner and group, in a folder that
//    takes the new name: the new file is flushed (when it replaces one),
//    given the target's permission bits (or 0666 less the umask), named
//    and renamed over the target; the folder is flushed after the rename.
//    A power cut leaves the old file or the new one.
//  - Rewrite. Where a rename would lose something users see (a second
//    hard link, an owner or group the saver cannot give back) or the
//    folder refuses it (read-only, or sticky and someone else's file), the
//    target itself is rewritten from the private copy, as opening it for
//    writing would, but the new length is reserved first: a full disk or a
//    file-size limit is met before the first old byte is overwritten.
//
// Symbolic links are followed: the file they reach is replaced, and they
// stay links. Devices and FIFOs are written directly.
//
// Commit is truthful: any failure (open, write, flush, reservation,
// rename) makes it false, and up to the first byte written to the target
// itself the target is byte for byte as it was. Dropping the object
// without Commit discards what was written. Nothing here throws.
class OutputFile final : public ByteSink {
public:
    enum class Placement {
        kNone,     // nothing open
        kRename,   // a private file renamed over (or to) the target
        kRewrite,  // the target rewritten from a private copy
        kDirect,   // a device or FIFO, written as it is
    };

    static OutputFile Replacing(const char* path) noexcept;

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();

    bool IsOpen() const { return placement_ != Placement::kNone; }
    // The way Commit will put the bytes in place, as decided when the file
    // was opened. A rename that the folder refuses at Commit after all
    // (a rule this process could not foresee) becomes a rewrite.
    Placement PlannedPlacement() const { return placement_; }

    bool Write(std::span<const std::uint8_t> bytes) override;
    bool Failed() const { return error_ != 0; }
    // The errno of the first failure, or 0.
    int Error() const { return error_; }
    bool Commit() noexcept;

private:
    OutputFile() = default;
    void Open(const char* path);
    // A new file that only its owner may read or write (created with mode
    // 0600, so there is no moment when it is more open), in directory:
    // unnamed where the file system offers it, else named. It becomes fd_.
    bool OpenPrivateFile(const std::string& directory, const std::string& nameHint);
    void DropPrivateFile() noexcept;
    void DropTarget() noexcept;
    bool Fail(int error);
    bool CommitByRename();
    bool CommitByRewrite();
    void Discard() noexcept;

    Placement placement_ = Placement::kNone;
    int fd_ = -1;            // where Write puts the bytes
    int targetFd_ = -1;      // the existing target, open for writing (rename and rewrite)
    bool unnamed_ = false;   // fd_ is a file without a name (O_TMPFILE)
    std::string directory_;  // the target's folder
    std::string target_;     // the target's path, links followed
    std::string temporary_;  // a named private file, to remove on failure; else empty
    unsigned finalMode_ = 0; // permission bits the file takes before its rename
    bool replacesFile_ = false;  // an existing regular file is replaced
    std::uint64_t written_ = 0;
    int error_ = 0;
};

}  // namespace korvexa::platform
