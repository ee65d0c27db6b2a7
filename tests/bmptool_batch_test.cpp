// SPDX-License-Identifier: MIT
// bmptool brightness over many files, standard input and output, and the
// progress line: run as a separate process, its outputs compared byte for
// byte with what BrightenBmpFile (the single form's path) gives for the
// same input.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "brightness/stream_brightness.h"
#include "support/bmp_builder.h"
#include "support/bmptool_process.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Bytes;
using test::ReadFileBytes;
using test::RunBmptool;
using test::RunShell;
using test::TempDir;
using test::Terminal;
using test::ToolRun;

// A valid file whose stored bytes differ from pixel to pixel and from seed
// to seed.
Bytes PatternBmp(int width, int height, int depth, int seed) {
    // The second argument grows with seed, so the four inputs in SetUp and the 24 in the jobs test
    // each get their own bytes while keeping the same shape rules.
    BmpBuilder bmp(width, height, depth);
    bmp.FillPixels(29, static_cast<std::size_t>(seed * 53));
    return bmp.Build();
}

// What the single form writes for the file at path: BrightenBmpFile into a
// file of its own, read back.
Bytes Reference(const std::string& path, std::int32_t percent, const TempDir& scratch) {
    // The reference is written into the scratch folder, never into dir_, so that Tree(dir_.Path())
    // and the output trees compared by the tests never see it.
    const std::string out = scratch.Path("reference.bmp");
    const platform::NativePath output = platform::NativePathFromUtf8(out.c_str());
    // BrightenBmpFile is called in-process, not through the tool, so every batch output is checked
    // against the single form's code path with the same percent.
    const BrightnessResult result = BrightenBmpFile(platform::NativePathFromUtf8(path.c_str()), &output, percent);
    // EXPECT rather than ASSERT: a failed save is reported with the input's path, and the bytes
    // read back are still returned and compared.
    EXPECT_TRUE(result.Saved()) << path;
    Bytes bytes = ReadFileBytes(out);
    // Removed after reading so that the next call cannot read back a stale reference if its own
    // save fails.
    fs::remove(out);
    return bytes;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The regular files below root, by path relative to it, with their bytes.
std::map<std::string, Bytes> Tree(const std::string& root) {
    std::map<std::string, Bytes> files;
    // A folder the run never made gives an empty map, so cases that expect no outputs can compare
    // against an empty tree without a separate existence check.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Keys are relative to root, so trees under different roots ("one" and "four") compare
        // equal when their names and bytes match; only regular files are recorded, so an empty
        // folder leaves no trace in the map.
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path());
    }
    return files;
}

// The inputs every batch case starts from, below in/:
//
//   in/a.bmp             24 bits
//   in/b8.bmp            8 bits with a table
//   in/UPPER.BMP         32 bits (a DIR takes *.bmp in any case)
//   in/cut.bmp           24 bits, ends half-way through its rows: loads
//   in/junk.bmp          not a BMP file: refused
//   in/notes.txt         not taken from a folder
//   in/sub/deep/c16.bmp  16 bits, two folders down
class BatchTest : public ::testing::Test {
protected:
    // Rewrites every input from scratch; the table test calls it again before each case to restore
    // inputs an in-place case overwrote, but it deletes nothing, so outputs of earlier cases must
    // be removed separately.
    void SetUp() override {
        fs::create_directories(dir_.Path("in/sub/deep"));
        dir_.Write("in/a.bmp", PatternBmp(7, 5, 24, 1));
        dir_.Write("in/b8.bmp", PatternBmp(9, 4, 8, 2));
        dir_.Write("in/UPPER.BMP", PatternBmp(3, 3, 32, 3));
        Bytes cut = PatternBmp(6, 8, 24, 4);
        // A 6-pixel 24-bit row is 18 bytes padded to 20, so cutting 3 * 20 bytes drops exactly
        // three rows: 5 of 8 remain, the count the tool's "ends after 5 of its 8 rows" message
        // gives.
        cut.resize(cut.size() - 3 * 20);
        dir_.Write("in/cut.bmp", cut);
        dir_.Write("in/junk.bmp", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'b', 'm', 'p'});
        dir_.Write("in/notes.txt", Bytes{'h', 'i'});
        dir_.Write("in/sub/deep/c16.bmp", PatternBmp(5, 6, 16, 5));
    }

    std::string Path(const std::string& name) const { return dir_.Path(name); }
    ToolRun Run(const std::vector<std::string>& args, const test::ToolStreams& streams = {}) const {
        // The tool runs with dir_ as its working folder, so every relative path in args, and every
        // path it prints, is relative to dir_.
        return RunBmptool(dir_.Path(), args, streams);
    }

    // Holds the inputs and the tool's outputs; its whole tree is snapshotted and compared.
    TempDir dir_;
    // Kept apart from dir_ so reference files and copied originals never appear among the tool's
    // outputs or inputs.
    TempDir scratch_;
};

