// SPDX-License-Identifier: MIT
// The BMP Suite (tests/fixtures/bmpsuite, see the README there): every good
// file, and every questionable one of a form the loader reads, loads with
// the pixels of its reference rendering (or, where no rendering is made the
// loader's way, with the reference model's) and brightens to that picture
// brightened; every questionable file of a form it does not read is
// refused with the reason the load result gives; every bad file loads or
// is refused without crashing, hanging or leaking (the suite also runs
// under AddressSanitizer and UndefinedBehaviorSanitizer).

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bmp/loader.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "platform/byte_streams.h"
#include "support/color_quad_print.h"
#include "support/reference_bmp.h"

namespace korvexa {

namespace {

const std::string kSuiteDir = std::string(KORVEXA_FIXTURES_DIR) + "/bmpsuite/";

std::string Path(const std::string& file) { return kSuiteDir + file + ".bmp"; }

// Why the loader refuses the file, in its own words.
std::string RefusalReason(const std::string& path) {
    BitmapImage image;
    return LoadBmpFile(platform::NativePathFromUtf8(path.c_str()), image).Describe();
}

// A test name from a file name: GoogleTest takes letters, digits and '_'.
std::string TestName(std::string name) {
    for (char& c : name) {
        if (c == '-' || c == '/') c = '_';
    }
    return name;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A signed 32-bit little-endian header field.
std::int32_t HeaderField32(const std::vector<std::uint8_t>& file, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 4; i-- > 0;) value = value << 8 | file.at(offset + i);
    return static_cast<std::int32_t>(value);
}

// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// R, G, B of every pixel, top row first: the layout of `convert REF.png rgb:-`.
std::vector<std::uint8_t> RgbBytes(const BitmapImage& image) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const ColorQuad pixel = image.ReadPixel(x, y);
            bytes.insert(bytes.end(), {pixel.Red, pixel.Green, pixel.Blue});
        }
    }
    return bytes;
}

// The Reserved byte of every pixel (alpha, when the file has it), top row
// first.
std::vector<std::uint8_t> ReservedBytes(const BitmapImage& image) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) bytes.push_back(image.ReadPixel(x, y).Reserved);
    }
    return bytes;
}

struct Reference {
    int width = 0;
    int height = 0;
    std::uint32_t crc = 0;
};

// references.txt: "NAME WIDTH HEIGHT CRC32" per line, '#' starts a comment.
std::map<std::string, Reference> LoadReferences() {
    std::map<std::string, Reference> references;
    std::ifstream in(kSuiteDir + "references.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name;
        Reference reference;
        fields >> name >> reference.width >> reference.height >> std::hex >> reference.crc;
        if (fields) references[name] = reference;
    }
    return references;
}

const std::map<std::string, Reference>& References() {
    static const std::map<std::string, Reference> references = LoadReferences();
    return references;
}

// --- Files that load --------------------------------------------------------

struct LoadCase {
    const char* file;       // under tests/fixtures/bmpsuite, without ".bmp"
    int depth;
    // Entry of references.txt, or null for a file no reference renders as
    // the loader reads it (channels of other widths than 8: the loader
    // takes their upper bits, the suite spreads them over 0..255), which
    // the reference model alone holds to its pixels.
    const char* reference;
    const char* alphaReference = nullptr;  // the alpha of every pixel, as the Reserved byte
};

void PrintTo(const LoadCase& test, std::ostream* os) { *os << test.file; }

// The CRC-32 of a reference must be that of bytes; on a mismatch the
// decoded bytes are left where a person can compare them.
void ExpectReference(const char* name, const std::vector<std::uint8_t>& bytes, const BitmapImage& image,
                     const std::string& dumpName) {
    const auto found = References().find(name);
    ASSERT_NE(found, References().end()) << name << " missing from references.txt";
    const Reference& reference = found->second;
    ASSERT_EQ(image.Width(), reference.width);
    ASSERT_EQ(image.Height(), reference.height);
    const std::uint32_t crc = Crc32(bytes);
    if (crc == reference.crc) return;
    const std::string dump = testing::TempDir() + dumpName;
    std::ofstream out(dump, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ADD_FAILURE() << "CRC-32 " << std::hex << crc << ", the reference " << name << " has " << reference.crc
                  << "; the bytes are in " << dump;
}

class SuiteLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(SuiteLoad, PixelsMatchTheReference) {
    const LoadCase& test = GetParam();
    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(Path(test.file).c_str())) << RefusalReason(Path(test.file));
    EXPECT_EQ(image.ColorDepth(), test.depth);
    // The reference model reads the same picture, stored form included.
    const std::vector<std::uint8_t> file = ReadAll(Path(test.file));
    const test::ImageModel model = test::ReferenceLoad(file, test::Snapshot(BitmapImage())).image;
    EXPECT_EQ(test::FirstDifference(test::Snapshot(image), model), "");
    if (test.reference != nullptr) {
        ExpectReference(test.reference, RgbBytes(image), image, TestName(test.file) + ".rgb");
    }
    if (test.alphaReference != nullptr) {
        ExpectReference(test.alphaReference, ReservedBytes(image), image, TestName(test.file) + ".alpha");
    }
}

