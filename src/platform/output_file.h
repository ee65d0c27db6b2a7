#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/byte_streams.h"
#include "platform/native_path.h"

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
// On Windows the same rules take the system's own form. The private file
// is opened with no sharing (no other process can open it while it is
// written) and marked for deletion from its creation, so that a save
// killed part-way leaves nothing behind; the mark is lifted just before
// the rename. Rename is one MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH), after the new file has taken the old one's
// attributes, creation time and ACL. Rewrite is taken where a rename
// would lose something: a second hard link, a named stream, an owner a
// new file would not get, an ACL that cannot be copied, a folder that
// takes no new file. A target that
// another process holds open without sharing writing or deletion is not
// saved and stays as it was; a read-only one is not saved either.
// (ReplaceFileW, which would carry the ACL itself, is not one rename
// under Wine: a save killed inside it was seen to leave neither picture
// under the name.)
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

    // path in UTF-8 (bytes that are not UTF-8 give EILSEQ where names are
    // UTF-16), or in the system's own form.
    static OutputFile Replacing(const char* path) noexcept;
    static OutputFile Replacing(const NativePath& path) noexcept;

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
    void Open(const NativePath& path);
    // A new file that only this process may use while it is written (on
    // POSIX created with mode 0600, so there is no moment when it is more
    // open), in directory: unnamed where the file system offers it, else
    // named. It becomes file_.
    bool OpenPrivateFile(const NativePath& directory, const NativePath& nameHint);
    void DropPrivateFile() noexcept;
    void DropTarget() noexcept;
    bool Fail(int error);
    bool WriteToFile(std::span<const std::uint8_t> bytes);
    bool CloseDirect();
    bool CommitByRename();
    bool CommitByRewrite();
    void Discard() noexcept;

    // The system's handles: descriptors on POSIX, HANDLEs on Windows
    // (whose INVALID_HANDLE_VALUE is -1 too).
    static constexpr std::intptr_t kNoFile = -1;

    // An existing regular file is replaced: it is held open from Open on.
    bool ReplacesFile() const { return targetFile_ != kNoFile; }

    Placement placement_ = Placement::kNone;
    std::intptr_t file_ = kNoFile;        // where Write puts the bytes
    std::intptr_t targetFile_ = kNoFile;  // the existing target, open for writing (rename and rewrite)
    bool deleteOnClose_ = false;  // Windows: file_ is marked for deletion when it is closed
    NativePath directory_;  // the target's folder
    NativePath target_;     // the target's path, links followed
    NativePath temporary_;  // a named private file, to remove on failure; else empty
    unsigned finalMode_ = 0;  // permission bits (POSIX) or attributes (Windows) the file takes before its rename
    std::uint64_t written_ = 0;
    int error_ = 0;
    // Windows: the replaced file's creation time, which the new file takes
    // (a FILETIME: 100 ns units since 1601).
    struct CreationTime {
        unsigned long dwLowDateTime = 0;
        unsigned long dwHighDateTime = 0;
    } creationTime_;
};

}  // namespace korvexa::platform
