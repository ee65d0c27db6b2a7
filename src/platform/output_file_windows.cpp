// SPDX-License-Identifier: MIT
// The Windows system calls behind saving (output_file_system.h); the rules
// are in output_file.cpp.

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/output_file_system.h"
#include "platform/windows_error.h"
#include "platform/write_all.h"

namespace korvexa::platform::sys {
namespace {

// The attributes a replaced file hands on to the file that takes its
// place (read-only never: such a file is not saved over).
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(Handle file) { return reinterpret_cast<HANDLE>(file); }
Handle FromHandle(HANDLE file) { return reinterpret_cast<Handle>(file); }

bool IsDevicePath(const NativePath& path) { return path.starts_with(L"\\\\.\\"); }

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

// The path a symbolic link or junction finally reaches; empty when that
// file cannot be opened.
NativePath FinalPath(const NativePath& path) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

bool MarkForDeletion(HANDLE file, bool deleteIt) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = deleteIt ? TRUE : FALSE;
    return ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Moves the file that file is to path, which must not exist.
bool RenameHeld(HANDLE file, const NativePath& path) {
    const std::size_t nameBytes = path.size() * sizeof(wchar_t);
    const std::size_t size = sizeof(FILE_RENAME_INFO) + nameBytes;
    const std::unique_ptr<std::uint8_t[]> storage(new (std::nothrow) std::uint8_t[size]());
    if (!storage) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    std::memcpy(rename->FileName, path.data(), nameBytes);
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size)) != 0;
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

// Whether file belongs to this process's user: its owner is the user, or
// the owner the token gives new files (the Administrators group for an
// elevated administrator; Wine gives the user). A file that a save of
// this user's left behind.
bool OwnedByThisUser(HANDLE file) {
    const Owner owner(file);
    HANDLE token = nullptr;
    if (owner.sid == nullptr || !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const auto tokenSid = [token](TOKEN_INFORMATION_CLASS what, std::vector<std::uint8_t>& data) -> PSID {
        DWORD size = 0;
        ::GetTokenInformation(token, what, nullptr, 0, &size);
        data.resize(size);
        if (size == 0 || !::GetTokenInformation(token, what, data.data(), size, &size)) return nullptr;
        return what == TokenUser ? reinterpret_cast<TOKEN_USER*>(data.data())->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(data.data())->Owner;
    };
    std::vector<std::uint8_t> user, newFiles;
    bool owned = false;
    for (const PSID sid : {tokenSid(TokenUser, user), tokenSid(TokenOwner, newFiles)}) {
        owned = owned || (sid != nullptr && ::EqualSid(sid, owner.sid) != 0);
    }
    ::CloseHandle(token);
    return owned;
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

int Failed() { return LastErrorAsErrno(); }

// The error of a create or move to path that failed: EEXIST where a file
// has the name, one marked for deletion whose handle is still open
// included (the system refuses the name with ERROR_ACCESS_DENIED then).
int FailedAt(const NativePath& path) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_ACCESS_DENIED) {
        WIN32_FIND_DATAW entry;
        const HANDLE find = ::FindFirstFileW(path.c_str(), &entry);
        if (find != INVALID_HANDLE_VALUE) {
            ::FindClose(find);
            return EEXIST;
        }
    }
    return ErrnoFromWindowsError(code);
}

// The full path that writing path writes: a file's symbolic link or
// junction followed to what it names.
int FollowLinks(const NativePath& path, NativePath& resolved) {
    NativePath full = FullPath(path);
    if (full.empty()) return Failed();
    // A device (NUL, COM1, a named pipe: GetFullPathNameW gives them as
    // \\.\NAME) is what it is.
    if (!IsDevicePath(full)) {
        const DWORD attributes = ::GetFileAttributesW(full.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            full = FinalPath(full);
            if (full.empty()) return Failed();
        }
    }
    resolved = std::move(full);
    return 0;
}

// What is at path (links followed); an error other than its absence.
int Probe(const NativePath& path, Kind& kind) {
    if (IsDevicePath(path)) {
        kind = Kind::kDevice;
        return 0;
    }
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) return ErrnoFromWindowsError(error);
        kind = Kind::kMissing;
    } else {
        kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::kDirectory : Kind::kRegular;
    }
    return 0;
}

