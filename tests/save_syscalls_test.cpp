// SPDX-License-Identifier: MIT
// A save in place, killed at each of its system calls in turn and failed at
// each of them in turn, as SQLite's I/O-error tests fail the N-th I/O
// operation for every N: `bmptool brightness t.bmp t.bmp 150` and the
// README's C host calling the module the same way, on a 3 MB 24-bit file
// with one name (replaced by rename) or with a second hard link in another
// folder (rewritten in place).
//
// strace's fault injection does it without touching the code. A run is
// recorded once (strace -c counts each call name's invocations, and
// strace's injection counts them the same way, so the pairs (NAME, N) of a
// recorded run are every call of it once); then each pair gets a run of
// its own, killed on entering that call (inject=NAME:signal=SIGKILL:when=N)
// or given an error from it (inject=NAME:error=E:when=N, E an error that
// call can give). After each run:
//
//  - the target is the old picture or the new one, byte for byte, and a
//    second link shows the same; a kill inside a rewrite may leave the
//    target mixed, but then only with its old bytes whole in a backup
//    beside it, which the next open of the file through the module puts
//    back;
//  - the status is true: exit 0 (or "saved") exactly when the target
//    holds the new picture, and a failed save names the injected error;
//  - after the next save (the same command, left alone), which must
//    brighten the old picture or the new one, nothing else is left beside
//    the target.
//
// The runs go to a tmpfs (/dev/shm) where there is one, so that the
// flushes of a few hundred saves cost nothing. Skipped without strace,
// under an emulator (strace would trace the emulator) and under a
// sanitizer (whose runtime adds hundreds of system calls of its own).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_builder.h"
#include "support/bmptool_process.h"
#include "support/emulator.h"
#include "support/module.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;
using test::ToolRun;

constexpr std::int32_t kPercent = 150;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

enum class Program { kBmptool, kReadmeHost };
enum class Names { kOne, kHardLinked };
enum class Fault { kKill, kError };

std::string ProgramName(Program program) { return program == Program::kBmptool ? "Bmptool" : "ReadmeHost"; }
void PrintTo(Program program, std::ostream* out) { *out << ProgramName(program); }
void PrintTo(Names names, std::ostream* out) { *out << (names == Names::kOne ? "one name" : "two names"); }

// The errors a call gets where it fails: what that call gives on a faulty
// disk, a full one, a refused permission or a move across file systems. A
// rename refused by the folder (EACCES) makes the save rewrite the target
// instead; one across file systems (EXDEV) fails it.
std::vector<std::string> InjectedErrors(const std::string& call) {
    static const std::map<std::string, std::vector<std::string>> kErrors = {
        {"write", {"ENOSPC", "EIO"}}, {"pwrite64", {"ENOSPC", "EIO"}}, {"fallocate", {"ENOSPC"}},
        {"openat", {"EACCES"}},       {"unlink", {"EACCES"}},           {"linkat", {"EPERM"}},
        {"link", {"EPERM"}},          {"rename", {"EXDEV", "EACCES"}},   {"fchown", {"EPERM"}},
        {"fchmod", {"EPERM"}},        {"mmap", {"ENOMEM"}},             {"munmap", {"ENOMEM"}},
        {"brk", {"ENOMEM"}},          {"mprotect", {"ENOMEM"}},         {"flock", {"ENOLCK"}},
    };
    const auto found = kErrors.find(call);
    return found != kErrors.end() ? found->second : std::vector<std::string>{"EIO"};
}

