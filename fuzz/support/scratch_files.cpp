/*
 * Keeps one scratch directory per process and the file helpers that work inside it.
 * ScratchDirectory creates the directory on its first call and registers its removal at normal
 * exit. ScratchPath and ScratchEntries reach the directory through ScratchDirectory, so whichever
 * of them runs first creates it. Write failures abort through FUZZ_CHECK, while ReadBytes returns
 * nullopt when the file cannot be opened.
 */
#include "support/scratch_files.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/fuzz_check.h"

namespace korvexa::fuzz {
namespace {

std::string MakeDirectory() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. For example, TMPDIR=/work/t gives the pattern
    // "/work/t/korvexa-fuzz-XXXXXX".
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/korvexa-fuzz-XXXXXX";
    // mkdtemp replaces the six X's inside pattern's own buffer, so pattern then holds the real
    // directory name.
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory from %s", pattern.c_str());
    return pattern;
}

void RemoveDirectory() {
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, so a failed removal inside an
    // exit handler leaves the directory behind rather than ending the process.
    std::filesystem::remove_all(ScratchDirectory(), ignored);
}

}  // namespace

const std::string& ScratchDirectory() {
    static const std::string directory = MakeDirectory();
    // The handler is registered after directory is built, so at exit it runs before directory's
    // destructor.
    static const bool registered = std::atexit(RemoveDirectory) == 0;
    (void)registered;
    return directory;
}

std::string ScratchPath(std::string_view name) { return ScratchDirectory() + "/" + std::string(name); }

void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr, "cannot create %s", path.c_str());
    // An empty span skips fwrite, which leaves an empty file.
    const std::size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), file);
    // Buffered bytes are flushed at close, so a close failure also counts as a failed write.
    const bool closed = std::fclose(file) == 0;
    FUZZ_CHECK(written == bytes.size() && closed, "cannot write %zu bytes to %s", bytes.size(), path.c_str());
}

std::optional<Bytes> ReadBytes(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    Bytes bytes;
    std::uint8_t buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + count);
    std::fclose(file);
    return bytes;
}

// The result is ignored, so a missing file is not an error.
void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

std::vector<std::string> ScratchEntries() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(ScratchDirectory())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace korvexa::fuzz
