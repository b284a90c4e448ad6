#pragma once

// Texel rasterisation of UV triangles into one tile, and the bounded
// batches of texels the bake jobs work through.
//
// A texel (x, y) of an R x R tile (u, v) has its centre at UV
// (u + (x + 0.5) / R, v + (y + 0.5) / R); row 0 lies at v (no flip). A texel
// is inside a triangle when its centre is on the inner side of all three
// edges, either winding; centres on an edge belong to both neighbours.
//
// Batches are bounded by triangles and by texels: one large triangle at a
// big resolution covers tens of millions of texels, so a batch may stop in
// the middle of a triangle and the next one resumes at the next row.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bake/bake_geometry.h"

namespace tv::bake {

struct TriangleRaster {
    Vec2 p[3];                                     // corners in texel units
    float area = 0.0f;                             // twice the signed area
    std::uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // inclusive texel box inside the tile
};

// Nothing for a triangle with |area| <= 1e-10 (or NaN), or whose box misses
// the tile.
std::optional<TriangleRaster> setup_triangle(Vec2 uv0, Vec2 uv1, Vec2 uv2, Tile tile, std::uint32_t resolution);

// Calls fn(x, w0, w1, w2) for every inside texel of row y, x ascending; the
// weights belong to the first, second and third corner and sum to 1.
template <class Fn>
void raster_row(const TriangleRaster& r, std::uint32_t y, Fn&& fn) {
    const auto cross = [](Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; };
    const float sy = static_cast<float>(y) + 0.5f;
    for (std::uint32_t x = r.x0; x <= r.x1; ++x) {
        const Vec2 s{static_cast<float>(x) + 0.5f, sy};
        const float e0 = cross(r.p[2] - r.p[1], s - r.p[1]);
        const float e1 = cross(r.p[0] - r.p[2], s - r.p[2]);
        const float e2 = cross(r.p[1] - r.p[0], s - r.p[0]);
        const bool inside = (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f) || (e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f);
        if (!inside) continue;
        float w0 = e0 / r.area, w1 = e1 / r.area, w2 = e2 / r.area;
        if (w0 + w1 + w2 < 0.0f) {
            w0 = -w0;
            w1 = -w1;
            w2 = -w2;
        }
        fn(x, w0, w1, w2);
    }
}

// One inside texel of a batch: where it is, the first of its triangle's
// three corner-list entries, and its weights.
struct TexelSite {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t corner = 0;  // 3 * triangle within the tile's list
    float w0 = 0.0f, w1 = 0.0f, w2 = 0.0f;
};

// Where the next batch of a tile starts: a triangle of the tile's list and,
// when that triangle was cut, the next row of it to raster.
struct RasterCursor {
    std::size_t triangle = 0;
    std::optional<std::uint32_t> row;

    friend bool operator==(const RasterCursor&, const RasterCursor&) = default;
};

struct BatchLimits {
    std::size_t max_triangles = 128;    // triangles begun or resumed
    std::size_t max_texels = 1u << 18;  // whole rows are added until this is reached
};

// Appends to `sites` (cleared first) the texels of the next batch of the
// tile from `cursor`, rows ascending within each triangle, and moves the
// cursor past them. Returns false, with the cursor unchanged, when `cancel`
// is seen (checked before every triangle and row).
bool collect_texels(const TileTriangles& tile, std::span<const EditMeshVertex> records, std::uint32_t resolution,
                    RasterCursor& cursor, const BatchLimits& limits, const std::atomic<bool>& cancel,
                    std::vector<TexelSite>& sites);

}  // namespace tv::bake
