#pragma once

// Test support: bmptool run as a separate process, its standard streams
// files, pipes or a pseudo-terminal.
//
//   ToolRun run = RunBmptool(dir.Path(), {"brightness", "-p", "150", "-o", "out", "in"});
//   ToolRun shown = RunBmptool(dir.Path(), args, {.terminal = Terminal::kStderr});
//   ToolRun piped = RunShell(dir.Path(), "cat in.bmp | \"$BMPTOOL\" brightness - - 150 > out.bmp");

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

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
};

namespace detail {

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// Runs program with args in folder dir, stdout and stderr going to files
// there (or the terminal, as streams says), and waits for it.
inline ToolRun RunProgram(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
                          const ToolStreams& streams = {}) {
    const std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    int master = -1, slave = -1;
    if (streams.terminal != Terminal::kNone && ::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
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
    if (master >= 0) {
        posix_spawn_file_actions_addclose(&actions, master);
        posix_spawn_file_actions_addclose(&actions, slave);
    }
    std::vector<std::string> copies{program};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);

    ToolRun run;
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    std::string shown;
    if (master >= 0) {
        ::close(slave);
        if (spawned == 0) shown = detail::DrainTerminal(master);
        ::close(master);
    }
    if (spawned != 0) return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = streams.terminal == Terminal::kStdout ? shown : detail::ReadWhole(outPath);
    run.err = streams.terminal == Terminal::kStderr ? shown : detail::ReadWhole(errPath);
    if (streams.terminal == Terminal::kStdin) run.err = detail::ReadWhole(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return run;
}

// bmptool (the build's own) with args, in folder dir.
inline ToolRun RunBmptool(const std::string& dir, const std::vector<std::string>& args,
                          const ToolStreams& streams = {}) {
    return RunProgram(dir, KORVEXA_BMPTOOL, args, streams);
}

// A /bin/sh command line in folder dir, with $BMPTOOL naming the build's
// bmptool: for pipes.
inline ToolRun RunShell(const std::string& dir, const std::string& command) {
    return RunProgram(dir, "/bin/sh", {"-c", "BMPTOOL='" KORVEXA_BMPTOOL "'; " + command});
}

}  // namespace korvexa::test
