#pragma once

// Windows only: the system's error codes as the errno values the rest of
// the component reports (Error() of files, LoadResult, SaveResult), so that
// callers and messages are the same on every system.

namespace korvexa::platform {

// The errno value closest to a GetLastError() code; EIO for codes with no
// counterpart.
int ErrnoFromWindowsError(unsigned long code) noexcept;

// ErrnoFromWindowsError(GetLastError()).
int LastErrorAsErrno() noexcept;

}  // namespace korvexa::platform
