// SPDX-License-Identifier: MIT
// How a save replaces a file: the decision tree and every rule of it, the
// same on every system. The system's part is a set of primitives
// (output_file_system.h) in output_file_posix.cpp and output_file_windows.cpp.
//
// The bytes first go to a private file that nobody else can open: an
// unnamed file in the target's folder where the file system offers one,
// else a hidden named one (.NAME.SLOT.tmp) that the process holds (a
// lock on POSIX; no sharing, and a mark for deletion until just before the
// rename, on Windows). Commit then puts them in place in one of two ways:
//
//  - Rename. A new target, or an existing regular file with one link, no
//    named stream and a folder that lets this process rename over it,
//    whose owner (and group, ACL) the new file can be given: the new file
//    is flushed (when it replaces one), given what the target keeps
//    (permission bits; attributes and creation time) or, for a new
//    target, what any new file gets, named, closed and renamed over the
//    target; the folder is flushed after the rename. The rename is the
//    commit point: a failure before it leaves the target as it was, one
//    after it (the folder's flush) is no failure of the save. A power cut
//    leaves the old file or the new one.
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
//    or a load: OpenRecoveredInput) puts the old bytes back before anything
//    else.
//
// Every save of a file first removes what saves of it killed earlier left
// beside it: private files under its slot names (.NAME.0.tmp, .NAME.1.tmp,
// up to the first free name) that no living process holds. Each is one
// direct look: a save never lists the folder, whose size would then be
// its cost. A batch sweeps each of its folders once (RemoveAbandonedSaves).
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
// A save whose bytes were read from a file this process holds open (an
// in-place save reads the very file it replaces) lets that file go before
// Commit: Windows renames over no file that is open without delete
// sharing, this process's own handles included.

#include "platform/output_file.h"

#include <cerrno>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "platform/input_file.h"
#include "platform/write_all.h"