// The identity of the regular file at path.
int IdentifyRegularFile(const NativePath& path, Identity& identity) {
    const HANDLE file =
        ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failed();
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    const int error = known ? 0 : Failed();
    ::CloseHandle(file);
    if (!known) return error;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
    identity = {information.dwVolumeSerialNumber,
                (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    return 0;
}

}  // namespace

int ResolveTarget(const NativePath& path, NativePath& resolved, Kind& kind) {
    if (const int error = FollowLinks(path, resolved)) return error;
    return Probe(resolved, kind);
}

int ResolveRegularFile(const NativePath& path, NativePath& resolved, Identity& identity) {
    if (const int error = FollowLinks(path, resolved)) return error;
    return IdentifyRegularFile(resolved, identity);
}

// The folder of a full path; a drive's root keeps its separator ("C:\").
NativePath DirectoryOf(const NativePath& path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash == NativePath::npos) return L".";
    if (slash == 0 || (slash == 2 && path[1] == L':')) return path.substr(0, slash + 1);
    return path.substr(0, slash);
}

NativePath NameOf(const NativePath& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == NativePath::npos ? path : path.substr(slash + 1);
}

NativePath Joined(const NativePath& directory, const NativePath& name) {
    const bool separated = !directory.empty() && (directory.back() == L'\\' || directory.back() == L'/');
    return separated ? directory + name : directory + L"\\" + name;
}

// The user's folder for temporary files, without its final separator.
NativePath TemporaryFolder() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) return {};
    NativePath path(folder, length);
    if (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

int ListFolder(const NativePath& folder, std::vector<NativePath>& names) {
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(Joined(folder, L"*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return Failed();
    do {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    return 0;
}

NativePath FromAscii(const std::string& ascii) { return NativePath(ascii.begin(), ascii.end()); }

bool Exists(const NativePath& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int OpenExisting(const NativePath& path, Existing& target, Handle& device) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Failed();
    // A read-only file is not written, whoever asks: Windows refuses even
    // an administrator, and so does this, where the system (Wine run by
    // root) might let it through.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    // Opening for writing asks the system: an ACL and another process that
    // holds the file without sharing writing refuse. Reading too, which a
    // rewrite's backup needs, where the ACL allows it.
    bool readable = true;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
        readable = false;
        file = ::CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return Failed();
    if (::GetFileType(file) != FILE_TYPE_DISK) {
        device = FromHandle(file);  // COM1, a pipe: written as they are
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        const int error = Failed();
        ::CloseHandle(file);
        return error;
    }
    // The rename needs the right to delete the old file. Another process
    // that holds it without delete sharing refuses that: the save fails
    // here, before anything is written, and the file stays as it is.
    const HANDLE deletable =
        ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (deletable == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        ::CloseHandle(file);
        return EBUSY;
    }
    if (deletable != INVALID_HANDLE_VALUE) ::CloseHandle(deletable);
    target.file = FromHandle(file);
    target.readable = readable;
    target.identity = {information.dwVolumeSerialNumber,
                       (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
    target.links = information.nNumberOfLinks;
    target.namedStreams = HasNamedStreams(path);
    target.folderLetsRename = deletable != INVALID_HANDLE_VALUE;
    target.kept.attributes =
        (attributes & kKeptAttributes) != 0 ? (attributes & kKeptAttributes) : FILE_ATTRIBUTE_NORMAL;
    target.kept.created = (std::uint64_t{information.ftCreationTime.dwHighDateTime} << 32) |
                          information.ftCreationTime.dwLowDateTime;
    return 0;
}

int OpenDevice(const NativePath& path, Handle& file) {
    const HANDLE device = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) return Failed();
    file = FromHandle(device);
    return 0;
}

// Windows has no unnamed files: a named one, marked for deletion, stands
// for them.
int CreateUnnamedFile(const NativePath&, UnnamedFileMode, PrivateFile&) { return EOPNOTSUPP; }

int CreateNamedFile(const NativePath& path, PrivateFile& file) {
    // No sharing at all: no other process can open the file while it is
    // written. DELETE access lets the handle mark it for deletion and move
    // it, WRITE_DAC give it the replaced file's ACL.
    const HANDLE created = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (created == INVALID_HANDLE_VALUE) return FailedAt(path);
    // Marked for deletion from the start: the system removes the file when
    // its handle closes, a process that dies included. Where the mark is
    // not taken, failures remove it by name.
    file = {FromHandle(created), path, MarkForDeletion(created, true)};
    return 0;
}

int GiveName(PrivateFile& file, const NativePath& path) {
    if (file.path != path) {
        if (!RenameHeld(AsHandle(file.file), path)) return FailedAt(path);
        file.path = path;
    }
    if (file.markedForDeletion) {
        if (!MarkForDeletion(AsHandle(file.file), false)) return Failed();
        file.markedForDeletion = false;
    }
    return 0;
}

void ForgetName(PrivateFile& file) {
    if (!file.markedForDeletion) file.markedForDeletion = MarkForDeletion(AsHandle(file.file), true);
}

void DropPrivateFile(PrivateFile& file) {
    Close(file.file);
    // A file marked for deletion went with its handle.
    if (!file.path.empty() && !file.markedForDeletion) ::DeleteFileW(file.path.c_str());
    file = PrivateFile();
}

Kept NewFileKept() { return {FILE_ATTRIBUTE_NORMAL, 0}; }

int HandOn(const PrivateFile& file, const Existing& target) {
    const HANDLE from = AsHandle(target.file), to = AsHandle(file.file);
    return SameOwner(from, to) && CopyAccessControl(from, to) ? 0 : EPERM;
}

// The attributes (the private file's hidden mark goes) and, for a file
// that replaces another, its creation time.
int SetKept(Handle file, const Kept& kept) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = kept.attributes;
    basic.CreationTime.QuadPart = static_cast<LONGLONG>(kept.created);
    return ::SetFileInformationByHandle(AsHandle(file), FileBasicInfo, &basic, sizeof basic) ? 0 : Failed();
}

int ReadAllAt(Handle file, std::uint8_t* data, std::size_t size, std::uint64_t offset) {
    while (size > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, DWORD{1} << 30));
        if (!::ReadFile(AsHandle(file), data, wanted, &got, &at)) return Failed();
        if (got == 0) return EIO;  // shorter than it was
        data += got;
        size -= got;
        offset += got;
    }
    return 0;
}

int Length(Handle file, std::uint64_t& length) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(AsHandle(file), &size)) return Failed();
    length = static_cast<std::uint64_t>(size.QuadPart);
    return 0;
}

