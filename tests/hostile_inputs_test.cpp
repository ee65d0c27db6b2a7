// SPDX-License-Identifier: MIT
// Hostile and truncated BMP files. Each case runs in a child process that
// may map 64 MiB more than it has at the start, write files of up to 64
// MiB and run for a few seconds: it must end cleanly there, with the load result and the image
// that the loader's rules give, and BMPBrightness, called through the built
// module as a host calls it, must answer for the file (1 or 999) without
// crashing. The children's peak resident memory is measured, and the worst
// case is printed and recorded as a test property.
//
// With KORVEXA_TESTS_IN_PROCESS set (as the memcheck script does, where a
// child costs a tenth of a second) the cases run in the test process
// itself, without limits, except those that need the address-space limit
// to end quickly. On Windows, which has no fork, every case runs in the
// test process, and those that need the limit are left out.

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/byte_order.h"
#include "bmp/utf8_path_api.h"
#include "image/bitmap_image.h"
#include "support/bmp_builder.h"
#ifndef _WIN32
#include "support/child_process.h"
#endif
#include "support/color_quad_print.h"
#include "support/emulator.h"
#include "support/module.h"
#include "support/reference_bmp.h"

// The module reports a failed allocation by returning null from a nothrow
// allocation; under AddressSanitizer that needs this flag, or the sanitizer
// ends the process instead of answering null.
#ifndef _WIN32
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace korvexa {

namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Bytes;
using test::ImageModel;
using test::Module;
using test::TempDir;

#ifndef _WIN32
constexpr rlim_t kAddressSpaceRoom = rlim_t{64} << 20;
constexpr rlim_t kFileSizeLimit = rlim_t{64} << 20;
constexpr unsigned kSecondsPerCase = 10;
#endif
// The resolution an image has before a load; a load that fails before the
// headers are complete keeps it.
constexpr std::int32_t kEarlierHorizontal = 1111, kEarlierVertical = 2222;
constexpr std::int32_t kPercent = 150;

#ifdef _WIN32
bool InProcess() { return true; }
// Where a case that needs the address-space limit cannot have it: the
// emulator's reservation hides the guest's room, and Windows has no fork.
const char* kNoLimitHere = "on Windows, where cases run in the test process";
#else
bool InProcess() { return std::getenv("KORVEXA_TESTS_IN_PROCESS") != nullptr; }
const char* kNoLimitHere = "under the emulator, whose address space an RLIMIT_AS does not bound";
#endif
bool LimitAvailable() {
#ifdef _WIN32
    return false;
#else
    return !test::UnderEmulator();
#endif
}

// --- What a case gives -------------------------------------------------------------

// The image after LoadFromFile, and what BMPBrightness did with the file.
struct Outcome {
    bool loaded = false;
    ImageModel image;
    std::int32_t brightness = 0;  // BMPBrightness's result
    bool outputWritten = false;
    // What the headers of the written output say (checked by the parent).
    int savedDepth = 0, savedWidth = 0, savedHeight = 0;
};

#ifndef _WIN32
// A flat encoding of an Outcome, for the pipe from the child.
class Encoder {
public:
    void Put(std::int64_t value) {
        const auto bits = static_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void Put(const std::vector<ColorQuad>& colours) {
        Put(static_cast<std::int64_t>(colours.size()));
        for (const ColorQuad c : colours) bytes_.insert(bytes_.end(), {c.Blue, c.Green, c.Red, c.Reserved});
    }
    const Bytes& Result() const { return bytes_; }

private:
    Bytes bytes_;
};

class Decoder {
public:
    explicit Decoder(const Bytes& bytes) : bytes_(bytes) {}
    std::int64_t Int() {
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= std::uint64_t{Byte()} << (8 * i);
        return static_cast<std::int64_t>(value);
    }
    std::vector<ColorQuad> Colours() {
        std::vector<ColorQuad> colours(static_cast<std::size_t>(Int()));
        for (ColorQuad& c : colours) c = ColorQuad{Byte(), Byte(), Byte(), Byte()};
        return colours;
    }
    bool Complete() const { return ok_ && at_ == bytes_.size(); }

private:
    std::uint8_t Byte() {
        if (at_ >= bytes_.size()) {
            ok_ = false;
            return 0;
        }
        return bytes_[at_++];
    }
    const Bytes& bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

Bytes Encode(const Outcome& o) {
    Encoder e;
    const ImageModel& i = o.image;
    for (const std::int64_t v : {std::int64_t{o.loaded}, std::int64_t{i.depth}, std::int64_t{i.width},
                                 std::int64_t{i.height}, std::int64_t{i.ppmX}, std::int64_t{i.ppmY},
                                 std::int64_t{o.brightness}, std::int64_t{o.outputWritten}}) {
        e.Put(v);
    }
    e.Put(i.table);
    e.Put(i.pixels);
    return e.Result();
}

bool Decode(const Bytes& bytes, Outcome& o) {
    Decoder d(bytes);
    ImageModel& i = o.image;
    o.loaded = d.Int() != 0;
    i.depth = static_cast<int>(d.Int());
    i.width = static_cast<int>(d.Int());
    i.height = static_cast<int>(d.Int());
    i.ppmX = static_cast<std::int32_t>(d.Int());
    i.ppmY = static_cast<std::int32_t>(d.Int());
    o.brightness = static_cast<std::int32_t>(d.Int());
    o.outputWritten = d.Int() != 0;
    i.table = d.Colours();
    i.pixels = d.Colours();
    return d.Complete();
}
#endif

// The image a load starts from: a fresh one with a resolution of its own.
ImageModel EarlierImage() {
    ImageModel image = test::WhiteImage(24, 1, 1);
    image.ppmX = kEarlierHorizontal;
    image.ppmY = kEarlierVertical;
    return image;
}

// Loads input into an image that had a resolution of its own, then has the
// module brighten input into output.
Outcome RunOnFile(const std::string& input, const std::string& output) {
    Outcome o;
    {
        BitmapImage image;
        image.SetPixelsPerMetre(kEarlierHorizontal, kEarlierVertical);
        o.loaded = image.LoadFromFile(input.c_str());
        // The images of these cases are small; a large one is described by
        // its size alone.
        if (std::int64_t{image.Width()} * image.Height() <= (1 << 16)) {
            o.image = test::Snapshot(image);
        } else {
            o.image.depth = image.ColorDepth();
            o.image.width = image.Width();
            o.image.height = image.Height();
            o.image.pixels.clear();
        }
    }
    o.brightness = test::Brighten(input, output, kPercent);
    o.outputWritten = fs::exists(output);
    return o;
}

// --- Bounded children ------------------------------------------------------------------

struct Measured {
    std::string name;
    long peakKiB = 0;     // the child's peak resident set
    long startKiB = 0;    // its resident set right after the fork
    double seconds = 0;
    long GrowthKiB() const { return peakKiB - startKiB; }
};

// The worst case over every bounded case that ran in this process.
struct Worst {
    Measured memory;
    Measured time;
    int cases = 0;
    void Add(const Measured& m) {
        ++cases;
        if (cases == 1 || m.GrowthKiB() > memory.GrowthKiB()) memory = m;
        if (cases == 1 || m.seconds > time.seconds) time = m;
    }
};
Worst& ProcessWorst() {
    static Worst worst;
    return worst;
}
// The same for the test that is running; each test starts it afresh.
Worst& TestWorst() {
    static Worst worst;
    return worst;
}

struct ChildResult {
    bool completed = false;  // exited with 0 and delivered a whole outcome
    std::string failure;     // otherwise: why not
    Outcome outcome;
    Measured measured;
};

#ifndef _WIN32
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}
#endif

// Runs body in a child limited to kAddressSpaceRoom more address space than
// it starts with and to kSecondsPerCase seconds; the outcome comes back
// through a pipe. The start RSS goes first, then the encoded outcome.
ChildResult RunBounded(const std::string& name, const std::function<Outcome()>& body, bool needsLimit) {
    ChildResult result;
    result.measured.name = name;
    if (InProcess() && !needsLimit) {
        result.outcome = body();
        result.completed = true;
        return result;
    }
#ifdef _WIN32
    result.failure = "no address-space limit here";
    return result;
#else
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        result.failure = "pipe failed";
        return result;
    }
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        const std::int64_t startKiB = ResidentKiB();
        const rlim_t limit = test::AddressSpaceInUse() + kAddressSpaceRoom;
        const rlimit addressSpace{limit, limit};
        if (::setrlimit(RLIMIT_AS, &addressSpace) != 0) ::_exit(3);
        // A longer output is a failed save, not the end of the process.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{kFileSizeLimit, kFileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) ::_exit(3);
        ::alarm(kSecondsPerCase);
        int code = 0;
        try {
            Encoder e;
            e.Put(startKiB);
            Bytes payload = e.Result();
            const Bytes outcome = Encode(body());
            payload.insert(payload.end(), outcome.begin(), outcome.end());
            if (!WriteAll(pipeEnds[1], payload.data(), payload.size())) code = 4;
        } catch (...) {
            code = 98;
        }
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        result.failure = "fork failed";
        return result;
    }
    Bytes payload;
    std::uint8_t buffer[65536];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        payload.insert(payload.end(), buffer, buffer + n);
    }
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) {
        result.failure = "wait4 failed";
        return result;
    }
    result.measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.measured.peakKiB = usage.ru_maxrss;
    if (WIFSIGNALED(status)) {
        result.failure = WTERMSIG(status) == SIGALRM ? "took longer than " + std::to_string(kSecondsPerCase) + " s"
                                                     : std::string("killed by signal ") + ::strsignal(WTERMSIG(status));
        return result;
    }
    if (WEXITSTATUS(status) != 0) {
        result.failure = "child exit code " + std::to_string(WEXITSTATUS(status)) +
                         " (3 setrlimit, 4 pipe write, 98 exception)";
        return result;
    }
    if (payload.size() < 8) {
        result.failure = "no outcome from the child";
        return result;
    }
    Decoder header(payload);
    result.measured.startKiB = static_cast<long>(header.Int());
    if (!Decode(Bytes(payload.begin() + 8, payload.end()), result.outcome)) {
        result.failure = "garbled outcome from the child";
        return result;
    }
    result.completed = true;
    ProcessWorst().Add(result.measured);
    TestWorst().Add(result.measured);
    return result;