namespace korvexa::platform {
namespace {

// A rewrite copies through a buffer of this size.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// How much of the target's name goes into the names of its private files
// and backups, so that they stay within the 255 bytes (or UTF-16 units) a
// name may have.
constexpr std::size_t kNameStart = 100;

// How many private files of one target may exist at once: as many saves
// of the same file at the same moment, and the files that killed ones
// left.
constexpr unsigned kSlots = 100;

// The names a save gives the files it makes beside a target NAME, each
// found again by a direct look at that name, never by listing the folder
// (which costs as much as the folder is large):
//
//   .NAME.SLOT.tmp          a private file: SLOT the first of 0, 1, 2 ...
//                           whose name no living save of NAME holds
//   .NAME.VOLUME-FILE.bak   a rewrite's backup of the file's old bytes:
//                           the identity of the file (hexadecimal)
//
// NAME is the start of the target's name (kNameStart bytes or units).
NativePath Hidden(const NativePath& name, const std::string& suffix) {
    NativePath hidden = sys::FromAscii(".");
    hidden.append(name, 0, kNameStart);
    hidden.append(sys::FromAscii(suffix));
    return hidden;
}

// Fields joined after dots: ".a.b.c".
std::string Dotted(std::initializer_list<std::string> fields) {
    std::string text;
    for (const std::string& field : fields) text.append(".").append(field);
    return text;
}

NativePath PrivateFilePath(const NativePath& directory, const NativePath& name, unsigned slot) {
    return sys::Joined(directory, Hidden(name, Dotted({std::to_string(slot), "tmp"})));
}

std::string Hex(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    return text;
}

NativePath BackupPath(const NativePath& directory, const NativePath& name, const sys::Identity& identity) {
    const std::string identityText = Hex(identity.volume).append("-").append(Hex(identity.file));
    return sys::Joined(directory, Hidden(name, Dotted({identityText, "bak"})));
}

// The folders a backup of a file in directory may be in: beside it, or in
// the temporary folder where the file's folder took no new file.
std::vector<NativePath> BackupFolders(const NativePath& directory) {
    std::vector<NativePath> folders{directory};
    if (NativePath temporary = sys::TemporaryFolder(); !temporary.empty() && temporary != directory) {
        folders.push_back(std::move(temporary));
    }
    return folders;
}

bool AllDigits(const NativePath& text) {
    if (text.empty() || text.size() > 19) return false;
    for (const auto c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Whether entry, a name in a folder, has the form of a private file's
// name: ".", a name, ".N.tmp" with N decimal. (The names of earlier
// versions, .NAME.PID.N.T.tmp, have it too.)
bool IsPrivateFileName(const NativePath& entry) {
    const NativePath suffix = sys::FromAscii(".tmp");
    if (entry.size() <= suffix.size() || entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    const NativePath rest = entry.substr(0, entry.size() - suffix.size());
    const auto dot = rest.find_last_of('.');
    return dot != NativePath::npos && dot > 1 && rest.front() == '.' && AllDigits(rest.substr(dot + 1));
}

// What is under a private file's name, once a file that a killed save
// left there is removed.
enum class Slot {
    kFree,      // nothing was there
    kFreed,     // a file that no living process held, removed
    kOccupied,  // a living save's file, another user's, a folder, a link
};

Slot ClearSlot(const NativePath& path) {
    sys::Handle file = sys::kNoFile;
    const int error = sys::OpenAbandoned(path, file);
    if (error == ENOENT) return Slot::kFree;
    if (error != 0) return Slot::kOccupied;
    if (sys::RemoveHeld(file, path) == 0) return Slot::kFreed;
    sys::Close(file);
    return Slot::kOccupied;
}

// Removes the private files that killed saves of the target name left in
// directory: from the first slot up to the first free one, each that no
// living process holds. A few direct looks, whatever the folder's size.
void RemoveAbandonedPrivateFiles(const NativePath& directory, const NativePath& name) {
    for (unsigned slot = 0; slot < kSlots; ++slot) {
        if (ClearSlot(PrivateFilePath(directory, name, slot)) == Slot::kFree) return;
    }
}

// Puts a private file under the first slot's name that is free, or freed
// of what a killed save left there: place(path) creates or names the file,
// EEXIST where the name is taken.
template <typename Place>
int AtFreeSlot(const NativePath& directory, const NativePath& name, Place place) {
    int error = EEXIST;
    for (unsigned slot = 0; error == EEXIST && slot < kSlots; ++slot) {
        const NativePath path = PrivateFilePath(directory, name, slot);
        error = place(path);
        if (error == EEXIST && ClearSlot(path) != Slot::kOccupied) error = place(path);
    }
    return error;
}

// A private file in directory: unnamed (with mode's permissions) where the
// system offers that, else the owner's alone under a free slot's name for
// the target name.
int CreatePrivateFile(const NativePath& directory, const NativePath& name, sys::UnnamedFileMode mode,
                      sys::PrivateFile& file) {
    if (directory.empty()) return ENOENT;
    if (sys::CreateUnnamedFile(directory, mode, file) == 0) return 0;
    return AtFreeSlot(directory, name, [&file](const NativePath& path) { return sys::CreateNamedFile(path, file); });
}

// Copies length bytes from the start of one file to the start of another.
int CopyBytes(sys::Handle from, sys::Handle to, std::uint64_t length, std::uint8_t* buffer) {
    for (std::uint64_t offset = 0; offset < length;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, length - offset));
        if (const int error = sys::ReadAllAt(from, buffer, size, offset)) return error;
        if (const int error = WriteAll(to, std::span(buffer, size), static_cast<std::int64_t>(offset))) return error;
        offset += size;
    }
    return 0;
}

// A rewrite's backup: the target's old bytes, held by this process until
// the rewrite is done.
struct Backup {
    sys::PrivateFile file;
    NativePath path;
};

// Lets a backup go once its bytes are not needed: removed, or where that
// fails left for the next open to find (it holds what the target holds).
void DropBackup(Backup& backup) {
    if (sys::RemoveHeld(backup.file.file, backup.path) != 0) sys::Close(backup.file.file);
}

// Puts the old bytes of a backup back into target and removes the backup.
// Where that fails the backup stays, for the next open of the file.
void PutBack(Backup& backup, sys::Handle target, std::uint8_t* buffer) {
    std::uint64_t length = 0;
    int error = sys::Length(backup.file.file, length);
    if (error == 0) error = CopyBytes(backup.file.file, target, length, buffer);
    if (error == 0) error = sys::SetLength(target, length);
    if (error == 0) error = sys::Flush(target);
    if (error == 0) {
        DropBackup(backup);
    } else {
        sys::Close(backup.file.file);
    }
}

// Where a rewrite of the file (identity, named name in directory) was
// killed part-way, its backup is left: its old bytes go back into target,
// which is open for writing.
void RestoreFromBackup(const NativePath& directory, const NativePath& name, const sys::Identity& identity,
                       sys::Handle target) {
    for (const NativePath& folder : BackupFolders(directory)) {
        Backup backup;
        backup.path = BackupPath(folder, name, identity);
        if (sys::OpenAbandoned(backup.path, backup.file.file) != 0) continue;
        const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyChunk]);
        if (!buffer) {
            sys::Close(backup.file.file);
            return;
        }
        PutBack(backup, target, buffer.get());
        return;
    }
}

}  // namespace