// The one-pass brightening of every file the loader reads writes the
// reference model's picture of it brightened, in the file's stored form:
// with the model's pixels checked against the reference above, the output's
// pixels are the reference's brightened (indexed ones: the nearest table
// colour).
TEST_P(SuiteLoad, BrightenedOutputIsTheModelsPictureBrightened) {
    const LoadCase& test = GetParam();
    const std::vector<std::uint8_t> file = ReadAll(Path(test.file));
    const test::ImageModel model = test::ReferenceLoad(file, test::Snapshot(BitmapImage())).image;
    for (const std::int32_t percent : {60, 150}) {
        SCOPED_TRACE(testing::Message() << "percent " << percent);
        platform::MemorySource source(file);
        platform::MemorySink sink;
        ASSERT_TRUE(BrightenBmp(source, sink, percent).Saved());
        EXPECT_EQ(test::FirstDifference(sink.Bytes(), test::ReferenceEncode(test::ReferenceBrightened(model, percent))),
                  "");
    }
}

const LoadCase kLoadCases[] = {
    {"g/pal1", 1, "pal1.png"},
    {"g/pal1wb", 1, "pal1.png"},  // white is the first table entry
    {"g/pal1bg", 1, "pal1bg.png"},
    {"g/pal4", 4, "pal4.png"},  // a table of 12 entries
    {"g/pal4gs", 4, "pal4gs.png"},
    // RLE4, with literal runs of odd length: Pillow 9.4 misreads those (it
    // takes one byte too few), so the suite's rendering is the reference.
    {"g/pal4rle", 4, "pal4.png"},
    {"g/pal8", 8, "pal8.png"},  // a table of 252 entries
    {"g/pal8-0", 8, "pal8.png"},  // biClrUsed, biSizeImage and resolution 0
    {"g/pal8gs", 8, "pal8gs.png"},
    {"g/pal8nonsquare", 8, "pal8nonsquare-e.png"},  // the stored pixels, not the stretched view
    {"g/pal8os2", 8, "pal8.png"},  // OS/2 1.x: 12-byte header, 3-byte table entries
    {"g/pal8rle", 8, "pal8.png"},
    {"g/pal8topdown", 8, "pal8.png"},
    {"g/pal8v4", 8, "pal8.png"},  // 108-byte header before the table
    {"g/pal8v5", 8, "pal8.png"},  // 124-byte header before the table
    {"g/pal8w124", 8, "pal8w124.png"},  // rows of 124, 125, 126 bytes: padding 0, 3, 2
    {"g/pal8w125", 8, "pal8w125.png"},
    {"g/pal8w126", 8, "pal8w126.png"},
    // 16 bits: the loader keeps the top five bits of each channel (of the six
    // of 5-6-5 green) times 8, so it matches the reference with every byte
    // masked by 0xF8: up to 7 lower, never higher.
    {"g/rgb16", 16, "rgb16.png&0xF8"},  // compression 0, default 5-5-5 masks
    {"g/rgb16bfdef", 16, "rgb16.png&0xF8"},  // compression 3, 5-5-5 masks
    {"g/rgb16-565", 16, "rgb16-565.png&0xF8"},
    {"g/rgb16-565pal", 16, "rgb16-565.png&0xF8"},  // masks, then a colour table in the gap
    {"g/rgb24", 24, "rgb24.png"},
    {"g/rgb24pal", 24, "rgb24.png"},  // a colour table in the gap
    {"g/rgb32", 32, "rgb24.png"},
    {"g/rgb32bf", 32, "rgb24.png"},  // bit fields in an unusual order
    {"g/rgb32bfdef", 32, "rgb24.png"},  // bit fields in the usual order
    // Questionable files.
    {"q/pal1p1", 1, "pal1p1.png"},  // one entry: index 1 is white
    {"q/pal2", 2, "pal2.png"},  // 2 bits, Windows CE
    {"q/pal2color", 2, "pal2color.png"},
    // RLE with deltas and early ends of lines and of the picture: skipped
    // pixels take entry 0, the suite's "-0" renderings. (Pillow 9.4 takes
    // the two bytes after a delta's for its offsets.)
    {"q/pal4rlecut", 4, "pal4rlecut-0.png"},
    {"q/pal4rletrns", 4, "pal4rletrns-0.png"},
    {"q/pal8offs", 8, "pal8.png"},  // bfOffBits leaves a gap after the table
    {"q/pal8os2-hs", 8, "pal8.png"},  // OS/2 1.x with the hotspot fields set
    {"q/pal8os2-sz", 8, "pal8.png"},  // OS/2 1.x with bfSize 26
    {"q/pal8os2sp", 8, "pal8.png"},  // OS/2 1.x with a short table
    {"q/pal8os2v2", 8, "pal8.png"},  // 64-byte OS/2 header before the table
    {"q/pal8os2v2-16", 8, "pal8.png"},  // 16-byte OS/2 2.x header
    {"q/pal8os2v2-40sz", 8, "pal8.png"},
    {"q/pal8os2v2-sz", 8, "pal8.png"},
    {"q/pal8oversizepal", 8, "pal8.png"},  // 300 entries before bfOffBits: 256 read, the rest skipped
    {"q/pal8rlecut", 8, "pal8rlecut-0.png"},
    {"q/pal8rletrns", 8, "pal8rletrns-0.png"},
    {"q/rgb16faketrns", 16, "pillow:q/rgb16faketrns&0xF8"},  // the unused bit set
    {"q/rgb24largepal", 24, "rgb24.png"},
    {"q/rgb24lprof", 24, "rgb24.png"},  // colour profiles are not applied
    {"q/rgb24prof", 24, "rgb24.png"},
    {"q/rgb24prof2", 24, "pillow:q/rgb24prof2"},
    // OS/2 2.x RLE24 (compression 4 in a 64-byte header), runs and literal
    // runs of the colours of pal8.
    {"q/rgb24rle24", 24, "pal8.png"},
    {"q/rgb32-111110", 32, nullptr},  // 11, 11 and 10 bits: the upper 8 of each
    {"q/rgb32-7187", 32, nullptr},  // 7, 18 and 7 bits
    {"q/rgb32-xbgr", 32, "rgb24.png"},  // the channels in the upper bytes
    {"q/rgb32fakealpha", 32, "pillow:q/rgb32fakealpha"},  // compression 0: the fourth byte is kept as it is
    {"q/rgb32h52", 32, nullptr},  // 52-byte header: see OtherLayoutsOfOnePictureLoadAlike
    {"q/rgba16-5551", 16, "pillow:q/rgba16-5551&0xF8"},
    // Channels narrower than five bits reach the top of the byte: a w-bit v
    // gives v << (8 - w), the suite's full-range value with its low 8 - w
    // bits cleared (red 2, green 3 and blue 1 bits). The 4-bit channels of
    // rgba16-4444 match the suite's rendering the same way (& 0xF0) but
    // where alpha is 0, which the rendering draws black; the model holds
    // them.
    {"q/rgb16-231", 16, "rgb16-231.png&0xC0E080"},
    {"q/rgba16-4444", 16, nullptr},
    {"q/rgba32-1", 32, "pillow:q/rgba32-1", "pillow:q/rgba32-1.alpha"},
    {"q/rgba32-1010102", 32, nullptr},  // 2 bits of alpha: 0, 64, 128, 192
    {"q/rgba32-2", 32, nullptr},
    {"q/rgba32-61754", 32, nullptr},
    {"q/rgba32-81284", 32, nullptr},
    {"q/rgba32abf", 32, nullptr},  // compression 6
    {"q/rgba32h56", 32, nullptr},  // 56-byte header
    // A bad one: masks 0xFF00, 0x00FF, 0: eight bits of red and green, no blue.
    {"b/rgb16-880", 16, "rgb16-880.png&0xF8"},
};


