// SPDX-License-Identifier: MIT
#include "photo_image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace korvexa::bench {
namespace {

// A small fast generator with a fixed sequence for a seed (splitmix64).
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        // Each call moves the state on by a fixed step and then mixes it, so the n-th value after
        // a seed is always the same and the picture is repeatable.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    // A value in -range..range.
    int Spread(int range) {
        // The remainder modulo 2 * range + 1 is shifted down by range: range 6 gives 13 outcomes,
        // 0..12, mapped to -6..6.
        return static_cast<int>(Next() % static_cast<std::uint64_t>(2 * range + 1)) - range;
    }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1) that never reaches 1.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

// Clamping before the cast saturates sums outside 0..255 instead of wrapping them; the fraction is
// dropped.
std::uint8_t Clamp(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); }

// One channel as a sum of a horizontal and a vertical wave and their
// product, each a table along its axis, so that painting stays cheap.
struct ChannelWaves {
    std::vector<double> alongX, alongY, productX, productY;
};

// Five draws are taken in a fixed order, so the order of the MakeWaves calls for blue, green and
// red decides which waves each channel gets for a seed. The cycles fall in 0.6..2.0 across the
// image and the base in 70..130.
ChannelWaves MakeWaves(int width, int height, Noise& noise) {
    const double pi = std::numbers::pi;
    const double phaseX = noise.Unit() * 2 * pi, phaseY = noise.Unit() * 2 * pi;
    const double cyclesX = 0.6 + noise.Unit() * 1.4, cyclesY = 0.6 + noise.Unit() * 1.4;
    const double base = 70 + noise.Unit() * 60;
    ChannelWaves waves;
    waves.alongX.resize(static_cast<std::size_t>(width));
    waves.productX.resize(static_cast<std::size_t>(width));
    waves.alongY.resize(static_cast<std::size_t>(height));
    waves.productY.resize(static_cast<std::size_t>(height));
    for (int x = 0; x < width; ++x) {
        const double u = static_cast<double>(x) / width;
        // This swings base ± 55: a base of 100 spans 45..155 before the other terms are added.
        waves.alongX[static_cast<std::size_t>(x)] = base + 55 * std::sin(2 * pi * cyclesX * u + phaseX);
        waves.productX[static_cast<std::size_t>(x)] = std::sin(2 * pi * 3.1 * u + phaseY);
    }
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        // The 30 * v term is a ramp from 0 on the first row to just under 30 on the last.
        waves.alongY[static_cast<std::size_t>(y)] = 45 * std::cos(2 * pi * cyclesY * v + phaseX) + 30 * v;
        // productX lies in -1..1, so the product term added per pixel lies in -35..35.
        waves.productY[static_cast<std::size_t>(y)] = 35 * std::sin(2 * pi * 2.3 * v + phaseY);
    }
    return waves;
}

// A soft round patch that brightens or darkens what lies under it.
struct Patch {
    double centreX, centreY, radius, strength;
};

struct Box {
    std::size_t begin, end;  // a range of the colour list
};

}  // namespace

// Width and Height are read from the image, so it must already be sized. The noise is drawn for
// the waves, then the patches, then the pixels column by column.
void PaintPhotoLike(BitmapImage& image, std::uint32_t seed, std::uint8_t reserved) {
    const int width = image.Width(), height = image.Height();
    Noise noise(seed);
    const ChannelWaves blue = MakeWaves(width, height, noise);
    const ChannelWaves green = MakeWaves(width, height, noise);
    const ChannelWaves red = MakeWaves(width, height, noise);
    std::array<Patch, 6> patches;
    // The radius falls between 8 % and 28 % of the smaller side, and the strength between -70 and
    // 70.
    for (Patch& patch : patches) {
        patch = {noise.Unit() * width, noise.Unit() * height, (0.08 + noise.Unit() * 0.2) * std::min(width, height),
                 noise.Unit() * 140 - 70};
    }
    // The patches change slowly, so they are taken at every 8th pixel of a
    // column and held in between; the noise is per pixel.
    for (int x = 0; x < width; ++x) {
        ColorQuad* column = image.Column(x).data();
        const auto ix = static_cast<std::size_t>(x);
        double light = 0;
        for (int y = 0; y < height; ++y) {
            const auto iy = static_cast<std::size_t>(y);
            // Rows 8 to 15 all use the value computed at row 8. Row 0 recomputes it, so no column
            // inherits light from the one before.
            if (y % 8 == 0) {
                light = 0;
                for (const Patch& patch : patches) {
                    const double dx = (x - patch.centreX) / patch.radius, dy = (y - patch.centreY) / patch.radius;
                    // Gaussian falloff: at one radius from the centre a patch adds strength ×
                    // e^-1, about 37 % of its strength.
                    light += patch.strength * std::exp(-(dx * dx + dy * dy));
                }
            }
            const auto channel = [&](const ChannelWaves& w) {
                return Clamp(w.alongX[ix] + w.alongY[iy] + w.productX[ix] * w.productY[iy] + light + noise.Spread(6));
            };
            // A braced initialiser is evaluated left to right, so each pixel draws its noise for
            // blue, then green, then red.
            column[iy] = ColorQuad{channel(blue), channel(green), channel(red), reserved};
        }
    }
}

