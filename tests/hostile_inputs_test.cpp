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
// to end quickly.

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "bmp/probes.h"
#include "image/bitmap_image.h"
#include "support/bmp_builder.h"
#include "support/child_process.h"
#include "support/module.h"
#include "support/color_quad_print.h"

// The module reports a failed allocation by returning null from a nothrow
// allocation; under AddressSanitizer that needs this flag, or the sanitizer
// ends the process instead of answering null.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace korvexa {

namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Module;
using test::Bytes;
using test::TempDir;

constexpr rlim_t kAddressSpaceRoom = rlim_t{64} << 20;
constexpr rlim_t kFileSizeLimit = rlim_t{64} << 20;
constexpr unsigned kSecondsPerCase = 10;
// The resolution an image has before a load; a load that fails before the
// headers are complete keeps it.
constexpr std::int32_t kEarlierHorizontal = 1111, kEarlierVertical = 2222;
constexpr std::int32_t kPercent = 150;

bool InProcess() { return std::getenv("KORVEXA_TESTS_IN_PROCESS") != nullptr; }

// --- The module, as a host loads it ----------------------------------------------

std::u16string Utf16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// --- What a case gives -------------------------------------------------------------

// The image after LoadFromFile, and what BMPBrightness did with the file.
struct Outcome {
    bool loaded = false;
    int depth = 0, width = 0, height = 0;
    std::int32_t horizontal = 0, vertical = 0;
    std::vector<ColorQuad> palette;
    std::vector<ColorQuad> pixels;  // row by row, top row first
    std::int32_t brightness = 0;    // BMPBrightness's result
    bool outputWritten = false;
    // What the headers of the written output say (checked by the parent).
    int savedDepth = 0, savedWidth = 0, savedHeight = 0;
};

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
    for (const std::int64_t v : {std::int64_t{o.loaded}, std::int64_t{o.depth}, std::int64_t{o.width},
                                 std::int64_t{o.height}, std::int64_t{o.horizontal}, std::int64_t{o.vertical},
                                 std::int64_t{o.brightness}, std::int64_t{o.outputWritten}}) {
        e.Put(v);
    }
    e.Put(o.palette);
    e.Put(o.pixels);
    return e.Result();
}

bool Decode(const Bytes& bytes, Outcome& o) {
    Decoder d(bytes);
    o.loaded = d.Int() != 0;
    o.depth = static_cast<int>(d.Int());
    o.width = static_cast<int>(d.Int());
    o.height = static_cast<int>(d.Int());
    o.horizontal = static_cast<std::int32_t>(d.Int());
    o.vertical = static_cast<std::int32_t>(d.Int());
    o.brightness = static_cast<std::int32_t>(d.Int());
    o.outputWritten = d.Int() != 0;
    o.palette = d.Colours();
    o.pixels = d.Colours();
    return d.Complete();
}