// One row of the table test: the setup hook, the command line, and what must hold afterwards for
// outputs, untouched files, absent paths and standard error.
struct BatchCase {
    std::string name;
    std::function<void(const TempDir&)> before;  // e.g. outputs that exist already
    std::vector<std::string> args;
    std::int32_t percent;  // as args give it
    int exitCode;
    // Both sides are paths relative to dir_; the output must equal the reference made from the
    // input's bytes as they were before the run.
    std::map<std::string, std::string> brightened;  // output: the input it holds brightened
    // The value is looked up first as a path in the pre-run snapshot; if it is not one, its own
    // characters are the expected bytes, which is how "old" matches what oldOutput writes.
    std::map<std::string, std::string> unchanged;   // file: what it holds ("old" or an input's name, as set up)
    std::vector<std::string> absent;
    std::vector<std::string> stderrHas;
};

TEST_F(BatchTest, EveryFileIsWrittenAsTheSingleFormWouldWriteIt) {
    // Builds a setup hook that puts the three bytes "old" at name, making its parent folders first
    // so that nested names such as out/sub/deep/c16.bmp work.
    const auto oldOutput = [](const std::string& name) {
        return [name](const TempDir& dir) {
            fs::create_directories(fs::path(dir.Path(name)).parent_path());
            dir.Write(name, Bytes{'o', 'l', 'd'});
        };
    };
    // Exit codes as the cases use them: 0 when every file is saved (a cut file alone still gives
    // 0), 1 when any is refused, 3 when any is not saved, which wins over a refusal. In the first
    // case 6 files are counted: c16.bmp plus the five *.bmp files directly in in/, with notes.txt
    // and the subfolder left out.
    const std::vector<BatchCase> cases = {
        {"files and a folder, good, refused and cut short; the folder's subfolders are not taken", nullptr,
         {"brightness", "-p", "150", "-o", "out", "in/sub/deep/c16.bmp", "in"}, 150, 1,
         {{"out/c16.bmp", "in/sub/deep/c16.bmp"}, {"out/a.bmp", "in/a.bmp"}, {"out/b8.bmp", "in/b8.bmp"},
          {"out/UPPER.BMP", "in/UPPER.BMP"}, {"out/cut.bmp", "in/cut.bmp"}},
         {},
         {"out/junk.bmp", "out/notes.txt", "out/sub"},
         {"bmptool: in/junk.bmp: not a BMP file\n", "bmptool: in/cut.bmp: ends after 5 of its 8 rows; the missing rows are white\n", "6 files in ",
          ": 4 brightened, 1 cut short, 1 refused, 0 not saved"}},
        {"recursive: outputs keep the path below the folder given", nullptr,
         {"brightness", "--recursive", "--percent=150", "--output-dir", "out/new", "in/sub", "in/a.bmp"}, 150, 0,
         {{"out/new/deep/c16.bmp", "in/sub/deep/c16.bmp"}, {"out/new/a.bmp", "in/a.bmp"}},
         {},
         {"out/new/sub"},
         {"2 files in ", ": 2 brightened, 0 cut short, 0 refused, 0 not saved"}},
        {"an output that exists is kept and reported; not saved wins over refused", oldOutput("out/a.bmp"),
         {"brightness", "-p", "150", "-o", "out", "in"}, 150, 3,
         {{"out/b8.bmp", "in/b8.bmp"}, {"out/cut.bmp", "in/cut.bmp"}},
         {{"out/a.bmp", "old"}},
         {},
         {"bmptool: out/a.bmp: exists, left as it is (--force overwrites it)\n", "in/junk.bmp: not a BMP file",
          "2 brightened, 1 cut short, 1 refused, 1 not saved (1 exists: --force overwrites)"}},
        {"--force overwrites it, -rf -j4 -p150 written together", oldOutput("out/sub/deep/c16.bmp"),
         {"brightness", "-rfj4", "-p150", "-o", "out", "in"}, 150, 1,
         {{"out/sub/deep/c16.bmp", "in/sub/deep/c16.bmp"}, {"out/a.bmp", "in/a.bmp"}},
         {},
         {"out/junk.bmp"},
         {"4 brightened, 1 cut short, 1 refused, 0 not saved"}},
        {"in place: every input that loads is rewritten, the refused one left", nullptr,
         {"brightness", "-r", "--in-place", "-p", "150", "in"}, 150, 1,
         {{"in/a.bmp", "in/a.bmp"}, {"in/sub/deep/c16.bmp", "in/sub/deep/c16.bmp"}, {"in/cut.bmp", "in/cut.bmp"}},
         {{"in/junk.bmp", "in/junk.bmp"}, {"in/notes.txt", "in/notes.txt"}},
         {},
         {"6 files in ", "4 brightened, 1 cut short, 1 refused, 0 not saved"}},
        {"a missing file is refused with the system's reason, the rest go on", nullptr,
         {"brightness", "-p", "-40", "-o", "out", "missing.bmp", "in/a.bmp"}, -40, 1,
         {{"out/a.bmp", "in/a.bmp"}},
         {},
         {"out/missing.bmp"},
         {"bmptool: missing.bmp: cannot open: No such file or directory\n", "1 brightened, 0 cut short, 1 refused"}},
        {"an input named as a folder (a trailing slash) that is missing is refused, the output folder existing",
         [](const TempDir& dir) { fs::create_directories(dir.Path("out")); },
         {"brightness", "-p", "150", "-o", "out", "missing/", "in/a.bmp"}, 150, 1,
         {{"out/a.bmp", "in/a.bmp"}},
         {},
         {"out/missing"},
         {"bmptool: missing/: cannot read the folder: No such file or directory\n", "1 brightened, 0 cut short, 1 refused, 0 not saved"}},
        {"a percent with a leading zero is decimal", nullptr,
         {"brightness", "--percent=0150", "-o", "out", "in/a.bmp"}, 150, 0,
         {{"out/a.bmp", "in/a.bmp"}},
         {},
         {},
         {"1 brightened"}},
        {"an output folder that cannot be made: every output not saved", oldOutput("blocked"),
         {"brightness", "-p", "150", "-o", "blocked/out", "in/a.bmp", "in/b8.bmp"}, 150, 3,
         {},
         {{"blocked", "old"}},
         {},
         {"bmptool: blocked/out/a.bmp: cannot write: ", "0 brightened, 0 cut short, 0 refused, 2 not saved"}},
        {"a percent with a '%', and files after --, which ends the options", nullptr,
         {"brightness", "-p", "150%", "-o", "out", "--", "in/a.bmp"}, 150, 0,
         {{"out/a.bmp", "in/a.bmp"}},
         {},
         {},
         {"1 brightened"}},
        {"a folder whose BMP files are all in its subfolders: a hint at -r", nullptr,
         {"brightness", "-p", "150", "-o", "out", "in/sub"}, 150, 0,
         {},
         {},
         {"out"},
         {"bmptool: in/sub: no *.bmp files here, but some in its subfolders: -r (--recursive) takes them\n",
          "0 files in "}},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again per case because the in-place case rewrites inputs and later cases need
        // the originals.
        SetUp();
        // Outputs from the previous case are removed so that absent and brightened checks see only
        // this run's files; blocked is removed because one case's hook makes it a file.
        fs::remove_all(Path("out"));
        fs::remove_all(Path("blocked"));
        if (c.before) c.before(dir_);
        // Snapshot taken after the hook, so "unchanged" can check that a pre-existing output is
        // kept and references can use inputs the run may rewrite.
        const std::map<std::string, Bytes> before = Tree(dir_.Path());
        const ToolRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // The batch form reports only on standard error; nothing may reach standard output.
        EXPECT_EQ(run.out, "");
        for (const std::string& piece : c.stderrHas) EXPECT_TRUE(Has(run.err, piece)) << piece << "\n" << run.err;
        for (const auto& [output, input] : c.brightened) {
            SCOPED_TRACE(output);
            // The reference is made from the input as it was before the run.
            const std::string original = scratch_.Write("original.bmp", before.at(input));
            EXPECT_EQ(ReadFileBytes(Path(output)), Reference(original, c.percent, scratch_));
        }
        for (const auto& [file, was] : c.unchanged) {
            // "old" is not a key of the snapshot, so it falls through to the literal bytes 'o',
            // 'l', 'd'.
            EXPECT_EQ(ReadFileBytes(Path(file)), before.contains(was) ? before.at(was) : Bytes(was.begin(), was.end()))
                << file;
        }
        // Tree lists only regular files, so absence is checked on the path itself; this also
        // covers folders such as out/sub that must not be made.
        for (const std::string& name : c.absent) EXPECT_FALSE(fs::exists(Path(name))) << name;
    }
}

