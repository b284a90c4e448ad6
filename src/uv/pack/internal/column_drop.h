#pragma once

// Dropping charts onto the occupied columns of the packing rectangle, as
// in a game of falling blocks: each column's top is one past its highest
// occupied row, and a chart dropped at x comes to rest where its lowest
// pixel in some column meets that column's top. Where that leaves the
// chart lowest is the CPU packer's first candidate; it is dense where
// random candidates thin out, at thousands of small charts.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "uv/pack/internal/bitmap.h"
#include "uv/pack/internal/placement.h"

namespace tv::uv::pack::internal {

// Per column of the first `width` columns: one past the highest set row of
// `occupancy`, 0 for an empty column.
std::vector<std::uint32_t> column_tops(const Bitmap& occupancy, std::uint64_t width);

// The lowest and highest set row of each column of a chart bitmap, mirrored
// as asked; -1 for an empty column.
struct ColumnProfile {
    std::vector<std::int32_t> bottom, top;
};
ColumnProfile column_profile(const Bitmap& chart, bool mirror_x, bool mirror_y);
// The profile unmirrored, and a profile of a chart `height` rows tall
// mirrored: one scan of the bitmap serves all its orientations.
ColumnProfile column_profile(const Bitmap& chart);
ColumnProfile mirrored_profile(ColumnProfile profile, std::uint64_t height, bool mirror_x, bool mirror_y);

// Raises `tops` by a chart with `profile` placed with its corner at (x, y).
void raise_column_tops(std::vector<std::uint32_t>& tops, const ColumnProfile& profile, std::int64_t x,
                       std::int64_t y);

struct Drop {
    std::int64_t x = 0, y = 0;
    std::uint64_t waste = 0;  // empty pixels left under the chart
    std::uint64_t dead = 0;   // pixels of the narrow wells beside it (with `narrow_well`)
};

// Where a chart of `profile`, `height` rows tall, comes to rest lowest
// (its top edge lowest, then the least empty space under it, then the
// smallest x) without its top passing `limit_height`; none when it fits
// nowhere.
//
// With `narrow_well` > 0, a well the chart leaves beside it (columns lower
// than the chart's side, up to a higher column or the rectangle's edge)
// narrower than `narrow_well` can never be filled: its pixels are `dead`,
// and places rank by the top edge the chart would have with them spread
// under it (y + height + dead / width), then the lowest y, the fewest dead
// pixels and the smallest x. Ranked by the top edge alone, falling charts
// leave such slivers between their stacks by the thousand.
//
// `maxima`, when given, is `window_maxima(tops, width of the profile)`,
// shared by the orientations of one width; without it the drop finds them.
std::optional<Drop> lowest_drop(std::span<const std::uint32_t> tops, const ColumnProfile& profile,
                                std::uint64_t height, std::uint64_t limit_height, std::uint32_t narrow_well = 0,
                                std::span<const std::uint32_t> maxima = {});

// The highest of `tops` in each window of `width` columns, by the window's
// first column, for every window that fits; empty when none does.
std::vector<std::uint32_t> window_maxima(std::span<const std::uint32_t> tops, std::size_t width);

// The rank of a drop with `narrow_well` > 0: the top edge with the dead
// pixels spread under the chart.
inline double spread_top(const Drop& drop, std::uint64_t width, std::uint64_t height) {
    return static_cast<double>(drop.y) + static_cast<double>(height) +
           static_cast<double>(drop.dead) / static_cast<double>(std::max<std::uint64_t>(width, 1));
}

// The lowest, then leftmost, corner (x, y) at or below `highest_y` where a
// chart (`chart`, its x and y unused) lies inside `width` x `height`
// pixels with the first 64 columns of its bottom, middle and top rows
// clear of `occupancy`, and that `accept`s (the whole test): the holes that
// falling charts leave under overhangs. None when no place passes.
template <class Accept>
std::optional<Drop> lowest_free_place(const Bitmap& occupancy, const PlacedVariant& chart, std::uint64_t width,
                                      std::uint64_t height, std::int64_t highest_y, Accept accept);

// Bits x .. x + 63 of row y.
inline std::uint64_t occupancy_window(const Bitmap& b, std::uint64_t y, std::uint64_t x) {
    const std::uint64_t* row = &b.words[y * b.stride];
    const std::uint64_t w = x / 64, s = x % 64;
    std::uint64_t v = row[w] >> s;
    if (s != 0 && w + 1 < b.stride) v |= row[w + 1] << (64 - s);
    return v;
}

// Calls visit(start, end) for each run of clear pixels of row y within the
// first `width` columns, left to right.
template <class Visit>
void for_each_clear_run(const Bitmap& b, std::uint64_t y, std::uint64_t width, Visit visit) {
    const std::uint64_t* row = &b.words[y * b.stride];
    std::uint64_t x = 0;
    while (x < width) {
        // Skip set pixels, then measure the clear run.
        std::uint64_t word = ~row[x / 64] >> (x % 64);
        if (word == 0) {
            x = (x / 64 + 1) * 64;
            continue;
        }
        x += static_cast<std::uint64_t>(std::countr_zero(word));
        if (x >= width) return;
        std::uint64_t end = x;
        while (end < width) {
            const std::uint64_t set = row[end / 64] >> (end % 64);
            if (set != 0) {
                end += static_cast<std::uint64_t>(std::countr_zero(set));
                break;
            }
            end = (end / 64 + 1) * 64;
        }
        end = std::min(end, width);
        visit(x, end);
        x = end;
    }
}

template <class Accept>
std::optional<Drop> lowest_free_place(const Bitmap& occupancy, const PlacedVariant& chart, std::uint64_t width,
                                      std::uint64_t height, std::int64_t highest_y, Accept accept) {
    const Bitmap& b = *chart.bitmap;
    if (b.width > width || b.height > height) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(b.width, 64));
    // The lowest and highest rows with pixels in those columns (the raster's
    // border rows may be empty), and the middle one.
    std::uint64_t bottom = 0, top = b.height - 1;
    while (bottom < top && read_placed_bits(chart, bottom, 0, n) == 0) ++bottom;
    while (top > bottom && read_placed_bits(chart, top, 0, n) == 0) --top;
    const std::uint64_t rows[3] = {bottom, (bottom + top) / 2, top};
    std::uint64_t masks[3];
    for (int k = 0; k < 3; ++k) masks[k] = read_placed_bits(chart, rows[k], 0, n);
    if (masks[0] == 0) return std::nullopt;
    // The bottom row's set columns must land in one clear run of the row.
    const auto first = static_cast<std::uint64_t>(std::countr_zero(masks[0]));
    const auto last = 63 - static_cast<std::uint64_t>(std::countl_zero(masks[0]));
    const auto last_y = std::min<std::int64_t>(highest_y, static_cast<std::int64_t>(height - b.height));
    for (std::int64_t y = 0; y <= last_y; ++y) {
        std::optional<Drop> found;
        const auto run_row = static_cast<std::uint64_t>(y) + bottom;
        for_each_clear_run(occupancy, run_row, width, [&](std::uint64_t s, std::uint64_t e) {
            if (found || e - s < last - first + 1) return;
            for (std::uint64_t x = s > first ? s - first : 0; x + last < e && x + b.width <= width && !found; ++x) {
                bool clear = true;
                for (int k = 1; k < 3 && clear; ++k) {
                    clear = (occupancy_window(occupancy, static_cast<std::uint64_t>(y) + rows[k], x) & masks[k]) == 0;
                }
                if (clear && accept(static_cast<std::int64_t>(x), y)) found = Drop{.x = static_cast<std::int64_t>(x), .y = y};
            }
        });
        if (found) return found;
    }
    return std::nullopt;
}

}  // namespace tv::uv::pack::internal