// Loads input into an image that had a resolution of its own, then has the
// module brighten input into output.
Outcome RunOnFile(const std::string& input, const std::string& output) {
    Outcome o;
    {
        BitmapImage image;
        image.SetPixelsPerMetre(kEarlierHorizontal, kEarlierVertical);
        o.loaded = image.LoadFromFile(input.c_str());
        o.depth = image.ColorDepth();
        o.width = image.Width();
        o.height = image.Height();
        o.horizontal = image.HorizontalPixelsPerMetre();
        o.vertical = image.VerticalPixelsPerMetre();
        o.palette.assign(image.Palette().begin(), image.Palette().end());
        // The images of these cases are small; a large one is described by
        // its size alone.
        if (std::int64_t{o.width} * o.height <= (1 << 16)) {
            for (int y = 0; y < o.height; ++y) {
                for (int x = 0; x < o.width; ++x) o.pixels.push_back(image.ReadPixel(x, y));
            }
        }
    }
    const std::u16string in = Utf16(input), out = Utf16(output);
    o.brightness = Module()(in.c_str(), out.c_str(), kPercent);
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

struct ChildResult {
    bool completed = false;  // exited with 0 and delivered a whole outcome
    std::string failure;     // otherwise: why not
    Outcome outcome;
    Measured measured;
};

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

std::vector<ColorQuad> StandardTable(int depth) {
    BitmapImage image;
    image.SetColorDepth(depth);
    return {image.Palette().begin(), image.Palette().end()};
}

// A load that failed after opening the file: one white pixel at depth 1.
Outcome Reset(std::int32_t horizontal, std::int32_t vertical) {
    Outcome o;
    o.depth = 1;
    o.width = o.height = 1;
    o.horizontal = horizontal;
    o.vertical = vertical;
    o.palette = StandardTable(1);
    o.pixels = {kWhite};
    o.brightness = 1;
    return o;
}

int ShiftForMask(std::uint16_t mask) {
    int shift = 0;
    for (; mask > 31; mask = static_cast<std::uint16_t>(mask >> 1)) ++shift;
    return shift;
}

// The image a file with accepted headers loads into, straight from its
// bytes: the colour table holds the entries that fit before bfOffBits (at
// most 2^depth; after an information header of 52, 56, 64, 108 or 124
// bytes, else from offset 54), from the file where they arrived in full, standard where the
// file ended first, white past bfOffBits; the rows start after the table
// or masks plus the gap up to bfOffBits (read as signed), bottom row first;
// a row is decoded when all of it arrived (16 bits: each pixel whose word
// arrived), everything else is white.
bool IsProducedInfoHeaderSize(std::int64_t size) {
    return size == 52 || size == 56 || size == 64 || size == 108 || size == 124;
}

Outcome Loaded(const Bytes& f) {
    const std::int64_t size = static_cast<std::int64_t>(f.size());
    const auto u16 = [&f](std::size_t at) { return LoadLE16(f.data() + at); };
    const auto i32 = [&f](std::size_t at) { return static_cast<std::int32_t>(LoadLE32(f.data() + at)); };
    const std::int64_t offBits = i32(10);
    const std::int64_t infoSize = LoadLE32(f.data() + 14);
    const int width = i32(18), height = i32(22), depth = u16(28);
    const bool bitFields = LoadLE32(f.data() + 30) == 3;

    Outcome o;
    o.loaded = true;
    o.depth = depth;
    o.width = width;
    o.height = height;
    o.horizontal = i32(38);
    o.vertical = i32(42);
    o.brightness = 999;
    o.outputWritten = true;
    o.savedDepth = depth;
    o.savedWidth = width;
    o.savedHeight = height;

    std::int64_t rows = 0;
    std::uint16_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (depth <= 8) {
        std::int64_t at = 54;
        if (IsProducedInfoHeaderSize(infoSize)) at = std::min(54 + std::min(infoSize - 40, std::max<std::int64_t>(offBits - 54, 0)), size);
        const std::int64_t full = std::int64_t{1} << depth;
        const std::int64_t entries = std::min(std::max<std::int64_t>(offBits - at, 0) / 4, full);
        o.palette = StandardTable(depth);
        for (std::int64_t i = 0; i < full; ++i) {
            ColorQuad& entry = o.palette[static_cast<std::size_t>(i)];
            if (i >= entries) {
                entry = kWhite;
            } else if (at + 4 * i + 4 <= size) {
                const std::uint8_t* p = f.data() + at + 4 * i;
                entry = ColorQuad{p[0], p[1], p[2], p[3]};
            }
        }
        rows = at + 4 * entries + std::max<std::int64_t>(offBits - (at + 4 * full), 0);
    } else if (depth == 16 && bitFields) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (static_cast<std::int64_t>(54 + 4 * c + 2) <= size) masks[c] = u16(54 + 4 * c);
        }
        rows = 66 + std::max<std::int64_t>(offBits - 66, 0);
    } else {
        rows = 54 + std::max<std::int64_t>(offBits - 54, 0);
    }

    const std::int64_t rowSize = (std::int64_t{width} * depth + 31) / 32 * 4;
    o.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
    for (int k = 0; k < height; ++k) {
        const int y = height - 1 - k;
        const std::int64_t start = rows + k * rowSize;
        for (int x = 0; x < width; ++x) {
            const bool arrived = depth == 16 ? start + 2 * x + 2 <= size : start + rowSize <= size;
            if (!arrived) continue;
            const std::uint8_t* r = f.data() + start;
            const auto at = static_cast<std::size_t>(x);
            ColorQuad pixel;
            switch (depth) {
                case 32: pixel = ColorQuad{r[4 * at], r[4 * at + 1], r[4 * at + 2], r[4 * at + 3]}; break;
                case 24: pixel = ColorQuad{r[3 * at], r[3 * at + 1], r[3 * at + 2], 0}; break;
                case 16: {
                    const std::uint16_t word = LoadLE16(r + 2 * at);
                    const auto channel = [word](std::uint16_t mask) {
                        return static_cast<std::uint8_t>(((word & mask) >> ShiftForMask(mask)) * 8);
                    };
                    pixel = ColorQuad{channel(masks[2]), channel(masks[1]), channel(masks[0]), 0};
                    break;
                }
                case 8: pixel = o.palette[r[at]]; break;
                case 4: pixel = o.palette[at % 2 == 0 ? r[at / 2] >> 4 : r[at / 2] & 0x0F]; break;
                default: pixel = o.palette[(r[at / 8] >> (7 - at % 8)) & 1]; break;
            }
            o.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + at] = pixel;
        }
    }
    return o;
}

