// The saving rules on Windows (see output_file.h).

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/output_file.h"
#include "platform/windows_error.h"
#include "platform/write_all.h"

namespace korvexa::platform {
namespace {

// The rewrite copies the private file into the target through a buffer
// of this size.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

// The attributes a replaced file hands on to the file that takes its
// place (read-only never: such a file is not saved over).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

HANDLE AsHandle(std::intptr_t file) { return reinterpret_cast<HANDLE>(file); }
std::intptr_t FromHandle(HANDLE file) { return reinterpret_cast<std::intptr_t>(file); }

// The full path of path, as GetFullPathNameW makes it, so that the folder
// of a relative path is known; empty when it has none.
NativePath FullPath(const NativePath& path) {
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return {};
    NativePath full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return {};
    full.resize(length);
    return full;
}

// The path a symbolic link or junction finally reaches, so that the file
// it names is replaced and the link stays a link; empty when that file
// cannot be opened.
NativePath FinalPath(const NativePath& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    NativePath final(MAX_PATH, L'\0');
    DWORD length = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    if (length >= final.size()) {
        final.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), 0);
    }
    ::CloseHandle(file);
    if (length == 0 || length >= final.size()) return {};
    final.resize(length);
    return final;
}

// The folder of a full path; a drive's root keeps its separator ("C:\").
NativePath DirectoryOf(const NativePath& full) {
    const auto slash = full.find_last_of(L"\\/");
    if (slash == NativePath::npos) return L".";
    if (slash == 0 || (slash == 2 && full[1] == L':')) return full.substr(0, slash + 1);
    return full.substr(0, slash);
}

NativePath NameOf(const NativePath& full) {
    const auto slash = full.find_last_of(L"\\/");
    return slash == NativePath::npos ? full : full.substr(slash + 1);
}

NativePath Joined(const NativePath& directory, const NativePath& name) {
    const bool separated = !directory.empty() && (directory.back() == L'\\' || directory.back() == L'/');
    return separated ? directory + name : directory + L"\\" + name;
}

// A hidden name beside the target, unique enough that an exclusive create
// rarely has to try again; only the start of the target's name goes into
// it, so that it stays within the 255 units a name may have.
NativePath TemporaryName(const NativePath& directory, const NativePath& targetName, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    return Joined(directory, L"." + targetName.substr(0, 100) + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                                 std::to_wstring(counter.fetch_add(1) + attempt) + L"." +
                                 std::to_wstring(::GetTickCount64() % 1000000) + L".tmp");
}

// The user's folder for temporary files, where a rewrite keeps its private
// copy when the target's folder takes no new file.
NativePath TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    return length == 0 || length > MAX_PATH ? NativePath() : NativePath(folder, length);
}

bool MarkForDeletion(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

bool ReadAllAt(HANDLE file, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(file, data, static_cast<DWORD>(size), &got, &at)) return false;
        if (got == 0) {
            ::SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        data += got;
        size -= got;
        offset += got;
    }
    return true;
}

bool SetLength(HANDLE file, std::uint64_t length) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// Takes the clusters that newLength bytes need before any byte of the
// file is overwritten, so that a full disk is met while the file is still
// whole: the allocation is asked for, and where the file system does not
// take that request, the file is made longer, which allocates. Returns 0
// or the errno.
int ReserveLength(HANDLE file, std::uint64_t oldLength, std::uint64_t newLength) {
    if (newLength <= oldLength) return 0;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(newLength);
    if (::SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return 0;
    const DWORD error = ::GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return ENOSPC;
    if (SetLength(file, newLength)) return 0;
    const int longer = LastErrorAsErrno();
    SetLength(file, oldLength);
    return longer;
}

// Whether the file has a named stream (an alternate data stream, such as
// the zone mark of a download) that a new file would not have. A file
// system that lists no streams (FAT, Wine) has none to lose.
bool HasNamedStreams(const NativePath& path) {
    WIN32_FIND_STREAM_DATA stream{};
    const HANDLE find = ::FindFirstStreamW(path.c_str(), FindStreamInfoStandard, &stream, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool named = false;
    do {
        named = named || std::wstring_view(stream.cStreamName) != L"::$DATA";
    } while (!named && ::FindNextStreamW(find, &stream));
    ::FindClose(find);
    return named;
}

// The owner of a file as a security descriptor holds it; empty when it
// cannot be read.
struct Owner {
    PSID sid = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    explicit Owner(HANDLE file) {
        if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &sid, nullptr, nullptr, nullptr,
                              &descriptor) != ERROR_SUCCESS) {
            sid = nullptr;
        }
    }
    ~Owner() { ::LocalFree(descriptor); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;
};

// Whether two files have the same owner. The private file shows the owner
// this process gives a new file (its token's default owner, as the system
// applies it); giving a file another owner takes a privilege ordinary
// users do not hold, so where they differ the target is rewritten, which
// keeps its owner. False when either cannot be read.
bool SameOwner(HANDLE one, HANDLE other) {
    const Owner first(one), second(other);
    return first.sid != nullptr && second.sid != nullptr && ::EqualSid(first.sid, second.sid) != 0;
}

// Gives to the discretionary ACL of from, inherited entries and protection
// as they are, so that the file that takes from's name grants and denies
// what it did. False when it cannot be read or given.
bool CopyAccessControl(HANDLE from, HANDLE to) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool copied = ::GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
    if (copied) {
        const SECURITY_INFORMATION what =
            DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                : UNPROTECTED_DACL_SECURITY_INFORMATION);
        copied = ::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, acl, nullptr) == ERROR_SUCCESS;
    }
    ::LocalFree(descriptor);
    return copied;
}

