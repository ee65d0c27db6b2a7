// Saving through the module when the file system says no: a file brightened
// in place is either replaced whole or left byte for byte as it was, with
// no temporary file left beside it, and keeps its permission bits, owner
// and symbolic links. The module is loaded with dlopen, as a host loads it.

#include <dlfcn.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "image/bitmap_image.h"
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
constexpr uid_t kNobody = 65534;

std::int32_t Brighten(const std::string& input, const std::string& output) {
    return test::Brighten(input, output, kPercent);
}

// A valid file in the saver's own layout, so that a successful in-place
// run gives a file of the same size.
Bytes SampleFile(int width, int height, int depth) {
    BmpBuilder bmp(width, height, depth);
    for (std::size_t i = 0; i < bmp.pixels.size(); ++i) bmp.pixels[i] = static_cast<std::uint8_t>(i * 131 + 17);
    return bmp.Build();
}

// What the module writes for input, found in a directory of its own.
Bytes BrightenedBytes(const Bytes& input) {
    TempDir dir;
    EXPECT_EQ(Brighten(dir.Write("in.bmp", input), dir.Path("out.bmp")), 999);
    return ReadFileBytes(dir.Path("out.bmp"));
}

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

// Gives up root for the nobody user (and its group, and no others), so
// that permissions apply; a no-op for a plain user.
bool BecomeNobody() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// --- A full disk: the file is replaced whole or not at all -------------------------------

struct LimitCase {
    int depth;
    rlim_t limit;  // bytes a file of the child may hold; kFileSize: exactly the file
};
constexpr rlim_t kFileSize = ~rlim_t{0};

