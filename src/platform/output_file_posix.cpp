// SPDX-License-Identifier: MIT
// The POSIX system calls behind saving (output_file_system.h); the rules
// are in output_file.cpp.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/output_file_system.h"
#include "platform/write_all.h"

namespace korvexa::platform::sys {
namespace {

int Descriptor(Handle file) { return static_cast<int>(file); }

// The path through which the kernel lets an unnamed file be given a name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The process's umask, read without changing it: umask() reads it only by
// setting it, which would race with files other threads create meanwhile.
// The "Umask:" line is near the start of /proc/self/status, so one read
// of 4 KiB holds it. Where it cannot be read, the most private answer.
mode_t CurrentUmask() {
    mode_t mask = 077;
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return mask;
    char text[4096];
    ssize_t got = 0;
    do {
        got = ::read(fd, text, sizeof text - 1);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return mask;
    text[got] = '\0';
    static constexpr char kField[] = "\nUmask:";
    if (const char* field = std::strstr(text, kField)) {
        unsigned value = 0;
        if (std::sscanf(field + sizeof kField - 1, "%o", &value) == 1) mask = static_cast<mode_t>(value & 0777);
    }
    return mask;
}

// Whether /proc/self/fd reaches this process's open files, through which
// alone an unnamed file can be given a name. Asked once per process, of
// the first unnamed file.
bool DescriptorPathsWork(int fd) {
    static const bool works = [fd] {
        struct stat reachable {};
        return ::stat(DescriptorPath(fd).c_str(), &reachable) == 0;
    }();
    return works;
}

// Whether the folder lets this process rename a new file over target: in
// a sticky folder only the file's owner, the folder's owner or root may.
bool FolderLetsRename(const struct stat& target, const std::string& directory) {
    struct stat folder {};
    if (::stat(directory.c_str(), &folder) != 0) return false;
    const uid_t self = ::geteuid();
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    return !sticky || self == target.st_uid || self == folder.st_uid || self == 0;
}

// Holds a private file for this process: a save that meets it knows it is
// not left behind. Where the file system has no locks, nothing tells: such
// a file is never taken for an abandoned one (OpenAbandoned). False only
// where another process holds the file already.
bool Hold(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; }

// Follows a chain of symbolic links to the path finally written (a link
// whose target does not exist yet resolves to that target) and looks at
// what is there without following anything more: status, or the error
// of that look in lookError (ENOENT: nothing is there).
int FollowLinks(const NativePath& path, NativePath& resolved, struct stat& status, int& lookError) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        lookError = ::lstat(current.c_str(), &status) == 0 ? 0 : errno;
        if (lookError != 0 || !S_ISLNK(status.st_mode)) {
            resolved = std::move(current);
            return 0;
        }
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return errno;
        if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
        target.resize(static_cast<std::size_t>(length));
        current = (target.front() == '/') ? target : DirectoryOf(current) + "/" + target;
    }
    return ELOOP;
}

}  // namespace

int ResolveTarget(const NativePath& path, NativePath& resolved, Kind& kind) {
    struct stat status {};
    int lookError = 0;
    if (const int error = FollowLinks(path, resolved, status, lookError)) return error;
    if (lookError == ENOENT) {
        kind = Kind::kMissing;
    } else if (lookError != 0) {
        return lookError;
    } else if (S_ISDIR(status.st_mode)) {
        kind = Kind::kDirectory;
    } else {
        kind = S_ISREG(status.st_mode) ? Kind::kRegular : Kind::kDevice;
    }
    return 0;
}

int ResolveRegularFile(const NativePath& path, NativePath& resolved, Identity& identity) {
    struct stat status {};
    int lookError = 0;
    if (const int error = FollowLinks(path, resolved, status, lookError)) return error;
    if (lookError != 0) return lookError;
    if (!S_ISREG(status.st_mode)) return EINVAL;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return 0;
}

NativePath DirectoryOf(const NativePath& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

NativePath NameOf(const NativePath& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

NativePath Joined(const NativePath& directory, const NativePath& name) {
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

NativePath TemporaryFolder() { return "/tmp"; }

int ListFolder(const NativePath& folder, std::vector<NativePath>& names) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return errno;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(listing);
    return 0;
}

NativePath FromAscii(const std::string& ascii) { return ascii; }

bool Exists(const NativePath& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

int OpenExisting(const NativePath& path, Existing& target, Handle& device) {
    // Open for reading too, which a rewrite's backup needs; a file that may
    // only be written is still opened, to be replaced by rename.
    bool readable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0) return errno;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(status.st_mode)) {
        device = fd;  // it became something else since it was looked at
        return 0;
    }
    target.file = fd;
    target.readable = readable;
    target.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    target.links = static_cast<std::uint64_t>(status.st_nlink);
    target.namedStreams = false;
    target.folderLetsRename = FolderLetsRename(status, DirectoryOf(path));
    target.kept = {static_cast<unsigned>(status.st_mode & 07777), status.st_uid, status.st_gid};
    return 0;
}

int OpenDevice(const NativePath& path, Handle& file) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    file = fd;
    return 0;
}

