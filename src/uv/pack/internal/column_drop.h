#pragma once

// Dropping charts onto the occupied columns of the packing rectangle, as
// in a game of falling blocks: each column's top is one past its highest
// occupied row, and a chart dropped at x comes to rest where its lowest
// pixel in some column meets that column's top. Where that leaves the
// chart lowest is the CPU packer's first candidate; it is dense where
// random candidates thin out, at thousands of small charts.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "uv/pack/bitmap.h"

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

// Raises `tops` by a chart with `profile` placed with its corner at (x, y).
void raise_column_tops(std::vector<std::uint32_t>& tops, const ColumnProfile& profile, std::int64_t x,
                       std::int64_t y);

struct Drop {
    std::int64_t x = 0, y = 0;
    std::uint64_t waste = 0;  // empty pixels left under the chart
};

// Where a chart of `profile`, `height` rows tall, comes to rest lowest
// (its top edge lowest, then the least empty space under it, then the
// smallest x) without its top passing `limit_height`; none when it fits
// nowhere.
std::optional<Drop> lowest_drop(std::span<const std::uint32_t> tops, const ColumnProfile& profile,
                                std::uint64_t height, std::uint64_t limit_height);

}  // namespace tv::uv::pack::internal
