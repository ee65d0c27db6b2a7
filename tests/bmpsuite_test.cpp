// The BMP Suite (tests/fixtures/bmpsuite, see the README there): every good
// file whose format the loader covers loads with the pixels of its reference
// rendering; every good or questionable file it does not cover is refused
// with the reason the load result gives; every bad file loads or is
// refused without crashing, hanging or leaking (the suite also runs under
// AddressSanitizer and UndefinedBehaviorSanitizer).

#include <chrono>
#include <cstdint>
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
#include "image/bitmap_image.h"
#include "support/color_quad_print.h"

namespace korvexa {

namespace {

const std::string kSuiteDir = std::string(KORVEXA_FIXTURES_DIR) + "/bmpsuite/";

std::string Path(const std::string& file) { return kSuiteDir + file + ".bmp"; }

// Why the loader refuses the file, in its own words.
std::string RefusalReason(const std::string& path) {
    BitmapImage image;
    return LoadBmpFile(path.c_str(), image).Describe();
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
    const char* reference;  // entry of references.txt
};

void PrintTo(const LoadCase& test, std::ostream* os) { *os << test.file; }

class SuiteLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(SuiteLoad, PixelsMatchTheReference) {
    const LoadCase& test = GetParam();
    const auto found = References().find(test.reference);
    ASSERT_NE(found, References().end()) << test.reference << " missing from references.txt";
    const Reference& reference = found->second;

    BitmapImage image;
    ASSERT_TRUE(image.LoadFromFile(Path(test.file).c_str())) << RefusalReason(Path(test.file));
    EXPECT_EQ(image.ColorDepth(), test.depth);
    ASSERT_EQ(image.Width(), reference.width);
    ASSERT_EQ(image.Height(), reference.height);

