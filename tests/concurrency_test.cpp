// SPDX-License-Identifier: MIT
// BMPBrightness called from many threads at once, as a host with worker
// threads would call it: each call on its own output file (some in place
// on a file of their own), several calls reading the same input. Every call
// must give exactly the result and the bytes that it gives alone, and no
// temporary file may be left. Run under ThreadSanitizer by the tsan preset.
//
// The diagnostics switch is a process-wide setting for one thread and is
// not exercised here.


#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/bmp_builder.h"
#include "support/module.h"

namespace korvexa {
namespace {

namespace fs = std::filesystem;
using test::BmpBuilder;
using test::Brighten;
using test::Module;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;

struct Input {
    std::string name;
    Bytes bytes;
    std::int32_t percent;
};

BmpBuilder Patterned(int width, int height, int depth, unsigned seed) {
    BmpBuilder bmp(width, height, depth);
    bmp.FillPixels(static_cast<std::size_t>(seed), 7);
    return bmp;
}

// Every depth, sizes from one pixel to a few hundred thousand, a file cut
// short, a top-down and an RLE file, and one that is refused.
std::vector<Input> Inputs() {
    std::vector<Input> inputs = {
        {"1-bit 257 x 33", Patterned(257, 33, 1, 13).Build(), 150},
        {"4-bit 37 x 23", Patterned(37, 23, 4, 29).Build(), 50},
        {"8-bit 600 x 300", Patterned(600, 300, 8, 31).Build(), 200},
        {"16-bit bit fields 128 x 96", Patterned(128, 96, 16, 37).Build(), 99},
        {"24-bit 1024 x 400", Patterned(1024, 400, 24, 41).Build(), 108},
        {"32-bit 5 x 400", Patterned(5, 400, 32, 43).Build(), 0},
        {"24-bit 1 x 1", Patterned(1, 1, 24, 47).Build(), 2147483647},
    };
    BmpBuilder fiveFiveFive = Patterned(99, 77, 16, 53);
    fiveFiveFive.info.biCompression = 0;
    inputs.push_back({"16-bit 5-5-5 99 x 77", fiveFiveFive.Build(), 250});
    BmpBuilder cut = Patterned(200, 50, 8, 59);
    inputs.push_back({"8-bit 200 x 50 cut inside its rows", cut.TruncateTo(cut.PixelOffset() + 200 * 17 + 3).Build(),
                      -20});
    BmpBuilder topDown = Patterned(30, 30, 24, 61);
    topDown.TopDown();
    inputs.push_back({"24-bit 30 x 30 top-down", topDown.Build(), 120});
    BmpBuilder rle = Patterned(30, 30, 8, 61);
    rle.SetRle(test::RleData(std::vector<std::vector<std::uint8_t>>(30, std::vector<std::uint8_t>(30, 5)), 8));
    inputs.push_back({"8-bit 30 x 30 RLE", rle.Build(), 150});
    BmpBuilder png = Patterned(30, 30, 24, 67);
    png.info.biCompression = kCompressionPng;
    inputs.push_back({"PNG inside, refused", png.Build(), 150});
    return inputs;
}

// Lets a number of threads go on together once all have arrived. Not
// std::latch: where libstdc++ 12 has no futex to wait on (MinGW, so the
// Windows build under Wine), a latch's waiter checks the count and then
// sleeps, outside the lock that the last arrival's wake-up takes, so a
// wake-up in between is lost and that thread never starts.
class StartTogether {
public:
    explicit StartTogether(int threads) : waiting_(threads) {}

