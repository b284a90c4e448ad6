// What both packers' searches share in their progress and results.

#include "uv/pack/internal/pack_search.h"

#include <algorithm>
#include <cmath>

namespace tv::uv::pack::internal {

float budget_fraction(Clock::time_point start, Clock::duration budget) {
    const double seconds = std::chrono::duration<double>(budget).count();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds <= 0.0 ? 0.95f : static_cast<float>(std::min(elapsed / seconds, 1.0) * 0.95);
}

Clock::time_point hard_stop(Clock::time_point start, Clock::duration budget) {
    const auto grace = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1));
    return start + budget + budget / 10 + grace;
}

void add_placed_island(PackResult& result, std::size_t input, const PackIsland& island, const Affine& uv_map) {
    PackIsland moved = island;
    for (Vec2& uv : moved.vertex_uvs) {
        uv = uv_map.apply(uv);
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return;
    }
    result.placed[input] = 1;
    result.islands.push_back(std::move(moved));
    result.input_indices.push_back(input);
}

}  // namespace tv::uv::pack::internal