#endif
}

// Prints the worst case of a test, and of the whole program at its end.
void Report(const char* scope, const Worst& worst) {
    if (worst.cases == 0) return;
    std::printf("%s: worst peak memory over %d bounded cases: %ld KiB above the %ld KiB at fork "
                "(peak RSS %ld KiB) in \"%s\"; slowest %.3f s in \"%s\"\n",
                scope, worst.cases, worst.memory.GrowthKiB(), worst.memory.startKiB, worst.memory.peakKiB,
                worst.memory.name.c_str(), worst.time.seconds, worst.time.name.c_str());
}

void RecordWorst(const Worst& worst) {
    if (worst.cases == 0) return;
    testing::Test::RecordProperty("bounded_cases", worst.cases);
    testing::Test::RecordProperty("worst_peak_growth_kib", static_cast<int>(worst.memory.GrowthKiB()));
    testing::Test::RecordProperty("worst_peak_rss_kib", static_cast<int>(worst.memory.peakKiB));
    testing::Test::RecordProperty("worst_peak_case", worst.memory.name);
    testing::Test::RecordProperty("slowest_case_ms", static_cast<int>(worst.time.seconds * 1000));
    Report("this test", worst);
}

class WorstCaseReport : public testing::Environment {
public:
    void TearDown() override { Report("hostile_inputs_test", ProcessWorst()); }
};
const testing::Environment* const kReport = testing::AddGlobalTestEnvironment(new WorstCaseReport);

