// SPDX-License-Identifier: MIT
#include "commands.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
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

int UsageError(std::string_view command, std::string_view message) {
    const std::string help = command.empty() ? "bmptool --help" : "bmptool " + std::string(command) + " --help";
    std::fprintf(stderr, "bmptool: %.*s\nTry '%s' for more information.\n", static_cast<int>(message.size()),
                 message.data(), help.c_str());
    return kExitUsage;
}

namespace {

// Writes the brightened image to standard output, which cannot be replaced
// as a whole like a file: it receives the bytes as they are made, and only
// once the input's headers are accepted.
BrightnessResult BrightenToStandardOutput(platform::ByteSource& input, std::int32_t percent) {
    platform::StandardOutput output;
    return BrightenBmp(input, output, percent);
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

int RunBrightness(const BrightnessArguments& args) {
    if (args.manyFileForm) return RunBrightnessBatch(args);
    // The single form's three arguments share the many-file form's list,
    // so they are counted and read here.
    if (args.arguments.size() != 3) {
        return UsageError("brightness", "brightness takes IN, OUT and PERCENT (or -p PERCENT and files)");
    }
    const std::optional<std::int32_t> percent = ParsePercent(args.arguments[2]);
    if (!percent) {
        // A number before the files is the percent in the wrong place.
        if (ParsePercent(args.arguments[0]) || ParsePercent(args.arguments[1])) {
            return UsageError("brightness", "the order is IN OUT PERCENT; got " + args.arguments[0] + " " +
                                                args.arguments[1] + " " + args.arguments[2]);
        }
        return UsageError("brightness", "PERCENT: " + WholeNumberRule(INT32_MIN, INT32_MAX));
    }
    const std::string& in = args.arguments[0];
    const std::string& out = args.arguments[1];
    if (const std::string error = CheckInputAndOutput(in, out); !error.empty()) return UsageError("brightness", error);

    // The module's one-pass brightening, with every outcome reported.
    const BrightnessResult result = BrightenOneFile(in, out, *percent);
    if (!result.load.Loaded()) {
        ReportLoadFailure(in, result.load);
        return kExitNotLoaded;
    }
    if (result.cutShort) std::fprintf(stderr, "bmptool: %s\n", CutShortText(in, *result.cutShort).c_str());
    if (!result.Saved()) {
        ReportSaveFailure(out, result.save.error);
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
    bool signatureRead = false;   // the file holds its first two bytes
    bool isBmp = false;           // and they are "BM"
    std::size_t headerBytes = 0;  // how many bytes of the headers (masks included) the file holds
    FileHeader file;
    InfoHeader info;              // as the information header's size lays it out
    HeaderKind kind = HeaderKind::kOther;
    PixelCoding coding = PixelCoding::kNone;
    std::optional<ChannelMasks> masks;  // the bit-field masks, when the reader got that far
    std::optional<std::uint64_t> actualSize;  // the file's own size, when it has one (not a pipe)
    LoadResult verdict;
};

// The size of the file at path, beside which the header's claim (bfSize)
// can be put: a header may claim far more than the file holds.
std::optional<std::uint64_t> ActualSize(const std::string& path) {
    if (IsStandardStream(path)) return std::nullopt;
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(FilePath(path), error);
    if (error) return std::nullopt;
    return size;
}

// The two bytes of bfType, the signature.
constexpr std::size_t kSignatureBytes = 2;

FileReport Inspect(const std::string& path) {
    FileReport report;
    report.path = path;
    platform::InputFile input = OpenInput(path);
    if (!input.IsOpen()) {
        report.verdict = {LoadStatus::kCannotOpen, input.Error()};
        return report;
    }
    report.opened = true;
    report.actualSize = ActualSize(path);
    BmpReader reader(input);
    report.verdict = reader.ReadHeaders();
    report.headerBytes = reader.HeaderBytes();
    // A file too short to hold a signature is refused as a BMP file cut
    // short, but what it is cannot be told.
    report.signatureRead = report.headerBytes >= kSignatureBytes;
    report.isBmp = report.signatureRead && report.verdict.status != LoadStatus::kNotBmp;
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

// Pixels per metre as whole dots per inch, to the nearest, halves away
// from zero: 3780 gives 96, 11811 (300 dpi written in metres) gives 300.
// Rounded here rather than by llround, the one function bmptool would
// take from the maths library: a library less to load on every start.
// Both the whole part and the rest are exact (|dots| < 2^26).
long long Dpi(std::int32_t pixelsPerMetre) {
    const double dots = pixelsPerMetre * 0.0254;
    const auto whole = static_cast<long long>(dots);
    const double rest = dots - static_cast<double>(whole);
    return whole + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0);
}

void PrintText(const FileReport& r) {
    std::printf("%s\n", r.path.c_str());
    if (r.signatureRead) {
        std::printf("  type:          %s (0x%04x)\n", TypeText(r.file.bfType).c_str(), static_cast<unsigned>(r.file.bfType));
    }
    if (r.isBmp) {
        const FileHeader& f = r.file;
        const InfoHeader& i = r.info;
        std::printf("  file size:     %u bytes", static_cast<unsigned>(f.bfSize));
        if (r.actualSize && *r.actualSize != f.bfSize) {
            std::printf("; the file holds %llu", static_cast<unsigned long long>(*r.actualSize));
        }
        std::printf("\n");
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
// "gif", "tiff", "webp", or null when it is none of them or the file is
// too short to tell.
std::string FormatJson(const FileReport& r) {
    if (r.isBmp) return "\"bmp\"";
    if (!r.signatureRead) return "null";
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

// One object per file, every object with every key: a value that is not
// known (the file did not open, is too short for its signature, is not a
// BMP file) is null.
std::string Json(const FileReport& r) {
    std::string out = "  {\"file\": " + JsonString(r.path) + ", \"opened\": " + (r.opened ? "true" : "false");
    const auto key = [&out](const char* name, bool known, const std::string& value) {
        out += ", \"";
        out += name;
        out += "\": " + (known ? value : std::string("null"));
    };
    const FileHeader& f = r.file;
    const InfoHeader& i = r.info;
    key("format", r.opened, FormatJson(r));
    key("type", r.signatureRead, JsonString(TypeText(f.bfType)));
    key("type_value", r.signatureRead, std::to_string(f.bfType));
    const auto field = [&key, &r](const char* name, long long value) { key(name, r.isBmp, std::to_string(value)); };
    field("file_size", f.bfSize);
    key("actual_file_size", r.actualSize.has_value(), std::to_string(r.actualSize.value_or(0)));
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
    const auto text = [&key, &r](const char* name, const char* value) { key(name, r.isBmp, JsonString(value)); };
    text("header_kind", HeaderKindName(r.kind));
    text("orientation", OrientationName(i));
    text("coding", CodingName(r.coding));
    std::string masks = "null";
    if (r.masks) {
        masks = "{\"red\": " + std::to_string(r.masks->red) + ", \"green\": " + std::to_string(r.masks->green) +
                ", \"blue\": " + std::to_string(r.masks->blue) + ", \"alpha\": " + std::to_string(r.masks->alpha) + "}";
    }
    key("masks", r.isBmp, masks);
    out += ", \"loaded\": ";
    out += r.verdict.Loaded() ? "true" : "false";
    key("reason", !r.verdict.Loaded(), JsonString(r.verdict.Describe()));
    out += "}";
    return out;
}

}  // namespace

// A file that cannot be opened is a failure of the command, not a fact
// about the file: its reason goes to stderr, as for every subcommand. The
// text form then shows nothing of it; the JSON array keeps its object, so
// that the array has one object per FILE, in order.
int RunInfo(const InfoArguments& args) {
    std::vector<const std::string*> inputs;
    for (const std::string& path : args.files) inputs.push_back(&path);
    if (const std::string error = CheckStandardStreams(inputs, {}); !error.empty()) return UsageError("info", error);
    bool allLoaded = true;
    if (args.json) std::printf("[\n");
    for (std::size_t n = 0; n < args.files.size(); ++n) {
        const FileReport report = Inspect(args.files[n]);
        allLoaded = allLoaded && report.verdict.Loaded();
        if (!report.opened) ReportLoadFailure(report.path, report.verdict);
        if (args.json) {
            std::printf("%s%s\n", Json(report).c_str(), n + 1 < args.files.size() ? "," : "");
        } else if (report.opened) {
            PrintText(report);
        }
    }
    if (args.json) std::printf("]\n");
    return allLoaded ? kExitDone : kExitNotLoaded;
}

int RunScale(const ScaleArguments& args) {
    // The component accepts these letters and no other; a wrong one is a
    // usage error, found here before any file is touched.
    const std::string_view mode = args.mode;
    if (mode.size() != 1 || kScaleModes.find(static_cast<char>(std::toupper(static_cast<unsigned char>(mode[0])))) ==
                                std::string_view::npos) {
        return UsageError("scale", "unknown scale mode '" + args.mode + "' (P, W, H or F)");
    }
    if (const std::string error = CheckInputAndOutput(args.in, args.out); !error.empty()) {
        return UsageError("scale", error);
    }

    BitmapImage image;
    if (!LoadOrReport(image, args.in)) return kExitNotLoaded;
    const bool hadAlpha = image.Form().HasAlphaMasks();
    if (!ScaleImageRounded(image, mode[0], args.value)) {
        std::fprintf(stderr, "bmptool: %s: the new size is too large (an image holds at most 2^28 pixels)\n",
                     DisplayName(args.in, false).c_str());
        return kExitNotLoaded;
    }
    if (!SaveOrReport(image, args.out)) return kExitSaveFailed;
    // The rescale makes a 24-bit picture: an alpha channel is gone, which
    // the user should hear of.
    if (hadAlpha) {
        std::fprintf(stderr, "bmptool: %s: its alpha channel is not kept: %s is 24-bit\n",
                     DisplayName(args.in, false).c_str(), DisplayName(args.out, true).c_str());
    }
    return kExitDone;
}

int RunDepth(const DepthArguments& args) {
    if (args.gray && std::ranges::find(kTableDepths, args.bits) == std::end(kTableDepths)) {
        return UsageError("depth", "--gray needs a depth with a colour table: 1, 2, 4 or 8");
    }
    if (const std::string error = CheckInputAndOutput(args.in, args.out); !error.empty()) {
        return UsageError("depth", error);
    }

    BitmapImage image;
    if (!LoadOrReport(image, args.in)) return kExitNotLoaded;
    image.SetColorDepth(args.bits);
    if (args.gray) image.FillGrayPalette();
    return SaveOrReport(image, args.out) ? kExitDone : kExitSaveFailed;
}

int RunPaste(const PasteArguments& args) {
    const std::optional<ColorQuad> key = args.key.empty() ? std::nullopt : ParseHexColour(args.key);
    const std::string* inputs[] = {&args.base, &args.overlay};
    const std::string* outputs[] = {&args.out};
    if (const std::string error = CheckStandardStreams(inputs, outputs); !error.empty()) {
        return UsageError("paste", error);
    }

    BitmapImage base;
    if (!LoadOrReport(base, args.base)) return kExitNotLoaded;
    BitmapImage overlay;
    if (!LoadOrReport(overlay, args.overlay)) return kExitNotLoaded;
    const int right = overlay.Width() - 1, bottom = overlay.Height() - 1;
    if (key) {
        CopyPixelBlockKeyed(overlay, 0, right, 0, bottom, base, args.x, args.y, *key);
    } else {
        CopyPixelBlock(overlay, 0, right, 0, bottom, base, args.x, args.y);
    }
    return SaveOrReport(base, args.out) ? kExitDone : kExitSaveFailed;
}

}  // namespace korvexa::cli
