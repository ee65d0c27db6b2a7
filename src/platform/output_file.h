// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/byte_streams.h"
#include "platform/native_path.h"
#include "platform/output_file_system.h"

namespace korvexa::platform {

class InputFile;

// A file written so that what users see of its target is kept, and so
// that a save that fails, or is killed at any moment, loses nothing: the
// target shows the old picture or the new one, byte for byte, at once or
// (after a kill in the middle of a rewrite) from the next time this module
// opens it. The bytes go to a private file; Commit puts them in place by a
// rename or by a rewrite of the target that keeps its old bytes until it
// is done. The rules, every one of them, are written once, above the
// algorithm in output_file.cpp.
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

    // The empty path is refused with ENOENT.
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

    // A file that is not open fails every write with the reason it did
    // not open (EBADF once committed or dropped).
    WriteStatus Write(std::span<const std::uint8_t> bytes) override;
    bool Failed() const { return error_ != 0; }
    // The errno of the first failure, or 0.
    int Error() const { return error_; }
    // The bytes Write took: after Commit, the size of the saved file.
    std::uint64_t BytesWritten() const { return written_; }
    // Written when the new bytes are in place; else the reason, the first
    // failure's.
    WriteStatus Commit() noexcept;
    // Commit for bytes read from source, a file this process holds open:
    // an in-place save reads the very file it replaces. source is let go
    // first (see output_file.cpp).
    WriteStatus Commit(InputFile& source) noexcept;

private:
    OutputFile() = default;
    void Open(const NativePath& path);
    void OpenDirect(sys::Handle device);
    void OpenNewFile();
    void OpenExistingFile();
    // A private file in directory, unnamed (with mode's permissions) where
    // the file system offers one, else the owner's alone under a fresh
    // temporary name; the reason in error_ when there is none.
    bool OpenPrivateFile(const NativePath& directory, sys::UnnamedFileMode mode, sys::PrivateFile& file);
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
    std::optional<sys::Kept> kept_;  // what the new file takes before its rename; none: it has it
    bool replaces_ = false;     // an existing regular file is replaced
    std::uint64_t written_ = 0;
    int error_ = 0;
};

// Removes what saves killed in folder left: private files of this
// module's pattern (.NAME.N.tmp) that no living process holds, and nothing
// else. It lists the folder: for a batch, once per folder. A save does as
// much for its own target by direct looks, without a listing.
void RemoveAbandonedSaves(const NativePath& folder) noexcept;

// Puts back the old bytes of the file at path when a rewrite of it was
// killed part-way (see OutputFile), as the next save of it would; nothing
// otherwise. What OpenRecoveredInput does first.
void RestoreInterruptedRewrite(const NativePath& path) noexcept;

}  // namespace korvexa::platform
