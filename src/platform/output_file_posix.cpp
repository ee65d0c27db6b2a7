// The saving rules on POSIX systems (see output_file.h).

#include "platform/output_file.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

namespace korvexa::platform {
namespace {

// The rewrite copies the private file into the target through a buffer
// of this size.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// Where a rewrite keeps its private copy when the target's folder takes
// no new file.
constexpr const char* kSystemTemporaryFolder = "/tmp";

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows a chain of symbolic links to the path that is finally written.
// A link whose target does not exist yet resolves to that target, which
// the save then creates. Gives up (empty result) on a loop.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return {};
        target.resize(static_cast<std::size_t>(length));
        path = (target.front() == '/') ? target : DirectoryOf(path) + "/" + target;
    }
    errno = ELOOP;
    return {};
}

// A hidden name beside the target, unique enough that an exclusive create
// rarely has to try again. Only the start of the target's name goes into
// it, so that it stays within the 255 bytes a name may have.
std::string TemporaryName(const std::string& directory, const std::string& targetName, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    return directory + "/." + targetName.substr(0, 100) + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1) + attempt) + "." + std::to_string(tick % 1000000) + ".tmp";
}

// The path through which the kernel lets an unnamed file be given a name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The process's umask, read without changing it: umask() reads it only by
// setting it, which would race with files other threads create meanwhile.
// Where it cannot be read, the most private answer.
mode_t CurrentUmask() {
    mode_t mask = 077;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        while (std::fgets(line, sizeof line, status) != nullptr) {
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return mask;
}

// Whether renaming a new file over target keeps what users see of it: the
// content of every name (a second hard link would keep the old picture)
// and a folder that lets this process rename over the file. In a sticky
// folder only the file's owner, the folder's owner or a privileged process
// may. Owner and group are settled by trying to give them back.
bool RenameKeepsTarget(const struct stat& target, const std::string& directory) {
    if (target.st_nlink != 1) return false;
    struct stat folder {};
    if (::stat(directory.c_str(), &folder) != 0) return false;
    const uid_t self = ::geteuid();
    const bool sticky = (folder.st_mode & S_ISVTX) != 0;
    return !sticky || self == target.st_uid || self == folder.st_uid || self == 0;
}

// Gives an unnamed file a fresh hidden name in directory; empty (errno
// set) when it cannot.
std::string NameUnnamedFile(int fd, const std::string& directory, const std::string& nameHint) {
    const std::string source = DescriptorPath(fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName(directory, nameHint, attempt);
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return name;
        if (errno != EEXIST) return {};
    }
    return {};
}

// Makes the folder's new entry durable. Best effort: some folders cannot be
// opened for reading and some file systems do not flush folders, and by
// now the new file has its name whatever this gives.
void FlushDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Takes the blocks that newLength bytes need before any byte of the file is
// overwritten, so that a full disk or a file-size limit is met while the
// file is still whole. Where the file system cannot reserve blocks (ext3
// volumes, NFS before 4.2, most FUSE file systems), zeros written from the
// old end to the new one take the blocks that the longer file needs, and
// the old bytes keep theirs.
// posix_fallocate's own fallback would read the file, which fd (open for
// writing only) cannot. Returns 0 or the error.
int ReserveLength(int fd, std::uint64_t oldLength, std::uint64_t newLength) {
    if (newLength > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
    int result = 0;
    do {
        result = ::fallocate(fd, 0, 0, static_cast<off_t>(newLength));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    static constexpr std::uint8_t kZeros[4096] = {};
    for (std::uint64_t offset = oldLength; offset < newLength;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof kZeros, newLength - offset));
        if (const int error = WriteAll(fd, std::span(kZeros, size), static_cast<std::int64_t>(offset))) return error;
        offset += size;
    }
    return 0;
}

int Descriptor(std::intptr_t file) { return static_cast<int>(file); }

}  // namespace

void OutputFile::Open(const NativePath& path) {
    if (path.empty()) {
        error_ = ENOENT;
        return;
    }
    target_ = FollowLinks(path);
    if (target_.empty()) {
        error_ = errno;
        return;
    }
    directory_ = DirectoryOf(target_);
    const std::string name = NameOf(target_);

    struct stat status {};
    if (::stat(target_.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            error_ = errno;
            return;
        }
        // A new file: it appears whole or not at all.
        if (!OpenPrivateFile(directory_, name)) return;
        finalMode_ = 0666 & ~CurrentUmask();
        placement_ = Placement::kRename;
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        error_ = EISDIR;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        // Devices and FIFOs cannot be replaced, only written.
        const int fd = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        file_ = fd;
        placement_ = Placement::kDirect;
        return;
    }

    // An existing regular file may be replaced exactly when it may be
    // written. Opening it for writing (without truncating) asks the system;
    // the descriptor serves a rewrite later.
    const int targetFd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (targetFd < 0) {
        error_ = errno;
        return;
    }
    targetFile_ = targetFd;
    finalMode_ = status.st_mode & 07777;
    // The private file goes beside the target, where a rename needs it; a
    // rewrite takes it as its private copy, or one in the system's
    // temporary folder when the target's folder takes no new file.
    const bool privateFileBeside = OpenPrivateFile(directory_, name);
    // Owner and group go on the new file before its mode: changing the
    // owner clears set-user-ID and set-group-ID bits.
    if (privateFileBeside && RenameKeepsTarget(status, directory_) &&
        ::fchown(Descriptor(file_), status.st_uid, status.st_gid) == 0) {
        placement_ = Placement::kRename;
        return;
    }
    // The private copy of a rewrite stays unnamed or loses its name at once:
    // it is only read back.
    if (privateFileBeside || OpenPrivateFile(kSystemTemporaryFolder, name)) {
        if (!temporary_.empty()) {
            ::unlink(temporary_.c_str());
            temporary_.clear();
        }
        error_ = 0;
        placement_ = Placement::kRewrite;
        return;
    }
    DropTarget();
}