// --- Running a file ----------------------------------------------------------------------

void ExpectColours(const std::vector<ColorQuad>& got, const std::vector<ColorQuad>& expected, const char* what) {
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            ADD_FAILURE() << what << " " << i << " (of " << got.size() << ") is " << testing::PrintToString(got[i])
                          << ", expected " << testing::PrintToString(expected[i]);
            return;  // the first difference says enough
        }
    }
}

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
    EXPECT_EQ(o.depth, expected.depth);
    EXPECT_EQ(o.width, expected.width);
    EXPECT_EQ(o.height, expected.height);
    EXPECT_EQ(o.horizontal, expected.horizontal);
    EXPECT_EQ(o.vertical, expected.vertical);
    ExpectColours(o.palette, expected.palette, "table entry");
    ExpectColours(o.pixels, expected.pixels, "pixel");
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
    for (std::size_t i = 0; i < bmp.pixels.size(); ++i) bmp.pixels[i] = static_cast<std::uint8_t>(i * 73 + 41);
    return bmp;
}

// --- Every prefix of a valid file ------------------------------------------------------------

struct DepthCase {
    const char* name;
    int depth;
    std::uint32_t compression;
};

TEST(HostileInputs, EveryPrefixOfAValidFileLoadsTheRowsThatArrived) {
    ASSERT_NE(Module(), nullptr) << ::dlerror();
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
            const Outcome expected = length < 54 ? Reset(kEarlierHorizontal, kEarlierVertical) : Loaded(prefix);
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
    kLoads,    // as the loader's rules give (Loaded)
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
    };
    // bfOffBits before the headers, inside them, far past the end, and
    // 2^32 - 1 (negative as a signed offset), at each kind of file.
    for (const int depth : {1, 8, 16, 24, 32}) {
        for (const std::uint32_t offset : {0u, 53u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
            cases.push_back({"bfOffBits " + std::to_string(offset) + " at " + std::to_string(depth) + " bits", depth,
                             [offset](BmpBuilder& b) { b.bfOffBits = offset; }, Expect::kLoads});
        }
    }
    // biSize is not examined, except that at depths 1, 4, 8 the surplus of a
    // header of a size producers write comes before the colour table.
    for (const int depth : {4, 8, 16, 24}) {
        for (const std::uint32_t infoSize : {0u, 12u, 41u, 108u, 1000u, 0xFFFFFFFFu}) {
            cases.push_back({"biSize " + std::to_string(infoSize) + " at " + std::to_string(depth) + " bits", depth,
                             [infoSize](BmpBuilder& b) { b.info.biSize = infoSize; }, Expect::kLoads});
        }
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
        cases.push_back({"16-bit masks " + name, 16, [values](BmpBuilder& b) { b.masks = values; }, Expect::kLoads});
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
    ASSERT_NE(Module(), nullptr) << ::dlerror();
    TempDir dir;
    TestWorst() = Worst{};
    for (const HostileCase& c : HostileCases()) {
        BmpBuilder bmp = Patterned(3, 2, c.depth);
        c.change(bmp);
        const Bytes file = bmp.Build();
        ASSERT_LT(file.size(), 4096u) << c.name;
        Outcome expected = c.expect == Expect::kLoads ? Loaded(file) : Reset(2835, 2834);
        if (c.expect == Expect::kStreamed || c.expect == Expect::kStreamedPastFileLimit) {
            const InfoHeader& info = bmp.info;
            expected.brightness = 999;
            expected.outputWritten = c.expect == Expect::kStreamed;
            expected.savedDepth = info.biBitCount;
            expected.savedWidth = info.biWidth;
            expected.savedHeight = info.biHeight;
        }
        Check(dir, c.name, file, expected, c.expect != Expect::kLoads && c.expect != Expect::kRefused);
    }
    RecordWorst(TestWorst());
}

}  // namespace
}  // namespace korvexa