// --- What the loader's rules give --------------------------------------------------------

// What the shared model expects of a file: the image LoadFromFile leaves
// and, for a file that loads, BMPBrightness's 999 and an output of the
// file's depth and size; else 1 and no output.
Outcome Expected(const Bytes& file) {
    const test::ReferenceLoadResult load = test::ReferenceLoad(file, EarlierImage());
    Outcome o;
    o.loaded = load.result.Loaded();
    o.image = load.image;
    o.brightness = o.loaded ? 999 : 1;
    o.outputWritten = o.loaded;
    if (o.loaded) {
        o.savedDepth = o.image.depth;
        o.savedWidth = o.image.width;
        o.savedHeight = o.image.height;
    }
    return o;
}

// --- Running a file ----------------------------------------------------------------------

// Runs file through the loader and the module in a bounded child and holds
// the outcome to expected.
void Check(const TempDir& dir, const std::string& name, const Bytes& file, const Outcome& expected,
           bool needsLimit = false) {
    SCOPED_TRACE(name);
    const std::string input = dir.Write("input.bmp", file);
    const std::string output = dir.Path("output.bmp");
    fs::remove(output);
    const ChildResult run = RunBounded(name, [&] { return RunOnFile(input, output); }, needsLimit);
    ASSERT_TRUE(run.completed) << run.failure;
    const Outcome& o = run.outcome;
    EXPECT_EQ(o.loaded, expected.loaded);
    EXPECT_EQ(test::FirstDifference(o.image, expected.image), "");
    EXPECT_EQ(o.brightness, expected.brightness);
    EXPECT_EQ(o.outputWritten, expected.outputWritten);
    if (o.outputWritten) {
        // What the module saved has the file's depth and size (its bytes
        // are held to the in-memory path's elsewhere).
        const InfoHeader saved = ReadInfoHeaderFrom(output.c_str());
        EXPECT_EQ(saved.biBitCount, expected.savedDepth);
        EXPECT_EQ(saved.biWidth, expected.savedWidth);
        EXPECT_EQ(saved.biHeight, expected.savedHeight);
    }
}