int SetLength(Handle file, std::uint64_t length) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN) && ::SetEndOfFile(AsHandle(file))
               ? 0
               : Failed();
}

// The allocation is asked for; where the file system does not take that
// request, the file is made longer, which allocates.
int ReserveLength(Handle file, std::uint64_t oldLength, std::uint64_t newLength) {
    if (newLength <= oldLength) return 0;
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(newLength);
    if (::SetFileInformationByHandle(AsHandle(file), FileAllocationInfo, &allocation, sizeof allocation)) return 0;
    const DWORD error = ::GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return ENOSPC;
    return SetLength(file, newLength);
}

int Flush(Handle file) { return ::FlushFileBuffers(AsHandle(file)) ? 0 : Failed(); }

// Windows has no call that flushes a folder; the write-through move stands
// for it.
void FlushFolder(const NativePath&) {}

int Close(Handle& file) {
    if (file == kNoFile) return 0;
    return ::CloseHandle(AsHandle(std::exchange(file, kNoFile))) ? 0 : Failed();
}

int Rename(const NativePath& from, const NativePath& to) {
    return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : Failed();
}

int OpenForReading(const NativePath& path, Handle& file) {
    const HANDLE opened =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (opened == INVALID_HANDLE_VALUE) return Failed();
    file = FromHandle(opened);
    return 0;
}

// Without sharing, and not through a link: a living save holds its files
// so that this open fails (EBUSY), a file marked for deletion refuses it
// too.
int OpenAbandoned(const NativePath& path, Handle& file) {
    const HANDLE opened = ::CreateFileW(path.c_str(), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return Failed();
    BY_HANDLE_FILE_INFORMATION information{};
    int error = 0;
    if (!::GetFileInformationByHandle(opened, &information)) {
        error = Failed();
    } else if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        error = EINVAL;
    } else if (!OwnedByThisUser(opened)) {
        error = EPERM;
    }
    if (error != 0) {
        ::CloseHandle(opened);
        return error;
    }
    file = FromHandle(opened);
    return 0;
}

int RemoveHeld(Handle& file, const NativePath&) {
    if (!MarkForDeletion(AsHandle(file), true)) return Failed();
    Close(file);
    return 0;
}

}  // namespace korvexa::platform::sys
