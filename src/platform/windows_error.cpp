// SPDX-License-Identifier: MIT
#include "platform/windows_error.h"

#include <windows.h>

#include <cerrno>

namespace korvexa::platform {
namespace {

// ERROR_DIRECTORY_NOT_SUPPORTED ("An operation is not supported on a
// directory"), which MinGW-w64's headers do not name.
constexpr unsigned long kErrorDirectoryNotSupported = 336;

}  // namespace

// Several codes fold into one errno, so the mapping cannot be reversed exactly.
int ErrnoFromWindowsError(unsigned long code) noexcept {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            // A missing drive, server or share reads as a missing file, like a missing path on
            // POSIX.
            return ENOENT;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        // Another process holds the file open in a way that excludes this
        // use of it (no write or no delete sharing), or has it mapped.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return EBUSY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_TOO_LARGE:
            return EFBIG;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            // Functions the system or device does not provide.
            return ENOSYS;
        default:
            // Any code not listed above, so every failure still reports an errno.
            return EIO;
    }
}

// GetLastError holds the code of the most recent failing system call on this thread, so this must
// run before another call replaces it.
int LastErrorAsErrno() noexcept { return ErrnoFromWindowsError(::GetLastError()); }

// This is not the inverse of ErrnoFromWindowsError. ERROR_PATH_NOT_FOUND goes to ENOENT and comes
// back as ERROR_FILE_NOT_FOUND, and ERROR_WRITE_PROTECT goes to EACCES and comes back as
// ERROR_ACCESS_DENIED.
unsigned long WindowsErrorFromErrno(int error) noexcept {
    switch (error) {
        // A host that reads its last error after a success sees none.
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case EACCES:
        // Windows has one code for both a missing permission and a refused operation.
        case EPERM: return ERROR_ACCESS_DENIED;
        case EROFS: return ERROR_WRITE_PROTECT;
        case EBUSY: return ERROR_SHARING_VIOLATION;
        case ENOSPC: return ERROR_DISK_FULL;
        case EFBIG: return ERROR_FILE_TOO_LARGE;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOTDIR: return ERROR_DIRECTORY;
        // MinGW-w64 lacks a name for EISDIR's counterpart, so the number is spelled out by the
        // constant above.
        case EISDIR: return kErrorDirectoryNotSupported;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV: return ERROR_NOT_SAME_DEVICE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EPIPE: return ERROR_BROKEN_PIPE;
        case ENOSYS:
        case ENOTSUP: return ERROR_NOT_SUPPORTED;
        case EILSEQ: return ERROR_INVALID_DATA;
        case EIO: return ERROR_IO_DEVICE;
        // Any other errno, ETIMEDOUT for one.
        default: return ERROR_GEN_FAILURE;
    }
}

}  // namespace korvexa::platform
