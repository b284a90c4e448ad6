// Seeded chart and candidate orders of one GPU packer attempt.

#include "uv/pack/internal/attempt_order.h"

#include <utility>

#include "base/assert.h"
#include "base/chacha12.h"

namespace tv::uv::pack::internal {

// Gives one packing attempt its seeded variation: charts of similar box area trade places in the
// order, and the leading charts get candidate seeds of their own. A run ends at the first chart
// below 0.8 times the area of the run's first, so in a descending order big charts stay ahead of
// much smaller ones. Seed 0 leaves the order alone and the chart seeds at zero.
void shuffle_similar_runs(std::vector<std::size_t>& order, std::span<const float> box_area, std::uint32_t seed) {
    if (seed == 0) return;
    base::ChaCha12 rng(seed);
    std::size_t first = 0;
    while (first < order.size()) {
        TV_ASSERT(order[first] < box_area.size());
        const float limit = 0.8f * box_area[order[first]];
        std::size_t end = first + 1;
        while (end < order.size() && box_area[order[end]] >= limit) ++end;
        for (std::size_t i = end - first; i > 1; --i) {
            const std::size_t j = rng.below_by_rejection(static_cast<std::uint32_t>(i));
            std::swap(order[first + i - 1], order[first + j]);
        }
        first = end;
    }
}

// Counts charts until they hold 5% of the total area: areas 3, 40 and 57 give 2, an empty order
// gives 0.
std::size_t seeded_prefix_length(std::span<const std::size_t> order, std::span<const float> box_area) {
    double total = 0.0;
    for (std::size_t c : order) total += box_area[c];
    double sum = 0.0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        sum += box_area[order[i]];
        if (sum >= 0.05 * total) return i + 1;
    }
    return order.size();
}

std::vector<std::uint32_t> chart_seeds(std::span<const std::size_t> order, std::span<const float> box_area,
                                       std::uint32_t seed, std::size_t chart_count) {
    std::vector<std::uint32_t> seeds(chart_count, 0);
    if (seed == 0) return seeds;
    const std::size_t prefix = seeded_prefix_length(order, box_area);
    for (std::size_t i = 0; i < prefix; ++i) {
        const std::size_t c = order[i];
        TV_ASSERT(c < chart_count);
        // Keyed by chart index, so the value does not depend on the place within the prefix; the
        // product wraps modulo 2^32.
        seeds[c] = seed + static_cast<std::uint32_t>(c) * 997356721u;
    }
    return seeds;
}

}  // namespace tv::uv::pack::internal