OutputFile OutputFile::Replacing(const NativePath& path) noexcept {
    OutputFile output;
    try {
        output.Open(path);
    } catch (const std::bad_alloc&) {
        output.Discard();
        output.error_ = ENOMEM;
    }
    return output;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : placement_(std::exchange(other.placement_, Placement::kNone)),
      private_(std::exchange(other.private_, sys::PrivateFile())),
      target_(std::exchange(other.target_, sys::Existing())),
      path_(std::move(other.path_)),
      directory_(std::move(other.directory_)),
      name_(std::move(other.name_)),
      kept_(other.kept_),
      replaces_(other.replaces_),
      written_(other.written_),
      error_(other.error_) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

void OutputFile::Open(const NativePath& path) {
    if (path.empty()) {
        error_ = ENOENT;
        return;
    }
    sys::Kind kind = sys::Kind::kMissing;
    if ((error_ = sys::ResolveTarget(path, path_, kind)) != 0) return;
    directory_ = sys::DirectoryOf(path_);
    name_ = sys::NameOf(path_);
    // What killed saves of this target left beside it goes first: a few
    // direct looks, never a listing of the folder.
    if (kind == sys::Kind::kMissing || kind == sys::Kind::kRegular) RemoveAbandonedPrivateFiles(directory_, name_);
    switch (kind) {
        case sys::Kind::kDirectory: error_ = EISDIR; return;
        case sys::Kind::kMissing: OpenNewFile(); return;
        case sys::Kind::kRegular: OpenExistingFile(); return;
        case sys::Kind::kDevice: {
            // Devices and FIFOs cannot be replaced, only written.
            sys::Handle device = sys::kNoFile;
            if ((error_ = sys::OpenDevice(path_, device)) == 0) OpenDirect(device);
            return;
        }
    }
}

void OutputFile::OpenDirect(sys::Handle device) {
    private_.file = device;
    placement_ = Placement::kDirect;
}

// A new file: it appears whole or not at all, with what the system gives
// any new file (0666 less the umask, or the folder's default ACL). An
// unnamed private file is made with that at once, since no one can open
// it before it has a name; a named one is the owner's alone until Commit
// gives it the same (from NewFileKept).
void OutputFile::OpenNewFile() {
    if (!OpenPrivateFile(directory_, sys::UnnamedFileMode::kAsNewFile, private_)) return;
    if (!private_.path.empty()) kept_ = sys::NewFileKept();
    placement_ = Placement::kRename;
}

void OutputFile::OpenExistingFile() {
    // An existing regular file may be replaced exactly when it may be
    // written: opening it for writing asks the system. It stays open for
    // a rewrite.
    sys::Handle device = sys::kNoFile;
    if ((error_ = sys::OpenExisting(path_, target_, device)) != 0) return;
    if (device != sys::kNoFile) return OpenDirect(device);
    replaces_ = true;
    kept_ = target_.kept;
    // A rewrite of this file that a kill cut short: its old bytes go back
    // before anything else.
    RestoreFromBackup(directory_, name_, target_.identity, target_.file);
    // The private file goes beside the target, where a rename needs it. A
    // rename keeps what users see when the new file can carry all of it:
    // not a second hard link (whose other name would keep the old
    // picture), not a named stream, only in a folder that lets this
    // process rename over the file, and with the owner (group, ACL) given
    // to the new file.
    const bool beside = OpenPrivateFile(directory_, sys::UnnamedFileMode::kOwnerOnly, private_);
    if (beside && target_.links == 1 && !target_.namedStreams && target_.folderLetsRename &&
        sys::HandOn(private_, target_) == 0) {
        placement_ = Placement::kRename;
        return;
    }
    // Else the target is rewritten. The private copy is only read back,
    // from the target's folder or, where that takes no new file, the
    // temporary folder; it loses any name at once.
    if (beside || OpenPrivateFile(sys::TemporaryFolder(), sys::UnnamedFileMode::kOwnerOnly, private_)) {
        sys::ForgetName(private_);
        error_ = 0;
        placement_ = Placement::kRewrite;
        return;
    }
    sys::Close(target_.file);
}

bool OutputFile::OpenPrivateFile(const NativePath& directory, sys::UnnamedFileMode mode, sys::PrivateFile& file) {
    error_ = CreatePrivateFile(directory, name_, mode, file);
    return error_ == 0;
}

WriteStatus OutputFile::Write(std::span<const std::uint8_t> bytes) {
    if (Failed()) return {error_};
    if (!IsOpen()) return {EBADF};
    if (const int error = WriteAll(private_.file, bytes)) {
        Fail(error);
        return {error_};
    }
    written_ += bytes.size();
    return {};
}

WriteStatus OutputFile::Commit() noexcept {
    if (!IsOpen() && !Failed()) return {EBADF};
    // Each way of putting the bytes in place records its failure (Fail).
    if (!Failed()) {
        try {
            switch (placement_) {
                case Placement::kDirect:
                    if (const int error = sys::Close(private_.file)) Fail(error);
                    break;
                case Placement::kRename: CommitByRename(); break;
                case Placement::kRewrite: RewriteFrom(private_.file); break;
                case Placement::kNone: break;
            }
        } catch (const std::bad_alloc&) {
            Fail(ENOMEM);
        }
    }
    Discard();
    return {error_};
}

WriteStatus OutputFile::Commit(InputFile& source) noexcept {
    source.Close();
    return Commit();
}

// An unnamed private file takes a free slot's name only now, so that a
// save killed before this point leaves nothing behind; a named one is
// given its name for good (on Windows its mark for deletion goes).
bool OutputFile::NamePrivateFile() {
    const int error = !private_.path.empty() ? sys::GiveName(private_, private_.path)
                                             : AtFreeSlot(directory_, name_, [this](const NativePath& path) {
                                                   return sys::GiveName(private_, path);
                                               });
    return error == 0 || Fail(error);
}

bool OutputFile::CommitByRename() {
    // A file that replaces another reaches the disk before it takes the
    // other's name, so that a power cut leaves one picture or the other. A
    // new file has nothing to lose and pays for no flush.
    if (replaces_) {
        if (const int error = sys::Flush(private_.file)) return Fail(error);
    }
    // A private file that was the owner's alone takes what the target
    // keeps (or what a new file gets) before it has a name.
    if (kept_) {
        if (const int error = sys::SetKept(private_.file, *kept_)) return Fail(error);
    }
    if (!NamePrivateFile()) return false;
    // Windows renames over no file that is open without delete sharing,
    // this process's own handles included. Closing the new file also
    // hears what a file system reports only then (NFS), before the commit.
    sys::Close(target_.file);
    if (const int error = sys::Close(private_.file)) return Fail(error);
    // The commit point: one rename, which either happens or does not.
    if (const int error = sys::Rename(private_.path, path_); error != 0) {
        // The folder refused after all, by a rule this process could not
        // foresee: the target is rewritten from the file just written.
        if (replaces_ && (error == EPERM || error == EACCES || error == EBUSY)) return RewriteAfterRefusedRename();
        return Fail(error);
    }
    private_.path.clear();  // the target's name now
    // The new picture is in place: nothing that follows fails the save.
    if (replaces_) sys::FlushFolder(directory_);
    return true;
}

bool OutputFile::RewriteAfterRefusedRename() {
    sys::Handle device = sys::kNoFile;
    if (const int error = sys::OpenExisting(path_, target_, device)) return Fail(error);
    if (device != sys::kNoFile) {
        sys::Close(device);
        return Fail(EBUSY);
    }
    sys::Handle copy = sys::kNoFile;
    if (const int error = sys::OpenForReading(private_.path, copy)) return Fail(error);
    const bool rewritten = RewriteFrom(copy);
    sys::Close(copy);
    return rewritten;  // the named private file goes with Discard
}

// Rewrites the target from copy (written_ bytes). The target's old bytes
// are kept in a backup first; from the first overwritten byte to the
// backup's removal, a failure puts them back and a kill leaves them for
// the next open of the target.
bool OutputFile::RewriteFrom(sys::Handle copy) {
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyChunk]);
    if (!buffer) return Fail(ENOMEM);
    std::uint64_t oldLength = 0;
    if (const int error = sys::Length(target_.file, oldLength)) return Fail(error);
    // Without reading the old bytes there is no keeping them.
    if (!target_.readable) return Fail(EACCES);

    // The backup appears under its name only whole and on the disk, in a
    // folder whose entry is on the disk too, before the target changes.
    Backup backup;
    NativePath folder;
    int error = ENOENT;
    for (const NativePath& candidate : BackupFolders(directory_)) {
        folder = candidate;
        if ((error = CreatePrivateFile(folder, name_, sys::UnnamedFileMode::kOwnerOnly, backup.file)) == 0) break;
    }
    if (error == 0) error = CopyBytes(target_.file, backup.file.file, oldLength, buffer.get());
    if (error == 0) error = sys::Flush(backup.file.file);
    if (error == 0) {
        backup.path = BackupPath(folder, name_, target_.identity);
        // Another is there: a rewrite of this file by a process that lives.
        if ((error = sys::GiveName(backup.file, backup.path)) == EEXIST) error = EBUSY;
    }
    if (error != 0) {
        sys::DropPrivateFile(backup.file);
        return Fail(error);
    }
    sys::FlushFolder(folder);

    // The new length is reserved first, so that a full disk or a file-size
    // limit is met before the first old byte is overwritten.
    if ((error = sys::ReserveLength(target_.file, oldLength, written_)) != 0) {
        sys::SetLength(target_.file, oldLength);  // a reservation that fell short may have moved the end
        DropBackup(backup);
        return Fail(error);
    }
    error = CopyBytes(copy, target_.file, written_, buffer.get());
    if (error == 0) error = sys::SetLength(target_.file, written_);
    if (error == 0) error = sys::Flush(target_.file);
    // The commit point: once the backup is gone, the new bytes are the file's.
    if (error == 0) error = sys::RemoveHeld(backup.file.file, backup.path);
    if (error != 0) {
        PutBack(backup, target_.file, buffer.get());
        return Fail(error);
    }
    sys::FlushFolder(folder);
    sys::Close(target_.file);
    return true;
}

