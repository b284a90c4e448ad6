#include <array>
#include <cmath>
#include <vector>

#include "uv/internal/loose_points.h"

namespace tv::uv {
namespace {

using editmesh::Vec2;
using editmesh::Vec3;

std::array<double, 3> minus(Vec3 a, Vec3 b) { return {double{a.x} - b.x, double{a.y} - b.y, double{a.z} - b.z}; }
double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Where `p` goes against the laid side a → b of its triangle, whose corner
// order runs p, a, b: at its place along the side, and to the side's left
// (counter-clockwise, as the island's triangles run) by its height over the
// side's length, so the triangle keeps its own small shape.
Vec2 laid_on_side(const editmesh::PackIsland& island, std::uint32_t p, std::uint32_t a, std::uint32_t b) {
    const auto& pos = island.vertex_positions;
    const std::array<double, 3> side = minus(pos[b], pos[a]), to_p = minus(pos[p], pos[a]);
    const double length2 = dot(side, side);
    const double along = dot(to_p, side) / length2;
    const double height2 = std::max(dot(to_p, to_p) - along * along * length2, 0.0);
    const double across = std::sqrt(height2 / length2);
    const Vec2 ua = island.vertex_uvs[a], ub = island.vertex_uvs[b];
    const double dx = double{ub.x} - ua.x, dy = double{ub.y} - ua.y;
    return {static_cast<float>(ua.x + along * dx - across * dy), static_cast<float>(ua.y + along * dy + across * dx)};
}

}  // namespace

bool lay_loose_points(editmesh::PackIsland& island, std::span<const std::uint8_t> loose) {
    const auto& corners = island.corner_uv_vertices;
    const auto& pos = island.vertex_positions;
    std::vector<std::uint8_t> laid(loose.size());
    std::size_t left = 0;
    for (std::size_t i = 0; i < loose.size(); ++i) {
        laid[i] = !loose[i];
        left += loose[i] != 0;
    }
    while (left > 0) {
        // Per loose point this pass: the best side found, its squared length.
        std::vector<std::array<std::uint32_t, 2>> side(loose.size());
        std::vector<double> best(loose.size(), 0.0);
        for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                const std::uint32_t p = corners[t + k], a = corners[t + (k + 1) % 3], b = corners[t + (k + 2) % 3];
                if (laid[p] || !laid[a] || !laid[b]) continue;
                const auto e = minus(pos[b], pos[a]);
                if (dot(e, e) > best[p]) best[p] = dot(e, e), side[p] = {a, b};
            }
        }
        std::size_t placed = 0;
        for (std::uint32_t p = 0; p < loose.size(); ++p) {
            if (laid[p] || !(best[p] > 0.0)) continue;
            island.vertex_uvs[p] = laid_on_side(island, p, side[p][0], side[p][1]);
            laid[p] = 1;
            ++placed;
        }
        if (placed == 0) return false;
        left -= placed;
    }
    return true;
}

}  // namespace tv::uv
