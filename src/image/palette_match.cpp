// SPDX-License-Identifier: MIT
#include "image/palette_match.h"

namespace korvexa {

// Scans every entry in order and keeps the first one with the smallest distance. An empty table
// gives 0.
std::uint8_t NearestIndexIn(std::span<const ColorQuad> table, ColorQuad colour) {
    int best = 999999;  // above the largest distance, 3 * 255^2
    std::uint8_t result = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ColorQuad entry = table[i];
        const int blue = entry.Blue - colour.Blue;
        const int green = entry.Green - colour.Green;
        const int red = entry.Red - colour.Red;
        // The sum is at most 3 * 255^2 = 195075, so it fits an int. For entry (0, 0, 0) and colour
        // (10, 20, 30) it is 100 + 400 + 900 = 1400.
        const int distance = blue * blue + green * green + red * red;
        // The strict comparison keeps the earlier index when two entries are equally near.
        if (distance < best) {
            best = distance;
            result = static_cast<std::uint8_t>(i);
            if (best == 0) break;  // an exact match ends the search
        }
    }
    return result;
}

// The parentheses zero every slot's key, a value Key never gives because of its high bit. If the
// allocation fails, slots_ stays null and Nearest scans for every colour.
PaletteMatcher::PaletteMatcher(std::span<const ColorQuad> table)
    : table_(table), slots_(table.empty() ? nullptr : new (std::nothrow) Slot[std::size_t{1} << kSlotBits]()) {}

}  // namespace korvexa
