// SPDX-License-Identifier: MIT
// Micro-benchmarks of the image component on a 4000 x 3000 photo-like
// picture: loading, brightness scaling and saving at each colour depth,
// the whole brightness job in one process, nearest-colour matching,
// duplication and bilinear rescaling.
//
// The picture is made once in memory. For each depth it is saved by our
// own saver (at 1, 4 and 8 bits with a table of the picture's own colours,
// so the pixels are matched as in a real indexed file) and loaded back;
// those files are what the load benchmarks read. Every file lives in a
// fresh temporary directory, removed at the end.
//
//   micro_benchmarks [--benchmark_filter=REGEX] [other Google Benchmark options]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "bmp/byte_order.h"
#include "bmp/row_codecs.h"
#include "brightness/brightness.h"
#include "brightness/kernels.h"
#include "brightness/stream_brightness.h"
#include "brightness/word_map.h"
#include "image/bitmap_image.h"
#include "ops/rescale.h"
#include "photo_image.h"

namespace korvexa::bench {
namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr std::int64_t kPixels = std::int64_t{kWidth} * kHeight;
constexpr std::int32_t kPercent = 150;
constexpr int kDepths[] = {1, 4, 8, 16, 24, 32};

// Everything the benchmarks share, made once before they run.
struct Fixture {
    std::filesystem::path directory;
    std::unique_ptr<BitmapImage> photo;            // 24 bits, the picture as painted
    std::map<int, std::string> files;              // depth -> the saved picture
    std::map<int, std::unique_ptr<BitmapImage>> loaded;      // depth -> that file loaded
    std::map<int, std::unique_ptr<BitmapImage>> brightened;  // depth -> loaded, then scaled
    std::map<int, std::uintmax_t> fileBytes;
};

Fixture* fixture = nullptr;

std::filesystem::path MakeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvexa-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

void Prepare(Fixture& f) {
    f.directory = MakeTemporaryDirectory();
    f.photo = std::make_unique<BitmapImage>();
    if (!f.photo->SetDimensions(kWidth, kHeight)) {
        std::fprintf(stderr, "cannot allocate a %d x %d image\n", kWidth, kHeight);
        std::exit(1);
    }
    // An opaque fourth byte, as 32-bit photographs carry it.
    PaintPhotoLike(*f.photo, 2024, 255);
    for (const int depth : kDepths) {
        BitmapImage image(*f.photo);
        image.SetColorDepth(depth);
        if (depth <= 8) {
            const std::vector<ColorQuad> table = RepresentativeColors(*f.photo, image.PaletteSize());
            for (std::size_t i = 0; i < table.size(); ++i) image.SetPaletteColor(static_cast<int>(i), table[i]);
        }
        const std::string path = (f.directory / ("photo-" + std::to_string(depth) + ".bmp")).string();
        auto loaded = std::make_unique<BitmapImage>();
        if (!image.SaveToFile(path.c_str()) || !loaded->LoadFromFile(path.c_str())) {
            std::fprintf(stderr, "cannot save and load %s\n", path.c_str());
            std::exit(1);
        }
        auto brightened = std::make_unique<BitmapImage>(*loaded);
        ScaleBrightness(*brightened, BrightnessFactor(kPercent));
        f.files[depth] = path;
        f.fileBytes[depth] = std::filesystem::file_size(path);
        f.loaded[depth] = std::move(loaded);
        f.brightened[depth] = std::move(brightened);
    }
}

void SetThroughput(benchmark::State& state, std::uintmax_t bytesPerIteration) {
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytesPerIteration));
}