// Puts from in place of to (or at to, for a new file), flushed through to
// the disk. Returns 0 or the errno.
int MoveIntoPlace(const NativePath& from, const NativePath& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastErrorAsErrno();
}

}  // namespace

void OutputFile::Open(const NativePath& path) {
    if (path.empty()) {
        error_ = ENOENT;
        return;
    }
    target_ = FullPath(path);
    if (target_.empty()) {
        error_ = LastErrorAsErrno();
        return;
    }
    if (target_.starts_with(L"\\\\.\\")) {
        // A device (NUL, COM1, a named pipe: GetFullPathNameW gives them
        // as \\.\NAME) cannot be replaced, only written.
        const HANDLE device = ::CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (device == INVALID_HANDLE_VALUE) {
            error_ = LastErrorAsErrno();
            return;
        }
        file_ = FromHandle(device);
        placement_ = Placement::kDirect;
        return;
    }
    DWORD attributes = ::GetFileAttributesW(target_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        target_ = FinalPath(target_);
        if (target_.empty()) {
            error_ = LastErrorAsErrno();
            return;
        }
        attributes = ::GetFileAttributesW(target_.c_str());
    }
    directory_ = DirectoryOf(target_);
    const NativePath name = NameOf(target_);

    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            error_ = ErrnoFromWindowsError(error);
            return;
        }
        // A new file: it appears whole or not at all.
        if (!OpenPrivateFile(directory_, name)) return;
        finalMode_ = FILE_ATTRIBUTE_NORMAL;
        placement_ = Placement::kRename;
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error_ = EISDIR;
        return;
    }

    // A read-only file is not written, whoever asks: Windows refuses even
    // an administrator, and so does this, where the system (Wine run by
    // root) might let it through.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error_ = EACCES;
        return;
    }
    // An existing file may be replaced exactly when it may be written.
    // Opening it for writing asks the system: an ACL and another process
    // that holds the file without sharing writing refuse. The handle
    // serves a rewrite later.
    const HANDLE target = ::CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (target == INVALID_HANDLE_VALUE) {
        error_ = LastErrorAsErrno();
        return;
    }
    if (::GetFileType(target) != FILE_TYPE_DISK) {
        // Devices (NUL, COM1) and pipes cannot be replaced, only written.
        file_ = FromHandle(target);
        placement_ = Placement::kDirect;
        return;
    }
    targetFile_ = FromHandle(target);
    finalMode_ = (attributes & kKeptAttributes) != 0 ? (attributes & kKeptAttributes) : FILE_ATTRIBUTE_NORMAL;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(target, &information)) {
        error_ = LastErrorAsErrno();
        DropTarget();
        return;
    }
    creationTime_ = {information.ftCreationTime.dwLowDateTime, information.ftCreationTime.dwHighDateTime};
    // The rename needs the right to delete the old file. Another process
    // that holds it without delete sharing refuses that: the save fails
    // here, before anything is written, and the file stays as it is.
    const HANDLE deletable = ::CreateFileW(target_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (deletable == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        error_ = EBUSY;
        DropTarget();
        return;
    }
    if (deletable != INVALID_HANDLE_VALUE) ::CloseHandle(deletable);
    // A rename keeps what users see when the new file can carry all of it:
    // not a second hard link (which would keep the old picture under its
    // other name), not named streams, and only the same owner and an ACL
    // that could be copied.
    const bool renameKeepsTarget = deletable != INVALID_HANDLE_VALUE && information.nNumberOfLinks == 1 &&
                                   !HasNamedStreams(target_);
    // The private file goes beside the target, where a rename needs it; a
    // rewrite takes it as its private copy (only read back, whatever ACL
    // it got), or one in the user's temporary folder when the target's
    // folder takes no new file.
    const bool privateFileBeside = OpenPrivateFile(directory_, name);
    if (privateFileBeside && renameKeepsTarget && SameOwner(target, AsHandle(file_)) &&
        CopyAccessControl(target, AsHandle(file_))) {
        placement_ = Placement::kRename;
        return;
    }
    if (privateFileBeside || OpenPrivateFile(TemporaryFolder(), name)) {
        error_ = 0;
        placement_ = Placement::kRewrite;
        return;
    }
    DropTarget();
}