// Names start with "bmpsuite/" so that `ctest -R bmpsuite` selects them.
INSTANTIATE_TEST_SUITE_P(bmpsuite, SuiteLoad, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& test) { return TestName(test.param.file); });

// The same picture stored in other layouts loads to the same pixels, alpha
// (Reserved) included, and keeps its own stored form.
TEST(bmpsuite, OtherLayoutsOfOnePictureLoadAlike) {
    struct Pair {
        const char* file;
        const char* sameAs;
        bool topDown;
        bool alphaMasks;
    };
    const Pair pairs[] = {
        {"g/pal8topdown", "g/pal8", true, false},
        {"g/pal8rle", "g/pal8", false, false},
        {"g/pal8os2", "g/pal8", false, false},
        {"q/rgb32h52", "g/rgb32bf", false, false},
        {"q/rgba32-2", "q/rgba32-1", false, true},  // the channels in another order
        {"q/rgba32abf", "q/rgba32-1", false, true},
        {"q/rgba32h56", "q/rgba32-1", false, true},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.file);
        BitmapImage image, original;
        ASSERT_TRUE(image.LoadFromFile(Path(pair.file).c_str()));
        ASSERT_TRUE(original.LoadFromFile(Path(pair.sameAs).c_str()));
        test::ImageModel loaded = test::Snapshot(image), expected = test::Snapshot(original);
        EXPECT_EQ(image.Form().topDown, pair.topDown);
        EXPECT_EQ(image.Form().HasAlphaMasks(), pair.alphaMasks);
        loaded.topDown = expected.topDown;
        loaded.alphaMasks = expected.alphaMasks;
        loaded.ppmX = expected.ppmX;
        loaded.ppmY = expected.ppmY;
        if (pair.file == std::string("g/pal8os2")) loaded.table = expected.table;  // no Reserved bytes, no resolution
        EXPECT_EQ(test::FirstDifference(loaded, expected), "");
    }
}