    void ArriveAndWait() {
        std::unique_lock lock(mutex_);
        if (--waiting_ == 0) {
            lock.unlock();
            allArrived_.notify_all();
            return;
        }
        allArrived_.wait(lock, [this] { return waiting_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable allArrived_;
    int waiting_;
};

struct Expected {
    std::int32_t result;
    bool written;
    Bytes bytes;
};

TEST(Concurrency, ManyThreadsGiveTheBytesOfSequentialCalls) {
    ASSERT_NE(Module(), nullptr) << test::ModuleError();
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 20;

    TempDir dir;
    const std::vector<Input> inputs = Inputs();
    std::vector<std::string> inputPaths;
    std::vector<Expected> expected;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputPaths.push_back(dir.Write("input-" + std::to_string(i) + ".bmp", inputs[i].bytes));
        // One call at a time, for reference.
        const std::string reference = dir.Path("reference.bmp");
        fs::remove(reference);
        const std::int32_t result = Brighten(inputPaths.back(), reference, inputs[i].percent);
        expected.push_back({result, fs::exists(reference), ReadFileBytes(reference)});
        SCOPED_TRACE(inputs[i].name);
        EXPECT_EQ(result, i + 1 == inputs.size() ? 1 : 999);
        EXPECT_EQ(expected.back().written, result == 999);
    }
    fs::remove(dir.Path("reference.bmp"));

    // Call j of thread t brightens input (t + j) mod n; every fourth call
    // works in place on a copy of its own. All outputs share one directory,
    // as do the temporary files of the saves.
    struct Call {
        std::size_t input;
        std::string output;
        bool inPlace;
        std::int32_t result = 0;
    };
    std::vector<std::vector<Call>> calls(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int j = 0; j < kCallsPerThread; ++j) {
            const std::size_t input = static_cast<std::size_t>(t + j) % inputs.size();
            const bool inPlace = j % 4 == 3;
            const std::string output = dir.Path("out-" + std::to_string(t) + "-" + std::to_string(j) + ".bmp");
            if (inPlace) dir.Write(output.substr(dir.Path().size() + 1), inputs[input].bytes);
            calls[static_cast<std::size_t>(t)].push_back({input, output, inPlace});
        }
    }

    StartTogether start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.ArriveAndWait();  // all threads call at once
            for (Call& call : calls[static_cast<std::size_t>(t)]) {
                const std::string& source = call.inPlace ? call.output : inputPaths[call.input];
                call.result = Brighten(source, call.output, inputs[call.input].percent);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::set<std::string> outputs;
    for (int t = 0; t < kThreads; ++t) {
        for (const Call& call : calls[static_cast<std::size_t>(t)]) {
            SCOPED_TRACE(testing::Message() << "thread " << t << ", " << inputs[call.input].name
                                            << (call.inPlace ? ", in place" : ""));
            const Expected& e = expected[call.input];
            EXPECT_EQ(call.result, e.result);
            if (call.inPlace) {
                // A refused file is left as it was.
                EXPECT_EQ(ReadFileBytes(call.output), e.written ? e.bytes : inputs[call.input].bytes);
            } else {
                EXPECT_EQ(fs::exists(call.output), e.written);
                if (e.written) {
                    EXPECT_TRUE(ReadFileBytes(call.output) == e.bytes) << "bytes differ";
                }
            }
            if (fs::exists(call.output)) outputs.insert(fs::path(call.output).filename().string());
        }
    }
    // Nothing but the inputs and the outputs: no temporary file survived.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("input-")) continue;
        EXPECT_TRUE(outputs.count(name) == 1) << "unexpected file " << name;
    }
}

// Many saves of one output at the same moment: each private file takes a
// name of its own beside the target (.NAME.0.tmp, .NAME.1.tmp, ... where a
// living save holds the first; on Windows, and where a file system has no
// unnamed files, from its creation), every call saves, the output is the
// brightened picture and nothing else is left.
TEST(Concurrency, ManySavesOfOneFileAtOnceEachTakeANameOfTheirOwn) {
    ASSERT_NE(Module(), nullptr) << test::ModuleError();
    constexpr int kThreads = 6;
    constexpr int kCallsPerThread = 10;
    TempDir dir;
    const Bytes picture = Patterned(700, 500, 24, 71).Build();
    const std::string input = dir.Write("in.bmp", picture);
    const std::string output = dir.Path("out.bmp");
    StartTogether start(kThreads);
    std::vector<std::vector<std::int32_t>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.ArriveAndWait();
            for (int j = 0; j < kCallsPerThread; ++j) {
                results[static_cast<std::size_t>(t)].push_back(Brighten(input, output, 150));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<std::int32_t>& calls : results) {
        EXPECT_EQ(calls, std::vector<std::int32_t>(kCallsPerThread, 999));
    }
    EXPECT_EQ(ReadFileBytes(output), test::BrightenedByModule(picture, 150));
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"in.bmp", "out.bmp"}));
}

}  // namespace
}  // namespace korvexa