std::vector<ColorQuad> RepresentativeColors(const BitmapImage& image, int entries) {
    // Histogram of 5-bit channels, then the populated cells as a list.
    std::vector<std::uint32_t> counts(std::size_t{1} << 15, 0);
    // The top five bits of red, green and blue are packed at bits 10, 5 and 0. For example, red
    // 200, green 8 and blue 255 give (25 << 10) | (1 << 5) | 31.
    const auto cell = [](ColorQuad c) { return (c.Red >> 3) << 10 | (c.Green >> 3) << 5 | c.Blue >> 3; };
    for (int x = 0; x < image.Width(); ++x) {
        for (const ColorQuad pixel : image.Column(x)) ++counts[static_cast<std::size_t>(cell(pixel))];
    }
    struct Cell {
        std::array<int, 3> rgb;
        std::uint32_t count;
    };
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) continue;
        const int index = static_cast<int>(i);
        cells.push_back({{(index >> 10) & 31, (index >> 5) & 31, index & 31}, counts[i]});
    }

    // Median cut: split the box with the widest channel range at the pixel
    // median along that channel until there are enough boxes.
    const auto widest = [&cells](const Box& box, int& channel) {
        // best starts at -1 so that a box whose channels all have zero range still picks a
        // channel.
        int best = -1;
        for (int c = 0; c < 3; ++c) {
            int low = 31, high = 0;
            for (std::size_t i = box.begin; i < box.end; ++i) {
                low = std::min(low, cells[i].rgb[static_cast<std::size_t>(c)]);
                high = std::max(high, cells[i].rgb[static_cast<std::size_t>(c)]);
            }
            // On equal ranges, the earlier channel wins (red, then green, then blue).
            if (high - low > best) {
                best = high - low;
                channel = c;
            }
        }
        return best;
    };
    std::vector<Box> boxes{{0, cells.size()}};
    while (static_cast<int>(boxes.size()) < entries) {
        int chosen = -1, channel = 0, range = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            // A single cell cannot be split; two distinct cells always differ somewhere, so r is
            // then at least 1.
            if (boxes[b].end - boxes[b].begin < 2) continue;
            int c = 0;
            const int r = widest(boxes[b], c);
            if (r > range) {
                range = r;
                chosen = static_cast<int>(b);
                channel = c;
            }
        }
        if (chosen < 0) break;  // no box holds two colours any more
        Box& box = boxes[static_cast<std::size_t>(chosen)];
        const auto first = cells.begin() + static_cast<std::ptrdiff_t>(box.begin);
        const auto last = cells.begin() + static_cast<std::ptrdiff_t>(box.end);
        // Only this box's slice is sorted. The boxes are disjoint ranges, so the other boxes'
        // ranges stay valid.
        std::sort(first, last, [channel](const Cell& a, const Cell& b) {
            return a.rgb[static_cast<std::size_t>(channel)] < b.rgb[static_cast<std::size_t>(channel)];
        });
        std::uint64_t total = 0, running = 0;
        for (auto it = first; it != last; ++it) total += it->count;
        std::size_t split = box.begin + 1;
        // The split lands after the first cell where the running count reaches half, and never at
        // box.end, so both halves keep a cell. Counts 5,1,1,1 give a total of 8; after the first
        // cell 2 × 5 ≥ 8, so the lower box holds one cell.
        for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
            running += cells[i].count;
            split = i + 1;
            if (2 * running >= total) break;
        }
        const Box upper{split, box.end};
        // The box is shrunk through the reference before push_back, which may reallocate and
        // invalidate that reference.
        box.end = split;
        boxes.push_back(upper);
    }

    // Entries beyond the number of boxes stay zero.
    std::vector<ColorQuad> colours(static_cast<std::size_t>(entries), ColorQuad{});
    for (std::size_t b = 0; b < boxes.size(); ++b) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t total = 0;
        for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += std::uint64_t{cells[i].count} * static_cast<std::uint64_t>(cells[i].rgb[c]);
            }
            total += cells[i].count;
        }
        // The mean cell, back to 8 bits at the middle of the cell.
        const auto mean = [&](std::size_t c) {
            // Scaling by 8 and adding half a cell puts the mean at the cell's centre: a lone cell
            // at 25 gives 25 × 8 + 4 = 204.
            return static_cast<std::uint8_t>(std::min<std::uint64_t>(255, (sum[c] * 8 + total * 4) / total));
        };
        // rgb holds red, green, blue, while ColorQuad takes blue first, hence the reversed
        // indices.
        colours[b] = ColorQuad{mean(2), mean(1), mean(0), 0};
    }
    return colours;
}

}  // namespace korvexa::bench