// Loading the file of one depth into a fresh image, as BMPBrightness does.
void BM_Load(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::string& path = fixture->files[depth];
    for (auto _ : state) {
        BitmapImage image;
        if (!image.LoadFromFile(path.c_str())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(image.Column(0).data());
    }
    SetThroughput(state, fixture->fileBytes[depth]);
}

// ScaleBrightness at 150 %. Each round starts from the loaded pixels again
// (restored outside the timing), so the channels never sit at 255.
void BM_ScaleBrightness(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const BitmapImage& original = *fixture->loaded[depth];
    BitmapImage image(*fixture->loaded[depth]);
    const float factor = BrightnessFactor(kPercent);
    const auto count = static_cast<std::size_t>(kPixels);
    for (auto _ : state) {
        state.PauseTiming();
        std::copy_n(original.Column(0).data(), count, image.Column(0).data());
        state.ResumeTiming();
        ScaleBrightness(image, factor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Removes the output of the last round outside the timing, so that every
// round writes a new file (replacing one costs a flush to the disk).
void RemoveUntimed(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
}

// Saving the brightened image to a new file: at 1, 4 and 8 bits its
// colours are no longer table colours, so every distinct colour is matched.
void BM_Save(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const BitmapImage& image = *fixture->brightened[depth];
    const std::string path = (fixture->directory / ("save-" + std::to_string(depth) + ".bmp")).string();
    for (auto _ : state) {
        RemoveUntimed(state, path);
        if (!image.SaveToFile(path.c_str())) state.SkipWithError("save failed");
    }
    SetThroughput(state, fixture->fileBytes[depth]);
    std::filesystem::remove(path);
}

// The brightness job through the image: load, scale, save to a new file.
void BM_BrightnessJob(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::string& in = fixture->files[depth];
    const std::string out = (fixture->directory / ("job-" + std::to_string(depth) + ".bmp")).string();
    const float factor = BrightnessFactor(kPercent);
    for (auto _ : state) {
        RemoveUntimed(state, out);
        BitmapImage image;
        if (!image.LoadFromFile(in.c_str())) state.SkipWithError("load failed");
        ScaleBrightness(image, factor);
        if (!image.SaveToFile(out.c_str())) state.SkipWithError("save failed");
    }
    SetThroughput(state, fixture->fileBytes[depth]);
    std::filesystem::remove(out);
}

// The brightness job in one pass, as BMPBrightness and bmptool brightness
// run it: file to new file, no image in memory.
void BM_StreamingBrightness(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    const std::string& in = fixture->files[depth];
    const std::string out = (fixture->directory / ("stream-" + std::to_string(depth) + ".bmp")).string();
    const platform::NativePath input = platform::NativePathFromUtf8(in.c_str());
    const platform::NativePath output = platform::NativePathFromUtf8(out.c_str());
    for (auto _ : state) {
        RemoveUntimed(state, out);
        if (!BrightenBmpFile(input, &output, kPercent).Saved()) state.SkipWithError("brightening failed");
    }
    SetThroughput(state, fixture->fileBytes[depth]);
    std::filesystem::remove(out);
}

// The channel scaling of one band of rows, as the one-pass brightening
// does it between a read and a write: 256 KiB of the picture's 24-bit
// (every byte) or 32-bit (three bytes of four) pixel bytes, in place, by
// the channel table or by a vector form; and the word map on 256 KiB of
// its 5-6-5 words, by the table of every word or by a vector form. The
// band stays in the cache, as it does between the read and the write.
constexpr std::size_t kBandBytes = std::size_t{1} << 18;

std::vector<std::uint8_t> PhotoBand(int depth) {
    std::vector<std::uint8_t> band;
    band.reserve(kBandBytes);
    // The columns lie one after another.
    const ColorQuad* pixel = fixture->loaded[depth]->Column(0).data();
    while (band.size() + 4 <= kBandBytes) {
        const std::uint16_t word = Encode565(*pixel);
        const std::uint8_t bytes[4] = {pixel->Blue, pixel->Green, pixel->Red, pixel->Reserved};
        const std::uint8_t wordBytes[2] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8)};
        band.insert(band.end(), depth == 16 ? wordBytes : bytes, (depth == 16 ? wordBytes : bytes) + depth / 8);
        ++pixel;
    }
    band.resize(band.size() / 4 * 4);
    return band;
}

// A transform of the band through one form of the kernels: the channel
// scaling at 24 and 32 bits, the word map at 16 bits, and the byte map at
// 8 bits on the band of 24-bit bytes (as indices; every byte value occurs).
void BM_Kernel(benchmark::State& state, const Kernels* form) {
    const int depth = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> band = PhotoBand(depth == 8 ? 24 : depth);
    const ChannelScale scale(BrightnessFactor(kPercent));
    const WordMap words(BitFieldMasks(kSaveRedMask, kSaveGreenMask, kSaveBlueMask), scale.table,
                        form->wordMapReadsEveryWord);
    for (auto _ : state) {
        switch (depth) {
            case 32: form->colourBytes(band.data(), band.size(), scale); break;
            case 24: form->everyByte(band.data(), band.size(), scale); break;
            case 16: form->wordMap(band.data(), band.size(), words); break;
            default: form->byteMap(band.data(), band.size(), scale.table); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(band.size()));
}

// Uncached nearest-colour search: random colours against the 256 colours
// of the 8-bit picture's table.
void BM_NearestPaletteIndex(benchmark::State& state) {
    const BitmapImage& image = *fixture->loaded[8];
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<ColorQuad> colours(4096);
    for (ColorQuad& c : colours) {
        c = ColorQuad{static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                      static_cast<std::uint8_t>(byte(random)), 0};
    }
    for (auto _ : state) {
        for (const ColorQuad c : colours) benchmark::DoNotOptimize(image.NearestPaletteIndex(c));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(colours.size()));
}

// Duplicating the 24-bit picture (the copy constructor), as ScaleImage does
// first on every call; the duplicate is released outside the timing.
void BM_Duplicate(benchmark::State& state) {
    for (auto _ : state) {
        auto image = std::make_unique<BitmapImage>(*fixture->loaded[24]);
        benchmark::DoNotOptimize(image->Column(0).data());
        state.PauseTiming();
        image.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// ScaleImage 'P' 50 on the 24-bit picture; each round rescales a fresh
// duplicate (made outside the timing).
void BM_ScaleImageHalf(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto image = std::make_unique<BitmapImage>(*fixture->loaded[24]);
        state.ResumeTiming();
        if (!ScaleImage(*image, 'P', 50)) state.SkipWithError("rescale failed");
        benchmark::DoNotOptimize(image->Column(0).data());
        state.PauseTiming();
        image.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void DepthArguments(benchmark::internal::Benchmark* b) {
    b->ArgName("depth");
    for (const int depth : kDepths) b->Arg(depth);
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Load)->Apply(DepthArguments);
BENCHMARK(BM_ScaleBrightness)->Apply(DepthArguments);
BENCHMARK(BM_Save)->Apply(DepthArguments);
BENCHMARK(BM_BrightnessJob)->Apply(DepthArguments);
BENCHMARK(BM_StreamingBrightness)->Apply(DepthArguments);
BENCHMARK(BM_NearestPaletteIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Duplicate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScaleImageHalf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvexa::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    korvexa::bench::Fixture fixture;
    korvexa::bench::fixture = &fixture;
    korvexa::bench::Prepare(fixture);
    // One benchmark of each form of the kernels this processor runs.
    for (const korvexa::Kernels& form : korvexa::KernelForms()) {
        benchmark::RegisterBenchmark((std::string("BM_Kernel/") + form.name).c_str(), korvexa::bench::BM_Kernel, &form)
            ->ArgName("depth")
            ->Arg(32)
            ->Arg(24)
            ->Arg(16)
            ->Arg(8)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::AddCustomContext("image", "4000x3000 photo-like, brightness 150 %");
    benchmark::AddCustomContext("files", fixture.directory.string());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(fixture.directory, ignored);
    return 0;
}
