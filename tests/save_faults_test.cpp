// SPDX-License-Identifier: MIT
// Saving through the module when the file system says no: a file brightened
// in place is either replaced whole or left byte for byte as it was, with
// no temporary file left beside it, wherever in the file the writes stop;
// and a target of the longest legal name is written. The module is loaded
// with dlopen, as a host loads it. What a save keeps of the target, case by
// case and through every entry point, is in save_rules_test.cpp.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_builder.h"
#include "support/child_process.h"
#include "support/module.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Module;
using test::Bytes;
using test::ReadFileBytes;
using test::RunInChild;
using test::TempDir;

constexpr std::int32_t kPercent = 150;

std::int32_t Brighten(const std::string& input, const std::string& output) {
    return test::Brighten(input, output, kPercent);
}

// A valid file in the saver's own layout, so that a successful in-place
// run gives a file of the same size.
Bytes SampleFile(int width, int height, int depth) {
    BmpBuilder bmp(width, height, depth);
    bmp.FillPixels(131, 17);
    return bmp.Build();
}

Bytes BrightenedBytes(const Bytes& input) { return test::BrightenedByModule(input, kPercent); }

// What a directory holds: for each entry its type, permission bits, owner,
// and the bytes of a regular file or the target of a link.
using Listing = std::map<std::string, std::tuple<fs::file_type, fs::perms, uid_t, gid_t, Bytes, std::string>>;

Listing List(const std::string& directory) {
    Listing listing;
    for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string path = entry.path().string();
        struct stat status {};
        ::lstat(path.c_str(), &status);
        const auto type = fs::symlink_status(path).type();
        listing[entry.path().filename().string()] = {
            type, fs::symlink_status(path).permissions(), status.st_uid, status.st_gid,
            type == fs::file_type::regular ? ReadFileBytes(path) : Bytes{},
            type == fs::file_type::symlink ? fs::read_symlink(path).string() : std::string{}};
    }
    return listing;
}

std::vector<std::string> Names(const Listing& listing) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : listing) names.push_back(name);
    return names;
}

// --- A full disk: the file is replaced whole or not at all -------------------------------

struct LimitCase {
    int depth;
    rlim_t limit;  // bytes a file of the child may hold; kFileSize: exactly the file
};
constexpr rlim_t kFileSize = ~rlim_t{0};

TEST(SaveFaults, InPlaceBrightnessThatCannotWriteEverythingLeavesTheFileAsItWas) {
    ASSERT_NE(Module(), nullptr) << test::ModuleError();
    // Limits that stop the save in its first bytes, in the headers' first
    // buffer, part-way through the rows, and at its very last byte (where
    // only the final flush fails); and, as a control, one that the file
    // just fits in.
    std::vector<LimitCase> cases;
    for (const int depth : {8, 16, 24}) {
        for (const rlim_t limit : {rlim_t{0}, rlim_t{1}, rlim_t{4096}, rlim_t{5000}, kFileSize - 1, kFileSize}) {
            cases.push_back({depth, limit});
        }
    }
    for (const LimitCase& c : cases) {
        const Bytes original = SampleFile(64, 64, c.depth);
        const rlim_t limit = c.limit == kFileSize       ? original.size()
                             : c.limit == kFileSize - 1 ? original.size() - 1
                                                        : c.limit;
        SCOPED_TRACE(testing::Message() << c.depth << " bits, file of " << original.size() << " bytes, limit "
                                        << limit);
        ASSERT_GT(original.size(), 5000u);
        TempDir dir;
        const std::string path = dir.Write("picture.bmp", original);
        fs::permissions(path, fs::perms(0640));
        const Listing before = List(dir.Path());

        const int code = RunInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit fileSize{limit, limit};
            if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) return 3;
            const std::int32_t result = Brighten(path, path);
            return result == 999 ? 0 : result == 1 ? 1 : 2;
        });
        EXPECT_EQ(code, 0) << "BMPBrightness should return 999 (child: 1 returned 1, 2 another value, 3 setrlimit)";
        if (limit == original.size()) {
            // The control: the same run with room enough replaces the file.
            EXPECT_EQ(ReadFileBytes(path), BrightenedBytes(original));
            EXPECT_NE(ReadFileBytes(path), original);
            EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
            EXPECT_EQ(Names(List(dir.Path())), std::vector<std::string>{"picture.bmp"}) << "a file was left behind";
        } else {
            EXPECT_TRUE(List(dir.Path()) == before) << "the directory changed: " << testing::PrintToString(
                                                           Names(List(dir.Path())));
        }
    }
}

// The temporary file beside the target carries part of the target's name
// and some 20 bytes more: a target whose name is legal but near NAME_MAX
// (255 bytes) must still be saved. 81 CJK characters and ".bmp" are 247
// bytes of UTF-8: a plausible name.
TEST(SaveFaults, OutputNameOfTheLongestLegalLengthIsWritten) {
    ASSERT_NE(Module(), nullptr) << test::ModuleError();
    const Bytes original = SampleFile(3, 2, 24);
    const Bytes expected = BrightenedBytes(original);
    std::u16string cjk;
    for (int i = 0; i < 81; ++i) cjk += u'\u753B';  // 3 bytes each in UTF-8
    cjk += u".bmp";
    const std::vector<std::pair<std::string, std::u16string>> names = {
        {"200 ASCII bytes", std::u16string(196, u'a') + u".bmp"},
        {"240 ASCII bytes", std::u16string(236, u'b') + u".bmp"},
        {"255 ASCII bytes", std::u16string(251, u'c') + u".bmp"},
        {"81 CJK characters and .bmp, 247 bytes", cjk},
    };
    for (const auto& [what, name] : names) {
        SCOPED_TRACE(what);
        TempDir dir;
        const std::string input = dir.Write("in.bmp", original);
        const std::u16string in(input.begin(), input.end());
        const std::u16string out = std::u16string(dir.Path().begin(), dir.Path().end()) + u"/" + name;
        EXPECT_EQ(Module()(in.c_str(), out.c_str(), kPercent), 999);
        const std::vector<std::string> entries = Names(List(dir.Path()));
        EXPECT_EQ(entries.size(), 2u) << "the output was not written";
        if (entries.size() != 2) continue;
        const std::string& written = entries[0] == "in.bmp" ? entries[1] : entries[0];
        EXPECT_EQ(ReadFileBytes(dir.Path(written)), expected);
    }
}

}  // namespace
}  // namespace korvexa
