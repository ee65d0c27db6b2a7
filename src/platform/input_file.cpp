#include "platform/input_file.h"

namespace korvexa::platform {

InputFile InputFile::Open(const char* path) {
    InputFile input;
    if (path != nullptr) input.file_.reset(std::fopen(path, "rb"));
    return input;
}

std::size_t InputFile::Read(void* destination, std::size_t itemSize, std::size_t count) {
    // Once the end has been met the stream stays there, as a stdio stream
    // with its end-of-file indicator set does.
    if (!file_ || atEnd_ || itemSize == 0 || count == 0) return 0;
    const std::size_t wanted = itemSize * count;
    const std::size_t arrived = std::fread(destination, 1, wanted, file_.get());
    position_ += arrived;
    if (arrived < wanted) atEnd_ = true;
    return arrived / itemSize;
}

}  // namespace korvexa::platform