// --- Files the loader refuses ----------------------------------------------------

struct RefusalCase {
    const char* file;
    const char* reason;  // what the load result's reason contains
};

void PrintTo(const RefusalCase& test, std::ostream* os) { *os << test.file; }

class SuiteRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(SuiteRefusal, IsRefusedWithItsReason) {
    const RefusalCase& test = GetParam();
    BitmapImage image;
    image.SetDimensions(3, 2);
    EXPECT_FALSE(image.LoadFromFile(Path(test.file).c_str()));
    // A refused header leaves one white pixel at depth 1.
    EXPECT_EQ(image.Width(), 1);
    EXPECT_EQ(image.Height(), 1);
    EXPECT_EQ(image.ColorDepth(), 1);
    EXPECT_EQ(image.ReadPixel(0, 0), kWhite);
    EXPECT_NE(RefusalReason(Path(test.file)).find(test.reason), std::string::npos)
        << "reason: " << RefusalReason(Path(test.file));
}

const RefusalCase kRefusalCases[] = {
    {"q/pal1huffmsb", "Huffman 1-D compression (OS/2) is not supported"},  // compression 3 in a 64-byte header
    {"q/rgb24jpeg", "JPEG images inside BMP files are not supported"},
    {"q/rgb24png", "PNG images inside BMP files are not supported"},
    {"q/rgba64", "64-bit (high dynamic range) files are not supported"},
    {"b/badbitcount", "unsupported colour depth 30000"},
    {"b/badwidth", "invalid dimensions"},  // width -127
    {"b/reallybig", "image too large"},  // 3000000 x 2000000 at 24 bits
};


INSTANTIATE_TEST_SUITE_P(bmpsuite, SuiteRefusal, testing::ValuesIn(kRefusalCases),
                         [](const testing::TestParamInfo<RefusalCase>& test) { return TestName(test.param.file); });

// Every good and questionable fixture is in one of the two tables above, so
// a file added to the directory cannot go untested.
TEST(bmpsuite, EveryGoodAndQuestionableFileHasAnExpectedOutcome) {
    std::set<std::string> inTables;
    for (const LoadCase& test : kLoadCases) inTables.insert(test.file);
    for (const RefusalCase& test : kRefusalCases) inTables.insert(test.file);
    for (const char* directory : {"g", "q"}) {
        for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir + directory)) {
            const std::string file = std::string(directory) + "/" + entry.path().stem().string();
            EXPECT_TRUE(inTables.contains(file)) << file << ".bmp has no expected outcome";
        }
    }
}

