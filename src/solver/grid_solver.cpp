/*
 * Recognises closed outlines that can be covered by a regular grid and gives the grid's two side
 * counts. Corners are found by turning angle, and their spacing along the outline decides whether
 * opposite sides match.
 */
#include <cmath>

#include "solver/internal/rectangle.h"
#include "solver/search.h"

namespace tv::solver {

using base::Vec2;

namespace internal {

std::optional<std::array<std::uint32_t, 4>> grid_rectangle_corners(const std::vector<Vec2>& points,
                                                                   float corner_angle) {
    const std::size_t n = points.size();
    if (n < 4) return std::nullopt;
    auto unit = [](Vec2 d) -> std::optional<Vec2> {
        float inv = 1.0f / std::sqrt(d.x * d.x + d.y * d.y);
        // Coinciding points give an infinite inverse and fail here, which rejects the whole
        // outline.
        if (!(inv > 0.0f) || !std::isfinite(inv)) return std::nullopt;
        return d * inv;
    };
    const float threshold = std::cos(corner_angle);
    std::array<std::uint32_t, 4> corners{};
    std::size_t found = 0;
    float previous_turn = 0.0f;
    for (std::size_t j = 0; j < n; ++j) {
        auto d_in = unit(points[j] - points[(j + n - 1) % n]);
        auto d_out = unit(points[(j + 1) % n] - points[j]);
        if (!d_in || !d_out) return std::nullopt;
        // The dot product is the cosine of the turn: at a 60 degree limit, a straight run (1) is
        // passed over and a right angle (0) is a corner.
        if (d_in->x * d_out->x + d_in->y * d_out->y >= threshold) continue;
        if (found == 4) return std::nullopt;
        float g = d_in->x * d_out->y - d_in->y * d_out->x;
        if (g == 0.0f || (found > 0 && g * previous_turn <= 0.0f)) return std::nullopt;
        previous_turn = g;
        corners[found++] = static_cast<std::uint32_t>(j);
    }
    if (found != 4) return std::nullopt;
    auto [k0, k1, k2, k3] = corners;
    // The last side wraps past the start. With n = 10 and corners 0, 3, 5, 8 the sides are 3, 2, 3
    // and 10 + 0 - 8 = 2, so the outline passes as 3 by 2.
    if (k1 - k0 != k3 - k2 || k2 - k1 != n + k0 - k3) return std::nullopt;
    return corners;
}

}  // namespace internal

std::optional<std::pair<std::uint32_t, std::uint32_t>> grid_rectangle_sides(const std::vector<Vec2>& points,
                                                                            float corner_angle) {
    auto c = internal::grid_rectangle_corners(points, corner_angle);
    if (!c) return std::nullopt;
    return std::pair((*c)[1] - (*c)[0], (*c)[2] - (*c)[1]);
}

}  // namespace tv::solver
