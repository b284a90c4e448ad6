#pragma once

// Islands, requests and layout checks for the packer tests and benchmarks.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "uv/pack/pack_types.h"
#include "uv/pack/packer.h"
#include "uv/pack/triangulate.h"

namespace tv::uv::pack::test {

// A polygon island of one face through `uvs` (counter-clockwise), every
// edge on the outline.
inline PackIsland polygon_island(const std::vector<Vec2>& uvs) {
    PackIsland island;
    island.vertex_uvs = uvs;
    island.vertex_positions.assign(uvs.size(), {});
    island.vertex_on_cut.assign(uvs.size(), 1);
    island.face_sizes = {static_cast<std::uint16_t>(uvs.size())};
    for (std::uint32_t i = 0; i < uvs.size(); ++i) {
        island.corner_uv_vertices.push_back(i);
        island.corner_halfedges.push_back(i);
        island.corner_edge_cut.push_back(1);
    }
    return island;
}

inline PackIsland rect_island(float x, float y, float w, float h) {
    return polygon_island({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// An L shape of outer size w x h with arms of thickness t.
inline PackIsland l_island(float x, float y, float w, float h, float t) {
    return polygon_island({{x, y}, {x + w, y}, {x + w, y + t}, {x + t, y + t}, {x + t, y + h}, {x, y + h}});
}

inline PackInputIsland movable(PackIsland island, RotationMode mode = RotationMode::Free) {
    return {.island = std::move(island),
            .symmetry = 0,
            .rotation_mode = mode,
            .keep_scale = false,
            .flips_forbidden = true};
}

inline PackRequest request(std::vector<PackInputIsland> islands, std::int32_t size = 256, float padding = 2.0f,
                           double seconds = 2.0) {
    PackRequest r;
    r.islands = std::move(islands);
    r.texture_size = {size, size};
    r.packing_rect = {0, 0, size, size};
    r.pixel_padding = padding;
    r.time_budget = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return r;
}

// Random rectangles of 2% to 12% of the tile per side.
inline std::vector<PackInputIsland> random_rects(std::size_t count, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> side(0.02f, 0.12f), pos(0.0f, 0.8f);
    std::vector<PackInputIsland> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(movable(rect_island(pos(rng), pos(rng), side(rng), side(rng))));
    return out;
}

// Steps until the packer is done (or `max_steps`).
inline void run(Packer& packer, std::size_t max_steps = 10'000'000) {
    std::atomic<bool> cancel{false};
    for (std::size_t i = 0; i < max_steps && packer.stage() != PackStage::Complete; ++i) packer.step(cancel);
}

struct PixelTriangle {
    Vec2 a, b, c;
};

inline std::vector<PixelTriangle> pixel_triangles(const PackIsland& island, std::array<std::int32_t, 2> size) {
    std::vector<PixelTriangle> out;
    auto tri = triangulate_island(island);
    if (!tri) return out;
    auto px = [&](std::uint32_t i) {
        return Vec2{island.vertex_uvs[i].x * static_cast<float>(size[0]),
                    island.vertex_uvs[i].y * static_cast<float>(size[1])};
    };
    for (const Triangle& t : tri->triangles) out.push_back({px(t[0]), px(t[1]), px(t[2])});
    return out;
}

inline double seg_dist(Vec2 p, Vec2 a, Vec2 b) {
    const double abx = b.x - a.x, aby = b.y - a.y, apx = p.x - a.x, apy = p.y - a.y;
    const double len = abx * abx + aby * aby;
    const double t = len > 0 ? std::clamp((apx * abx + apy * aby) / len, 0.0, 1.0) : 0.0;
    return std::hypot(apx - t * abx, apy - t * aby);
}

inline bool inside(Vec2 p, const PixelTriangle& t) {
    auto cr = [](Vec2 o, Vec2 a, Vec2 b) {
        return (static_cast<double>(a.x) - o.x) * (b.y - o.y) - (static_cast<double>(a.y) - o.y) * (b.x - o.x);
    };
    const double d0 = cr(t.a, t.b, p), d1 = cr(t.b, t.c, p), d2 = cr(t.c, t.a, p);
    return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

// Distance between two triangles (0 when they overlap).
inline double triangle_distance(const PixelTriangle& s, const PixelTriangle& t) {
    const Vec2 sv[3] = {s.a, s.b, s.c}, tv[3] = {t.a, t.b, t.c};
    for (Vec2 p : sv)
        if (inside(p, t)) return 0.0;
    for (Vec2 p : tv)
        if (inside(p, s)) return 0.0;
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            best = std::min({best, seg_dist(sv[i], tv[j], tv[(j + 1) % 3]), seg_dist(tv[j], sv[i], sv[(i + 1) % 3])});
        }
    }
    // Crossing edges without a vertex inside: 0 as well.
    auto cross_seg = [](Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
        auto o = [](Vec2 p, Vec2 q, Vec2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
        return o(a, b, c) * o(a, b, d) < 0 && o(c, d, a) * o(c, d, b) < 0;
    };
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (cross_seg(sv[i], sv[(i + 1) % 3], tv[j], tv[(j + 1) % 3])) return 0.0;
        }
    }
    return best;
}

// The smallest distance in pixels between any two of `islands`.
inline double min_island_distance(const std::vector<std::vector<PixelTriangle>>& islands) {
    double best = 1e30;
    for (std::size_t i = 0; i < islands.size(); ++i) {
        for (std::size_t j = i + 1; j < islands.size(); ++j) {
            for (const PixelTriangle& s : islands[i]) {
                for (const PixelTriangle& t : islands[j]) best = std::min(best, triangle_distance(s, t));
            }
        }
    }
    return best;
}

// Every UV of the result's islands lies inside the packing rectangle.
inline bool inside_rect(const PackResult& result, const PackRequest& r) {
    for (const PackIsland& island : result.islands) {
        for (Vec2 uv : island.vertex_uvs) {
            const float x = uv.x * static_cast<float>(r.texture_size[0]),
                        y = uv.y * static_cast<float>(r.texture_size[1]);
            const PixelRect& p = r.packing_rect;
            if (x < static_cast<float>(p.x) - 1e-3f || y < static_cast<float>(p.y) - 1e-3f ||
                x > static_cast<float>(p.x + p.width) + 1e-3f || y > static_cast<float>(p.y + p.height) + 1e-3f) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace tv::uv::pack::test