TEST_F(BatchTest, OneJobAndFourJobsWriteTheSameBytes) {
    // Enough files of different sizes and depths that four threads finish
    // them in another order than one does.
    const int depths[] = {1, 4, 8, 16, 24, 32};
    for (int i = 0; i < 24; ++i) {
        // Files spread over three folders by i % 3, so f23 lands in in/many/2, the file checked at
        // the end.
        const std::string name = "in/many/" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bmp";
        fs::create_directories(fs::path(Path(name)).parent_path());
        // Sizes and depths vary with i: for i = 23 the picture is 40 + 13 * 23 = 339 wide, 30 + 7
        // * (23 % 5) = 51 high, at depths[23 % 6] = 32 bits.
        dir_.Write(name, PatternBmp(40 + 13 * i, 30 + 7 * (i % 5), depths[i % 6], i));
    }
    const ToolRun one = Run({"brightness", "-r", "-j", "1", "-p", "135", "-o", "one", "in"});
    const ToolRun four = Run({"brightness", "-r", "--jobs=4", "-p", "135", "-o", "four", "in"});
    // Exit 1 in both runs comes from in/junk.bmp being refused; the cut file alone would not raise
    // it.
    EXPECT_EQ(one.exitCode, 1) << one.err;  // in/junk.bmp
    EXPECT_EQ(four.exitCode, 1) << four.err;
    const std::map<std::string, Bytes> oneTree = Tree(Path("one")), fourTree = Tree(Path("four"));
    // 24 new files plus a.bmp, b8.bmp, UPPER.BMP, cut.bmp and sub/deep/c16.bmp gives 29; junk.bmp
    // is refused and notes.txt is not taken.
    EXPECT_EQ(oneTree.size(), 29u);
    // Map equality compares every relative name and every byte, so any difference from thread
    // order in either names or contents fails here.
    EXPECT_TRUE(oneTree == fourTree);
    // Equality of the two trees alone would pass if both runs were wrong the same way; this
    // anchors one output to the single form.
    EXPECT_EQ(oneTree.at("many/2/f23.bmp"), Reference(Path("in/many/2/f23.bmp"), 135, scratch_));
}