    const std::vector<std::uint8_t> pixels = RgbBytes(image);
    const std::uint32_t crc = Crc32(pixels);
    if (crc != reference.crc) {
        // Leave the decoded pixels where a person can compare them with the
        // reference (for the 16-bit files, with its bytes masked by 0xF8).
        const std::string dump = testing::TempDir() + TestName(test.file) + ".ppm";
        std::ofstream out(dump, std::ios::binary);
        out << "P6\n" << image.Width() << ' ' << image.Height() << "\n255\n";
        out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        ADD_FAILURE() << test.file << " decodes to CRC-32 " << std::hex << crc << ", the reference " << test.reference
                      << " has " << reference.crc << "; our pixels are in " << dump;
    }
}

const LoadCase kLoadCases[] = {
    {"g/pal1", 1, "pal1.png"},
    {"g/pal1wb", 1, "pal1.png"},  // white is the first table entry
    {"g/pal1bg", 1, "pal1bg.png"},
    {"g/pal4", 4, "pal4.png"},  // a table of 12 entries
    {"g/pal4gs", 4, "pal4gs.png"},
    {"g/pal8", 8, "pal8.png"},  // a table of 252 entries
    {"g/pal8-0", 8, "pal8.png"},  // biClrUsed, biSizeImage and resolution 0
    {"g/pal8gs", 8, "pal8gs.png"},
    {"g/pal8nonsquare", 8, "pal8nonsquare-e.png"},  // the stored pixels, not the stretched view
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
    // Questionable files that are plain enough to load right.
    {"q/pal1p1", 1, "pal1p1.png"},  // one entry: index 1 is white
    {"q/pal8offs", 8, "pal8.png"},  // bfOffBits leaves a gap after the table
    {"q/pal8oversizepal", 8, "pal8.png"},  // 300 entries before bfOffBits: 256 read, the rest skipped
    {"q/pal8os2v2", 8, "pal8.png"},  // 64-byte OS/2 header before the table
    // A bad one: masks 0xFF00, 0x00FF, 0: eight bits of red and green, no blue.
    {"b/rgb16-880", 16, "rgb16-880.png&0xF8"},
};


// Names start with "bmpsuite/" so that `ctest -R bmpsuite` selects them.
INSTANTIATE_TEST_SUITE_P(bmpsuite, SuiteLoad, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& test) { return TestName(test.param.file); });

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

constexpr const char* kRle = "compressed (RLE) files are not supported";
constexpr const char* kBitFields = "bit-field masks are supported only at 16 bits";
constexpr const char* kOs2Header = "OS/2 (12-byte) information headers are not supported";

const RefusalCase kRefusalCases[] = {
    {"g/pal4rle", kRle},
    {"g/pal8rle", kRle},
    {"g/pal8topdown", "top-down files are not supported"},
    // A 12-byte OS/2 header, read as the 40-byte one: its table lands in
    // biCompression, and the reason names the header.
    {"g/pal8os2", kOs2Header},
    {"g/rgb32bf", kBitFields},
    {"g/rgb32bfdef", kBitFields},
    {"q/pal1huffmsb", kBitFields},  // OS/2 Huffman 1D, also compression 3
    {"q/pal2", "unsupported colour depth 2"},
    {"q/pal2color", "unsupported colour depth 2"},
    {"q/pal4rlecut", kRle},
    {"q/pal4rletrns", kRle},
    {"q/pal8rlecut", kRle},
    {"q/pal8rletrns", kRle},
    {"q/pal8os2-hs", kOs2Header},
    {"q/pal8os2-sz", kOs2Header},
    {"q/pal8os2sp", kOs2Header},
    {"q/rgb24jpeg", "unsupported compression 4"},
    {"q/rgb24png", "unsupported compression 5"},
    {"q/rgb24rle24", "unsupported compression 4"},  // OS/2 RLE24, 64-byte header
    {"q/rgb32-111110", kBitFields},
    {"q/rgb32-7187", kBitFields},
    {"q/rgb32-xbgr", kBitFields},
    {"q/rgb32h52", kBitFields},
    {"q/rgba32-1", kBitFields},
    {"q/rgba32-1010102", kBitFields},
    {"q/rgba32-2", kBitFields},
    {"q/rgba32-61754", kBitFields},
    {"q/rgba32-81284", kBitFields},
    {"q/rgba32h56", kBitFields},
    {"q/rgba32abf", "unsupported compression 6"},  // alpha bit fields
    {"q/rgba64", "unsupported colour depth 64"},
    {"b/badbitcount", "unsupported colour depth 30000"},
    {"b/badrle", kRle},
    {"b/badrlebis", kRle},
    {"b/badrleter", kRle},
    {"b/badrle4", kRle},
    {"b/badrle4bis", kRle},
    {"b/badrle4ter", kRle},
    {"b/rletopdown", kRle},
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
// header gives and every pixel can be read; a refused one has a reason.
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
            EXPECT_EQ(image.Height(), HeaderField32(file, 22));
            EXPECT_EQ(RgbBytes(image).size(), static_cast<std::size_t>(3 * image.Width() * image.Height()));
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

// b/shortfile.bmp is g/pal1.bmp cut after 273 bytes: 62 bytes of headers and
// table, then 13 whole rows of 16 bytes and 3 bytes of the 14th. The 13 rows
// (y = 63 down to 51) load; the cut row and all above it stay white.
TEST(bmpsuite, TruncatedFileKeepsTheRowsThatArrived) {
    BitmapImage cut, whole;
    ASSERT_TRUE(cut.LoadFromFile(Path("b/shortfile").c_str()));
    ASSERT_TRUE(whole.LoadFromFile(Path("g/pal1").c_str()));
    ASSERT_EQ(cut.Width(), 127);
    ASSERT_EQ(cut.Height(), 64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 127; ++x) {
            const ColorQuad expected = y >= 51 ? whole.ReadPixel(x, y) : kWhite;
            ASSERT_EQ(cut.ReadPixel(x, y), expected) << "at (" << x << "," << y << ")";
        }
    }
}

}  // namespace
}  // namespace korvexa
