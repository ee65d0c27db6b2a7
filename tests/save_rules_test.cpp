// SPDX-License-Identifier: MIT
// What a save keeps of the file it replaces, through every way of saving:
// platform::OutputFile itself, BitmapImage::SaveToFile, the module's
// BMPBrightness and `bmptool brightness`. Each case builds its files, a
// saver (the tests' user, or an unprivileged one) brightens the target,
// and every name of the file is checked: content, permission bits, owner
// and group, link count, the symbolic links on the way to it, and that no
// folder holds anything new.
//
// Cases run in a forked child: a full disk is a small tmpfs mounted in a
// mount namespace of that child's own (a bind-mounted file too), and each
// save runs in a child of it that may give up root or take a file-size
// limit. Cases with files of a second user need root to make them.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightness/brightness.h"
#include "image/bitmap_image.h"
#include "platform/output_file.h"
#include "support/bmp_builder.h"
#include "support/child_process.h"
#include "support/emulator.h"
#include "support/module.h"
#include "support/reference_bmp.h"
#include "support/refused_calls.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using platform::OutputFile;
using Placement = OutputFile::Placement;
using test::BmpBuilder;
using test::Bytes;
using test::ReadFileBytes;
using test::RunChecksInChild;
using test::RunInChild;
using test::TempDir;

constexpr std::int32_t kPercent = 150;
// The unprivileged saver when the tests run as root (nobody), and the
// owner of another user's files.
constexpr uid_t kNobody = 65534;
constexpr uid_t kOtherOwner = 65533;
// A saver's umask, so that a new file's mode is known: 0666 less it.
constexpr mode_t kSaverUmask = 022;
// Exit codes of a child that are no verdict on the save.
constexpr int kMountRefused = 90;
constexpr int kNoSaver = 91;

bool IsRoot() { return ::geteuid() == 0; }

// Who an unprivileged saver is: nobody when the tests run as root, else
// the tests' own user.
uid_t UnprivilegedUser() { return IsRoot() ? kNobody : ::geteuid(); }

const char* PlacementName(Placement placement) {
    switch (placement) {
        case Placement::kNone: return "none";
        case Placement::kRename: return "rename";
        case Placement::kRewrite: return "rewrite";
        case Placement::kDirect: return "direct";
    }
    return "?";
}

