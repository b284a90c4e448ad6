#pragma once

// Islands, requests and layout checks for the packer tests and benchmarks.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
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

// The smallest distance between triangles of two different islands, over
// the pairs whose boxes lie within `reach` of each other (a sweep along x).
inline double closest_islands(const std::vector<std::vector<PixelTriangle>>& islands, double reach) {
    struct Box {
        double x0, y0, x1, y1;
        std::size_t island;
    };
    std::vector<Box> boxes;
    for (std::size_t i = 0; i < islands.size(); ++i) {
        Box b{1e30, 1e30, -1e30, -1e30, i};
        for (const PixelTriangle& t : islands[i]) {
            for (const Vec2 p : {t.a, t.b, t.c}) {
                b = {std::min<double>(b.x0, p.x), std::min<double>(b.y0, p.y), std::max<double>(b.x1, p.x),
                     std::max<double>(b.y1, p.y), i};
            }
        }
        boxes.push_back(b);
    }
    std::ranges::sort(boxes, {}, &Box::x0);
    double best = 1e30;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 <= boxes[i].x1 + reach; ++j) {
            if (boxes[j].y0 > boxes[i].y1 + reach || boxes[i].y0 > boxes[j].y1 + reach) continue;
            for (const PixelTriangle& s : islands[boxes[i].island]) {
                for (const PixelTriangle& t : islands[boxes[j].island])
                    best = std::min(best, triangle_distance(s, t));
            }
        }
    }
    return best;
}

// Islands of `smallest` to `largest` pixels a side on a `tile`-pixel tile,
// each turned by a random angle: triangles, L shapes and boxes in turn.
// Every third keeps its scale (so some stay this small whatever the fill)
// and every fifth its rotation (its raster then holds a slanted outline).
inline std::vector<PackInputIsland> small_turned_islands(std::size_t count, std::uint32_t seed, float smallest,
                                                         float largest, std::int32_t tile) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> side(smallest, largest), turn(0.0f, 6.2831853f), pos(0.2f, 0.8f);
    std::vector<PackInputIsland> out;
    for (std::size_t i = 0; i < count; ++i) {
        const float w = side(rng) / static_cast<float>(tile), h = side(rng) / static_cast<float>(tile);
        PackIsland island;
        switch (i % 3) {
            case 0: island = polygon_island({{0, 0}, {w, 0}, {w * 0.3f, h}}); break;
            case 1: island = l_island(0, 0, w, h, 0.4f * std::min(w, h)); break;
            default: island = rect_island(0, 0, w, h); break;
        }
        const float angle = turn(rng), cx = pos(rng), cy = pos(rng);
        const float c = std::cos(angle), s = std::sin(angle);
        for (Vec2& uv : island.vertex_uvs) uv = {cx + c * uv.x - s * uv.y, cy + s * uv.x + c * uv.y};
        PackInputIsland input = movable(std::move(island), i % 5 == 0 ? RotationMode::Keep : RotationMode::Free);
        input.keep_scale = i % 3 == 0;
        input.flips_forbidden = i % 2 == 0;
        out.push_back(std::move(input));
    }
    return out;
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

// The islands' area in pixels of the tile.
inline double covered_area(const PackResult& result, std::array<std::int32_t, 2> size) {
    double area = 0;
    for (const PackIsland& island : result.islands) {
        for (const PixelTriangle& t : pixel_triangles(island, size)) {
            area += std::abs((static_cast<double>(t.b.x) - t.a.x) * (t.c.y - t.a.y) -
                             (static_cast<double>(t.b.y) - t.a.y) * (t.c.x - t.a.x)) *
                    0.5;
        }
    }
    return area;
}

// The first pair of islands found closer than `padding` pixels, by a
// raster of the tile at 4 samples per pixel: every sample whose centre
// lies in an island is owned by it, and no sample within `padding` of one
// island's samples (a square of that half-width, read as a disc of
// radius padding / sqrt 2) may belong to another. A hit is a real fault
// (the islands are closer than the padding); a gap a little under the
// padding may pass. Fast enough for thousands of islands.
inline std::optional<std::pair<std::size_t, std::size_t>> islands_too_close(const PackResult& result,
                                                                              std::array<std::int32_t, 2> size,
                                                                              float padding) {
    constexpr int kSub = 2;
    const std::int64_t w = std::int64_t{size[0]} * kSub, h = std::int64_t{size[1]} * kSub;
    std::vector<std::int32_t> owner(static_cast<std::size_t>(w * h), -1);
    std::vector<std::vector<std::int64_t>> samples(result.islands.size());
    for (std::size_t i = 0; i < result.islands.size(); ++i) {
        for (const PixelTriangle& t : pixel_triangles(result.islands[i], size)) {
            const float x0 = std::min({t.a.x, t.b.x, t.c.x}) * kSub, x1 = std::max({t.a.x, t.b.x, t.c.x}) * kSub;
            const float y0 = std::min({t.a.y, t.b.y, t.c.y}) * kSub, y1 = std::max({t.a.y, t.b.y, t.c.y}) * kSub;
            for (auto y = std::max<std::int64_t>(static_cast<std::int64_t>(y0), 0);
                 y < std::min<std::int64_t>(static_cast<std::int64_t>(y1) + 1, h); ++y) {
                for (auto x = std::max<std::int64_t>(static_cast<std::int64_t>(x0), 0);
                     x < std::min<std::int64_t>(static_cast<std::int64_t>(x1) + 1, w); ++x) {
                    const Vec2 centre{(static_cast<float>(x) + 0.5f) / kSub, (static_cast<float>(y) + 0.5f) / kSub};
                    if (!inside(centre, t)) continue;
                    std::int32_t& o = owner[static_cast<std::size_t>(y * w + x)];
                    if (o >= 0 && o != static_cast<std::int32_t>(i)) return std::pair{static_cast<std::size_t>(o), i};
                    if (o < 0) samples[i].push_back(y * w + x);
                    o = static_cast<std::int32_t>(i);
                }
            }
        }
    }
    // Samples d apart on both axes have centres at most d * sqrt 2 / kSub
    // pixels apart: with that below the padding, a neighbour of another
    // owner within d is too close.
    const auto reach = static_cast<std::int64_t>(std::ceil(padding * kSub / std::sqrt(2.0f))) - 1;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        for (const std::int64_t s : samples[i]) {
            const std::int64_t sx = s % w, sy = s / w;
            for (std::int64_t y = std::max<std::int64_t>(sy - reach, 0); y <= std::min(sy + reach, h - 1); ++y) {
                for (std::int64_t x = std::max<std::int64_t>(sx - reach, 0); x <= std::min(sx + reach, w - 1); ++x) {
                    const std::int32_t o = owner[static_cast<std::size_t>(y * w + x)];
                    if (o >= 0 && o != static_cast<std::int32_t>(i)) return std::pair{i, static_cast<std::size_t>(o)};
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace tv::uv::pack::test