TEST_F(BatchTest, TheSummaryCountsTheBytesOfEveryFileSaved) {
    // A cut file is written whole, so that it is saved larger than it was
    // read: the count of bytes written is the outputs', not the inputs'.
    const ToolRun run = Run({"brightness", "-p", "150", "-o", "out", "in/a.bmp", "in/cut.bmp"});
    // Exit 0 although cut.bmp is cut short: a short file is still saved.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Sizes come from the filesystem after the run, so the expected summary text is built from the
    // real byte counts rather than fixed numbers.
    const std::uintmax_t read = fs::file_size(Path("in/a.bmp")) + fs::file_size(Path("in/cut.bmp"));
    const std::uintmax_t written = fs::file_size(Path("out/a.bmp")) + fs::file_size(Path("out/cut.bmp"));
    // Guards the premise: if the written size were not larger, the summary check could not tell
    // output bytes from input bytes.
    ASSERT_LT(read, written);
    ASSERT_LT(written, 1000u);  // counted in bytes, to the byte
    const std::string counts = std::to_string(read) + " B read, " + std::to_string(written) + " B written";
    EXPECT_TRUE(Has(run.err, counts)) << counts << "\n" << run.err;
}

TEST_F(BatchTest, UsageErrorsTouchNoFile) {
    // A second a.bmp in a subfolder, so two inputs would map to the same output name.
    dir_.Write("in/sub/a.bmp", PatternBmp(2, 2, 24, 9));
    fs::create_directory(Path("in/deep"));
    // Under in/deep, so that with -o in and -r the output of in/sub/deep/c16.bmp lands on an
    // existing input.
    dir_.Write("in/deep/c16.bmp", PatternBmp(2, 2, 16, 9));
    // Other names of the inputs: a file in the working folder, a link to
    // the folder in, a folder holding a hard link of in/a.bmp.
    dir_.Write("top.bmp", PatternBmp(2, 2, 24, 10));
    // The link target is relative to the link's folder, so link-to-in names dir_/in.
    fs::create_directory_symlink("in", Path("link-to-in"));
    fs::create_directory(Path("linked"));
    // A hard link shares the file itself, so linked/a.bmp and in/a.bmp are one file under two
    // names that no path comparison can match.
    fs::create_hard_link(Path("in/a.bmp"), Path("linked/a.bmp"));
    // One output under two names: an existing output and a link to it; an
    // output folder and a link to it, with no output in either yet.
    for (const char* folder : {"outs", "in2", "in3/l", "in3/s", "outs3/s"}) fs::create_directories(Path(folder));
    dir_.Write("outs/a.bmp", PatternBmp(2, 2, 24, 11));
    // outs/link.bmp points at outs/a.bmp, so writing link.bmp into outs would write the output of
    // in/a.bmp a second time.
    fs::create_symlink("a.bmp", Path("outs/link.bmp"));
    dir_.Write("in2/link.bmp", PatternBmp(2, 2, 24, 12));
    dir_.Write("in3/l/q.bmp", PatternBmp(2, 2, 24, 13));
    dir_.Write("in3/s/q.bmp", PatternBmp(2, 2, 24, 14));
    // outs3/l points at outs3/s, so with -r on in3 the outputs of in3/l/q.bmp and in3/s/q.bmp are
    // the same file, outs3/s/q.bmp.
    fs::create_directory_symlink("s", Path("outs3/l"));
    const struct {
        std::vector<std::string> args;
        std::string stderrHas;
    } cases[] = {
        {{"brightness", "-p", "150", "-o", "out", "-"}, "standard input (-) has no name to write under an output folder; for one image through a pipe use: "
         "bmptool brightness - OUT PERCENT"},
        {{"brightness", "-p", "150", "--in-place", "in/a.bmp", "-"}, "standard input (-) is a pipe and cannot be rewritten in place; for one image through a pipe use: bmptool "
         "brightness - OUT PERCENT"},
        {{"brightness", "-p", "150", "-o", "-", "in/a.bmp"},
         "--output-dir: the many-file form writes files into a folder, not to standard output; for one image through a "
         "pipe use: bmptool brightness IN - PERCENT"},
        {{"brightness", "-p", "150", "-o", "", "in/a.bmp"}, "--output-dir: needs a folder name"},
        {{"brightness", "-p", "150", "-o", "out", "--in-place", "in/a.bmp"}, "--output-dir excludes --in-place"},
        {{"brightness", "-p", "150", "in/a.bmp"}, "say where the outputs go: -o DIR (--output-dir) or --in-place"},
        {{"brightness", "-o", "out", "in/a.bmp"}, "the many-file form needs -p PERCENT (--percent)"},
        {{"brightness", "-q", "in/a.bmp", "out.bmp", "150"}, "the many-file form needs -p PERCENT (--percent)"},
        {{"brightness", "-p", "1.5", "-o", "out", "in/a.bmp"},
         "--percent: must be a whole number from -2147483648 to 2147483647"},
        {{"brightness", "-p", "150", "-o", "out"}, "the many-file form needs at least one FILE or DIR"},
        {{"brightness", "-j", "0", "-p", "150", "-o", "out", "in"}, "--jobs: must be a whole number from 1 to 1024"},
        {{"brightness", "-j", "1025", "-p", "150", "-o", "out", "in"}, "--jobs: must be a whole number from 1 to 1024"},
        {{"brightness", "-p", "150", "-o", "out", "-x", "in"}, "unknown option -x"},
        {{"brightness", "-p", "150", "-p", "160", "-o", "out", "in"}, "option --percent given twice"},
        {{"brightness", "--force=yes", "-p", "150", "-o", "out", "in"}, "option --force takes no value"},
        {{"brightness", "-p", "150", "-o", "out", "in", "-j"}, "option --jobs needs a value"},
        {{"brightness", "-p", "150", "-o", "out", "--progress", "--no-progress", "in"},
         "--progress excludes --no-progress"},
        {{"brightness", "-p", "150", "-o", "out", "-q", "--progress", "in"}, "--progress excludes --quiet"},
        {{"brightness", "-p", "150", "-f", "--in-place", "in"}, "--in-place excludes --force"},
        {{"brightness", "-p", "150", "-o", "out", "in/a.bmp", "in/sub/a.bmp"},
         "out/a.bmp would be written twice: from in/a.bmp and from in/sub/a.bmp"},
        {{"brightness", "-f", "-p", "150", "-o", "outs", "in/a.bmp", "in2/link.bmp"},
         "outs/link.bmp would be written twice: from in/a.bmp and from in2/link.bmp"},
        {{"brightness", "-r", "-p", "150", "-o", "outs3", "in3"},
         "outs3/s/q.bmp would be written twice: from in3/l/q.bmp and from in3/s/q.bmp"},
        {{"brightness", "-p", "150", "--in-place", "in/a.bmp", "in/../in/a.bmp"},
         "in/a.bmp and in/../in/a.bmp are the same file"},
        {{"brightness", "-p", "150", "-o", "in/sub", "in/a.bmp", "in/sub/a.bmp"},
         "in/sub/a.bmp is an input of this batch and also the output of in/a.bmp"},
        {{"brightness", "-r", "-f", "-p", "150", "-o", "in", "in/sub", "in/deep/c16.bmp"},
         "in/deep/c16.bmp is an input of this batch and also the output of in/sub/deep/c16.bmp"},
        {{"brightness", "-p", "150", "--in-place", "in/a.bmp", "linked/a.bmp"},
         "in/a.bmp and linked/a.bmp are the same file"},
        // An output that is its own input, whatever names it goes by, with
        // -f or without: only --in-place rewrites an input.
        {{"brightness", "-p", "150", "-o", "in", "in/a.bmp"}, "in/a.bmp is the input in/a.bmp itself: rewriting inputs takes --in-place"},
        {{"brightness", "-p", "150", "-f", "-o", "in", "in"}, "in/UPPER.BMP is the input in/UPPER.BMP itself: rewriting inputs takes --in-place"},
        {{"brightness", "-p", "150", "-f", "-o", ".", "top.bmp"}, "./top.bmp is the input top.bmp itself: rewriting inputs takes --in-place"},
        {{"brightness", "-p", "150", "-f", "-o", "link-to-in", "in/b8.bmp"},
         "link-to-in/b8.bmp is the input in/b8.bmp itself: rewriting inputs takes --in-place"},
        {{"brightness", "-p", "150", "-f", "-o", "linked", "in/a.bmp"},
         "linked/a.bmp is the input in/a.bmp itself: rewriting inputs takes --in-place"},
        {{"brightness", "-p", "150", "-o", "linked", "in/a.bmp"},
         "linked/a.bmp is the input in/a.bmp itself: rewriting inputs takes --in-place"},
        // An output folder that does not exist and is named like a file.
        {{"brightness", "-p", "150", "-o", "out1.BMP", "in/a.bmp"},
         "--output-dir out1.BMP does not exist and would be made a folder; for one file use: bmptool brightness IN "
         "OUT PERCENT"},
    };
    // One snapshot before all cases: every refused command line must leave the tree exactly as it
    // was, including the links and hard link made above.
    const std::map<std::string, Bytes> before = Tree(dir_.Path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stderrHas);
        const ToolRun run = Run(c.args);
        // Exit 2 for each usage error, after which the loop checks that nothing was read, written
        // or made.
        EXPECT_EQ(run.exitCode, 2);
        // The whole of standard error is compared: one line with the reason, then the help hint,
        // and nothing else.
        EXPECT_EQ(run.err, "bmptool: " + c.stderrHas + "\nTry 'bmptool brightness --help' for more information.\n");
        EXPECT_EQ(run.out, "");
        // Tree ignores folders, so the two checks that follow catch an empty output folder the
        // tool might have made before refusing.
        EXPECT_TRUE(Tree(dir_.Path()) == before);
        EXPECT_FALSE(fs::exists(Path("out")));
        EXPECT_FALSE(fs::exists(Path("out1.BMP")));
    }
}