TEST(SaveFaults, InPlaceBrightnessThatCannotWriteEverythingLeavesTheFileAsItWas) {
    ASSERT_NE(Module(), nullptr) << ::dlerror();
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

// --- A directory the caller may not write ------------------------------------------------

TEST(SaveFaults, ReadOnlyDirectoryTakesNoNewFileButItsWritableFileIsRewritten) {
    ASSERT_NE(Module(), nullptr) << ::dlerror();
    TempDir dir;
    fs::permissions(dir.Path(), fs::perms(0755));  // the nobody user may look in
    const Bytes original = SampleFile(5, 3, 24);
    const std::string input = dir.Write("in.bmp", original);
    fs::permissions(input, fs::perms(0644));
    const std::string readOnly = dir.Path("read-only");
    fs::create_directory(readOnly);
    // A file of the user's own that the user may write, in a directory the
    // user may not: no new file can be put beside it, so it is rewritten
    // in place, as opening it for writing would.
    const std::string own = readOnly + "/own.bmp";
    fs::copy_file(input, own);
    fs::permissions(own, fs::perms(0644));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(own.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(readOnly, fs::perms(0555));
    const Listing before = List(readOnly);
    const Bytes brightened = BrightenedBytes(original);

    struct Case {
        const char* name;
        std::function<int()> run;  // 0 when the outcome is the documented one
        bool rewritesOwn;
    };
    const std::vector<Case> cases = {
        {"BMPBrightness to a new file", [&] { return Brighten(input, readOnly + "/new.bmp") == 999 ? 0 : 1; }, false},
        {"SaveToFile to a new file",
         [&] {
             BitmapImage image;
             if (!image.LoadFromFile(input.c_str())) return 2;
             return image.SaveToFile((readOnly + "/new.bmp").c_str()) ? 1 : 0;
         },
         false},
        {"BMPBrightness in place on a writable file", [&] { return Brighten(own, own) == 999 ? 0 : 1; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::permissions(readOnly, fs::perms(0755));
        fs::permissions(own, fs::perms(0644));
        {
            const Bytes restore = original;
            std::ofstream(own, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(restore.data()), static_cast<std::streamsize>(restore.size()));
        }
        fs::permissions(readOnly, fs::perms(0555));
        const int code = RunInChild([&] { return BecomeNobody() ? c.run() : 3; });
        EXPECT_EQ(code, 0) << "1: wrong result, 2: input did not load, 3: could not give up root";
        EXPECT_EQ(Names(List(readOnly)), Names(before)) << "the directory's entries changed";
        EXPECT_EQ(ReadFileBytes(own), c.rewritesOwn ? brightened : original);
    }
    fs::permissions(readOnly, fs::perms(0755));  // so that the directory can be removed
}

// --- What survives a successful in-place run ----------------------------------------------

TEST(SaveFaults, InPlaceBrightnessKeepsPermissionBitsAndOwner) {
    ASSERT_NE(Module(), nullptr) << ::dlerror();
    const Bytes original = SampleFile(7, 5, 8);
    const Bytes expected = BrightenedBytes(original);
    ASSERT_NE(expected, original);
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0604), fs::perms(0755),
                                 fs::perms(02750)}) {
        SCOPED_TRACE(testing::Message() << "mode " << std::oct << static_cast<int>(mode));
        TempDir dir;
        const std::string path = dir.Write("picture.bmp", original);
        const bool root = ::geteuid() == 0;
        // As root the file can belong to someone else, whom it must keep.
        if (root) {
            ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
        }
        fs::permissions(path, mode);
        ASSERT_EQ(fs::status(path).permissions(), mode);

        EXPECT_EQ(Brighten(path, path), 999);
        EXPECT_EQ(ReadFileBytes(path), expected);
        EXPECT_EQ(fs::status(path).permissions(), mode);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        if (root) {
            EXPECT_EQ(status.st_uid, kNobody);
            EXPECT_EQ(status.st_gid, kNobody);
        }
        EXPECT_EQ(Names(List(dir.Path())), std::vector<std::string>{"picture.bmp"}) << "a file was left behind";
    }
}

TEST(SaveFaults, InPlaceBrightnessThroughALinkKeepsTheLink) {
    ASSERT_NE(Module(), nullptr) << ::dlerror();
    const Bytes original = SampleFile(6, 4, 24);
    const Bytes expected = BrightenedBytes(original);
    struct Case {
        const char* name;
        std::string linkText;  // what the link says, relative to its own directory
        std::string target;    // the file it reaches, relative to the test directory
    };
    const std::vector<Case> cases = {
        {"link beside its file", "real.bmp", "real.bmp"},
        {"link into another directory", "data/real.bmp", "data/real.bmp"},
        {"link to a link", "chain.bmp", "real.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directory(dir.Path("data"));
        const std::string real = dir.Write(c.target, original);
        fs::permissions(real, fs::perms(0640));
        if (std::string(c.linkText) == "chain.bmp") fs::create_symlink("real.bmp", dir.Path("chain.bmp"));
        const std::string link = dir.Path("link.bmp");
        fs::create_symlink(c.linkText, link);
        const std::vector<std::string> names = Names(List(dir.Path()));

        // The link is both the input and the output, as a host passing one
        // path twice would give it.
        EXPECT_EQ(Brighten(link, link), 999);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link).string(), c.linkText);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(real)));
        EXPECT_EQ(ReadFileBytes(real), expected);
        EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
        EXPECT_EQ(Names(List(dir.Path())), names) << "a file was left behind";
        EXPECT_EQ(Names(List(dir.Path("data"))).size(), c.target.starts_with("data/") ? 1u : 0u)
            << "a file was left behind in data/";
    }
}

// The temporary file beside the target carries part of the target's name
// and some 20 bytes more: a target whose name is legal but near NAME_MAX
// (255 bytes) must still be saved. 81 CJK characters and ".bmp" are 247
// bytes of UTF-8: a plausible name.
TEST(SaveFaults, OutputNameOfTheLongestLegalLengthIsWritten) {
    ASSERT_NE(Module(), nullptr) << ::dlerror();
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
