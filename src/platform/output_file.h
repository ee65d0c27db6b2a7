#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/byte_streams.h"
#include "platform/native_path.h"
#include "platform/output_file_system.h"

namespace korvexa::platform {

// A file written so that what users see of its target is kept, and so
// that a save that fails, or is killed at any moment, loses nothing: the
// target shows the old picture or the new one, byte for byte, at once or
// (after a kill in the middle of a rewrite) from the next time this module
// opens it. The rules are written once, in output_file.cpp, over the
// system's primitives (output_file_system.h).
//
// The bytes first go to a private file that nobody else can open: an
// unnamed file in the target's folder where the file system offers one,
// else a hidden named one (.NAME.PID.N.T.tmp) that the process holds (a
// lock on POSIX; no sharing, and a mark for deletion until just before the
// rename, on Windows). Commit then puts them in place in one of two ways:
//
//  - Rename. A new target, or an existing regular file with one link, no
//    named stream and a folder that lets this process rename over it,
//    whose owner (and group, ACL) the new file can be given: the new file
//    is flushed (when it replaces one), given what the target keeps
//    (permission bits, or 0666 less the umask; attributes and creation
//    time), named, closed and renamed over the target; the folder is
//    flushed after the rename. The rename is the commit point: a failure
//    before it leaves the target as it was, one after it (the folder's
//    flush) is no failure of the save. A power cut leaves the old file or
//    the new one.
//  - Rewrite. Where a rename would lose something users see (a second
//    hard link, a named stream, an owner or ACL the saver cannot give) or
//    the folder refuses it (read-only; sticky and someone else's file; a
//    rename refused at the last moment, as over a mount point), the target
//    itself is rewritten from the private copy. Before its first byte is
//    overwritten, its old bytes are kept beside it in a backup
//    (.NAME.VOLUME-FILE.bak, in the system's temporary folder where the
//    target's folder takes no new file) that appears only when whole and
//    flushed, and that the process holds while it lives. Then the new
//    length is reserved, the target written from the start, cut to the new
//    length and flushed, and the backup removed: that removal is the commit
//    point. A failure before it puts the old bytes back. A kill leaves the
//    backup, and the next open of the target through this module (a save,
//    or a load: InputFile) puts the old bytes back before anything else.
//
// A save of an existing file (and any save whose private file has a name)
// also removes what saves killed earlier left beside the same target:
// private files of this module's pattern that no living process holds.
//
// Symbolic links are followed: the file they reach is replaced, and they
// stay links. Devices and FIFOs are written directly. On Windows the
// rename is one MoveFileExW (MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH); a target that another process holds open
// without sharing writing or deletion is not saved and stays as it was,
// and neither is a read-only one. (ReplaceFileW, which would carry the ACL
// itself, is not one rename under Wine: a save killed inside it was seen
// to leave neither picture under the name.)
//
// Commit is truthful: it is true exactly when the new bytes are in place.
// Dropping the object without Commit discards what was written. Nothing
// here throws.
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
    // (EPERM, EACCES, EBUSY: a rule this process could not foresee)
    // becomes a rewrite.
    Placement PlannedPlacement() const { return placement_; }

    bool Write(std::span<const std::uint8_t> bytes) override;
    bool Failed() const { return error_ != 0; }
    // The errno of the first failure, or 0.
    int Error() const { return error_; }
    bool Commit() noexcept;

private:
    OutputFile() = default;
    void Open(const NativePath& path);
    void OpenDirect(sys::Handle device);
    void OpenNewFile();
    void OpenExistingFile();
    // A private file in directory, unnamed where the file system offers
    // one, else under a fresh temporary name; the reason in error_ when
    // there is none.
    bool OpenPrivateFile(const NativePath& directory, sys::PrivateFile& file);
    bool Fail(int error);
    bool NamePrivateFile();
    bool CommitByRename();
    bool RewriteAfterRefusedRename();
    bool RewriteFrom(sys::Handle copy);
    void Discard() noexcept;

    Placement placement_ = Placement::kNone;
    sys::PrivateFile private_;  // where Write puts the bytes (a device's handle for kDirect)
    sys::Existing target_;      // the existing target, open for writing (rename and rewrite)
    NativePath path_;           // the target's path, links followed
    NativePath directory_;      // its folder
    NativePath name_;           // its name
    sys::Kept kept_;            // what the new file takes before its rename
    bool replaces_ = false;     // an existing regular file is replaced
    std::uint64_t written_ = 0;
    int error_ = 0;
};

// Removes what saves killed in folder left: private files of this
// module's pattern (.NAME.PID.N.T.tmp) that no living process holds, and
// nothing else. For a batch over a folder; a save does as much for its
// own target. path in UTF-8.
void RemoveAbandonedSaves(const char* folder) noexcept;

// Puts back the old bytes of the file at path when a rewrite of it was
// killed part-way (see OutputFile), as the next save of it would; nothing
// otherwise. What InputFile::Open does first.
void RestoreInterruptedRewrite(const NativePath& path) noexcept;

}  // namespace korvexa::platform
