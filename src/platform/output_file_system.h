// SPDX-License-Identifier: MIT
#pragma once

// The system's part of saving: the small primitives that OutputFile's one
// algorithm (output_file.cpp) stands on, implemented once per system in
// output_file_posix.cpp and output_file_windows.cpp. None of them decides
// how a file is replaced or what a save keeps; each does one system call,
// or the few that belong together, and gives 0 or the errno of the failure.

#include <cstdint>
#include <vector>

#include "platform/native_path.h"

namespace korvexa::platform::sys {

// The system's handle of an open file: a descriptor on POSIX, a HANDLE on
// Windows (whose INVALID_HANDLE_VALUE is -1 too).
using Handle = std::intptr_t;
inline constexpr Handle kNoFile = -1;

// --- Names ---------------------------------------------------------------------------------

// What is at a path, links followed.
enum class Kind { kMissing, kDirectory, kDevice, kRegular };

// The path that writing path finally writes: symbolic links (and on
// Windows junctions) followed, so that the file they name is replaced and
// they stay links. A link to a file that does not exist yet gives that
// file's path on POSIX. Also what is there; an error other than its
// absence fails.
int ResolveTarget(const NativePath& path, NativePath& resolved, Kind& kind);
NativePath DirectoryOf(const NativePath& path);
NativePath NameOf(const NativePath& path);
NativePath Joined(const NativePath& directory, const NativePath& name);
// Where a private file goes when the target's folder takes no new file:
// /tmp, or the user's folder for temporary files.
NativePath TemporaryFolder();
// The names in folder (not "." and ".."); ENOENT and the like when it
// cannot be listed.
int ListFolder(const NativePath& folder, std::vector<NativePath>& names);
// A path as ASCII text takes it in this system's form.
NativePath FromAscii(const std::string& ascii);
// Whether anything is at path (a link itself counts).
bool Exists(const NativePath& path);

// --- The target ----------------------------------------------------------------------------

// What a file has that a file taking its place should have too: the
// permission bits, owner and group on POSIX; the attributes users see and
// the creation time on Windows.
struct Kept {
#ifdef _WIN32
    unsigned long attributes = 0;
    std::uint64_t created = 0;  // a FILETIME, 100 ns since 1601; 0: the system's
#else
    unsigned mode = 0;
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
#endif
};

// Which file a path names, however it is reached.
struct Identity {
    std::uint64_t volume = 0;  // st_dev; the volume's serial number
    std::uint64_t file = 0;    // st_ino; the file index
};

// An existing regular file opened by OpenExisting, and what the choice
// between renaming over it and rewriting it looks at.
struct Existing {
    Handle file = kNoFile;  // open for writing, and for reading where allowed
    bool readable = false;
    Identity identity;
    std::uint64_t links = 1;
    // A named stream (Windows' alternate data streams) that a new file
    // would not have.
    bool namedStreams = false;
    // Whether the folder lets this process rename another file over this
    // one: on POSIX a sticky folder lets only the file's owner, the
    // folder's and root; on Windows the right to delete the file.
    bool folderLetsRename = true;
    Kept kept;
};

// Opens the existing regular file at path for writing (and reading where
// allowed): EACCES and the like where it may not be written, EBUSY on
// Windows where another program holds it without sharing writing or
// deletion, and EACCES where it has the read-only attribute. A device
// that the path turns out to name comes back as device (Windows: COM1),
// open for writing, with target.file unset.
int OpenExisting(const NativePath& path, Existing& target, Handle& device);
// Opens a device or FIFO for writing, as it is.
int OpenDevice(const NativePath& path, Handle& file);
// The path of the regular file that path reaches (as ResolveTarget) and
// its identity; ENOENT, or EINVAL and the like for anything else.
int ResolveRegularFile(const NativePath& path, NativePath& resolved, Identity& identity);

// --- Private files -------------------------------------------------------------------------

// A file that only this process may use while it is written: unnamed
// (POSIX O_TMPFILE), or named and open to this process alone (a lock on
// POSIX; no sharing and a mark for deletion on Windows, so that the
// system removes it when its handle closes, a process that dies
// included).
struct PrivateFile {
    Handle file = kNoFile;
    NativePath path;  // empty while unnamed
    bool markedForDeletion = false;
};
// The permissions an unnamed file is made with: the owner's alone
// (0600), or those the system gives any new file (0666 less the umask, or
// the folder's default ACL).
enum class UnnamedFileMode { kOwnerOnly, kAsNewFile };
// An unnamed file in directory; EOPNOTSUPP where the file system (or the
// system) has none.
int CreateUnnamedFile(const NativePath& directory, UnnamedFileMode mode, PrivateFile& file);
// A named one at path, which must not exist (EEXIST, where anything has
// the name), mode 0600, hidden on Windows.
int CreateNamedFile(const NativePath& path, PrivateFile& file);
// Makes file appear at path, which must not exist (EEXIST): an unnamed
// file is linked there, a named one moved; a mark for deletion is lifted.
// On POSIX the file is then locked, so that no one takes it for one that
// its process left behind.
int GiveName(PrivateFile& file, const NativePath& path);
// Lets a named file lose its name as soon as may be (at once on POSIX, at
// its handle's closing on Windows); the handle stays.
void ForgetName(PrivateFile& file);
// Closes file and removes what remains of it.
void DropPrivateFile(PrivateFile& file);
// Gives a private file the kept state of the file it replaces (or, for a
// new file, NewFileKept): mode, owner and group are given on POSIX by
// HandOn and SetKept, attributes and creation time on Windows by SetKept.
Kept NewFileKept();
// What cannot be given by anyone (another owner on POSIX, which takes a
// privilege; an owner or an ACL on Windows) fails: the file must then be
// rewritten instead.
int HandOn(const PrivateFile& file, const Existing& target);
int SetKept(Handle file, const Kept& kept);

// --- Reading, writing, placing -------------------------------------------------------------

int ReadAllAt(Handle file, std::uint8_t* data, std::size_t size, std::uint64_t offset);
int Length(Handle file, std::uint64_t& length);
int SetLength(Handle file, std::uint64_t length);
// Takes the blocks that newLength bytes need (where the system cannot
// reserve alone, by making the file that long, zeros past the old end), so
// that a full disk or a file-size limit is met here, before a byte of the
// file is overwritten.
int ReserveLength(Handle file, std::uint64_t oldLength, std::uint64_t newLength);
// The file's data on the disk.
int Flush(Handle file);
// The folder's entries on the disk, where the system flushes folders;
// best effort.
void FlushFolder(const NativePath& folder);
// Closes file and sets it to kNoFile; the error the system reports at the
// close (NFS reports write errors there).
int Close(Handle& file);
// Puts the file at from in place of to (or at to), one step that happens
// or does not: rename; MoveFileExW, flushed through.
int Rename(const NativePath& from, const NativePath& to);
int OpenForReading(const NativePath& path, Handle& file);

// --- What a killed save left ---------------------------------------------------------------

// Opens a file that a save left behind for reading and removal, when it is
// a regular file of this user's that no living process holds as a private
// file: ENOENT where nothing has the name (or a file that another process
// removed meanwhile), EBUSY while its process lives, EPERM for another
// user's file.
int OpenAbandoned(const NativePath& path, Handle& file);
// Removes the file at path that file (open) is, and closes file.
int RemoveHeld(Handle& file, const NativePath& path);

}  // namespace korvexa::platform::sys
