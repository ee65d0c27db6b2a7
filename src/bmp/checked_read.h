#pragma once

#include <cstddef>

#include "platform/input_file.h"

namespace korvexa {

// Reads count items of itemSize bytes. Refuses without reading when the
// stream's end-of-file indicator is already set; true only when every item
// arrived.
bool CheckedRead(void* destination, std::size_t itemSize, std::size_t count, platform::InputFile& stream);

}  // namespace korvexa
