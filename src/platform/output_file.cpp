#include "platform/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <utility>

namespace korvexa::platform {
namespace {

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
    return {};
}

// A name for the temporary file beside the target, unique enough that the
// exclusive create rarely has to try again. Only the start of the target's
// name goes into it, so that it stays within the 255 bytes a name may have
// however long the target's own name is.
std::string TemporaryName(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto tick = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    return DirectoryOf(target) + "/." + NameOf(target).substr(0, 100) + "." + std::to_string(::getpid()) + "." +
           std::to_string(counter.fetch_add(1) + attempt) + "." + std::to_string(tick % 1000000) + ".tmp";
}

}  // namespace

OutputFile OutputFile::Replacing(const char* path) {
    OutputFile output;
    if (path == nullptr || *path == '\0') return output;
    std::string target = FollowLinks(path);
    if (target.empty()) return output;

    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        // Devices and FIFOs cannot be replaced, only written; a directory
        // fails to open here as it should.
        output.file_ = std::fopen(target.c_str(), "wb");
        return output;
    }
    // Replacing a file is allowed exactly when writing it would be.
    if (exists && ::access(target.c_str(), W_OK) != 0) return output;

    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = TemporaryName(target, attempt);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return output;
        }
        if (exists) {
            // The permission bits of the file being replaced; the owner too
            // where the process may give it (best effort: a plain user
            // cannot, and the file then belongs to that user).
            if (::fchown(fd, status.st_uid, status.st_gid) != 0) { /* keep the creator as owner */ }
            ::fchmod(fd, status.st_mode & 07777);
        }
        output.file_ = ::fdopen(fd, "wb");
        if (output.file_ == nullptr) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return output;
        }
        output.temporaryPath_ = std::move(temporary);
        output.targetPath_ = std::move(target);
        return output;
    }
    return output;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      temporaryPath_(std::move(other.temporaryPath_)),
      targetPath_(std::move(other.targetPath_)),
      failed_(other.failed_) {
    other.temporaryPath_.clear();
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
    if (file_ == nullptr || failed_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
    return !failed_;
}

bool OutputFile::Commit() {
    if (file_ == nullptr) return false;
    if (std::fflush(file_) != 0) failed_ = true;
    if (std::fclose(std::exchange(file_, nullptr)) != 0) failed_ = true;
    if (temporaryPath_.empty()) return !failed_;
    if (!failed_ && std::rename(temporaryPath_.c_str(), targetPath_.c_str()) != 0) failed_ = true;
    if (failed_) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    return !failed_;
}

void OutputFile::Discard() {
    if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
    if (!temporaryPath_.empty()) ::unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace korvexa::platform
