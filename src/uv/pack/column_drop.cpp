// Falling-block placement over the occupancy's column tops.

#include "uv/pack/internal/column_drop.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tv::uv::pack::internal {

std::vector<std::uint32_t> column_tops(const Bitmap& occupancy, std::uint64_t width) {
    std::vector<std::uint32_t> tops(std::min(width, occupancy.width), 0);
    for (std::uint64_t y = 0; y < occupancy.height; ++y) {
        for (std::uint64_t w = 0; w < occupancy.stride && w * 64 < tops.size(); ++w) {
            for (std::uint64_t bits = occupancy.words[y * occupancy.stride + w]; bits != 0; bits &= bits - 1) {
                const std::uint64_t x = w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
                if (x < tops.size()) tops[x] = static_cast<std::uint32_t>(y + 1);
            }
        }
    }
    return tops;
}

ColumnProfile column_profile(const Bitmap& chart) {
    ColumnProfile p{.bottom = std::vector<std::int32_t>(chart.width, -1),
                    .top = std::vector<std::int32_t>(chart.width, -1)};
    for (std::uint64_t y = 0; y < chart.height; ++y) {
        for (std::uint64_t w = 0; w < chart.stride; ++w) {
            for (std::uint64_t bits = chart.words[y * chart.stride + w]; bits != 0; bits &= bits - 1) {
                const std::uint64_t x = w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
                if (p.bottom[x] < 0) p.bottom[x] = static_cast<std::int32_t>(y);
                p.top[x] = static_cast<std::int32_t>(y);
            }
        }
    }
    return p;
}

ColumnProfile mirrored_profile(ColumnProfile p, std::uint64_t height, bool mirror_x, bool mirror_y) {
    if (mirror_x) {
        std::reverse(p.bottom.begin(), p.bottom.end());
        std::reverse(p.top.begin(), p.top.end());
    }
    if (mirror_y) {
        const auto last = static_cast<std::int32_t>(height) - 1;
        for (std::size_t x = 0; x < p.bottom.size(); ++x) {
            if (p.bottom[x] < 0) continue;
            const std::int32_t bottom = last - p.top[x];
            p.top[x] = last - p.bottom[x];
            p.bottom[x] = bottom;
        }
    }
    return p;
}

ColumnProfile column_profile(const Bitmap& chart, bool mirror_x, bool mirror_y) {
    return mirrored_profile(column_profile(chart), chart.height, mirror_x, mirror_y);
}

void raise_column_tops(std::vector<std::uint32_t>& tops, const ColumnProfile& profile, std::int64_t x,
                       std::int64_t y) {
    for (std::size_t i = 0; i < profile.top.size(); ++i) {
        const std::int64_t column = x + static_cast<std::int64_t>(i);
        if (profile.top[i] < 0 || column < 0 || column >= static_cast<std::int64_t>(tops.size())) continue;
        const auto top = static_cast<std::uint32_t>(y + profile.top[i] + 1);
        tops[static_cast<std::size_t>(column)] = std::max(tops[static_cast<std::size_t>(column)], top);
    }
}

namespace {

// The space a well beside a chart wastes: the columns from `start` on in
// direction `step` lower than the chart's side bottom `level`, up to a
// column that high or the rectangle's edge, when fewer than `narrow_well`;
// from their tops up to the lower of the chart's side top `side_top` and
// that column. 0 when there is no well or it is wide enough to fill.
std::uint64_t narrow_well_waste(std::span<const std::uint32_t> tops, std::int64_t start, std::int64_t step,
                                std::int64_t level, std::int64_t side_top, std::uint32_t narrow_well) {
    const auto n = static_cast<std::int64_t>(tops.size());
    std::int64_t wall = side_top;
    std::uint64_t under = 0;
    std::int64_t k = 0;
    for (std::int64_t j = start; j >= 0 && j < n; j += step, ++k) {
        const std::int64_t top = tops[static_cast<std::size_t>(j)];
        if (top >= level) {
            wall = std::min(wall, top);
            break;
        }
        if (k + 1 >= static_cast<std::int64_t>(narrow_well)) return 0;
        under += static_cast<std::uint64_t>(level - top);
    }
    return under + static_cast<std::uint64_t>(k * std::max<std::int64_t>(wall - level, 0));
}

}  // namespace

