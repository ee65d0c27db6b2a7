#pragma once

// Running a piece of a test in a forked child: for limits (file size,
// address space, user id) that must not stay with the test program, and
// for checks that could crash.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

namespace korvexa::test {

// Runs body in a child process and gives its exit code (128 + the signal
// when the child was killed; 98 when body threw).
inline int RunInChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Bytes of address space this process has mapped, a sanitizer's shadow
// reservations included: the base for an RLIMIT_AS that leaves a known
// amount of room.
inline rlim_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace korvexa::test