int ErrnoNamed(const std::string& name) {
    static const std::map<std::string, int> kValues = {
        {"EIO", EIO},       {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EPERM", EPERM},
        {"EXDEV", EXDEV},   {"ENOMEM", ENOMEM}, {"ENOLCK", ENOLCK},
    };
    return kValues.at(name);
}

bool StraceWorks() {
    static const bool works = [] {
        TempDir dir;
        return test::RunProgram(dir.Path(), "strace", {"-o", "/dev/null", "true"}, {.native = true}).exitCode == 0;
    }();
    return works;
}

// A folder on a tmpfs where there is one.
fs::path FastFolder() {
    struct stat status {};
    return ::stat("/dev/shm", &status) == 0 && S_ISDIR(status.st_mode) && ::access("/dev/shm", W_OK) == 0
               ? fs::path("/dev/shm")
               : fs::path();
}

class SaveAtEverySystemCall : public testing::TestWithParam<std::tuple<Program, Names>> {
protected:
    void SetUp() override {
        if (!StraceWorks()) GTEST_SKIP() << "needs strace, which is not installed here (or cannot trace)";
        if (test::UnderEmulator()) GTEST_SKIP() << "strace would trace the emulator, not the program";
        if (kUnderSanitizer) GTEST_SKIP() << "the sanitizer's runtime adds its own system calls to every run";
        ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
        std::tie(program_, names_) = GetParam();
        BmpBuilder bmp(1024, 1000, 24);
        bmp.FillPixels(131, 17);
        old_ = bmp.Build();
        ASSERT_GT(old_.size(), 3'000'000u);
        new_ = test::BrightenedByModule(old_, kPercent);
        newer_ = test::BrightenedByModule(new_, kPercent);
        ASSERT_NE(new_, old_);
    }

    // The command, with the target's path.
    std::vector<std::string> Command() const {
        const std::string target = folder_ + "/t.bmp";
        const std::string percent = std::to_string(kPercent);
        if (program_ == Program::kBmptool) return {KORVEXA_BMPTOOL, "brightness", target, target, percent};
        return {KORVEXA_README_HOST, target, target, percent};
    }

    // The folder afresh: the old picture, and its second name.
    void Prepare() {
        fs::remove_all(folder_);
        fs::remove_all(otherFolder_);
        fs::create_directory(folder_);
        fs::create_directory(otherFolder_);
        std::ofstream(folder_ + "/t.bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(old_.data()), static_cast<std::streamsize>(old_.size()));
        if (names_ == Names::kHardLinked) fs::create_hard_link(folder_ + "/t.bmp", otherFolder_ + "/alias.bmp");
    }

    ToolRun Run(const std::vector<std::string>& strace) {
        std::vector<std::string> args = strace;
        args.insert(args.end(), {"-f", "-E", "LD_LIBRARY_PATH=" KORVEXA_MODULE_FOLDER});
        const std::vector<std::string> command = Command();
        args.insert(args.end(), command.begin(), command.end());
        return test::RunProgram(runFolder_->Path(), "strace", args, {.native = true});
    }

    // Every call of a run, by name: how many times each is made.
    std::map<std::string, int> RecordCalls() {
        Prepare();
        const std::string counts = runFolder_->Path("counts.txt");
        const ToolRun run = Run({"-c", "-o", counts});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, int> calls;
        std::ifstream table(counts);
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::vector<std::string> words;
            for (std::string word; fields >> word;) words.push_back(word);
            // % time, seconds, usecs/call, calls, [errors,] syscall
            if (words.size() < 5 || words.back() == "total" || words.back() == "syscall") continue;
            if (words[0].find_first_not_of("0123456789.") != std::string::npos) continue;
            calls[words.back()] = std::stoi(words[3]);
        }
        fs::remove(counts);
        return calls;
    }

    // Everything beside the target in its folder, and beside the second name.
    std::vector<std::string> Others() const {
        std::vector<std::string> others;
        for (const std::string& folder : {folder_, otherFolder_}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (name != "t.bmp" && name != "alias.bmp") others.push_back(folder + "/" + name);
            }
        }
        return others;
    }

    // The target and its second name are one file, holding one picture.
    Bytes Target() const {
        const Bytes target = ReadFileBytes(folder_ + "/t.bmp");
        if (names_ == Names::kHardLinked) {
            EXPECT_TRUE(fs::equivalent(folder_ + "/t.bmp", otherFolder_ + "/alias.bmp")) << "the link was broken";
            EXPECT_EQ(fs::hard_link_count(folder_ + "/t.bmp"), 2u);
        }
        return target;
    }

    const char* Picture(const Bytes& bytes) const {
        return bytes == old_ ? "the old picture" : bytes == new_ ? "the new picture" : "neither picture";
    }

    // After a run that was killed or failed: the next save, left alone,
    // brightens the old picture or the new one (a rewrite's backup put back
    // first) and leaves nothing else.
    void CheckNextSave() {
        const std::vector<std::string> command = Command();
        const ToolRun next = test::RunProgram(runFolder_->Path(), command.front(),
                                              std::vector<std::string>(command.begin() + 1, command.end()));
        EXPECT_EQ(next.exitCode, 0) << "the next save: " << next.out << next.err;
        const Bytes target = Target();
        EXPECT_TRUE(target == new_ || target == newer_) << "the next save brightened neither picture";
        EXPECT_EQ(Others(), std::vector<std::string>{}) << "left after the next save";
    }

    // One run for each call of a recorded run and each fault: SIGKILL, or
    // each error the call can give.
    std::vector<std::string> Injections(Fault fault) {
        std::vector<std::string> injections;
        for (const auto& [call, count] : RecordCalls()) {
            std::vector<std::string> faults{"signal=SIGKILL"};
            if (fault == Fault::kError) {
                faults.clear();
                for (const std::string& error : InjectedErrors(call)) faults.push_back("error=" + error);
            }
            for (int n = 1; n <= count; ++n) {
                for (const std::string& what : faults) {
                    injections.push_back("inject=" + call + ":" + what + ":when=" + std::to_string(n));
                }
            }
        }
        return injections;
    }

    // A run that ended by itself: its word is the truth. Whether it saved.
    bool CheckStatus(const ToolRun& run, const Bytes& target, const std::string& inject) {
        EXPECT_TRUE(target == old_ || target == new_) << Picture(target);
        const bool saved = run.exitCode == 0;
        EXPECT_EQ(saved, target == new_) << "exit " << run.exitCode << " with " << Picture(target) << ": " << run.out
                                         << run.err;
        // (The host's own exit 2: the module did not load. And "saved" may
        // be the very write that fails.)
        if (program_ == Program::kReadmeHost && run.exitCode != 2 && run.exitCode <= 3) {
            EXPECT_EQ(run.out.starts_with("not "), !saved) << run.out;
        }
        // A save that failed names the error, and so does a load whose
        // read failed ("read error: ...": no end of the file).
        const bool readFailed = inject.starts_with("inject=read:") && run.exitCode == 1;
        const auto error = inject.find(":error=");
        if (error != std::string::npos && (run.exitCode == 3 || readFailed)) {
            const std::string name = inject.substr(error + 7, inject.find(':', error + 1) - error - 7);
            const std::string reason = std::strerror(ErrnoNamed(name));
            EXPECT_NE((run.out + run.err).find(reason), std::string::npos)
                << "a failure that does not say " << reason << ": " << run.out << run.err;
            if (readFailed && program_ == Program::kBmptool) {
                EXPECT_NE(run.err.find(": read error: " + reason), std::string::npos) << run.err;
            }
        }
        return saved;
    }

    void RunEveryCall(Fault fault) {
        TempDir base(FastFolder());
        folder_ = base.Path("folder");
        otherFolder_ = base.Path("other");
        TempDir runs(FastFolder());
        runFolder_ = &runs;
        ::setenv("LD_LIBRARY_PATH", KORVEXA_MODULE_FOLDER, 1);  // for the README host's next save

        const std::vector<std::string> injections = Injections(fault);
        ASSERT_FALSE(injections.empty()) << "the recorded run made no call";
        int killed = 0, saved = 0, refused = 0, mixed = 0;
        for (const std::string& inject : injections) {
            SCOPED_TRACE(inject);
            Prepare();
            const ToolRun run = Run({"-o", "/dev/null", "-e", inject});
            const Bytes target = Target();
            const std::vector<std::string> others = Others();
            bool needsNextSave = !others.empty();
            if (run.exitCode == 128 + SIGKILL) {
                ++killed;
                if (target != old_ && target != new_) {
                    // Only a rewrite may be caught half-way, and only with
                    // the old bytes kept whole beside the target.
                    ++mixed;
                    const bool kept = std::any_of(others.begin(), others.end(), [&](const std::string& path) {
                        return path.ends_with(".bak") && ReadFileBytes(path) == old_;
                    });
                    EXPECT_TRUE(names_ == Names::kHardLinked && kept)
                        << "the target is neither picture and its old bytes are not kept";
                    needsNextSave = true;
                }
            } else if (CheckStatus(run, target, inject)) {
                ++saved;
            } else {
                ++refused;
            }
            if (needsNextSave) CheckNextSave();
            if (HasFailure()) return;
        }
        std::printf("%s, %s: %zu runs, one for each call and fault: ", ProgramName(program_).c_str(),
                    names_ == Names::kOne ? "one name" : "two names", injections.size());
        if (fault == Fault::kKill) {
            std::printf("%d killed, %d of them inside a rewrite\n", killed, mixed);
            EXPECT_GT(killed, 0);
        } else {
            std::printf("%d saved, %d not\n", saved, refused);
            EXPECT_GT(refused, 0);
        }
    }

    Program program_ = Program::kBmptool;
    Names names_ = Names::kOne;
    Bytes old_, new_, newer_;
    std::string folder_, otherFolder_;
    const TempDir* runFolder_ = nullptr;
};