bool OutputFile::OpenPrivateFile(const NativePath& directory, const NativePath& nameHint) {
    if (directory.empty()) return false;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        NativePath path = TemporaryName(directory, nameHint, attempt);
        // No sharing at all: no other process can open the file while it
        // is written. DELETE access lets the handle mark it for deletion,
        // WRITE_DAC give it the replaced file's ACL.
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            file_ = FromHandle(file);
            temporary_ = std::move(path);
            // Marked for deletion from the start: the system removes the
            // file when its handle closes, a process that dies included.
            // Where the mark is not taken, failures remove it by name.
            deleteOnClose_ = MarkForDeletion(file, true);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    error_ = LastErrorAsErrno();
    return false;
}

void OutputFile::DropPrivateFile() noexcept {
    if (file_ != kNoFile) ::CloseHandle(AsHandle(std::exchange(file_, kNoFile)));
    // A file marked for deletion went with its handle.
    if (!temporary_.empty() && !deleteOnClose_) ::DeleteFileW(temporary_.c_str());
    temporary_.clear();
    deleteOnClose_ = false;
}

void OutputFile::DropTarget() noexcept {
    if (targetFile_ != kNoFile) ::CloseHandle(AsHandle(std::exchange(targetFile_, kNoFile)));
}

bool OutputFile::WriteToFile(std::span<const std::uint8_t> bytes) {
    const int error = WriteAll(file_, bytes);
    return error == 0 || Fail(error);
}

bool OutputFile::CloseDirect() {
    return ::CloseHandle(AsHandle(std::exchange(file_, kNoFile))) || Fail(LastErrorAsErrno());
}

bool OutputFile::CommitByRename() {
    const HANDLE file = AsHandle(file_);
    // A file that replaces another reaches the disk before it takes the
    // other's name, so that a power cut leaves one picture or the other. A
    // new file has nothing to lose and pays for no flush.
    if (ReplacesFile() && !::FlushFileBuffers(file)) return Fail(LastErrorAsErrno());
    // The replaced file's attributes (hidden, system, ...) and creation
    // time, or none beyond the ordinary for a new file: the private file's
    // hidden mark goes.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = finalMode_;
    if (ReplacesFile()) {
        basic.CreationTime.LowPart = creationTime_.dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(creationTime_.dwHighDateTime);
    }
    if (!::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)) return Fail(LastErrorAsErrno());
    // Windows renames over no file that is open without delete sharing,
    // this process's own handles included: both go. The mark for deletion
    // lifts only now, so that a save killed before this point leaves
    // nothing behind.
    DropTarget();
    if (deleteOnClose_) {
        if (!MarkForDeletion(file, false)) return Fail(LastErrorAsErrno());
        deleteOnClose_ = false;
    }
    if (!::CloseHandle(AsHandle(std::exchange(file_, kNoFile)))) return Fail(LastErrorAsErrno());
    // One rename, which either happens or does not: the old file or the
    // new one has the name at every moment.
    if (const int error = MoveIntoPlace(temporary_, target_); error != 0) return Fail(error);
    temporary_.clear();
    return true;
}

bool OutputFile::CommitByRewrite() {
    const std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyChunk]);
    if (!buffer) return Fail(ENOMEM);
    const HANDLE target = AsHandle(targetFile_), copy = AsHandle(file_);
    LARGE_INTEGER oldLength{};
    if (!::GetFileSizeEx(target, &oldLength)) return Fail(LastErrorAsErrno());
    if (const int error = ReserveLength(target, static_cast<std::uint64_t>(oldLength.QuadPart), written_); error != 0) {
        return Fail(error);
    }
    // From here on the target changes.
    for (std::uint64_t offset = 0; offset < written_;) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, written_ - offset));
        if (!ReadAllAt(copy, buffer.get(), size, offset)) return Fail(LastErrorAsErrno());
        if (const int error = WriteAll(targetFile_, std::span(buffer.get(), size), static_cast<std::int64_t>(offset))) {
            return Fail(error);
        }
        offset += size;
    }
    if (!SetLength(target, written_)) return Fail(LastErrorAsErrno());
    if (!::FlushFileBuffers(target)) return Fail(LastErrorAsErrno());
    return ::CloseHandle(AsHandle(std::exchange(targetFile_, kNoFile))) || Fail(LastErrorAsErrno());
}

}  // namespace korvexa::platform
