// Rasteriser set-up and batch collection (see the header).

#include "bake/internal/texel_raster.h"

#include <algorithm>
#include <cmath>

namespace tv::bake {

// Turns the UV triangles of one tile into a list of texel sites, a bounded batch at a time.
// setup_triangle scales a triangle to texel units and clips its bounding box to the tile, giving
// nothing for a degenerate triangle or one whose box lies outside. collect_texels visits the rows
// of each box in order and stops at a limit, leaving in the cursor the triangle and row where the
// next call must resume.
std::optional<TriangleRaster> setup_triangle(Vec2 uv0, Vec2 uv1, Vec2 uv2, Tile tile, std::uint32_t resolution) {
    if (resolution == 0) return std::nullopt;
    const float rf = static_cast<float>(resolution);
    const Vec2 origin{static_cast<float>(tile.u), static_cast<float>(tile.v)};
    TriangleRaster r;
    r.p[0] = (uv0 - origin) * rf;
    r.p[1] = (uv1 - origin) * rf;
    r.p[2] = (uv2 - origin) * rf;
    const Vec2 a = r.p[1] - r.p[0], b = r.p[2] - r.p[0];
    r.area = a.x * b.y - a.y * b.x;
    // The area is signed and either winding is accepted. The negated comparison also rejects a NaN
    // area.
    if (!(std::fabs(r.area) > 1e-10f)) return std::nullopt;
    const float max_index = rf - 1.0f;
    // At resolution 1024, corners from x = -3.2 to 10.4 give columns 0 to 11. Corners from 1030 to
    // 1040 give 1030 to 1023, an empty range that is rejected below.
    const float lx = std::max(std::floor(std::min({r.p[0].x, r.p[1].x, r.p[2].x})), 0.0f);
    const float hx = std::min(std::ceil(std::max({r.p[0].x, r.p[1].x, r.p[2].x})), max_index);
    const float ly = std::max(std::floor(std::min({r.p[0].y, r.p[1].y, r.p[2].y})), 0.0f);
    const float hy = std::min(std::ceil(std::max({r.p[0].y, r.p[1].y, r.p[2].y})), max_index);
    // Written so that a NaN corner gives an empty box.
    if (!(lx <= hx && ly <= hy)) return std::nullopt;
    r.x0 = static_cast<std::uint32_t>(lx);
    r.x1 = static_cast<std::uint32_t>(hx);
    r.y0 = static_cast<std::uint32_t>(ly);
    r.y1 = static_cast<std::uint32_t>(hy);
    return r;
}

bool collect_texels(const TileTriangles& tile, std::span<const EditMeshVertex> records, std::uint32_t resolution,
                    RasterCursor& cursor, const BatchLimits& limits, const std::atomic<bool>& cancel,
                    std::vector<TexelSite>& sites) {
    sites.clear();
    const std::vector<std::uint32_t>& corners = *tile.corners;
    const std::size_t triangle_count = tile.triangle_count();
    // The caller's cursor is set only at the end, so it is unchanged on cancel, though sites may
    // then hold part of a batch.
    RasterCursor at = cursor;
    std::size_t begun = 0;
    while (at.triangle < triangle_count && begun < limits.max_triangles && sites.size() < limits.max_texels) {
        if (cancel.load(std::memory_order_relaxed)) return false;
        const std::uint32_t c = static_cast<std::uint32_t>(3 * at.triangle);
        const auto raster = setup_triangle(records[corners[c]].uv, records[corners[c + 1]].uv,
                                           records[corners[c + 2]].uv, tile.tile, resolution);
        // Rejected triangles count too, so a long run of degenerate ones cannot make a batch
        // unbounded.
        ++begun;
        if (raster) {
            std::uint32_t y = std::max(at.row.value_or(raster->y0), raster->y0);
            for (; y <= raster->y1; ++y) {
                // The limit is tested between rows, so a row is never split and a batch may exceed
                // max_texels by part of a row.
                if (sites.size() >= limits.max_texels) break;
                if (cancel.load(std::memory_order_relaxed)) return false;
                raster_row(*raster, y, [&](std::uint32_t x, float w0, float w1, float w2) {
                    sites.push_back({x, y, c, w0, w1, w2});
                });
            }
            // Rows are left, so the triangle stays current and y is where it resumes. If the limit
            // is reached on the last row, y is already y1 + 1 and the triangle counts as finished.
            if (y <= raster->y1) {
                at.row = y;
                break;
            }
        }
        ++at.triangle;
        at.row.reset();
    }
    cursor = at;
    return true;
}

}  // namespace tv::bake