TEST_P(SaveAtEverySystemCall, KilledLeavesTheOldPictureOrTheNewOne) { RunEveryCall(Fault::kKill); }

TEST_P(SaveAtEverySystemCall, FailedSaysSoAndLeavesTheOldPicture) { RunEveryCall(Fault::kError); }

INSTANTIATE_TEST_SUITE_P(Saves, SaveAtEverySystemCall,
                         testing::Combine(testing::Values(Program::kBmptool, Program::kReadmeHost),
                                          testing::Values(Names::kOne, Names::kHardLinked)),
                         [](const testing::TestParamInfo<std::tuple<Program, Names>>& test) {
                             return ProgramName(std::get<0>(test.param)) +
                                    (std::get<1>(test.param) == Names::kOne ? "OneName" : "TwoNames");
                         });

// A save never lists its target's folder, which would make its cost grow
// with the folder: what killed saves of the target left (here a private
// file under the first slot's name, which must go) is found by name. Each
// way a save can go, by bmptool and by the module, with the private file
// unnamed (O_TMPFILE) or, where the folder refuses that (EOPNOTSUPP,
// injected into the first open of the folder itself, as a file system
// without unnamed files does), named from its creation. strace traces the
// folder listings (getdents64) and, to show it traces the save at all, its
// links and renames, or the injected refusal.
TEST(SaveLookups, ASaveNeverListsItsFolder) {
    if (!StraceWorks()) GTEST_SKIP() << "needs strace, which is not installed here (or cannot trace)";
    if (test::UnderEmulator()) GTEST_SKIP() << "strace would trace the emulator, not the program";
    ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
    ::setenv("LD_LIBRARY_PATH", KORVEXA_MODULE_FOLDER, 1);
    if (kUnderSanitizer) {
        // LeakSanitizer cannot work under ptrace and fails the traced run.
        const char* options = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":detect_leaks=0").c_str(), 1);
    }
    BmpBuilder bmp(40, 30, 24);
    bmp.FillPixels(131, 17);
    const Bytes old = bmp.Build();
    const Bytes brightened = test::BrightenedByModule(old, kPercent);
    enum class Target { kNew, kExisting, kInPlace, kHardLinked };
    const std::pair<Target, const char*> targets[] = {{Target::kNew, "a new file"},
                                                      {Target::kExisting, "over an existing file"},
                                                      {Target::kInPlace, "in place"},
                                                      {Target::kHardLinked, "a file with two names (rewritten)"}};
    for (const Program program : {Program::kBmptool, Program::kReadmeHost}) {
        for (const auto& [target, what] : targets) {
            for (const bool named : {false, true}) {
                SCOPED_TRACE(ProgramName(program) + ", " + what + (named ? ", named private file" : ""));
                TempDir dir;
                const std::string folder = dir.Path("folder");
                fs::create_directory(folder);
                const std::string input = target == Target::kInPlace ? folder + "/t.bmp" : dir.Write("in.bmp", old);
                if (target != Target::kNew) dir.Write("folder/t.bmp", old);
                if (target == Target::kHardLinked) fs::create_hard_link(folder + "/t.bmp", dir.Path("alias.bmp"));
                dir.Write("folder/.t.bmp.0.tmp", Bytes{'l', 'e', 'f', 't'});
                const std::string trace = dir.Path("trace.txt");
                std::vector<std::string> args{"-f", "-o", trace, "-e",
                                              "trace=getdents64,getdents,linkat,link,rename,renameat,renameat2,openat"};
                if (named) {
                    args.insert(args.end(), {"-P", folder, "-e", "inject=openat:error=EOPNOTSUPP:when=1"});
                }
                if (program == Program::kBmptool) {
                    args.insert(args.end(), {KORVEXA_BMPTOOL, "brightness", input, folder + "/t.bmp", "150"});
                } else {
                    args.insert(args.end(), {KORVEXA_README_HOST, input, folder + "/t.bmp", "150"});
                }
                const ToolRun run = test::RunProgram(dir.Path(), "strace", args, {.native = true});
                EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
                EXPECT_EQ(ReadFileBytes(folder + "/t.bmp"), brightened);
                std::vector<std::string> left;
                for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
                EXPECT_EQ(left, std::vector<std::string>{"t.bmp"});
                std::ifstream lines(trace);
                int listings = 0;
                bool traced = false;
                for (std::string line; std::getline(lines, line);) {
                    if (line.find("getdents") != std::string::npos) ++listings;
                    traced = traced || line.find(named ? "(INJECTED)" : "link") != std::string::npos ||
                             (!named && line.find("rename") != std::string::npos);
                }
                EXPECT_EQ(listings, 0) << "the folder was listed";
                EXPECT_TRUE(traced) << "strace saw nothing of the save";
            }
        }
    }
}

