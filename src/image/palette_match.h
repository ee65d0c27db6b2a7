// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>

#include "image/color_quad.h"

namespace korvexa {

// The index of the table entry nearest to colour: the smallest squared
// distance over Blue, Green and Red (Reserved takes no part), the lowest
// index among equally near entries; an exact match ends the scan.
std::uint8_t NearestIndexIn(std::span<const ColorQuad> table, ColorQuad colour);

// NearestIndexIn with a memory of the colours already matched. Saving an
// indexed image asks for the same few colours again and again (a table's
// colours, scaled), so each distinct colour is scanned for once. Gives
// exactly NearestIndexIn's answer; meant for one table that does not
// change while the matcher lives. The memory (32 KiB) is taken for a table
// with entries alone, the only kind a colour is matched in, and a matcher
// that cannot have it scans for every colour.
class PaletteMatcher {
public:
    explicit PaletteMatcher(std::span<const ColorQuad> table);

    std::uint8_t Nearest(ColorQuad colour) {
        if (!slots_) return NearestIndexIn(table_, colour);
        const std::uint32_t key = Key(colour);
        Slot& slot = slots_[(key * 2654435761u) >> (32 - kSlotBits)];
        if (slot.key != key) slot = Slot{key, NearestIndexIn(table_, colour)};
        return slot.index;
    }

private:
    static constexpr int kSlotBits = 12;
    // Red, Green, Blue and a bit that no empty slot has.
    static std::uint32_t Key(ColorQuad c) {
        return 0x01000000u | std::uint32_t{c.Red} << 16 | std::uint32_t{c.Green} << 8 | c.Blue;
    }
    struct Slot {
        std::uint32_t key = 0;
        std::uint8_t index = 0;
    };

    std::span<const ColorQuad> table_;
    std::unique_ptr<Slot[]> slots_;  // 2^kSlotBits of them, or none
};

}  // namespace korvexa