// Equal byte strings, or where they first differ (a picture printed byte
// by byte would bury the message).
testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
    const std::string difference = test::FirstDifference(actual, expected);
    if (difference.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

// A valid file of the given size and depth; indexed with a colour table of
// tableEntries (all 2^depth when 0); with gapBytes before the rows, which
// a save leaves out. Every pixel byte differs from its neighbours.
struct Picture {
    int width = 40;
    int height = 30;
    int depth = 24;
    int tableEntries = 0;
    std::size_t gapBytes = 0;

    Bytes Build() const {
        BmpBuilder bmp(width, height, depth);
        bmp.gap.assign(gapBytes, 0xA5);
        if (tableEntries != 0) {
            bmp.SetTableEntries(tableEntries);
            bmp.info.biClrUsed = static_cast<std::uint32_t>(tableEntries);
        }
        const std::size_t values = depth <= 8 ? bmp.table.size() : 256;
        bmp.FillPixels(131, 17, values);
        return bmp.Build();
    }
};

// An 8-bit picture with a 16-entry table, 4086 bytes: brightened, it is
// saved with the full 256-entry table, 960 bytes longer, and so needs one
// 4 KiB page more than it had.
constexpr Picture kGrowingPicture{64, 62, 8, 16};

std::size_t Pages(std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page;
}

Bytes BrightenedBytes(const Bytes& input) { return test::BrightenedByModule(input, kPercent); }

// --- The files of a case ------------------------------------------------------------------

// What a case builds in its folder.
struct Layout {
    std::string given = {};               // the path handed to the save
    std::string input = {};               // the file read: given itself when brightened in place
    std::vector<std::string> names = {};  // every name of the file written
    bool newFile = false;                 // names[0] does not exist before the save
    std::vector<std::string> links = {};  // symbolic links on the way, which must stay as they are
    std::vector<std::string> folders = {};  // folders that must hold nothing new afterwards
};

std::string MakeFolder(const std::string& path, mode_t mode, uid_t owner) {
    fs::create_directory(path);
    if (IsRoot()) {
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
}

// Owner and group first: changing them clears set-user-ID and set-group-ID.
std::string PutFile(const std::string& path, const Bytes& bytes, mode_t mode, uid_t owner) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (IsRoot()) {
        EXPECT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    return path;
}

Layout InPlace(const std::string& file, std::vector<std::string> folders) {
    return Layout{.given = file, .input = file, .names = {file}, .folders = std::move(folders)};
}

Layout OwnFile(const std::string& root, const Bytes& picture) {
    return InPlace(PutFile(root + "/picture.bmp", picture, 0640, ::geteuid()), {root});
}

Layout NewFile(const std::string& root, const Bytes& picture) {
    const std::string input = PutFile(root + "/in.bmp", picture, 0644, ::geteuid());
    const std::string output = root + "/new.bmp";
    return Layout{.given = output, .input = input, .names = {output}, .newFile = true, .folders = {root}};
}

// Two names, in two folders, of one file.
Layout HardLinkedFile(const std::string& root, const Bytes& picture) {
    Layout layout = InPlace(PutFile(root + "/picture.bmp", picture, 0604, ::geteuid()), {root});
    const std::string other = MakeFolder(root + "/other", 0755, ::geteuid());
    fs::create_hard_link(layout.given, other + "/alias.bmp");
    layout.names.push_back(other + "/alias.bmp");
    layout.folders.push_back(other);
    return layout;
}

// link.bmp -> chain.bmp -> data/real.bmp
Layout LinkChain(const std::string& root, const Bytes& picture) {
    const std::string data = MakeFolder(root + "/data", 0755, ::geteuid());
    const std::string real = PutFile(data + "/real.bmp", picture, 0755, ::geteuid());
    fs::create_symlink("data/real.bmp", root + "/chain.bmp");
    fs::create_symlink("chain.bmp", root + "/link.bmp");
    return Layout{.given = root + "/link.bmp",
                  .input = root + "/link.bmp",
                  .names = {real},
                  .links = {root + "/link.bmp", root + "/chain.bmp"},
                  .folders = {root, data}};
}

// The saver's own writable file in a folder (the tests' user's) that the
// saver may not write.
Layout FileInReadOnlyFolder(const std::string& root, const Bytes& picture) {
    const std::string folder = root + "/read-only";
    fs::create_directory(folder);
    const std::string file = PutFile(folder + "/picture.bmp", picture, 0644, UnprivilegedUser());
    MakeFolder(folder, 0555, ::geteuid());
    return InPlace(file, {folder});
}

Layout NewFileInReadOnlyFolder(const std::string& root, const Bytes& picture) {
    const std::string input = PutFile(root + "/in.bmp", picture, 0644, ::geteuid());
    const std::string folder = MakeFolder(root + "/read-only", 0555, ::geteuid());
    const std::string output = folder + "/new.bmp";
    return Layout{.given = output, .input = input, .names = {output}, .newFile = true, .folders = {root, folder}};
}

// Another user's 0666 file in a sticky folder of the tests' user, as /tmp
// holds them: the saver owns neither.
Layout OthersFileInStickyFolder(const std::string& root, const Bytes& picture) {
    const std::string folder = MakeFolder(root + "/shared", 01777, ::geteuid());
    return InPlace(PutFile(folder + "/picture.bmp", picture, 0666, kOtherOwner), {folder});
}

// Another user's file, set-group-ID, in the tests' user's folder.
Layout OthersFile(const std::string& root, const Bytes& picture) {
    return InPlace(PutFile(root + "/picture.bmp", picture, 02750, kOtherOwner), {root});
}

// Another user's writable file in the saver's own folder.
Layout OthersFileInSaversFolder(const std::string& root, const Bytes& picture) {
    const std::string folder = MakeFolder(root + "/savers", 0755, UnprivilegedUser());
    return InPlace(PutFile(folder + "/picture.bmp", picture, 0666, kOtherOwner), {folder});
}

// A file with another file mounted on it (MS_BIND), as container runtimes
// mount /etc/hosts: renaming over a mount point fails with EBUSY, which
// nothing before the rename can foresee. Needs a mount namespace.
Layout BindMountedFile(const std::string& root, const Bytes& picture) {
    const std::string mounted = MakeFolder(root + "/mounted", 0755, ::geteuid());
    const std::string source = PutFile(mounted + "/source.bmp", picture, 0640, ::geteuid());
    const std::string file = PutFile(root + "/picture.bmp", Bytes{'B', 'M'}, 0600, ::geteuid());
    EXPECT_EQ(::mount(source.c_str(), file.c_str(), "none", MS_BIND, nullptr), 0) << std::strerror(errno);
    return InPlace(file, {root, mounted});
}

// --- The cases ----------------------------------------------------------------------------

enum class Saver { kCaller, kUnprivileged };

enum class Space {
    kAmple,
    kNone,             // the file system is full
    kPrivateCopyOnly,  // room for the new file once, not for the target to grow as well
};

// How a save ends, and where it fails.
enum class Outcome {
    kSaved,
    kFailsToOpen,    // OutputFile::Replacing refuses
    kFailsToWrite,   // the private copy cannot be written
    kFailsToCommit,  // the bytes are all written, but cannot be put in place
};

struct SaveCase {
    const char* id;
    std::function<Layout(const std::string& root, const Bytes& picture)> build;
    Placement placement;
    Outcome outcome;
    Saver saver = Saver::kCaller;
    bool needsSecondUser = false;
    Space space = Space::kAmple;
    bool fileSizeLimit = false;     // RLIMIT_FSIZE one byte short of the new file
    bool fallocateRefused = false;  // as on a file system that cannot reserve blocks
    Picture picture = {};
    bool mounts = false;  // build mounts files: a mount namespace of the case's own
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.id; }

std::vector<SaveCase> Cases() {
    using enum Placement;
    using enum Outcome;
    const auto unprivileged = Saver::kUnprivileged;
    return {
        {"OwnFileWithOneLink", OwnFile, kRename, kSaved},
        {"NewFile", NewFile, kRename, kSaved},
        {"HardLinkedFile", HardLinkedFile, kRewrite, kSaved},
        {"ChainOfSymbolicLinksIntoAnotherFolder", LinkChain, kRename, kSaved},
        {"WritableFileInReadOnlyFolder", FileInReadOnlyFolder, kRewrite, kSaved, unprivileged},
        {"NewFileInReadOnlyFolder", NewFileInReadOnlyFolder, kNone, kFailsToOpen, unprivileged},
        {"OthersWritableFileInStickyFolder", OthersFileInStickyFolder, kRewrite, kSaved, unprivileged, true},
        {"OthersFileSavedByRoot", OthersFile, kRename, kSaved, Saver::kCaller, true},
        {"OthersWritableFileInTheSaversFolder", OthersFileInSaversFolder, kRewrite, kSaved, unprivileged, true},
        // Planned as a rename; rewritten when the rename is refused.
        {.id = "BindMountedFile", .build = BindMountedFile, .placement = kRename, .outcome = kSaved, .mounts = true},
        {.id = "FullDiskOwnFile",
         .build = OwnFile, .placement = kRename, .outcome = kFailsToWrite, .space = Space::kNone},
        {.id = "FullDiskHardLinkedFile",
         .build = HardLinkedFile, .placement = kRewrite, .outcome = kFailsToWrite, .space = Space::kNone},
        // The private copy fits, but the target cannot take the longer
        // file: the reservation fails before the first byte is overwritten.
        {.id = "FullDiskHardLinkedFileThatGrows",
         .build = HardLinkedFile, .placement = kRewrite, .outcome = kFailsToCommit,
         .space = Space::kPrivateCopyOnly, .picture = kGrowingPicture},
        {.id = "FullDiskHardLinkedFileThatGrowsWithoutFallocate",
         .build = HardLinkedFile, .placement = kRewrite, .outcome = kFailsToCommit,
         .space = Space::kPrivateCopyOnly, .fallocateRefused = true, .picture = kGrowingPicture},
        // The private copy goes to /tmp; the full disk is met by the
        // reservation alone.
        {.id = "FullDiskFileInReadOnlyFolderThatGrows",
         .build = FileInReadOnlyFolder, .placement = kRewrite, .outcome = kFailsToCommit, .saver = unprivileged,
         .space = Space::kNone, .picture = kGrowingPicture},
        // Rewritten from the start and cut to the new length.
        {.id = "HardLinkedFileThatShrinks",
         .build = HardLinkedFile, .placement = kRewrite, .outcome = kSaved, .picture = {.gapBytes = 5000}},
        {.id = "HardLinkedFileThatGrowsWithoutFallocate",
         .build = HardLinkedFile, .placement = kRewrite, .outcome = kSaved, .fallocateRefused = true,
         .picture = kGrowingPicture},
        {.id = "FileSizeLimitOwnFile",
         .build = OwnFile, .placement = kRename, .outcome = kFailsToWrite, .fileSizeLimit = true},
        // The private copy meets the limit first, as every file the saver
        // writes has it.
        {.id = "FileSizeLimitHardLinkedFile",
         .build = HardLinkedFile, .placement = kRewrite, .outcome = kFailsToWrite, .fileSizeLimit = true},
    };
}

// --- Running a case -----------------------------------------------------------------------

// Gives this process a mount namespace of its own, in which mounts are
// seen by nothing outside and end with it. False when it may not.
bool EnterPrivateMountNamespace() {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountSmallFileSystem(const std::string& folder) {
    return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m,mode=0755") == 0;
}

// Fills the file system that holds folder with one file, then frees the
// pages that room bytes need. True when exactly those pages are free.
bool FillFileSystem(const std::string& folder, std::size_t room) {
    const int fd = ::open((folder + "/ballast").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> zeros(65536, 0);
    while (::write(fd, zeros.data(), zeros.size()) > 0) {
    }
    const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const auto freed = static_cast<off_t>(Pages(room)) * page;
    const bool cut = size >= freed && ::ftruncate(fd, size - freed) == 0;
    ::close(fd);
    struct statvfs status {};
    return cut && ::statvfs(folder.c_str(), &status) == 0 &&
           static_cast<off_t>(status.f_bavail * status.f_frsize) == freed;
}

// What users see of a file.
struct FileState {
    bool exists = false;
    unsigned mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    nlink_t links = 0;
    Bytes content;
};

FileState StateOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    return {true, status.st_mode & 07777, status.st_uid, status.st_gid, status.st_nlink, ReadFileBytes(path)};
}

struct Snapshot {
    std::vector<FileState> names;
    std::vector<std::string> linkTexts;
    std::vector<std::string> entries;  // every entry of every folder, as paths, sorted
};

Snapshot Take(const Layout& layout) {
    Snapshot snapshot;
    for (const std::string& name : layout.names) snapshot.names.push_back(StateOf(name));
    for (const std::string& link : layout.links) {
        std::error_code error;
        snapshot.linkTexts.push_back(fs::read_symlink(link, error).string());
    }
    for (const std::string& folder : layout.folders) {
        for (const auto& entry : fs::directory_iterator(folder)) snapshot.entries.push_back(entry.path().string());
    }
    std::sort(snapshot.entries.begin(), snapshot.entries.end());
    return snapshot;
}

// Every name shows the new picture (or, when the save failed, what it
// showed before), and keeps its mode, owner, group and link count; a new
// file has 0666 less the saver's umask and belongs to the saver.
void CheckFiles(const Layout& layout, const Snapshot& before, bool saved, const Bytes& expected, uid_t saver,
                mode_t saverUmask = kSaverUmask) {
    const Snapshot after = Take(layout);
    for (std::size_t i = 0; i < layout.names.size(); ++i) {
        SCOPED_TRACE(layout.names[i]);
        const FileState& was = before.names[i];
        const FileState& now = after.names[i];
        if (layout.newFile) {
            EXPECT_EQ(now.exists, saved);
            if (!now.exists) continue;
            EXPECT_EQ(now.mode, 0666 & ~saverUmask) << std::oct << "mode 0" << now.mode;
            EXPECT_EQ(now.owner, saver);
            EXPECT_EQ(now.links, 1u);
        } else {
            ASSERT_TRUE(now.exists);
            EXPECT_EQ(now.mode, was.mode) << std::oct << "mode 0" << now.mode << ", was 0" << was.mode;
            EXPECT_EQ(now.owner, was.owner);
            EXPECT_EQ(now.group, was.group);
            EXPECT_EQ(now.links, was.links);
        }
        EXPECT_TRUE(SameBytes(now.content, saved ? expected : was.content))
            << (saved ? "the new picture expected" : "the old file expected");
    }
    EXPECT_EQ(after.linkTexts, before.linkTexts) << "a symbolic link changed";
    std::vector<std::string> entries = before.entries;
    if (layout.newFile && saved) entries.push_back(layout.names[0]);
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(after.entries, entries) << "a folder's entries changed";
}

// The saver's conditions, in the child that saves.
bool BecomeSaver(const SaveCase& c, std::size_t newLength) {
    ::umask(kSaverUmask);
    if (c.fallocateRefused && !test::RefuseCalls({test::Refused::kFallocate})) return false;
    if (c.fileSizeLimit) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{newLength - 1, newLength - 1};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    }
    return c.saver == Saver::kCaller || test::BecomeUser(UnprivilegedUser());
}

// The ways of saving, each run as the saver. Each gives an exit code, and
// the code that a case's outcome calls for.
// bmptool where an unprivileged saver can start it: the build may lie
// under a folder that only its owner enters (a clone in /root, say). Made
// by the test process itself, before any child becomes the saver.
const std::string& ReachableBmptool() {
    static const TempDir folder;
    static const std::string path = [] {
        fs::permissions(folder.Path(), fs::perms(0755));
        const std::string copy = folder.Path() + "/bmptool";
        fs::copy_file(KORVEXA_BMPTOOL, copy);
        fs::permissions(copy, fs::perms(0755));
        return copy;
    }();
    return path;
}

struct EntryPoint {
    const char* name;
    int (*run)(const Layout& layout, const Bytes& expected);
    int (*expected)(const SaveCase& c);
};

int OutputFileCode(Placement placement, Outcome outcome) {
    return 10 * static_cast<int>(placement) + static_cast<int>(outcome);
}

constexpr std::array<EntryPoint, 4> kEntryPoints{{
    {"OutputFile (exit code: 10 x placement + outcome)",
     [](const Layout& layout, const Bytes& expected) {
         OutputFile out = OutputFile::Replacing(platform::NativePathFromUtf8(layout.given.c_str()));
         const Placement placement = out.PlannedPlacement();
         const Outcome outcome = !out.IsOpen()            ? Outcome::kFailsToOpen
                                 : !out.Write(expected) ? Outcome::kFailsToWrite
                                 : !out.Commit()        ? Outcome::kFailsToCommit
                                                        : Outcome::kSaved;
         return OutputFileCode(placement, outcome);
     },
     [](const SaveCase& c) { return OutputFileCode(c.placement, c.outcome); }},
    {"SaveToFile (exit code: 0 saved, 1 not saved, 2 not loaded)",
     [](const Layout& layout, const Bytes&) {
         BitmapImage image;
         if (!image.LoadFromFile(layout.input.c_str())) return 2;
         ScaleBrightness(image, BrightnessFactor(kPercent));
         return image.SaveToFile(layout.given.c_str()) ? 0 : 1;
     },
     [](const SaveCase& c) { return c.outcome == Outcome::kSaved ? 0 : 1; }},
    {"BMPBrightness (exit code: 0 for 999, 1 for 1, 2 another value)",
     [](const Layout& layout, const Bytes&) {
         const std::int32_t result = test::Brighten(layout.input, layout.given, kPercent);
         return result == 999 ? 0 : result == 1 ? 1 : 2;
     },
     [](const SaveCase&) { return 0; }},
    {"bmptool brightness (its exit code; 127: not started)",
     [](const Layout& layout, const Bytes&) {
         const int null = ::open("/dev/null", O_WRONLY);
         ::dup2(null, STDOUT_FILENO);
         ::dup2(null, STDERR_FILENO);
         std::vector<std::string> words = test::ProgramCommand(ReachableBmptool());
         words.insert(words.end(), {"brightness", layout.input, layout.given, std::to_string(kPercent)});
         std::vector<char*> argv;
         for (std::string& word : words) argv.push_back(word.data());
         argv.push_back(nullptr);
         ::execvp(argv.front(), argv.data());
         return 127;
     },
     [](const SaveCase& c) { return c.outcome == Outcome::kSaved ? 0 : 3; }},
}};

// The case in a child: every entry point in a folder of its own, all built
// before the disk is filled.
int RunCase(const SaveCase& c, const std::string& base) {
    if ((c.space != Space::kAmple || c.mounts) && !EnterPrivateMountNamespace()) return kMountRefused;
    if (c.space != Space::kAmple && !MountSmallFileSystem(base)) return kMountRefused;
    const Bytes original = c.picture.Build();
    const Bytes expected = BrightenedBytes(original);
    if (c.space == Space::kPrivateCopyOnly) {
        EXPECT_GT(Pages(expected.size()), Pages(original.size())) << "the new file should need a page more";
    }
    const uid_t saver = c.saver == Saver::kUnprivileged ? UnprivilegedUser() : ::geteuid();
    std::vector<Layout> layouts;
    for (std::size_t i = 0; i < kEntryPoints.size(); ++i) {
        layouts.push_back(c.build(MakeFolder(base + "/" + std::to_string(i), 0755, ::geteuid()), original));
    }
    if (c.space != Space::kAmple) {
        const bool filled = FillFileSystem(base, c.space == Space::kPrivateCopyOnly ? expected.size() : 0);
        EXPECT_TRUE(filled) << "the small file system could not be filled as planned";
        if (!filled) return 0;
    }
    for (std::size_t i = 0; i < kEntryPoints.size(); ++i) {
        const EntryPoint& entry = kEntryPoints[i];
        SCOPED_TRACE(entry.name);
        const Snapshot before = Take(layouts[i]);
        const int code = RunInChild([&] {
            return BecomeSaver(c, expected.size()) ? entry.run(layouts[i], expected) : kNoSaver;
        });
        EXPECT_EQ(code, entry.expected(c)) << "placement " << PlacementName(c.placement) << " expected; "
                                           << kNoSaver << ": the saver's conditions could not be set up";
        CheckFiles(layouts[i], before, c.outcome == Outcome::kSaved, expected, saver);
    }
    // A folder the tests' user may not write cannot be emptied by a plain user.
    for (const Layout& layout : layouts) {
        for (const std::string& folder : layout.folders) ::chmod(folder.c_str(), 0755);
    }
    return 0;
}

class SaveRules : public testing::TestWithParam<SaveCase> {};

TEST_P(SaveRules, KeepWhatUsersSeeOfTheTarget) {
    const SaveCase& c = GetParam();
    ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
    if (c.needsSecondUser && !IsRoot()) {
        GTEST_SKIP() << "needs a file of another user, which only root can make";
    }
    if (c.fallocateRefused && !test::CanRefuseCalls()) {
        GTEST_SKIP() << "needs fallocate refused by a seccomp filter, which this process cannot install (qemu-user "
                        "keeps seccomp to itself; the filter knows x86-64 and aarch64 only)";
    }
    TempDir base;
    fs::permissions(base.Path(), fs::perms(0755));  // an unprivileged saver may look in
    ReachableBmptool();
    const int code = RunChecksInChild([&] { return RunCase(c, base.Path()); });
    if (code == kMountRefused) {
        GTEST_SKIP() << "needs a private mount namespace (for a small full tmpfs, or a bind mount), which this "
                        "process may not have (unshare(CLONE_NEWNS) or mount refused; run as root)";
    }
    EXPECT_EQ(code, 0) << "the case's child found the failures above";
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveRules, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<SaveCase>& test) { return std::string(test.param.id); });

// --- The private file ---------------------------------------------------------------------

using OpenFiles = std::vector<std::pair<int, std::string>>;

// The files this process holds open directly in folder, other than except
// and those in openBefore, as /proc/self/fd shows them: "FOLDER/#123
// (deleted)" for an unnamed file, "FOLDER/.name" for a named one, with
// " (deleted)" once it lost its name. (openBefore keeps out what others
// hold there, such as valgrind's own files in /tmp.)
OpenFiles OpenFilesIn(const std::string& folder, const std::string& except, const OpenFiles& openBefore = {}) {
    OpenFiles found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string text = fs::read_symlink(entry.path(), error).string();
        if (error || text == except || !text.starts_with(folder + "/")) continue;
        if (text.find('/', folder.size() + 1) != std::string::npos) continue;
        std::pair<int, std::string> file(std::stoi(entry.path().filename().string()), text);
        if (std::find(openBefore.begin(), openBefore.end(), file) != openBefore.end()) continue;
        found.push_back(std::move(file));
    }
    return found;
}

