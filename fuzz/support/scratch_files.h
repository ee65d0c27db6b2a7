#pragma once

// Files for one harness process: a directory of its own, made on first use
// under $TMPDIR (or /tmp) and removed with everything in it when the
// process exits normally. A crashed run leaves it behind; run_fuzzers.sh
// points TMPDIR into its own work directory for that reason.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvexa::fuzz {

using Bytes = std::vector<std::uint8_t>;

const std::string& ScratchDirectory();
// ScratchDirectory() + "/" + name.
std::string ScratchPath(std::string_view name);

// Creates or replaces the file; a failure to write aborts (the harness
// cannot go on without its input file).
void WriteBytes(const std::string& path, std::span<const std::uint8_t> bytes);
std::optional<Bytes> ReadBytes(const std::string& path);
void RemoveFile(const std::string& path);
// Names of the entries in the scratch directory, sorted.
std::vector<std::string> ScratchEntries();

}  // namespace korvexa::fuzz