// Ctrl-C in a batch: the file in hand is finished, no other is started,
// and the tally says how far it got; exit 130. The first input is a FIFO,
// so that the interrupt surely comes inside the batch: its write end opens
// only once bmptool has opened it to read, and bmptool waits for the
// picture sent through it.
TEST_F(BatchTest, AnInterruptFinishesTheFileInHandAndSaysHowFarItGot) {
    // Named to come first among the inputs; with -j 1 the files are handled one at a time, so
    // in/a.bmp and in/b8.bmp are left untouched.
    ASSERT_EQ(::mkfifo(Path("in/0-fifo.bmp").c_str(), 0600), 0);
    const test::StartedProgram tool =
        test::StartProgram(dir_.Path(), KORVEXA_BMPTOOL,
                           {"brightness", "-j", "1", "-p", "150", "-o", "out", "in/0-fifo.bmp", "in/a.bmp", "in/b8.bmp"});
    ASSERT_GT(tool.pid, 0);
    // Opening a FIFO for writing blocks until a reader has opened it, so once this returns the
    // tool is inside the batch, reading the first file.
    const int fifo = ::open(Path("in/0-fifo.bmp").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(::kill(tool.pid, SIGINT), 0);
    // Time for the handler to run before the file in hand can be done.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Bytes picture = PatternBmp(4, 3, 24, 7);
    // The picture is sent only after the interrupt, so the tool must finish this file rather than
    // stop mid-file.
    EXPECT_EQ(::write(fifo, picture.data(), picture.size()), static_cast<ssize_t>(picture.size()));
    ::close(fifo);
    const ToolRun run = test::FinishProgram(tool);

    EXPECT_EQ(run.exitCode, 130) << run.err;
    // All three inputs are counted in the tally even though two were never started.
    EXPECT_TRUE(Has(run.err, "bmptool: 3 files in ")) << run.err;
    EXPECT_TRUE(Has(run.err, ": 1 brightened, 0 cut short, 0 refused, 0 not saved")) << run.err;
    EXPECT_TRUE(Has(run.err, "\nbmptool: interrupted: 1 file done, 2 untouched, the first of them in/a.bmp\n"))
        << run.err;
    const std::map<std::string, Bytes> outputs = Tree(Path("out"));
    // Only the FIFO's output may exist; any second file means a file was started after the
    // interrupt.
    ASSERT_EQ(outputs.size(), 1u);
    // The FIFO's output is compared with the single form run on the same bytes that were written
    // into the pipe.
    EXPECT_EQ(outputs.begin()->second, Reference(scratch_.Write("picture.bmp", picture), 150, scratch_));
}

// --- Standard input and output ------------------------------------------

TEST_F(BatchTest, EverySubcommandReadsAndWritesPipesAsItDoesFiles) {
    // An overlay for the paste cases, small enough to fit inside in/a.bmp at the offsets used.
    dir_.Write("over.bmp", PatternBmp(2, 3, 24, 7));
    const struct {
        std::string name;
        // The file form always writes ref.bmp, which the next case overwrites.
        std::string fileForm;  // writes ref.bmp from in/a.bmp
        std::string pipeForm;  // writes out.bmp through - as input, output or both
        // Empty by default: most pipe forms must print nothing on standard error.
        std::string pipeStderr = {};
    } cases[] = {
        {"brightness, pipe to pipe", "$BMPTOOL brightness in/a.bmp ref.bmp 150",
         "cat in/a.bmp | $BMPTOOL brightness - - 150 | cat > out.bmp"},
        {"brightness, pipe to a file", "$BMPTOOL brightness in/cut.bmp ref.bmp 70",
         "cat in/cut.bmp | $BMPTOOL brightness - out.bmp 70",
         "bmptool: standard input: ends after 5 of its 8 rows; the missing rows are white\n"},
        {"brightness, a file to a pipe", "$BMPTOOL brightness in/b8.bmp ref.bmp -5",
         "$BMPTOOL brightness in/b8.bmp - -5 | cat > out.bmp"},
        {"brightness, standard input a file, standard output a file", "$BMPTOOL brightness in/a.bmp ref.bmp 300",
         "$BMPTOOL brightness - - 300 < in/a.bmp > out.bmp"},
        {"scale", "$BMPTOOL scale in/b8.bmp ref.bmp W 13", "cat in/b8.bmp | $BMPTOOL scale - - W 13 | cat > out.bmp"},
        {"depth", "$BMPTOOL depth in/a.bmp ref.bmp 4 --gray", "cat in/a.bmp | $BMPTOOL depth - - 4 --gray > out.bmp"},
        {"paste, base from a pipe", "$BMPTOOL paste in/a.bmp over.bmp ref.bmp 1 -1",
         "cat in/a.bmp | $BMPTOOL paste - over.bmp - 1 -1 | cat > out.bmp"},
        {"paste, overlay from a pipe", "$BMPTOOL paste in/a.bmp over.bmp ref.bmp 2 2",
         "cat over.bmp | $BMPTOOL paste in/a.bmp - out.bmp 2 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed so that a pipe form that writes nothing leaves no earlier output to match
        // against.
        fs::remove(Path("out.bmp"));
        const ToolRun reference = RunShell(dir_.Path(), c.fileForm);
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        const ToolRun piped = RunShell(dir_.Path(), c.pipeForm);
        EXPECT_EQ(piped.exitCode, 0) << piped.err;
        EXPECT_EQ(piped.err, c.pipeStderr);
        // Guards against both files being empty or missing, which would make the comparison below
        // pass.
        EXPECT_FALSE(ReadFileBytes(Path("ref.bmp")).empty());
        // The pipe output must match the file output byte for byte, so reading or writing through
        // - changes nothing in the image.
        EXPECT_EQ(ReadFileBytes(Path("out.bmp")), ReadFileBytes(Path("ref.bmp")));
    }
}

TEST_F(BatchTest, PipeFailuresAndRefusals) {
    const struct {
        std::string name;
        std::string command;
        int exitCode;
        std::string stderrHas;
    } cases[] = {
        {"a refused input writes nothing to standard output", "cat in/junk.bmp | $BMPTOOL brightness - - 150 > out.bmp",
         1, "bmptool: standard input: not a BMP file\n"},
        {"info reads the headers from standard input",
         "cat in/b8.bmp | $BMPTOOL info --json - > out.bmp && grep -q '\"file\": \"-\".*\"depth\": 8.*\"loaded\": true' "
         "out.bmp",
         0, ""},
        {"standard input is read only once", "$BMPTOOL paste - - out.bmp 0 0 < in/a.bmp", 2,
         "standard input can be read only once"},
        {"info: standard input once", "$BMPTOOL info - - < in/a.bmp", 2, "standard input can be read only once"},
        {"a closed standard output is a save that failed",
         "$BMPTOOL brightness in/a.bmp - 150 >&-", 3, "bmptool: standard output: cannot write: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path("out.bmp"));
        const ToolRun run = RunShell(dir_.Path(), c.command);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_TRUE(Has(run.err, c.stderrHas)) << run.err;
        // For failing cases out.bmp must hold nothing: in the first case the shell makes it empty
        // before the tool runs, so the tool must write no bytes at all.
        if (c.exitCode != 0) {
            EXPECT_TRUE(ReadFileBytes(Path("out.bmp")).empty());
        }
    }
}

TEST_F(BatchTest, AnImageIsNeitherReadFromNorWrittenToATerminal) {
    // Writing a picture to a terminal is a usage error (exit 2), caught before any output.
    const ToolRun toTerminal = Run({"brightness", "in/a.bmp", "-", "150"}, {.terminal = Terminal::kStdout});
    EXPECT_EQ(toTerminal.exitCode, 2);
    EXPECT_TRUE(Has(toTerminal.err, "standard output is a terminal")) << toTerminal.err;
    // BMP files begin with the bytes "BM", so their absence shows no picture data reached the
    // terminal.
    EXPECT_FALSE(Has(toTerminal.out, "BM"));

    const ToolRun fromTerminal = Run({"depth", "-", "out.bmp", "8"}, {.terminal = Terminal::kStdin});
    EXPECT_EQ(fromTerminal.exitCode, 2);
    EXPECT_TRUE(Has(fromTerminal.err, "standard input is a terminal")) << fromTerminal.err;
    // The refusal comes before the output file is made, so it must not exist.
    EXPECT_FALSE(fs::exists(Path("out.bmp")));
}

// --- The progress line ---------------------------------------------------

TEST_F(BatchTest, ProgressIsShownOnATerminalAndWhenAskedOnly) {
    // kRedrawn is the line rewritten in place on a terminal; kPlainLines is progress written as
    // ordinary lines to a non-terminal.
    enum class Shown { kNone, kRedrawn, kPlainLines };
    const struct {
        std::string name;
        std::vector<std::string> options;
        Terminal terminal;
        Shown progress;
        // Whether the final "N files in" summary is expected; only quiet turns it off.
        bool summary;
    } cases[] = {
        {"stderr a file", {}, Terminal::kNone, Shown::kNone, true},
        {"stderr a terminal", {}, Terminal::kStderr, Shown::kRedrawn, true},
        {"a terminal, --no-progress", {"--no-progress"}, Terminal::kStderr, Shown::kNone, true},
        {"a terminal, --progress", {"--progress"}, Terminal::kStderr, Shown::kRedrawn, true},
        {"a file, --progress", {"--progress"}, Terminal::kNone, Shown::kPlainLines, true},
        {"a terminal, -q", {"-q"}, Terminal::kStderr, Shown::kNone, false},
        {"a file, --quiet", {"--quiet"}, Terminal::kNone, Shown::kNone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Path("out"));
        std::vector<std::string> args = {"brightness", "-p", "120", "-o", "out", "in/a.bmp", "in/junk.bmp", "in/b8.bmp"};
        // Options go right after the subcommand name, before -p, so their position relative to the
        // other options does not matter.
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        const ToolRun run = Run(args, {.terminal = c.terminal});
        // Exit 1 in every case because in/junk.bmp is refused; progress options never change the
        // exit code.
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // Errors always; on a terminal each line ends in "\r\n", as the
        // terminal sends it.
        EXPECT_TRUE(Has(run.err, "bmptool: in/junk.bmp: not a BMP file\r\n") ||
                    Has(run.err, "bmptool: in/junk.bmp: not a BMP file\n"))
            << run.err;
        // The summary appears in every case except -q and --quiet, whether or not progress is
        // shown.
        EXPECT_EQ(Has(run.err, "bmptool: 3 files in "), c.summary) << run.err;
        // On a terminal the line is redrawn in place: the count of files
        // done, the rate, the time so far and left, the last of them with
        // every file done. Elsewhere plain lines, a second apart at least:
        // this batch takes less, so one line, at whatever count it was
        // written.
        EXPECT_EQ(Has(run.err, "\r\x1b[Kbmptool: 3/3 files, "), c.progress == Shown::kRedrawn) << run.err;
        if (c.progress != Shown::kPlainLines) {
            // Skipped for plain lines: the single line there may be written at any count, so its
            // time left is not known in advance.
            EXPECT_EQ(Has(run.err, " elapsed, 0:00 left"), c.progress == Shown::kRedrawn) << run.err;
        }
        // A carriage return appears whenever standard error is a terminal, even with progress off,
        // because error lines then end in "\r\n".
        EXPECT_EQ(Has(run.err, "\r"), c.terminal == Terminal::kStderr) << run.err;
        // The escape byte appears only when progress is redrawn.
        EXPECT_EQ(Has(run.err, "\x1b"), c.progress == Shown::kRedrawn) << run.err;
        if (c.progress == Shown::kPlainLines) {
            const auto at = run.err.find("/3 files, ");
            ASSERT_NE(at, std::string::npos) << run.err;
            // Start of the line holding the match: just after the newline before it, or the start
            // of the text if none comes before.
            const auto start = run.err.rfind('\n', at) == std::string::npos ? 0 : run.err.rfind('\n', at) + 1;
            // If no newline follows, npos minus start makes substr take the rest of the text.
            const std::string line = run.err.substr(start, run.err.find('\n', at) - start);
            EXPECT_EQ(line.rfind("bmptool: ", 0), 0u) << line;
            EXPECT_TRUE(line.ends_with(" left")) << line;
            std::size_t lines = 0;
            // Counts every progress line; the batch takes under a second, so plain lines allow
            // exactly one.
            for (std::size_t next = run.err.find("/3 files, "); next != std::string::npos;
                 next = run.err.find("/3 files, ", next + 1)) {
                ++lines;
            }
            EXPECT_EQ(lines, 1u) << run.err;
        }
        // Two outputs in every case, a.bmp and b8.bmp: junk.bmp is refused, and no progress option
        // changes what is written.
        EXPECT_EQ(Tree(Path("out")).size(), 2u);
    }
}

}  // namespace
}  // namespace korvexa
