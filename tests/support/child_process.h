// SPDX-License-Identifier: MIT
#pragma once

// Running a piece of a test in a forked child: for limits (file size,
// address space, user id) that must not stay with the test program, and
// for checks that could crash.

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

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
        std::fflush(nullptr);  // what the child printed, GoogleTest's failures among it
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs body in a child process and lets the GoogleTest checks it makes
// there count: their failures print as in the test itself, and the result
// is 1 when the child had any, else 0. A nonzero code that body returns (a
// reason it could not run its checks) comes back as it is.
inline int RunChecksInChild(const std::function<int()>& body) {
    const auto failures = [] {
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        int count = 0;
        for (int i = 0; i < result.total_part_count(); ++i) count += result.GetTestPartResult(i).failed() ? 1 : 0;
        return count;
    };
    const int before = failures();
    return RunInChild([&] {
        const int code = body();
        return code != 0 ? code : failures() > before ? 1 : 0;
    });
}

// Gives up root for user uid, with the group of the same number and no
// others, so that permissions apply; true without a change when the
// process already runs as uid. For a child: there is no way back.
inline bool BecomeUser(uid_t uid) {
    if (::geteuid() == uid) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(uid) == 0;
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
