/*
 * Builds synthetic layouts by hand so that tests know the coordinates in advance. flat_view makes
 * the pixel grid and camera, rectangle_input adds a region map to it, and rectangle_layout and
 * loop_layout route that input and then put their own subdivisions and edge states in place. Path
 * e runs from corner e to corner (e + 1) % 4, and its interior points leave out both corners.
 */
#include "solver/layout_fixture.h"

#include <cmath>

namespace tv::solver::test {

using base::Vec2;
using base::Vec3;

LayoutInput flat_view(std::int32_t size) {
    LayoutInput in;
    in.width = size;
    in.height = size;
    in.camera = {.projection_kind = 1,
                 .projection = 1.0f,
                 .position = {0.5f, 0.5f, 5.0f},
                 .near_plane = 0.1f,
                 .far_plane = 10.0f};
    // Dividing by size - 1 puts the first and last pixels on 0 and 1, so size must be at least 2.
    // With the default 101 the step is 0.01, and the pixel at column 20, row 80 shows world (0.2,
    // 0.2).
    const float step = 1.0f / static_cast<float>(size - 1);
    for (std::int32_t row = 0; row < size; ++row) {
        for (std::int32_t col = 0; col < size; ++col) {
            in.pixels.push_back(
                {.world = {static_cast<float>(col) * step, static_cast<float>(size - 1 - row) * step, 0.0f},
                 .component = 1,
                 .valid = 1,
                 .main = 1});
        }
    }
    return in;
}

// View y grows downward and world y upward, so (0.2, 0.8) in the view is (0.2, 0.2, 0) in the
// world.
Vec3 world_at(Vec2 p) { return {p.x, 1.0f - p.y, 0.0f}; }

LayoutInput rectangle_input(float x0, float y0, float x1, float y1) {
    LayoutInput in = flat_view();
    RegionMap& map = in.map;
    // Counter-clockwise in the world (y up) means clockwise on screen.
    map.vertices = {{{x0, y1}}, {{x1, y1}}, {{x1, y0}}, {{x0, y0}}};
    map.edge_points.assign(4, {});
    map.halfedges.resize(8);
    for (std::uint32_t e = 0; e < 4; ++e) {
        std::uint32_t a = e, b = (e + 1) % 4;
        // Half-edge 2e runs from corner e to the next one for the rectangle, and 2e + 1 runs back
        // along the same edge for the outside, so the two face loops go opposite ways. (e + 3) % 4
        // is the edge before e: half-edge 0 has next 2 and prev 6, half-edge 1 has next 7 and prev
        // 3.
        map.halfedges[2 * e] = {.head = b, .face = 0, .next = 2 * ((e + 1) % 4), .prev = 2 * ((e + 3) % 4)};
        map.halfedges[2 * e + 1] = {.head = a, .face = 1, .next = 2 * ((e + 3) % 4) + 1, .prev = 2 * ((e + 1) % 4) + 1};
    }
    map.faces = {{.loops = {0}, .region = 1}, {.loops = {1}, .region = 0}};
    map.boundary.assign(4, {});
    in.regions = {{.fill = 1}, {.fill = 0}};
    return in;
}

PatchLayout rectangle_layout(const std::vector<std::uint8_t>& counts) {
    PatchInferenceParams params;
    PatchLayout layout = route_patch_edge_paths(rectangle_input(), params);
    auto paths = std::make_shared<std::vector<EdgePath>>(4);
    const auto& map = layout.input.map;
    for (std::uint32_t e = 0; e < 4; ++e) {
        Vec3 a = world_at(map.vertices[e].position), b = world_at(map.vertices[(e + 1) % 4].position);
        for (std::uint8_t n : counts) {
            // The n points divide the side into n + 1 equal parts: n = 2 on the default rectangle
            // gives world x 0.4 and 0.6 along the bottom.
            EdgeSubdivision sub{.interior_points = n, .variant = 0};
            for (std::uint8_t j = 0; j < n; ++j)
                sub.points.push_back(a + (b - a) * (static_cast<float>(j + 1) / (n + 1)));
            (*paths)[e].subdivisions.push_back(std::move(sub));
        }
        // An empty list has no first count to read, so the path stays open with 0 points and no
        // subdivision on offer.
        layout.state.edge_states[e] = {.status = 1, .interior_points = counts.empty() ? std::uint8_t{0} : counts[0]};
    }
    layout.state.subdivisions = std::move(paths);
    return layout;
}

PatchLayout loop_layout(std::uint32_t nx, std::uint32_t ny, const std::vector<Vec3>& loop) {
    Vec3 lo = loop[0], hi = loop[0];
    for (Vec3 p : loop) {
        lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), 0};
        hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), 0};
    }
    // The longer side is scaled to 0.6 and the lower left corner goes to 0.2, so a 6 by 2 loop
    // covers 0.2 to 0.8 by 0.2 to 0.4.
    const float scale = 0.6f / std::fmax(hi.x - lo.x, hi.y - lo.y);
    auto fit = [&](Vec3 p) { return Vec3{0.2f + (p.x - lo.x) * scale, 0.2f + (p.y - lo.y) * scale, 0.0f}; };
    // The fifth entry gives side 3 an end as well: 6 by 2 makes 0, 6, 8, 14 and 16.
    const std::uint32_t starts[5] = {0, nx, nx + ny, 2 * nx + ny, 2 * nx + 2 * ny};
    Vec3 corners[4];
    for (int c = 0; c < 4; ++c) corners[c] = fit(loop[starts[c]]);
    PatchLayout layout =
        route_patch_edge_paths(rectangle_input(corners[0].x, 1.0f - corners[2].y, corners[2].x, 1.0f - corners[0].y),
                               PatchInferenceParams{});
    auto paths = std::make_shared<std::vector<EdgePath>>(4);
    for (std::uint32_t e = 0; e < 4; ++e) {
        // nx and ny must be at least 1, or this unsigned count wraps. Sides up to 256 long fit the
        // eight-bit interior_points.
        const std::uint32_t inner = starts[e + 1] - starts[e] - 1;
        EdgeSubdivision own{.interior_points = static_cast<std::uint8_t>(inner)};
        for (std::uint32_t k = 1; k <= inner; ++k) own.points.push_back(fit(loop[(starts[e] + k) % loop.size()]));
        (*paths)[e].subdivisions.push_back(std::move(own));
        const Vec3 a = corners[e], b = corners[(e + 1) % 4];
        for (std::uint32_t n : {inner - 1, inner + 1}) {
            // A side without interior points makes inner - 1 wrap to a huge number, which is
            // dropped here along with counts too large for eight bits.
            if (n > 255) continue;
            EdgeSubdivision sub{.interior_points = static_cast<std::uint8_t>(n)};
            for (std::uint32_t j = 1; j <= n; ++j)
                sub.points.push_back(a + (b - a) * (static_cast<float>(j) / (n + 1)));
            (*paths)[e].subdivisions.push_back(std::move(sub));
        }
        layout.state.edge_states[e] = {.status = 1, .interior_points = static_cast<std::uint8_t>(inner)};
    }
    layout.state.subdivisions = std::move(paths);
    return layout;
}

}  // namespace tv::solver::test
