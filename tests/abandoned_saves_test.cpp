// SPDX-License-Identifier: MIT
// What saves killed part-way leave behind, and what clears it, on every
// system: private files of the module's pattern (.NAME.N.tmp) that no
// living process holds go with the next save of their target (those it
// finds by name: slots 0, 1, 2 ... up to the first free one) and with a
// batch over their folder, and nothing else goes; a rewrite's backup
// (.NAME.VOLUME-FILE.bak, the identity of the file it belongs to) gives
// the file its old bytes back at the next open of it through the module,
// unless a living process holds the backup. (save_syscalls_test kills real
// saves at every system call; this builds what they leave, by hand.)

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/loader.h"
#include "image/bitmap_image.h"
#include "platform/byte_streams.h"
#include "support/bmp_builder.h"
#include "support/bmptool_process.h"
#include "support/module.h"
#include "support/reference_bmp.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;

constexpr std::int32_t kPercent = 150;

Bytes Picture() {
    BmpBuilder bmp(40, 30, 24);
    bmp.FillPixels(131, 17);
    return bmp.Build();
}

// A file held as a living save holds its private files and backups: a
// lock on POSIX, a handle that shares nothing on Windows.
class Held {
public:
    explicit Held(const std::string& path) {
#ifdef _WIN32
        handle_ = ::CreateFileW(fs::path(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << path;
#else
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_TRUE(fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) << path;
#endif
    }
    ~Held() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

// The name of the backup a rewrite of the file at path keeps beside it:
// the file's identity (device and inode; volume serial number and file
// index) in hexadecimal.
std::string BackupName(const std::string& path) {
    std::uint64_t volume = 0, file = 0;
#ifdef _WIN32
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE handle = ::CreateFileW(fs::path(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    EXPECT_TRUE(::GetFileInformationByHandle(handle, &information));
    ::CloseHandle(handle);
    volume = information.dwVolumeSerialNumber;
    file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
#else
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    volume = static_cast<std::uint64_t>(status.st_dev);
    file = static_cast<std::uint64_t>(status.st_ino);
#endif
    char identity[48];
    std::snprintf(identity, sizeof identity, "%llx-%llx", static_cast<unsigned long long>(volume),
                  static_cast<unsigned long long>(file));
    std::string name = ".";
    return name.append(fs::path(path).filename().string()).append(".").append(identity).append(".bak");
}

std::vector<std::string> SortedEntries(const TempDir& dir) {
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    return entries;
}

// An entry beside the target t.bmp, and whether a save of t.bmp, and a
// batch over the folder, remove it.
struct Entry {
    std::string name;
    enum Kind { kFile, kHeldFile, kFolder } kind = kFile;
    bool removedBySave = false;
    bool removedByBatch = false;
};

TEST(AbandonedSaves, PrivateFilesNoOneHoldsGoWithTheNextSaveAndABatchAndNothingElseDoes) {
    ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
    const Entry entries[] = {
        {".t.bmp.0.tmp", Entry::kHeldFile, false, false},  // its process lives: the save takes another name
        {".t.bmp.1.tmp", Entry::kFile, true, true},
        {".t.bmp.2.tmp", Entry::kFolder, false, false},
        {".t.bmp.3.tmp", Entry::kFile, true, true},  // past names that stay taken
        {".t.bmp.5.tmp", Entry::kFile, false, true},  // past a free slot: a save looks no further
        {".other.bmp.0.tmp", Entry::kFile, false, true},  // another target's
        {".t.bmp.4000000.0.123.tmp", Entry::kFile, false, true},  // an earlier version's name
        {".t.bmp.tmp", Entry::kFile, false, false},
        {".t.bmp.1.2.x.tmp", Entry::kFile, false, false},
        {"t.bmp.1.2.3.tmp", Entry::kFile, false, false},
        {".t.bmp.1.2.3.tmp.old", Entry::kFile, false, false},
    };
    const Bytes picture = Picture();
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "bmptool brightness -p 150 --in-place FOLDER" : "BMPBrightness(t.bmp, t.bmp, 150)");
        TempDir dir;
        const std::string target = dir.Write("t.bmp", picture);
        std::vector<std::optional<Held>> held(std::size(entries));
        for (std::size_t i = 0; i < std::size(entries); ++i) {
            const Entry& entry = entries[i];
            if (entry.kind == Entry::kFolder) {
                fs::create_directory(dir.Path(entry.name));
            } else {
                dir.Write(entry.name, Bytes{'l', 'e', 'f', 't'});
            }
            if (entry.kind == Entry::kHeldFile) held[i].emplace(dir.Path(entry.name));
        }
        if (batch) {
            const test::ToolRun run =
                test::RunBmptool(dir.Path(), {"brightness", "-p", "150", "--in-place", "--no-progress", "."});
            EXPECT_EQ(run.exitCode, 0) << run.err;
        } else {
            EXPECT_EQ(test::Brighten(target, target, kPercent), 999);
        }
        std::vector<std::string> expected{"t.bmp"};
        for (const Entry& entry : entries) {
            if (!(batch ? entry.removedByBatch : entry.removedBySave)) expected.push_back(entry.name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedEntries(dir), expected);
        EXPECT_EQ(ReadFileBytes(target), test::BrightenedByModule(picture, kPercent));
    }
}

// Old bytes in a backup beside a file whose rewrite was killed half-way:
// the next load or save of the file puts them back first, and the backup
// goes; one that a living process holds, or that belongs to another file,
// is left alone, and so is the file.
TEST(AbandonedSaves, ARewritesBackupPutsTheOldBytesBackAtTheNextOpen) {
    ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
    const Bytes old = Picture();
    const Bytes brightened = test::BrightenedByModule(old, kPercent);
    // What a kill half-way leaves: the new bytes up to some point, the old
    // ones after it.
    Bytes mixed = brightened;
    std::copy(old.begin() + static_cast<std::ptrdiff_t>(old.size() / 2), old.end(),
              mixed.begin() + static_cast<std::ptrdiff_t>(old.size() / 2));
    ASSERT_NE(mixed, old);
    enum class Open { kLoad, kSave };
    struct Case {
        const char* what;
        Open open;
        bool held = false;
        bool anotherFile = false;
    };
    const Case cases[] = {
        {"loaded", Open::kLoad},
        {"saved in place", Open::kSave},
        {"loaded while the backup's process lives", Open::kLoad, true},
        {"a backup of another file", Open::kLoad, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.Write("t.bmp", mixed);
        const std::string other = dir.Write("other.bmp", old);
        const std::string backup = dir.Write(BackupName(c.anotherFile ? other : target), old);
        fs::remove(other);
        const bool restores = !c.held && !c.anotherFile;
        {
            std::optional<Held> holder;
            if (c.held) holder.emplace(backup);
            if (c.open == Open::kLoad) {
                BitmapImage image;
                ASSERT_TRUE(image.LoadFromFile(target.c_str()));
                platform::MemorySource source(restores ? old : mixed);
                BitmapImage expected;
                ASSERT_TRUE(LoadBmp(source, expected).Loaded());
                EXPECT_EQ(test::Snapshot(image), test::Snapshot(expected)) << "the picture loaded";
            } else {
                EXPECT_EQ(test::Brighten(target, target, kPercent), 999);
            }
        }
        EXPECT_EQ(ReadFileBytes(target), c.open == Open::kSave ? brightened : restores ? old : mixed);
        EXPECT_EQ(fs::exists(backup), !restores);
    }
}

}  // namespace
}  // namespace korvexa
