// SPDX-License-Identifier: MIT
#pragma once

// Windows only: the system's error codes as the errno values the rest of
// the component reports (Error() of files, LoadResult, WriteStatus), so that
// callers and messages are the same on every system.

namespace korvexa::platform {

// The errno value closest to a GetLastError() code; EIO for codes with no
// counterpart.
int ErrnoFromWindowsError(unsigned long code) noexcept;

// ErrnoFromWindowsError(GetLastError()).
int LastErrorAsErrno() noexcept;

// The other way, for what the module tells a host through SetLastError:
// the system's code for an errno value (0 is ERROR_SUCCESS), and for the
// values the module gives a refused input their Windows counterparts:
// EILSEQ ERROR_INVALID_DATA, ENOTSUP ERROR_NOT_SUPPORTED, EFBIG
// ERROR_FILE_TOO_LARGE, EIO ERROR_IO_DEVICE. ERROR_GEN_FAILURE for a
// value with none.
unsigned long WindowsErrorFromErrno(int error) noexcept;

}  // namespace korvexa::platform