// The README's host as a person runs it: what it prints says what became
// of the call, an output in a folder that does not exist included.
TEST(ReadmeHost, SaysWhatBecameOfTheCall) {
    ::setenv("LD_LIBRARY_PATH", KORVEXA_MODULE_FOLDER, 1);
    TempDir dir;
    BmpBuilder bmp(5, 4, 24);
    bmp.FillPixels(37, 11);
    const Bytes picture = bmp.Build();
    dir.Write("photo.bmp", picture);
    dir.Write("text.bmp", Bytes{'h', 'i'});
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {{"photo.bmp", "brighter.bmp", "150"}, 0, "saved\n"},
        {{"photo.bmp", "missing/brighter.bmp", "150"}, 3, "not saved: " + std::string(std::strerror(ENOENT)) + "\n"},
        // A refusal in the words of the README's table; the system's
        // reason where the file could not be opened.
        {{"text.bmp", "brighter2.bmp", "150"}, 1, "not loaded: not a BMP file, or a malformed one\n"},
        {{"none.bmp", "brighter2.bmp", "150"}, 1, "not loaded: " + std::string(std::strerror(ENOENT)) + "\n"},
        // A percent that is not a number is no call at all.
        {{"photo.bmp", "brighter2.bmp", "abc"}, 2, ""},
        {{"photo.bmp", "brighter2.bmp", "150x"}, 2, ""},
        {{"photo.bmp", "brighter2.bmp", "4294967446"}, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ToolRun run = test::RunProgram(dir.Path(), KORVEXA_README_HOST, c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
    EXPECT_EQ(ReadFileBytes(dir.Path("brighter.bmp")), test::BrightenedByModule(picture, kPercent));
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"brighter.bmp", "photo.bmp", "text.bmp"}));
}

}  // namespace
}  // namespace korvexa