int CreateUnnamedFile([[maybe_unused]] const NativePath& directory, [[maybe_unused]] UnnamedFileMode mode,
                      [[maybe_unused]] PrivateFile& file) {
#ifdef O_TMPFILE
    const mode_t permissions = mode == UnnamedFileMode::kAsNewFile ? 0666 : 0600;
    const int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, permissions);
    if (fd < 0) return errno;
    // Without /proc it could never be given a name.
    if (!DescriptorPathsWork(fd)) {
        ::close(fd);
        return EOPNOTSUPP;
    }
    file = {fd, {}, false};
    return 0;
#else
    return EOPNOTSUPP;
#endif
}

int CreateNamedFile(const NativePath& path, PrivateFile& file) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    // Between the create and the lock another save may have taken the new
    // file for one left behind: it holds the file or has removed it, and
    // the name is that save's to clear.
    struct stat status {};
    if (!Hold(fd) || (::fstat(fd, &status) == 0 && status.st_nlink == 0)) {
        ::close(fd);
        return EEXIST;
    }
    file = {fd, path, false};
    return 0;
}

int GiveName(PrivateFile& file, const NativePath& path) {
    if (file.path == path) return 0;
    if (file.path.empty()) {
        Hold(Descriptor(file.file));  // unnamed until now: no other process has it
        const std::string source = DescriptorPath(Descriptor(file.file));
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) return errno;
    } else {
        if (::link(file.path.c_str(), path.c_str()) != 0) return errno;
        ::unlink(file.path.c_str());
    }
    file.path = path;
    return 0;
}

void ForgetName(PrivateFile& file) {
    if (!file.path.empty()) ::unlink(file.path.c_str());
    file.path.clear();
}

void DropPrivateFile(PrivateFile& file) {
    Close(file.file);
    ForgetName(file);
}

Kept NewFileKept() { return {0666 & ~static_cast<unsigned>(CurrentUmask()), 0, 0}; }

// Owner and group go on the new file before its mode: changing the owner
// clears set-user-ID and set-group-ID bits.
int HandOn(const PrivateFile& file, const Existing& target) {
    const auto owner = static_cast<uid_t>(target.kept.owner);
    const auto group = static_cast<gid_t>(target.kept.group);
    return ::fchown(Descriptor(file.file), owner, group) == 0 ? 0 : errno;
}

int SetKept(Handle file, const Kept& kept) {
    return ::fchmod(Descriptor(file), static_cast<mode_t>(kept.mode)) == 0 ? 0 : errno;
}

int ReadAllAt(Handle file, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(Descriptor(file), data, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return EIO;  // shorter than it was
        data += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return 0;
}

int Length(Handle file, std::uint64_t& length) {
    struct stat status {};
    if (::fstat(Descriptor(file), &status) != 0) return errno;
    length = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

int SetLength(Handle file, std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    return ::ftruncate(Descriptor(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// Where the file system cannot reserve blocks (ext3 volumes, NFS before
// 4.2, most FUSE file systems), zeros written from the old end to the new
// one take the blocks that the longer file needs, and the old bytes keep
// theirs. posix_fallocate's own fallback would read the file, which a
// descriptor open for writing only cannot.
int ReserveLength(Handle file, std::uint64_t oldLength, std::uint64_t newLength) {
    if (newLength > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    int result = 0;
    do {
        result = ::fallocate(Descriptor(file), 0, 0, static_cast<off_t>(newLength));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    static constexpr std::uint8_t kZeros[4096] = {};
    for (std::uint64_t offset = oldLength; offset < newLength;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, newLength - offset));
        if (const int error = WriteAll(file, std::span(kZeros, size), static_cast<std::int64_t>(offset))) return error;
        offset += size;
    }
    return 0;
}

int Flush(Handle file) { return ::fdatasync(Descriptor(file)) == 0 ? 0 : errno; }

// Some folders cannot be opened for reading and some file systems do not
// flush folders: best effort.
void FlushFolder(const NativePath& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int Close(Handle& file) {
    if (file == kNoFile) return 0;
    return ::close(Descriptor(std::exchange(file, kNoFile))) == 0 ? 0 : errno;
}

int Rename(const NativePath& from, const NativePath& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int OpenForReading(const NativePath& path, Handle& file) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    file = fd;
    return 0;
}

// Not following links, not waiting on a FIFO that has the name: only a
// regular file of this user's, which a living save would hold.
int OpenAbandoned(const NativePath& path, Handle& file) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno;
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
    } else if (status.st_uid != ::geteuid()) {
        error = EPERM;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (::fstat(fd, &status) != 0 || status.st_nlink == 0) {
        // Removed by another save between the open and the lock: its name
        // may already be a new file's.
        error = ENOENT;
    }
    if (error != 0) {
        ::close(fd);
        return error;
    }
    file = fd;
    return 0;
}

int RemoveHeld(Handle& file, const NativePath& path) {
    if (::unlink(path.c_str()) != 0) return errno;
    Close(file);
    return 0;
}

}  // namespace korvexa::platform::sys
