// SPDX-License-Identifier: MIT
#include "bmp/probes.h"

#include <array>

namespace korvexa {

BmpHeaders ReadHeadersFrom(platform::ByteSource& source) {
    // Each field at its fixed offset, whatever biSize says: the probes
    // return the bytes, the reader interprets them.
    std::array<std::uint8_t, kHeadersSize> bytes{};
    const std::size_t arrived = source.Read(bytes);
    BmpHeaders headers;
    ParseHeaders(std::span(bytes).first(arrived), headers.file, headers.info);
    return headers;
}

}  // namespace korvexa