// --- Bad files ---------------------------------------------------------------------

// Each bad file loads or is refused, promptly. A loaded one has the size its
// header gives and the reference model's pixels (the hostile RLE data among
// them: the rows before the first run or delta that leaves the picture);
// a refused one has a reason.
TEST(bmpsuite, BadFilesLoadOrAreRefusedSafely) {
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kSuiteDir + "b")) {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        ++files;
        BitmapImage image;
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = image.LoadFromFile(path.c_str());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        if (loaded) {
            const std::vector<std::uint8_t> file = ReadAll(path);
            EXPECT_EQ(image.Width(), HeaderField32(file, 18));
            EXPECT_EQ(image.Height(), std::abs(HeaderField32(file, 22)));  // negative: top-down
            EXPECT_EQ(test::FirstDifference(test::Snapshot(image),
                                            test::ReferenceLoad(file, test::Snapshot(BitmapImage())).image),
                      "");
        } else {
            EXPECT_EQ(image.Width() * image.Height(), 1);
            EXPECT_FALSE(RefusalReason(path).empty());
        }
    }
    EXPECT_GT(files, 0) << "no bad files in " << kSuiteDir << "b";
}

// Bad files that are good ones with a header field the loader does not use
// set to nonsense load exactly like the good file they were made from.
TEST(bmpsuite, UnusedHeaderFieldsDoNotMatter) {
    const std::pair<const char*, const char*> copies[] = {
        {"b/badbitssize", "g/pal1"},     // biSizeImage wrong
        {"b/baddens1", "g/pal1"},        // resolution absurd
        {"b/baddens2", "g/pal1"},
        {"b/badfilesize", "g/pal1"},     // bfSize wrong
        {"b/badplanes", "g/pal1"},       // biPlanes not 1
        {"b/badpalettesize", "g/pal8"},  // biClrUsed absurd: the table size comes from bfOffBits
    };
    for (const auto& [bad, good] : copies) {
        SCOPED_TRACE(bad);
        BitmapImage damaged, original;
        ASSERT_TRUE(damaged.LoadFromFile(Path(bad).c_str()));
        ASSERT_TRUE(original.LoadFromFile(Path(good).c_str()));
        EXPECT_EQ(damaged.ColorDepth(), original.ColorDepth());
        ASSERT_EQ(damaged.Width(), original.Width());
        ASSERT_EQ(damaged.Height(), original.Height());
        EXPECT_TRUE(RgbBytes(damaged) == RgbBytes(original)) << "pixels differ from " << good;
    }
}

// b/badheadersize.bmp is g/pal1.bmp with a 66-byte information header, a
// size no producer writes. Only the 40 bytes that are read count as the
// header: the colour table is read from offset 54, where this file has
// zeros, so both entries are black, and the rows start at bfOffBits (88)
// as always.
TEST(bmpsuite, ColourTableOfAnUnknownHeaderSizeIsReadFromOffset54) {
    BitmapImage damaged, original;
    ASSERT_TRUE(damaged.LoadFromFile(Path("b/badheadersize").c_str()));
    ASSERT_TRUE(original.LoadFromFile(Path("g/pal1").c_str()));
    const std::vector<std::uint8_t> file = ReadAll(Path("b/badheadersize"));
    ASSERT_EQ(HeaderField32(file, 14), 66);
    for (int i = 0; i < 2; ++i) {
        const std::size_t at = 54 + 4 * static_cast<std::size_t>(i);
        EXPECT_EQ(damaged.PaletteColor(i), (ColorQuad{file[at], file[at + 1], file[at + 2], file[at + 3]}));
    }
    ASSERT_EQ(damaged.Width(), original.Width());
    ASSERT_EQ(damaged.Height(), original.Height());
    for (int y = 0; y < original.Height(); ++y) {
        for (int x = 0; x < original.Width(); ++x) {
            const int index = original.ReadPixel(x, y) == original.PaletteColor(0) ? 0 : 1;
            ASSERT_EQ(damaged.ReadPixel(x, y), damaged.PaletteColor(index)) << "at (" << x << "," << y << ")";
        }
    }
}

}  // namespace
}  // namespace korvexa
