// SPDX-License-Identifier: MIT
// Windows' own forms of the faults a save must survive, and what it must
// keep: a read-only attribute, a target another handle holds without
// sharing writing or deletion, a second hard link, the attributes users
// see, the private file that no one else may open while it is written and
// that a save killed part-way does not leave behind, devices, and names
// that only UTF-16 can carry. Built on Windows only (run under Wine by the
// cross build); a sharing violation behaves the same whether the other
// handle is this process's or another's.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
#include "platform/output_file.h"
#include "support/bmp_builder.h"
#include "support/bmptool_process.h"
#include "support/module.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using platform::OutputFile;
using Placement = OutputFile::Placement;
using test::BmpBuilder;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;

constexpr std::int32_t kPercent = 150;

Bytes Picture(int width = 7, int height = 5) {
    BmpBuilder bmp(width, height, 24);
    bmp.FillPixels(37, 11);
    return bmp.Build();
}

Bytes Brightened(const Bytes& picture) { return test::BrightenedByModule(picture, kPercent); }

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The attributes users see and a save must keep. The archive bit is left
// out (Wine reports it on every file), and so is not-content-indexed (Wine
// does not keep it).
DWORD Attributes(const std::string& path) {
    return ::GetFileAttributesW(Wide(path).c_str()) &
           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
}