std::vector<std::uint32_t> window_maxima(std::span<const std::uint32_t> tops, std::size_t width) {
    std::vector<std::uint32_t> out;
    if (width == 0 || width > tops.size()) return out;
    // Blocks of `width` columns: a window covers the end of one block, whose
    // maximum a backward pass leaves in `out`, and the start of the next,
    // whose running maximum the forward pass carries.
    const std::size_t n = tops.size();
    out.resize(n);
    for (std::size_t start = 0; start < n; start += width) {
        const std::size_t end = std::min(start + width, n);
        out[end - 1] = tops[end - 1];
        for (std::size_t j = end - 1; j > start; --j) out[j - 1] = std::max(out[j], tops[j - 1]);
    }
    for (std::size_t start = 0; start < n; start += width) {
        std::uint32_t from_start = 0;
        for (std::size_t j = start; j < std::min(start + width, n); ++j) {
            from_start = std::max(from_start, tops[j]);
            if (j + 1 >= width) out[j + 1 - width] = std::max(out[j + 1 - width], from_start);
        }
    }
    out.resize(n - width + 1);
    return out;
}

std::optional<Drop> lowest_drop(std::span<const std::uint32_t> tops, const ColumnProfile& profile,
                                std::uint64_t height, std::uint64_t limit_height, std::uint32_t narrow_well,
                                std::span<const std::uint32_t> maxima) {
    const std::size_t width = profile.bottom.size();
    if (width > tops.size() || height > limit_height) return std::nullopt;
    std::optional<Drop> best;
    double best_rank = 0.0;
    // Only places as low as the best so far count, so a column that lifts
    // the chart above that ends the look at this x.
    auto highest_y = static_cast<std::int64_t>(limit_height - height);
    // When no column of the chart is empty, a column of the rectangle that
    // lifts even the chart's highest-bottomed column too high rules out
    // every x whose span covers it.
    const bool no_empty_column = width > 0 && std::ranges::all_of(profile.bottom, [](std::int32_t b) { return b >= 0; });
    const std::int64_t highest_bottom = no_empty_column ? std::ranges::max(profile.bottom) : 0;
    // With every column of the chart set, it rests at least as high as the
    // window's highest top less the highest bottom: x whose bound already
    // lies above the best place are passed over without the column walk.
    std::vector<std::uint32_t> own_maxima;
    if (no_empty_column && maxima.size() != tops.size() - width + 1) maxima = own_maxima = window_maxima(tops, width);
    // The chart's set columns, lowest bottom first: those lift it the most
    // above a flat floor, so a place too high shows soonest.
    std::vector<std::uint32_t> columns;
    for (std::size_t i = 0; i < width; ++i) {
        if (profile.bottom[i] >= 0) columns.push_back(static_cast<std::uint32_t>(i));
    }
    std::ranges::stable_sort(columns, {}, [&](std::uint32_t i) { return profile.bottom[i]; });
    for (std::size_t x = 0; x + width <= tops.size(); ++x) {
        if (no_empty_column && std::int64_t{maxima[x]} - highest_bottom > highest_y) continue;
        std::int64_t y = 0;
        std::size_t k = 0;
        for (; k < columns.size() && y <= highest_y; ++k) {
            const std::uint32_t i = columns[k];
            y = std::max<std::int64_t>(y, tops[x + i] - std::int64_t{profile.bottom[i]});
        }
        if (y > highest_y) {
            const std::size_t lifting = x + columns[k - 1];
            if (no_empty_column && std::int64_t{tops[lifting]} - highest_bottom > highest_y) x = lifting;
            continue;
        }
        std::uint64_t waste = 0;
        for (std::size_t i = 0; i < width; ++i) {
            if (profile.bottom[i] >= 0) waste += static_cast<std::uint64_t>(y + profile.bottom[i] - tops[x + i]);
        }
        if (narrow_well == 0) {
            if (best && y == best->y && waste >= best->waste) continue;
            best = Drop{.x = static_cast<std::int64_t>(x), .y = y, .waste = waste};
            highest_y = y;
            continue;
        }
        std::uint64_t dead = 0;
        if (profile.bottom.front() >= 0) {
            dead += narrow_well_waste(tops, static_cast<std::int64_t>(x) - 1, -1, y + profile.bottom.front(),
                                      y + profile.top.front() + 1, narrow_well);
        }
        if (profile.bottom.back() >= 0) {
            dead += narrow_well_waste(tops, static_cast<std::int64_t>(x + width), 1, y + profile.bottom.back(),
                                      y + profile.top.back() + 1, narrow_well);
        }
        const Drop drop{.x = static_cast<std::int64_t>(x), .y = y, .waste = waste, .dead = dead};
        const double rank = spread_top(drop, width, height);
        if (best && (rank > best_rank || (rank == best_rank && (y > best->y || (y == best->y && dead >= best->dead)))))
            continue;
        best = drop;
        best_rank = rank;
        // A chart starting above the best rank less its height cannot win.
        highest_y =
            std::min(highest_y, static_cast<std::int64_t>(std::floor(rank)) - static_cast<std::int64_t>(height));
    }
    return best;
}

}  // namespace tv::uv::pack::internal