void OutputFile::Discard() noexcept {
    sys::DropPrivateFile(private_);
    sys::Close(target_.file);
    placement_ = Placement::kNone;
}

void RemoveAbandonedSaves(const NativePath& folder) noexcept {
    try {
        std::vector<NativePath> entries;
        if (sys::ListFolder(folder, entries) != 0) return;
        for (const NativePath& entry : entries) {
            if (IsPrivateFileName(entry)) ClearSlot(sys::Joined(folder, entry));
        }
    } catch (const std::bad_alloc&) {
        // What is left stays for another time.
    }
}

void RestoreInterruptedRewrite(const NativePath& path) noexcept {
    try {
        NativePath target;
        sys::Identity identity;
        if (sys::ResolveRegularFile(path, target, identity) != 0) return;
        const NativePath directory = sys::DirectoryOf(target);
        const NativePath name = sys::NameOf(target);
        // Most files have no backup: one look per folder, before the file is opened for writing.
        bool found = false;
        for (const NativePath& folder : BackupFolders(directory)) {
            found = found || sys::Exists(BackupPath(folder, name, identity));
        }
        if (!found) return;
        sys::Existing existing;
        sys::Handle device = sys::kNoFile;
        if (sys::OpenExisting(target, existing, device) != 0) return;
        if (existing.identity.volume == identity.volume && existing.identity.file == identity.file) {
            RestoreFromBackup(directory, name, identity, existing.file);
        }
        sys::Close(existing.file);
        sys::Close(device);
    } catch (const std::bad_alloc&) {
        // Restored another time.
    }
}

}  // namespace korvexa::platform
