// SPDX-License-Identifier: MIT
#pragma once

// Test support: bmptool run as a separate process, its standard streams
// files, pipes or a pseudo-terminal (pipes and terminals on POSIX only).
//
//   ToolRun run = RunBmptool(dir.Path(), {"brightness", "-p", "150", "-o", "out", "in"});
//   ToolRun shown = RunBmptool(dir.Path(), args, {.terminal = Terminal::kStderr});
//   ToolRun piped = RunShell(dir.Path(), "cat in.bmp | $BMPTOOL brightness - - 150 > out.bmp");

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/utf16.h"
#include "support/emulator.h"

#ifndef _WIN32
extern char** environ;
#endif

namespace korvexa::test {

struct ToolRun {
    int exitCode = -1;  // 128 + the signal when the process was killed
    std::string out;    // standard output, unless it was the terminal
    std::string err;    // standard error, or all that the terminal showed
};

// Which of the process's streams is a pseudo-terminal instead of a file.
enum class Terminal { kNone, kStdin, kStdout, kStderr };

struct ToolStreams {
    std::string stdinPath = "/dev/null";  // relative to the working folder
    Terminal terminal = Terminal::kNone;
    bool native = false;  // a program of this machine (/bin/sh), never emulated
};

namespace detail {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace detail

#ifdef _WIN32

namespace detail {

inline std::wstring Wide(const std::string& utf8) {
    const std::u16string units = platform::Utf8ToUtf16(utf8).value_or(u"");
    return std::wstring(units.begin(), units.end());
}

// One argument as the C runtime's command-line parser takes it back:
// quoted, with backslashes doubled where a quote follows them.
inline void AppendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// The folder this test program is in, where the build puts its other
// programs and the module too.
inline std::wstring ProgramFolder() {
    wchar_t path[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, 32768);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

inline HANDLE OpenStream(const std::wstring& path, bool write) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inherited, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline bool StartProcess(const std::wstring& path, std::wstring& line, const std::string& dir,
                         STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    return ::CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, Wide(dir).c_str(),
                            &startup, &process);
}

// A retry goes to stderr and, where the emulator names one
// (KORVEXA_RETRY_LOG), to the log that CI counts.
inline void NoteRetry(const std::string& what) {
    const std::string note = "RETRY: " + what + "\n";
    std::fputs(note.c_str(), stderr);
    if (const char* log = std::getenv("KORVEXA_RETRY_LOG")) {
        if (std::FILE* file = std::fopen(log, "a")) {
            std::fputs(note.c_str(), file);
            std::fclose(file);
        }
    }
}

}  // namespace detail

// Runs program (one of this build's, by its file name: it is beside the
// test program) with args in folder dir, standard input NUL and stdout and
// stderr going to files there, and waits for it.
inline ToolRun RunProgram(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                          const ToolStreams& = {}) {
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    const std::wstring path = detail::ProgramFolder() + detail::Wide(program);
    std::wstring line;
    detail::AppendQuoted(line, path);
    for (const std::string& arg : args) {
        line += L' ';
        detail::AppendQuoted(line, detail::Wide(arg));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = detail::OpenStream(L"NUL", false);
    startup.hStdOutput = detail::OpenStream(detail::Wide(outPath), true);
    startup.hStdError = detail::OpenStream(detail::Wide(errPath), true);
    PROCESS_INFORMATION process{};
    bool started = detail::StartProcess(path, line, dir, startup, process);
    DWORD startError = ::GetLastError();
    if (!started && startError == ERROR_INTERNAL_ERROR) {
        // Wine 8 refuses a start now and then with this error and
        // nothing else wrong; one more start, said and counted.
        detail::NoteRetry("CreateProcessW of " + program + " failed with ERROR_INTERNAL_ERROR; started once more");
        started = detail::StartProcess(path, line, dir, startup, process);
        startError = ::GetLastError();
    }
    for (const HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) ::CloseHandle(stream);
    ToolRun run;
    if (!started) {
        // Said where a test compares the output, instead of an empty run
        // that looks like a program that printed nothing.
        run.err = "cannot start " + program + ": CreateProcessW failed with error " + std::to_string(startError);
        return run;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    run.exitCode = static_cast<int>(code);
    run.out = detail::ReadWhole(outPath);
    run.err = detail::ReadWhole(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return run;
}

// bmptool (the build's own) with args, in folder dir.
inline ToolRun RunBmptool(const std::string& dir, const std::vector<std::string>& args) {
    return RunProgram(dir, KORVEXA_BMPTOOL, args);
}

#else

namespace detail {

// All that the terminal's other end receives until every process holding
// the terminal has closed it.
inline std::string DrainTerminal(int master) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;  // EIO once the last holder is gone
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace detail

// A program started and not yet waited for: its process, the folder it
// runs in, the streams it was given and the terminal's end, if any.
struct StartedProgram {
    pid_t pid = -1;
    std::string dir;
    ToolStreams streams;
    int master = -1;
};

// Starts program (one of this build's, through the emulator of a cross
// build) with args in folder dir, stdout and stderr going to files there
// (or the terminal, as streams says). pid -1 when it could not start.
inline StartedProgram StartProgram(const std::string& dir, const std::string& program,
                                   const std::vector<std::string>& args, const ToolStreams& streams = {}) {
    StartedProgram started{-1, dir, streams, -1};
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    int slave = -1;
    if (streams.terminal != Terminal::kNone && ::openpty(&started.master, &slave, nullptr, nullptr, nullptr) != 0) {
        return started;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    const auto stream = [&](int fd, Terminal terminal, const std::string& path, int flags) {
        if (streams.terminal == terminal) {
            posix_spawn_file_actions_adddup2(&actions, slave, fd);
        } else {
            posix_spawn_file_actions_addopen(&actions, fd, path.c_str(), flags, 0644);
        }
    };
    stream(0, Terminal::kStdin, streams.stdinPath, O_RDONLY);
    stream(1, Terminal::kStdout, outPath, O_WRONLY | O_CREAT | O_TRUNC);
    stream(2, Terminal::kStderr, errPath, O_WRONLY | O_CREAT | O_TRUNC);
    if (started.master >= 0) {
        posix_spawn_file_actions_addclose(&actions, started.master);
        posix_spawn_file_actions_addclose(&actions, slave);
    }
    std::vector<std::string> copies = streams.native ? std::vector<std::string>{program} : ProgramCommand(program);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, copies.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (slave >= 0) ::close(slave);
    if (spawned == 0) started.pid = pid;
    return started;
}

// Waits for a started program and collects what it wrote.
inline ToolRun FinishProgram(const StartedProgram& started) {
    const std::string outPath = started.dir + "/.stdout", errPath = started.dir + "/.stderr";
    ToolRun run;
    std::string shown;
    if (started.master >= 0) {
        if (started.pid > 0) shown = detail::DrainTerminal(started.master);
        ::close(started.master);
    }
    if (started.pid <= 0) return run;
    int status = 0;
    ::waitpid(started.pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const Terminal terminal = started.streams.terminal;
    run.out = terminal == Terminal::kStdout ? shown : detail::ReadWhole(outPath);
    run.err = terminal == Terminal::kStderr ? shown : detail::ReadWhole(errPath);
    if (terminal == Terminal::kStdin) run.err = detail::ReadWhole(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

// Runs program with args in folder dir and waits for it.
inline ToolRun RunProgram(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                          const ToolStreams& streams = {}) {
    return FinishProgram(StartProgram(dir, program, args, streams));
}

// bmptool (the build's own) with args, in folder dir.
inline ToolRun RunBmptool(const std::string& dir, const std::vector<std::string>& args,
                          const ToolStreams& streams = {}) {
    return RunProgram(dir, KORVEXA_BMPTOOL, args, streams);
}

// A /bin/sh command line in folder dir, with $BMPTOOL (unquoted) starting
// the build's bmptool: for pipes.
inline ToolRun RunShell(const std::string& dir, const std::string& command) {
    return RunProgram(dir, "/bin/sh", {"-c", "BMPTOOL='" + ProgramCommandLine(KORVEXA_BMPTOOL) + "'; " + command},
                      {.native = true});
}

#endif

}  // namespace korvexa::test