bool OutputFile::OpenPrivateFile(const NativePath& directory, const NativePath& nameHint) {
#ifdef O_TMPFILE
    const int unnamed = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        struct stat reachable {};
        if (::stat(DescriptorPath(unnamed).c_str(), &reachable) == 0) {
            file_ = unnamed;
            return true;
        }
        ::close(unnamed);  // without /proc it could never be named
    }
#endif
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string path = TemporaryName(directory, nameHint, attempt);
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            file_ = fd;
            temporary_ = std::move(path);
            return true;
        }
        if (errno != EEXIST) break;
    }
    error_ = errno;
    return false;
}

void OutputFile::DropPrivateFile() noexcept {
    if (file_ != kNoFile) ::close(Descriptor(std::exchange(file_, kNoFile)));
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

void OutputFile::DropTarget() noexcept {
    if (targetFile_ != kNoFile) ::close(Descriptor(std::exchange(targetFile_, kNoFile)));
}

bool OutputFile::WriteToFile(std::span<const std::uint8_t> bytes) {
    const int error = WriteAll(file_, bytes);
    return error == 0 || Fail(error);
}

bool OutputFile::CloseDirect() { return ::close(Descriptor(std::exchange(file_, kNoFile))) == 0 || Fail(errno); }

bool OutputFile::CommitByRename() {
    // A file that replaces another reaches the disk before it takes the
    // other's name, so that a power cut leaves one picture or the other. A
    // new file has nothing to lose and pays for no flush.
    if (ReplacesFile() && ::fdatasync(Descriptor(file_)) != 0) return Fail(errno);
    // Until now only the owner could read the file.
    if (::fchmod(Descriptor(file_), finalMode_) != 0) return Fail(errno);
    if (temporary_.empty()) {
        // Unnamed (O_TMPFILE): a name only now, so that a save killed before this point leaves
        // nothing behind.
        temporary_ = NameUnnamedFile(Descriptor(file_), directory_, NameOf(target_));
        if (temporary_.empty()) return Fail(errno);
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        // The folder refused after all, by a rule this process could not
        // foresee: rewrite the target from the file just written.
        if (ReplacesFile() && (error == EPERM || error == EACCES || error == EBUSY)) return CommitByRewrite();
        return Fail(error);
    }
    temporary_.clear();
    if (ReplacesFile()) FlushDirectory(directory_);
    // A file system that reports write errors only when the file is closed
    // (NFS) is heard here.
    return ::close(Descriptor(std::exchange(file_, kNoFile))) == 0 || Fail(errno);
}

bool OutputFile::CommitByRewrite() {
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyChunk]);
    if (!buffer) return Fail(ENOMEM);
    struct stat status {};
    if (::fstat(Descriptor(targetFile_), &status) != 0) return Fail(errno);
    if (const int error = ReserveLength(Descriptor(targetFile_), static_cast<std::uint64_t>(status.st_size), written_);
        error != 0) {
        // A reservation that fell short may still have moved the end.
        if (::ftruncate(Descriptor(targetFile_), status.st_size) != 0) { /* the bytes before the old end are untouched */ }
        return Fail(error);
    }
    // From here on the target changes.
    for (std::uint64_t offset = 0; offset < written_;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, written_ - offset));
        const ssize_t got = ::pread(Descriptor(file_), buffer.get(), wanted, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return Fail(got == 0 ? EIO : errno);
        if (const int error = WriteAll(targetFile_, std::span(buffer.get(), static_cast<std::size_t>(got)),
                                       static_cast<std::int64_t>(offset))) {
            return Fail(error);
        }
        offset += static_cast<std::uint64_t>(got);
    }
    if (::ftruncate(Descriptor(targetFile_), static_cast<off_t>(written_)) != 0) return Fail(errno);
    if (::fdatasync(Descriptor(targetFile_)) != 0) return Fail(errno);
    return ::close(Descriptor(std::exchange(targetFile_, kNoFile))) == 0 || Fail(errno);
}

}  // namespace korvexa::platform
