#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>

namespace korvexa::platform {

// A buffered byte stream opened for binary reading, in place of the
// device's stream files. It is never repositioned. Like a stdio stream it
// has an end-of-file indicator, set by the first read that falls short and
// kept from then on.
class InputFile {
public:
    // Opens path ("rb"); a null path or a file that cannot be opened gives
    // a stream that is not open.
    static InputFile Open(const char* path);

    bool IsOpen() const { return file_ != nullptr; }
    // Reads up to count items of itemSize bytes into destination and
    // returns how many whole items arrived. Bytes of an item cut short by
    // the end of the file are consumed but not counted.
    std::size_t Read(void* destination, std::size_t itemSize, std::size_t count);
    // The end-of-file indicator.
    bool AtEnd() const { return atEnd_; }
    // Bytes consumed since the file was opened.
    std::size_t Position() const { return position_; }

private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> file_;
    std::size_t position_ = 0;
    bool atEnd_ = false;
};

}  // namespace korvexa::platform
