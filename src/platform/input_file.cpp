#include "platform/input_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace korvexa::platform {

InputFile InputFile::Open(const char* path) {
    InputFile input;
    if (path == nullptr) return input;
    input.file_.reset(std::fopen(path, "rb"));
    // A directory opens for reading here and only its reads fail; it is
    // not a file that can be opened.
    struct stat status {};
    if (input.file_ && ::fstat(::fileno(input.file_.get()), &status) == 0 && S_ISDIR(status.st_mode)) {
        input.file_.reset();
        errno = EISDIR;
    }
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