struct ModeCase {
    const char* what;
    std::function<Layout(const std::string& root, const Bytes& picture)> build;
    Placement placement;
    mode_t mode = 0;    // the target's mode, when not the one build gives
    mode_t umask = kSaverUmask;
    Saver saver = Saver::kCaller;
    bool needsSecondUser = false;
    bool privateCopyInTmp = false;  // else in the target's folder
};

// While the bytes are written, a named private file (where the file
// system offers no unnamed ones) is open to its owner alone (0600, from its
// creation on: it is looked at before Commit), and so is an unnamed one
// that replaces a file. An unnamed file for a new target, which no one can
// open before it has a name, is made with a new file's mode at once: 0666
// less the umask, with no call that reads the umask. Commit then gives the
// target its mode: 0666 less the umask for a new file, the replaced file's
// bits (special ones too) for an existing one. The final state is checked
// as in the table above.
TEST(PrivateFile, KeepsOthersOutUntilTheTargetTakesItsMode) {
    ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
    using enum Placement;
    const std::vector<ModeCase> cases = {
        {"new file, umask 022", NewFile, kRename},
        {"new file, umask 027", NewFile, kRename, 0, 027},
        {"new file, umask 0", NewFile, kRename, 0, 0},
        {"own file 0600", OwnFile, kRename, 0600},
        {"own file 0640", OwnFile, kRename, 0640},
        {"own file 0604", OwnFile, kRename, 0604},
        {"own file 0755", OwnFile, kRename, 0755},
        {"another user's file 02750, saved by root", OthersFile, kRename, 02750, kSaverUmask, Saver::kCaller, true},
        {"another user's file 04755, saved by root", OthersFile, kRename, 04755, kSaverUmask, Saver::kCaller, true},
        {"another user's file 0600, saved by root", OthersFile, kRename, 0600, kSaverUmask, Saver::kCaller, true},
        {"hard-linked file 0644", HardLinkedFile, kRewrite, 0644},
        {"writable file in a read-only folder", FileInReadOnlyFolder, kRewrite, 0, kSaverUmask, Saver::kUnprivileged,
         false, true},
    };
    const Bytes original = Picture{}.Build();
    const Bytes expected = BrightenedBytes(original);
    for (const bool unnamed : {true, false}) {
        for (const ModeCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (unnamed ? ", unnamed private file" : ", named private file"));
            if (c.needsSecondUser && !IsRoot()) continue;
            if (!unnamed && !test::CanRefuseCalls()) {
                // Without the filter the file system's unnamed files are
                // taken: the named private file is not reached.
                std::printf("skipped (no seccomp filter here: qemu-user keeps seccomp to itself, or the filter does "
                            "not know this architecture): %s, named private file\n",
                            c.what);
                continue;
            }
            TempDir base;
            fs::permissions(base.Path(), fs::perms(0755));
            const Layout layout = c.build(base.Path(), original);
            if (c.mode != 0) {
                ASSERT_EQ(::chmod(layout.names[0].c_str(), c.mode), 0);
            }
            const std::string privateFolder =
                c.privateCopyInTmp ? std::string("/tmp") : fs::path(layout.names[0]).parent_path().string();
            const Snapshot before = Take(layout);

            const int code = RunChecksInChild([&] {
                if (!unnamed && !test::RefuseCalls({test::Refused::kUnnamedFiles})) return kNoSaver;
                if (c.saver == Saver::kUnprivileged && !test::BecomeUser(UnprivilegedUser())) return kNoSaver;
                ::umask(c.umask);
                const OpenFiles openBefore = OpenFilesIn(privateFolder, layout.names[0]);
                OutputFile out = OutputFile::Replacing(platform::NativePathFromUtf8(layout.given.c_str()));
                EXPECT_EQ(out.PlannedPlacement(), c.placement) << PlacementName(out.PlannedPlacement());
                EXPECT_TRUE(out.Write(expected));
                const auto files = OpenFilesIn(privateFolder, layout.names[0], openBefore);
                EXPECT_EQ(files.size(), 1u) << "private files open in " << privateFolder;
                for (const auto& [fd, text] : files) {
                    SCOPED_TRACE(text);
                    struct stat status {};
                    EXPECT_EQ(::fstat(fd, &status), 0);
                    const mode_t whileWritten = unnamed && layout.newFile ? 0666 & ~c.umask : 0600;
                    EXPECT_EQ(status.st_mode & 07777, whileWritten) << std::oct << "mode 0" << (status.st_mode & 07777);
                    EXPECT_EQ(status.st_size, static_cast<off_t>(expected.size()));
                    const bool deleted = text.ends_with(" (deleted)");
                    if (unnamed) {
                        EXPECT_TRUE(text.starts_with(privateFolder + "/#") && deleted) << "not an unnamed file";
                    } else {
                        // A rewrite's named copy loses its name at once: it is only read back.
                        EXPECT_EQ(deleted, c.placement == kRewrite);
                    }
                }
                EXPECT_TRUE(out.Commit()) << std::strerror(out.Error());
                return 0;
            });
            ASSERT_NE(code, kNoSaver) << "the seccomp filter or the unprivileged user could not be set up";
            EXPECT_EQ(code, 0) << "the child found the failures above";
            const uid_t saver = c.saver == Saver::kUnprivileged ? UnprivilegedUser() : ::geteuid();
            CheckFiles(layout, before, true, expected, saver, c.umask);
            for (const std::string& folder : layout.folders) ::chmod(folder.c_str(), 0755);
        }
    }
}

}  // namespace
}  // namespace korvexa
