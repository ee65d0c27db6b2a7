// What saving does the same way on every system; the system's own part is
// in output_file_posix.cpp and output_file_windows.cpp.

#include "platform/output_file.h"

#include <cerrno>
#include <new>
#include <utility>

namespace korvexa::platform {

OutputFile OutputFile::Replacing(const char* path) noexcept {
    NativePath native;
    if (const int error = NativePathForOpening(path, native); error != 0) {
        OutputFile output;
        output.error_ = error;
        return output;
    }
    return Replacing(native);
}

OutputFile OutputFile::Replacing(const NativePath& path) noexcept {
    OutputFile output;
    try {
        output.Open(path);
    } catch (const std::bad_alloc&) {
        output.Discard();
        output.error_ = ENOMEM;
    }
    return output;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : placement_(std::exchange(other.placement_, Placement::kNone)),
      file_(std::exchange(other.file_, kNoFile)),
      targetFile_(std::exchange(other.targetFile_, kNoFile)),
      deleteOnClose_(other.deleteOnClose_),
      directory_(std::move(other.directory_)),
      target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, NativePath())),
      finalMode_(other.finalMode_),
      written_(other.written_),
      error_(other.error_),
      creationTime_(other.creationTime_) {}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Fail(int error) {
    if (error_ == 0) error_ = error != 0 ? error : EIO;
    return false;
}

bool OutputFile::Write(std::span<const std::uint8_t> bytes) {
    if (!IsOpen() || Failed()) return false;
    if (!WriteToFile(bytes)) return false;
    written_ += bytes.size();
    return true;
}

bool OutputFile::Commit() noexcept {
    if (!IsOpen()) return false;
    bool committed = !Failed();
    if (committed) {
        try {
            switch (placement_) {
                case Placement::kDirect: committed = CloseDirect(); break;
                case Placement::kRename: committed = CommitByRename(); break;
                case Placement::kRewrite: committed = CommitByRewrite(); break;
                case Placement::kNone: committed = false; break;
            }
        } catch (const std::bad_alloc&) {
            committed = Fail(ENOMEM);
        }
    }
    Discard();
    return committed;
}

void OutputFile::Discard() noexcept {
    DropPrivateFile();
    DropTarget();
    placement_ = Placement::kNone;
}

}  // namespace korvexa::platform
