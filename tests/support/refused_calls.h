// SPDX-License-Identifier: MIT
#pragma once

// Making this process's system calls fail as they fail on a file system
// that lacks a feature, so that the code for such file systems runs on any
// machine: a seccomp filter that answers the call with an error. A filter
// stays for the life of the process and its children (across exec too);
// install it in a forked child (RunInChild).

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdint>
#include <cstddef>
#include <vector>

#include "support/child_process.h"

namespace korvexa::test {

enum class Refused {
    // fallocate fails with EOPNOTSUPP, as on a file system that cannot
    // reserve blocks (ext3 volumes, NFS before 4.2, most FUSE file systems).
    kFallocate,
    // open and openat with O_TMPFILE fail with EOPNOTSUPP, as on a file
    // system without unnamed files.
    kUnnamedFiles,
};

// Installs the filter; false when this system does not allow it.
inline bool RefuseCalls(const std::vector<Refused>& refusals);

// Whether a child of this process can install the filter: not on an
// architecture it does not know, nor under qemu-user, which keeps seccomp
// to itself (the filter would bind the emulator, not the program).
inline bool CanRefuseCalls() {
    static const bool can = RunInChild([] { return RefuseCalls({}) ? 0 : 1; }) == 0;
    return can;
}

inline bool RefuseCalls(const std::vector<Refused>& refusals) {
#if defined(__x86_64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#endif
#if defined(__x86_64__) || defined(__aarch64__)
    // The low 32 bits of argument i (both architectures are little-endian).
    const auto argument = [](int i) {
        return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i));
    };
    constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
    // __O_TMPFILE without the O_DIRECTORY bit that O_TMPFILE also holds.
    constexpr std::uint32_t kTmpFileBit = 020000000;

    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
    };
    // Each check loads the call number afresh, so that the checks stand alone.
    const auto refuseCall = [&](std::uint32_t call) {
        program.insert(program.end(), {
                                          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                                          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1),
                                          BPF_STMT(BPF_RET | BPF_K, kRefuse),
                                      });
    };
    const auto refuseFlag = [&](std::uint32_t call, int flagsArgument, std::uint32_t flag) {
        program.insert(program.end(), {
                                          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                                          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3),
                                          BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument(flagsArgument)),
                                          BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, flag, 0, 1),
                                          BPF_STMT(BPF_RET | BPF_K, kRefuse),
                                      });
    };
    for (const Refused refusal : refusals) {
        switch (refusal) {
            case Refused::kFallocate: refuseCall(__NR_fallocate); break;
            case Refused::kUnnamedFiles:
#ifdef __NR_open
                refuseFlag(__NR_open, 1, kTmpFileBit);
#endif
                refuseFlag(__NR_openat, 2, kTmpFileBit);
                break;
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, kAllow));

    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
#else
    // An architecture the filter does not know (armhf, among others).
    static_cast<void>(refusals);
    return false;
#endif
}

}  // namespace korvexa::test