// A file with every byte of the pixel data different from its neighbours.
BmpBuilder Patterned(int width, int height, int depth) {
    BmpBuilder bmp(width, height, depth);
    bmp.FillPixels(73, 41);
    return bmp;
}

// --- Every prefix of a valid file ------------------------------------------------------------

struct DepthCase {
    const char* name;
    int depth;
    std::uint32_t compression;
};

TEST(HostileInputs, EveryPrefixOfAValidFileLoadsTheRowsThatArrived) {
    ASSERT_NE(Module(), nullptr) << test::ModuleError();
    const DepthCase depths[] = {
        {"1 bit", 1, 0},           {"4 bits", 4, 0},  {"8 bits", 8, 0},   {"16 bits, 5-5-5", 16, 0},
        {"16 bits, bit fields", 16, 3}, {"24 bits", 24, 0}, {"32 bits", 32, 0},
    };
    TempDir dir;
    TestWorst() = Worst{};
    for (const DepthCase& d : depths) {
        // 5 x 3: an odd width, so every depth but 32 has row padding.
        BmpBuilder bmp = Patterned(5, 3, d.depth);
        bmp.info.biCompression = d.compression;
        const Bytes full = bmp.Build();
        for (std::size_t length = 0; length <= full.size(); ++length) {
            const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
            // Until all 54 header bytes are there, the load fails.
            const Outcome expected = Expected(prefix);
            EXPECT_EQ(expected.loaded, length >= 54) << length;
            Check(dir, std::string(d.name) + ", first " + std::to_string(length) + " of " +
                           std::to_string(full.size()) + " bytes",
                  prefix, expected);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    RecordWorst(TestWorst());
}

// --- Hostile headers -------------------------------------------------------------------------

enum class Expect {
    kLoads,    // as the loader's rules give (the shared model)
    kRefused,  // header refused: 1 x 1 at depth 1, the file's resolution
    // Accepted, but its pixels do not fit in the address-space limit: the
    // loader fails as for a refused header. BMPBrightness, which holds a
    // band of rows and not the image, writes the file of white brightened
    // rows (kStreamed); or goes through to a save that the file-size limit
    // stops (kStreamedPastFileLimit); or cannot hold even one row either
    // (kRowTooLong) and fails to load.
    kStreamed,
    kStreamedPastFileLimit,
    kRowTooLong,
};

struct HostileCase {
    std::string name;
    int depth;  // of the 3 x 2 file built before change
    std::function<void(BmpBuilder&)> change;
    Expect expect;
};

std::vector<HostileCase> HostileCases() {
    const auto size = [](std::int32_t width, std::int32_t height, int depth) {
        return [=](BmpBuilder& b) {
            b.info.biWidth = width;
            b.info.biHeight = height;
            b.info.biBitCount = static_cast<std::uint16_t>(depth);
        };
    };
    std::vector<HostileCase> cases = {
        {"2^31-1 x 2^31-1 at 24 bits", 24, size(INT32_MAX, INT32_MAX, 24), Expect::kRefused},
        {"65536 x 65536 at 1 bit", 24, size(65536, 65536, 1), Expect::kRefused},
        {"65536 x 65536 at 32 bits", 24, size(65536, 65536, 32), Expect::kRefused},
        {"width 2^26 at 32 bits: width * 32 is 2^31", 24, size(1 << 26, 1, 32), Expect::kRefused},
        {"width 2^27 at 32 bits: width * 32 wraps to 0 in 32 bits", 24, size(1 << 27, 1, 32), Expect::kRefused},
        {"width 2^27 + 1 at 32 bits: width * 32 wraps to 32", 24, size((1 << 27) + 1, 1, 32), Expect::kRefused},
        {"width 2^31-1 at 1 bit: a 256 MiB row", 24, size(INT32_MAX, 1, 1), Expect::kRefused},
        {"1 x (2^28 + 1) at 1 bit: one pixel over 2^28", 24, size(1, (1 << 28) + 1, 1), Expect::kRefused},
        {"16385 x 16384 at 24 bits: just over 2^28 pixels", 24, size(16385, 16384, 24), Expect::kRefused},
        // The largest sizes the loader accepts need more memory than the
        // limit allows: the allocation fails and the load fails cleanly.
        {"16384 x 16384 at 1 bit: 2^28 pixels, 1 GiB", 24, size(16384, 16384, 1), Expect::kStreamed},
        {"width 2^26 - 1 at 32 bits: a 256 MiB row", 24, size((1 << 26) - 1, 1, 32), Expect::kRowTooLong},
        {"1 x 2^28 at 24 bits: a 1 GiB output", 24, size(1, 1 << 28, 24), Expect::kStreamedPastFileLimit},
        // The new forms stream the same way: a top-down file, RLE data that
        // ends the picture at once (every pixel index 0), or breaks off.
        {"16384 x 16384 at 1 bit, top-down", 24, [size](BmpBuilder& b) { size(16384, -16384, 1)(b); },
         Expect::kStreamed},
        {"RLE4 8192 x 8192, an end of the picture at once", 4,
         [size](BmpBuilder& b) {
             b.SetRle({0, 1});
             size(8192, 8192, 4)(b);
         },
         Expect::kStreamed},
        {"RLE8 16384 x 16384, a run, then the data ends: a 256 MiB output", 8,
         [size](BmpBuilder& b) {
             b.SetRle({2, 7});
             size(16384, 16384, 8)(b);
         },
         Expect::kStreamedPastFileLimit},
        {"RLE24 16384 x 16384, a run, then the data ends: a 768 MiB output", 24,
         [size](BmpBuilder& b) {
             b.SetRle({2, 7, 8, 9});
             size(16384, 16384, 24)(b);
         },
         Expect::kStreamedPastFileLimit},
    };
    // RLE data that breaks the rules or ends early, in a 3 x 2 picture.
    const std::vector<std::pair<std::string, Bytes>> rle = {
        {"a run past the end of the row", {4, 1}},
        {"a literal past the end of the row", {0, 255, 1, 2, 3}},
        {"a delta past the right edge", {0, 2, 4, 0}},
        {"a delta past the last row", {0, 2, 0, 2}},
        {"a delta of 255 rows", {0, 2, 255, 255}},
        {"a literal the data ends inside", {0, 3, 1, 2}},
        {"an escape the data ends inside", {0}},
        {"rows and rows after the last", {3, 1, 0, 0, 3, 1, 0, 0, 3, 1, 0, 0, 3, 1}},
    };
    for (const auto& [name, data] : rle) {
        for (const int depth : {4, 8, 24}) {
            cases.push_back({"RLE" + std::to_string(depth) + ": " + name, depth,
                             [data](BmpBuilder& b) { b.SetRle(data); }, Expect::kLoads});
        }
    }
    // bfOffBits before the headers, inside them, far past the end, and
    // 2^32 - 1 (negative as a signed offset), at each kind of file.
    for (const int depth : {1, 8, 16, 24, 32}) {
        for (const std::uint32_t offset : {0u, 53u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            cases.push_back({"bfOffBits " + std::to_string(offset) + " at " + std::to_string(depth) + " bits", depth,
                             [offset](BmpBuilder& b) { b.bfOffBits = offset; }, Expect::kLoads});
        }
    }
    // biSize decides little: at depths 1, 4, 8 the surplus of a header of a
    // size producers write comes before the colour table, and 12 and 16 are
    // OS/2's short layouts.
    for (const int depth : {4, 8, 16, 24}) {
        for (const std::uint32_t infoSize : {0u, 20u, 41u, 108u, 1000u, 0xFFFFFFFFu}) {
            cases.push_back({"biSize " + std::to_string(infoSize) + " at " + std::to_string(depth) + " bits", depth,
                             [infoSize](BmpBuilder& b) { b.info.biSize = infoSize; }, Expect::kLoads});
        }
        // 12 and 16 bytes are OS/2's layouts: the 40 bytes read as the 12-byte
        // one give a height of 0; as the 16-byte one, the table at offset 30.
        cases.push_back({"biSize 12 at " + std::to_string(depth) + " bits", depth,
                         [](BmpBuilder& b) { b.info.biSize = 12; }, Expect::kRefused});
        cases.push_back({"biSize 16 at " + std::to_string(depth) + " bits", depth,
                         [](BmpBuilder& b) { b.info.biSize = 16; }, Expect::kLoads});
    }
    // Bit-field masks that no well-formed file has.
    const std::vector<std::pair<std::string, std::array<std::uint32_t, 3>>> masks = {
        {"all zero", {0, 0, 0}},
        {"overlapping", {0xFFFF, 0x0FF0, 0x00FF}},
        {"identical", {0x7C00, 0x7C00, 0x7C00}},
        {"all ones", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"only in the unused high halves", {0xFFFF0000, 0x00FF0000, 0x80000000}},
        {"single top bit and single low bit", {0x8000, 0x0001, 0x0100}},
    };
    for (const auto& [name, values] : masks) {
        cases.push_back({"16-bit masks " + name, 16,
                         [values](BmpBuilder& b) { std::copy(values.begin(), values.end(), b.masks.begin()); },
                         Expect::kLoads});
    }
    // Colour tables that run past the end of the file.
    cases.push_back({"8 bits: 256 entries claimed, 10 and a half present", 8,
                     [](BmpBuilder& b) { b.TruncateTo(54 + 4 * 10 + 2); }, Expect::kLoads});
    cases.push_back({"8 bits: bfOffBits 2^31-1, file ends inside the table", 8,
                     [](BmpBuilder& b) {
                         b.bfOffBits = 0x7FFFFFFFu;
                         b.TruncateTo(54 + 4 * 100 + 3);
                     },
                     Expect::kLoads});
    cases.push_back({"4 bits: file ends right after the headers", 4, [](BmpBuilder& b) { b.TruncateTo(54); },
                     Expect::kLoads});
    cases.push_back({"1 bit: 108-byte header claimed, file ends inside it", 1,
                     [](BmpBuilder& b) {
                         b.SetInfoHeaderSize(108);
                         b.TruncateTo(80);
                     },
                     Expect::kLoads});
    cases.push_back({"8 bits: biClrUsed and biClrImportant 2^32-1", 8,
                     [](BmpBuilder& b) {
                         b.info.biClrUsed = 0xFFFFFFFFu;
                         b.info.biClrImportant = 0xFFFFFFFFu;
                     },
                     Expect::kLoads});
    return cases;
}

TEST(HostileInputs, HostileHeadersEndCleanlyWithinBounds) {
    ASSERT_NE(Module(), nullptr) << test::ModuleError();
    TempDir dir;
    TestWorst() = Worst{};
    std::vector<std::string> skipped;
    for (const HostileCase& c : HostileCases()) {
        const bool needsLimit = c.expect != Expect::kLoads && c.expect != Expect::kRefused;
        if (needsLimit && !LimitAvailable()) {
            // qemu-user reserves the guest's address space up front, so an
            // RLIMIT_AS on the process says nothing about the guest's room;
            // Windows has no fork to put a limited child apart.
            skipped.push_back(c.name);
            continue;
        }
        BmpBuilder bmp = Patterned(3, 2, c.depth);
        c.change(bmp);
        const Bytes file = bmp.Build();
        ASSERT_LT(file.size(), 4096u) << c.name;
        Outcome expected;
        if (c.expect == Expect::kLoads || c.expect == Expect::kRefused) {
            expected = Expected(file);
            EXPECT_EQ(expected.loaded, c.expect == Expect::kLoads) << c.name;
        } else {
            // The model would load these; the address-space limit stops the
            // loader as a refusal would.
            expected.image = test::RefusedImage(2835, 2834);
            expected.brightness = 1;
        }
        if (c.expect == Expect::kStreamed || c.expect == Expect::kStreamedPastFileLimit) {
            const InfoHeader& info = bmp.info;
            expected.brightness = 999;
            expected.outputWritten = c.expect == Expect::kStreamed;
            expected.savedDepth = info.biBitCount;
            expected.savedWidth = info.biWidth;
            expected.savedHeight = info.biHeight;
        }
        Check(dir, c.name, file, expected, needsLimit);
    }
    RecordWorst(TestWorst());
    for (const std::string& name : skipped) {
        std::printf("skipped %s: %s\n", kNoLimitHere, name.c_str());
    }
}

}  // namespace
}  // namespace korvexa