// Every entry of the folder, hidden ones included.
std::vector<std::wstring> Entries(const std::string& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    const HANDLE find = ::FindFirstFileW(Wide(folder + "/*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// A handle on path with the given sharing, closed at the end of the scope.
class HeldOpen {
public:
    HeldOpen(const std::string& path, DWORD sharing)
        : handle_(::CreateFileW(Wide(path).c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// --- Saves that must fail and change nothing ----------------------------------------------

struct RefusedCase {
    const char* name;
    DWORD attributes;  // given to the target before the save
    DWORD sharing;     // of a handle held on the target during the save; ~0: none
};

TEST(WindowsSave, RefusedTargetStaysAsItWasAndNothingIsLeft) {
    ASSERT_NE(test::Module(), nullptr) << test::ModuleError();
    const RefusedCase cases[] = {
        {"read-only attribute", FILE_ATTRIBUTE_READONLY, ~DWORD{0}},
        {"held open without write sharing", FILE_ATTRIBUTE_HIDDEN, FILE_SHARE_READ},
        {"held open without delete sharing", FILE_ATTRIBUTE_HIDDEN, FILE_SHARE_READ | FILE_SHARE_WRITE},
    };
    const Bytes input = Picture();
    const Bytes old = Picture(3, 2);
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string in = dir.Write("in.bmp", input);
        const std::string target = dir.Write("target.bmp", old);
        ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), c.attributes));
        ASSERT_EQ(Attributes(target), c.attributes);
        const auto before = Entries(dir.Path());
        {
            std::optional<HeldOpen> held;
            if (c.sharing != ~DWORD{0}) {
                held.emplace(target, c.sharing);
                ASSERT_TRUE(held->IsOpen());
            }

            EXPECT_EQ(test::Brighten(in, target, kPercent), 999) << "the module says it went through to the save";
            BitmapImage image;
            ASSERT_TRUE(image.LoadFromFile(in.c_str()));
            EXPECT_FALSE(image.SaveToFile(target.c_str())) << "the component's save is truthful";
            OutputFile out = OutputFile::Replacing(platform::NativePathFromUtf8(target.c_str()));
            const bool committed = out.IsOpen() && out.Write(input) && out.Commit();
            EXPECT_FALSE(committed);
            EXPECT_NE(out.Error(), 0);
        }
        EXPECT_EQ(ReadFileBytes(target), old);
        EXPECT_EQ(Attributes(target), c.attributes);
        EXPECT_EQ(Entries(dir.Path()), before) << "a private file was left behind";
        ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// What a person sees: exit status 3 and the reason in words, not the C
// runtime's "Resource device".
TEST(WindowsSave, BmptoolSaysWhenTheTargetIsInUse) {
    TempDir dir;
    dir.Write("in.bmp", Picture());
    const Bytes old = Picture(3, 2);
    const std::string target = dir.Write("target.bmp", old);
    const HeldOpen held(target, FILE_SHARE_READ);
    ASSERT_TRUE(held.IsOpen());
    const test::ToolRun run = test::RunBmptool(dir.Path(), {"brightness", "in.bmp", "target.bmp", "150"});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "bmptool: target.bmp: cannot write: the file is in use by another program\n");
    EXPECT_EQ(ReadFileBytes(target), old);
}

TEST(WindowsSave, MissingFolderDirectoryAndBadUtf8AreRefused) {
    TempDir dir;
    fs::create_directory(dir.Path("sub"));
    const std::pair<const char*, std::string> cases[] = {
        {"missing folder", dir.Path("missing/out.bmp")},
        {"a directory", dir.Path("sub")},
        {"empty path", ""},
        {"bytes that are not UTF-8", dir.Path("bad-\xE9.bmp")},
    };
    const auto before = Entries(dir.Path());
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        OutputFile out = OutputFile::Replacing(platform::NativePathFromUtf8(path.c_str()));
        EXPECT_FALSE(out.IsOpen() && out.Write(Picture()) && out.Commit());
        EXPECT_NE(out.Error(), 0);
    }
    EXPECT_EQ(Entries(dir.Path()), before);
}

// --- What a replaced file keeps -----------------------------------------------------------

TEST(WindowsSave, ReplacedFileKeepsItsAttributesAndANewFileIsNotHidden) {
    const Bytes input = Picture();
    const Bytes expected = Brightened(input);
    const DWORD kept[] = {0, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM};
    for (const DWORD attributes : kept) {
        SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << attributes);
        TempDir dir;
        const std::string in = dir.Write("in.bmp", input);
        const std::string target = dir.Write("target.bmp", Picture(3, 2));
        ASSERT_TRUE(::SetFileAttributesW(Wide(target).c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL));
        ASSERT_EQ(Attributes(target), attributes);
        ASSERT_EQ(test::Brighten(in, target, kPercent), 999);
        EXPECT_EQ(ReadFileBytes(target), expected);
        EXPECT_EQ(Attributes(target), attributes);
        EXPECT_EQ(Entries(dir.Path()), (std::vector<std::wstring>{L"in.bmp", L"target.bmp"}));
        ::SetFileAttributesW(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    TempDir dir;
    const std::string in = dir.Write("in.bmp", input);
    ASSERT_EQ(test::Brighten(in, dir.Path("new.bmp"), kPercent), 999);
    EXPECT_EQ(ReadFileBytes(dir.Path("new.bmp")), expected);
    EXPECT_EQ(Attributes(dir.Path("new.bmp")), 0u);
}

TEST(WindowsSave, HardLinkedFileIsRewrittenSoThatEveryNameShowsTheNewPicture) {
    const Bytes input = Picture();
    const Bytes expected = Brightened(input);
    TempDir dir;
    const std::string in = dir.Write("in.bmp", input);
    const std::string target = dir.Write("target.bmp", Picture(3, 2));
    ASSERT_TRUE(::CreateHardLinkW(Wide(dir.Path("other-name.bmp")).c_str(), Wide(target).c_str(), nullptr));
    {
        OutputFile out = OutputFile::Replacing(platform::NativePathFromUtf8(target.c_str()));
        EXPECT_EQ(out.PlannedPlacement(), Placement::kRewrite);
    }
    ASSERT_EQ(test::Brighten(in, target, kPercent), 999);
    EXPECT_EQ(ReadFileBytes(target), expected);
    EXPECT_EQ(ReadFileBytes(dir.Path("other-name.bmp")), expected);
    EXPECT_EQ(Entries(dir.Path()), (std::vector<std::wstring>{L"in.bmp", L"other-name.bmp", L"target.bmp"}));
}

TEST(WindowsSave, DeviceIsWrittenInPlace) {
    OutputFile out = OutputFile::Replacing(L"NUL");
    EXPECT_EQ(out.PlannedPlacement(), Placement::kDirect);
    EXPECT_TRUE(out.Write(Picture()));
    EXPECT_TRUE(out.Commit());
}

// --- The private file ---------------------------------------------------------------------

TEST(WindowsSave, PrivateFileIsHiddenOpensForNoOneAndGoesWithoutCommit) {
    const Bytes input = Picture();
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        TempDir dir;
        const std::string target = dir.Path("target.bmp");
        if (existing) dir.Write("target.bmp", Picture(3, 2));
        {
            OutputFile out = OutputFile::Replacing(platform::NativePathFromUtf8(target.c_str()));
            ASSERT_EQ(out.PlannedPlacement(), Placement::kRename);
            ASSERT_TRUE(out.Write(input));
            std::vector<std::wstring> others;
            for (const std::wstring& name : Entries(dir.Path())) {
                if (name != L"target.bmp") others.push_back(name);
            }
            ASSERT_EQ(others.size(), 1u) << "the private file is in the target's folder";
            const std::string privatePath = dir.Path(std::string(others[0].begin(), others[0].end()));
            EXPECT_EQ(Attributes(privatePath), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
            const HANDLE intruder = ::CreateFileW(Wide(privatePath).c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_EQ(intruder, INVALID_HANDLE_VALUE) << "another handle opened the private file";
            if (intruder != INVALID_HANDLE_VALUE) ::CloseHandle(intruder);
        }
        // Dropped without Commit: the private file went with its handle.
        const std::vector<std::wstring> left = Entries(dir.Path());
        EXPECT_EQ(left, existing ? std::vector<std::wstring>{L"target.bmp"} : std::vector<std::wstring>{});
    }
}

}  // namespace
}  // namespace korvexa
