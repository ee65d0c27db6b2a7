/*
 * Reads count items from an InputFile, failing on a short read or a stream already at its end.
 */
#include "bmp/checked_read.h"

namespace korvexa {

bool CheckedRead(void* destination, std::size_t itemSize, std::size_t count, platform::InputFile& stream) {
    if (stream.AtEnd()) return false;
    return stream.Read(destination, itemSize, count) >= count;
}

}  // namespace korvexa
