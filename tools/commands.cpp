#include "commands.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bmp/headers.h"
#include "bmp/layout.h"
#include "bmp/load_result.h"
#include "bmp/reader.h"
#include "batch_run.h"
#include "brightness/stream_brightness.h"
#include "image/bitmap_image.h"
#include "platform/input_file.h"
#include "platform/standard_output.h"
#include "ops/pixel_copy.h"
#include "ops/rescale.h"

namespace korvexa::cli {

int UsageError(std::string_view message) {
    std::fprintf(stderr, "bmptool: %.*s\n", static_cast<int>(message.size()), message.data());
    return kExitUsage;
}

namespace {

// Writes the brightened image to standard output, which cannot be replaced
// as a whole like a file: it receives the bytes as they are made, and only
// once the input's headers are accepted.
BrightnessResult BrightenToStandardOutput(platform::ByteSource& input, std::int32_t percent) {
    platform::StandardOutput output;
    BrightnessResult result = BrightenBmp(input, output, percent);
    if (!result.saved && output.Error() != 0) result.saveError = output.Error();
    return result;
}

BrightnessResult BrightenOneFile(const std::string& in, const std::string& out, std::int32_t percent) {
    const platform::NativePath output = platform::NativePathFromUtf8(out.c_str());
    if (!IsStandardStream(in) && !IsStandardStream(out)) {
        return BrightenBmpFile(platform::NativePathFromUtf8(in.c_str()), &output, percent);
    }
    platform::InputFile input = OpenInput(in);
    if (!input.IsOpen()) return {{LoadStatus::kCannotOpen, input.Error()}};
    if (IsStandardStream(out)) return BrightenToStandardOutput(input, percent);
    return BrightenBmpToFile(input, output, percent);
}

std::string CheckInputAndOutput(const std::string& in, const std::string& out) {
    const std::string* inputs[] = {&in};
    const std::string* outputs[] = {&out};
    return CheckStandardStreams(inputs, outputs);
}

}  // namespace

int RunBrightness(const Arguments& args) {
    if (IsBatchForm(args)) return RunBrightnessBatch(args);
    if (args.positional.size() != 3) return UsageError("brightness takes IN, OUT and PERCENT (or -p PERCENT and files)");
    const std::optional<std::int32_t> percent = ParseInt32(args.positional[2]);
    if (!percent) return UsageError("PERCENT must be a whole number from -2147483648 to 2147483647");
    const std::string& in = args.positional[0];
    const std::string& out = args.positional[1];
    if (const std::string error = CheckInputAndOutput(in, out); !error.empty()) return UsageError(error);

    // The module's one-pass brightening, with every outcome reported.
    const BrightnessResult result = BrightenOneFile(in, out, *percent);
    if (!result.load.Loaded()) {
        ReportLoadFailure(in, result.load);
        return kExitNotLoaded;
    }
    if (!result.saved) {
        ReportSaveFailure(out, result.saveError);
        return kExitSaveFailed;
    }
    return kExitDone;
}

namespace {

// What the headers of one file say, and whether the loader takes the file,
// judged from the headers alone.
struct FileReport {
    std::string path;
    bool opened = false;
    bool isBmp = false;           // the first two bytes are "BM" (or the file is too short to tell)
    std::size_t headerBytes = 0;  // how many bytes of the headers (masks included) the file holds
    FileHeader file;
    InfoHeader info;              // as the information header's size lays it out
    HeaderKind kind = HeaderKind::kOther;
    PixelCoding coding = PixelCoding::kNone;
    std::optional<ChannelMasks> masks;  // the bit-field masks, when the reader got that far
    LoadResult verdict;
};

FileReport Inspect(const std::string& path) {
    FileReport report;
    report.path = path;
    platform::InputFile input = OpenInput(path);
    if (!input.IsOpen()) {
        report.verdict = {LoadStatus::kCannotOpen, input.Error()};
        return report;
    }
    report.opened = true;
    BmpReader reader(input);
    report.verdict = reader.ReadHeaders();
    report.isBmp = report.verdict.status != LoadStatus::kNotBmp;
    report.headerBytes = reader.HeaderBytes();
    report.file = reader.File();
    report.info = reader.Info();
    report.kind = reader.Kind();
    report.coding = reader.Coding();
    report.masks = reader.FileMasks();
    return report;
}

// The two type bytes as text: printable ASCII as it is, others as \xNN.
std::string TypeText(std::uint16_t type) {
    std::string text;
    const unsigned bytes[] = {type & 0xFFu, static_cast<unsigned>(type) >> 8};  // file order
    for (const unsigned byte : bytes) {
        if (byte >= 0x20 && byte < 0x7F) {
            text += static_cast<char>(byte);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            text += escape;
        }
    }
    return text;
}

const char* CodingName(PixelCoding coding) {
    switch (coding) {
        case PixelCoding::kNone: return "none";
        case PixelCoding::kRle8: return "RLE8";
        case PixelCoding::kRle4: return "RLE4";
        case PixelCoding::kBitFields: return "bit fields";
        case PixelCoding::kAlphaBitFields: return "bit fields with alpha";
        case PixelCoding::kJpeg: return "JPEG";
        case PixelCoding::kPng: return "PNG";
        case PixelCoding::kHuffman1D: return "Huffman 1-D";
        case PixelCoding::kRle24: return "RLE24";
        case PixelCoding::kUnknown: break;
    }
    return "unknown";
}

// The information header by the name of the structure its size stands for.
const char* HeaderKindName(HeaderKind kind) {
    switch (kind) {
        case HeaderKind::kCore: return "OS/2 1.x BITMAPCOREHEADER";
        case HeaderKind::kOs2Short:
        case HeaderKind::kOs2: return "OS/2 2.x BITMAPINFOHEADER2";
        case HeaderKind::kInfo: return "BITMAPINFOHEADER";
        case HeaderKind::kV2: return "BITMAPV2INFOHEADER";
        case HeaderKind::kV3: return "BITMAPV3INFOHEADER";
        case HeaderKind::kV4: return "BITMAPV4HEADER";
        case HeaderKind::kV5: return "BITMAPV5HEADER";
        case HeaderKind::kOther: break;
    }
    return "unknown size, read as BITMAPINFOHEADER";
}

// A negative height stores the rows top row first.
const char* OrientationName(const InfoHeader& info) { return info.biHeight < 0 ? "top-down" : "bottom-up"; }

// Pixels per metre as whole dots per inch, truncated: 3780 gives 96.
long long Dpi(std::int32_t pixelsPerMetre) { return static_cast<long long>(pixelsPerMetre * 0.0254); }

void PrintText(const FileReport& r) {
    std::printf("%s\n", r.path.c_str());
    // A file that is a BMP has been opened.
    if (r.opened) {
        std::printf("  type:          %s (0x%04x)\n", TypeText(r.file.bfType).c_str(), static_cast<unsigned>(r.file.bfType));
    }
    if (r.isBmp) {
        const FileHeader& f = r.file;
        const InfoHeader& i = r.info;
        std::printf("  file size:     %u bytes\n", static_cast<unsigned>(f.bfSize));
        std::printf("  pixel offset:  %u\n", static_cast<unsigned>(f.bfOffBits));
        std::printf("  header size:   %u (%s)\n", static_cast<unsigned>(i.biSize), HeaderKindName(r.kind));
        std::printf("  width:         %d\n", static_cast<int>(i.biWidth));
        std::printf("  height:        %d (%s)\n", static_cast<int>(i.biHeight), OrientationName(i));
        std::printf("  depth:         %u bits per pixel\n", static_cast<unsigned>(i.biBitCount));
        std::printf("  compression:   %u (%s)\n", static_cast<unsigned>(i.biCompression), CodingName(r.coding));
        if (r.masks) {
            std::printf("  masks:         red 0x%08x, green 0x%08x, blue 0x%08x, alpha 0x%08x\n",
                        static_cast<unsigned>(r.masks->red), static_cast<unsigned>(r.masks->green),
                        static_cast<unsigned>(r.masks->blue), static_cast<unsigned>(r.masks->alpha));
        }
        std::printf("  image size:    %u bytes\n", static_cast<unsigned>(i.biSizeImage));
        std::printf("  resolution:    %d x %d pixels per metre (%lld x %lld dpi)\n",
                    static_cast<int>(i.biXPelsPerMeter), static_cast<int>(i.biYPelsPerMeter), Dpi(i.biXPelsPerMeter),
                    Dpi(i.biYPelsPerMeter));
        std::printf("  colours used:  %u\n", static_cast<unsigned>(i.biClrUsed));
        if (r.verdict.status == LoadStatus::kHeadersCutShort) {
            std::printf("  note:          the file ends after %zu bytes, inside its headers; the fields it does not "
                        "reach show their defaults\n",
                        r.headerBytes);
        }
    }
    if (r.verdict.Loaded()) {
        std::printf("  loads:         yes\n");
    } else {
        std::printf("  loads:         no: %s\n", r.verdict.Describe().c_str());
    }
}

// The format a file's signature names, for scripts: "bmp", "png", "jpeg",
// "gif", "tiff", "webp", or null when it is none of them.
std::string FormatJson(const FileReport& r) {
    if (r.isBmp) return "\"bmp\"";
    switch (r.verdict.signature) {
        case FileSignature::kPng: return "\"png\"";
        case FileSignature::kJpeg: return "\"jpeg\"";
        case FileSignature::kGif: return "\"gif\"";
        case FileSignature::kTiff: return "\"tiff\"";
        case FileSignature::kWebp: return "\"webp\"";
        case FileSignature::kUnknown: break;
    }
    return "null";
}

std::string Json(const FileReport& r) {
    std::string out = "  {\"file\": " + JsonString(r.path) + ", \"opened\": " + (r.opened ? "true" : "false");
    // The BMP fields are null for a file that is not a BMP file.
    const auto field = [&out, &r](const char* name, long long value) {
        out += ", \"";
        out += name;
        out += "\": " + (r.isBmp ? std::to_string(value) : std::string("null"));
    };
    if (r.opened) {
        const FileHeader& f = r.file;
        const InfoHeader& i = r.info;
        out += ", \"format\": " + FormatJson(r);
        out += ", \"type\": " + JsonString(TypeText(f.bfType));
        out += ", \"type_value\": " + std::to_string(f.bfType);
        field("file_size", f.bfSize);
        field("pixel_offset", f.bfOffBits);
        field("header_size", i.biSize);
        field("width", i.biWidth);
        field("height", i.biHeight);
        field("depth", i.biBitCount);
        field("compression", i.biCompression);
        field("image_size", i.biSizeImage);
        field("x_pixels_per_metre", i.biXPelsPerMeter);
        field("y_pixels_per_metre", i.biYPelsPerMeter);
        field("x_dpi", Dpi(i.biXPelsPerMeter));
        field("y_dpi", Dpi(i.biYPelsPerMeter));
        field("colours_used", i.biClrUsed);
        field("header_bytes", static_cast<long long>(r.headerBytes));
        const auto text = [&out, &r](const char* name, const char* value) {
            out += ", \"";
            out += name;
            out += "\": " + (r.isBmp ? JsonString(value) : std::string("null"));
        };
        text("header_kind", HeaderKindName(r.kind));
        text("orientation", OrientationName(i));
        text("coding", CodingName(r.coding));
        out += ", \"masks\": ";
        if (r.masks) {
            out += "{\"red\": " + std::to_string(r.masks->red) + ", \"green\": " + std::to_string(r.masks->green) +
                   ", \"blue\": " + std::to_string(r.masks->blue) + ", \"alpha\": " + std::to_string(r.masks->alpha) +
                   "}";
        } else {
            out += "null";
        }
    }
    out += ", \"loaded\": ";
    out += r.verdict.Loaded() ? "true" : "false";
    if (!r.verdict.Loaded()) out += ", \"reason\": " + JsonString(r.verdict.Describe());
    out += "}";
    return out;
}

}  // namespace

int RunInfo(const Arguments& args) {
    if (args.positional.empty()) return UsageError("info needs at least one FILE");
    std::vector<const std::string*> inputs;
    for (const std::string& path : args.positional) inputs.push_back(&path);
    if (const std::string error = CheckStandardStreams(inputs, {}); !error.empty()) return UsageError(error);
    const bool json = args.Has("--json");
    bool allLoaded = true;
    if (json) std::printf("[\n");
    for (std::size_t n = 0; n < args.positional.size(); ++n) {
        const FileReport report = Inspect(args.positional[n]);
        allLoaded = allLoaded && report.verdict.Loaded();
        if (json) {
            std::printf("%s%s\n", Json(report).c_str(), n + 1 < args.positional.size() ? "," : "");
        } else {
            PrintText(report);
        }
    }
    if (json) std::printf("]\n");
    return allLoaded ? kExitDone : kExitNotLoaded;
}

int RunScale(const Arguments& args) {
    if (args.positional.size() != 4) return UsageError("scale takes IN, OUT, MODE and VALUE");
    if (args.positional[2].size() != 1) return UsageError("MODE is one letter: P, W, H or F");
    const char mode = args.positional[2][0];
    const std::optional<std::int32_t> value = ParseInt32(args.positional[3]);
    if (!value) return UsageError("VALUE must be a whole number from -2147483648 to 2147483647");
    // The component decides which mode letters it accepts, and says so in
    // its own diagnostic text. Ask it on a 1 x 1 image before any file is
    // touched, so that a wrong letter is a usage error whatever the files.
    BitmapImage trial;
    if (!ScaleImage(trial, mode, 1)) return kExitUsage;
    if (const std::string error = CheckInputAndOutput(args.positional[0], args.positional[1]); !error.empty()) {
        return UsageError(error);
    }

    BitmapImage image;
    if (!LoadOrReport(image, args.positional[0])) return kExitNotLoaded;
    if (!ScaleImage(image, mode, *value)) {
        std::fprintf(stderr, "bmptool: %s: the new size is too large (an image holds at most 2^28 pixels)\n",
                     args.positional[0].c_str());
        return kExitNotLoaded;
    }
    return SaveOrReport(image, args.positional[1]) ? kExitDone : kExitSaveFailed;
}

int RunDepth(const Arguments& args) {
    if (args.positional.size() != 3) return UsageError("depth takes IN, OUT and BITS");
    const std::optional<std::int32_t> bits = ParseInt32(args.positional[2]);
    const bool gray = args.Has("--gray");
    // The image model decides which depths exist and which have a colour
    // table for --gray; ask it before any file is touched.
    BitmapImage trial;
    if (!bits || !trial.SetColorDepth(*bits)) return UsageError("BITS must be 1, 2, 4, 8, 16, 24 or 32");
    if (gray && !trial.FillGrayPalette()) return UsageError("--gray needs a depth with a colour table: 1, 2, 4 or 8");
    if (const std::string error = CheckInputAndOutput(args.positional[0], args.positional[1]); !error.empty()) {
        return UsageError(error);
    }

    BitmapImage image;
    if (!LoadOrReport(image, args.positional[0])) return kExitNotLoaded;
    image.SetColorDepth(*bits);
    if (gray) image.FillGrayPalette();
    return SaveOrReport(image, args.positional[1]) ? kExitDone : kExitSaveFailed;
}

int RunPaste(const Arguments& args) {
    if (args.positional.size() != 5) return UsageError("paste takes BASE, OVERLAY, OUT, X and Y");
    const std::optional<std::int32_t> x = ParseInt32(args.positional[3]);
    const std::optional<std::int32_t> y = ParseInt32(args.positional[4]);
    if (!x || !y) return UsageError("X and Y must be whole numbers from -2147483648 to 2147483647");
    std::optional<ColorQuad> key;
    if (const std::string* text = args.Value("--key")) {
        key = ParseHexColour(*text);
        if (!key) return UsageError("--key takes six hex digits, red green blue, e.g. ff00ff");
    }
    const std::string* inputs[] = {&args.positional[0], &args.positional[1]};
    const std::string* outputs[] = {&args.positional[2]};
    if (const std::string error = CheckStandardStreams(inputs, outputs); !error.empty()) {
        return UsageError(error);
    }

    BitmapImage base;
    if (!LoadOrReport(base, args.positional[0])) return kExitNotLoaded;
    BitmapImage overlay;
    if (!LoadOrReport(overlay, args.positional[1])) return kExitNotLoaded;
    const int right = overlay.Width() - 1, bottom = overlay.Height() - 1;
    if (key) {
        CopyPixelBlockKeyed(overlay, 0, right, 0, bottom, base, *x, *y, *key);
    } else {
        CopyPixelBlock(overlay, 0, right, 0, bottom, base, *x, *y);
    }
    return SaveOrReport(base, args.positional[2]) ? kExitDone : kExitSaveFailed;
}

}  // namespace korvexa::cli
