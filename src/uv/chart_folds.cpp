/*
 * Measures how far a UV chart folds over itself, in two independent ways. The faces are split into
 * triangles once; the sums of their signed areas give the mirrored part, and a grid of sample
 * points counts how many triangles cover each spot. The second measure also catches overlaps
 * between triangles of the same orientation, which the signs can't show.
 */
#include "uv/chart_folds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tv::uv {

namespace {

using editmesh::PackIsland;
using editmesh::Vec2;

using Triangle = std::array<Vec2, 3>;

// Positive for counter-clockwise corners with y up: (0,0), (1,0), (0,1) gives 0.5, and swapping
// the last two gives -0.5. The differences are taken in double to keep precision on tiny
// triangles.
double signed_area(const Triangle& t) {
    return 0.5 * ((double(t[1].x) - t[0].x) * (double(t[2].y) - t[0].y) -
                  (double(t[1].y) - t[0].y) * (double(t[2].x) - t[0].x));
}

std::vector<Triangle> fan_triangles(const PackIsland& island) {
    std::vector<Triangle> out;
    const auto& corners = island.corner_uv_vertices;
    const auto uv = [&](std::size_t corner) { return island.vertex_uvs[corners[corner]]; };
    std::size_t first = 0;
    // Corners of all faces lie end to end, so `first` moves on by the face size even when a face
    // is dropped for a bad index; otherwise every later face would read the wrong corners.
    for (const std::uint16_t size : island.face_sizes) {
        if (first + size > corners.size()) break;
        bool valid = true;
        for (std::size_t k = 0; k < size; ++k) valid = valid && corners[first + k] < island.vertex_uvs.size();
        // Five corners give three triangles: 0-1-2, 0-2-3 and 0-3-4. Fewer than three give none.
        for (std::size_t k = 1; valid && k + 1 < size; ++k) {
            out.push_back({uv(first), uv(first + k), uv(first + k + 1)});
        }
        first += size;
    }
    return out;
}

// How many triangles hold each sample of a grid over the triangles' box.
// The samples sit off the cell centres by an odd fraction, so that a sample
// on an edge two neighbours share, which would count for both, stays rare;
// a sample on an edge counts for neither.
double sampled_overlap_share(const std::vector<Triangle>& triangles, int samples) {
    Vec2 lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
    for (const Triangle& t : triangles) {
        for (const Vec2 p : t) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
    }
    const double extent = std::max(double(hi.x) - lo.x, double(hi.y) - lo.y);
    // Without triangles the box stays inverted and the extent is negative infinity, so this also
    // covers an empty chart.
    if (!(extent > 0.0) || !std::isfinite(extent)) return 0.0;
    const double cell = extent / samples;
    // Cells are square, sized by the longer side: a 2 by 0.5 box with 256 samples gets 256 columns
    // and 64 rows.
    const int columns = std::max(1, static_cast<int>(std::ceil((double(hi.x) - lo.x) / cell)));
    const int rows = std::max(1, static_cast<int>(std::ceil((double(hi.y) - lo.y) / cell)));
    constexpr double kOffset = 0.5 + 0.0731;
    std::vector<std::uint8_t> count(static_cast<std::size_t>(columns) * rows, 0);
    for (const Triangle& t : triangles) {
        // Flips the edge test for mirrored triangles, so they cover samples like the others.
        const double orientation = signed_area(t) < 0.0 ? -1.0 : 1.0;
        const double x0 = std::min({t[0].x, t[1].x, t[2].x}), x1 = std::max({t[0].x, t[1].x, t[2].x});
        const double y0 = std::min({t[0].y, t[1].y, t[2].y}), y1 = std::max({t[0].y, t[1].y, t[2].y});
        // Inverts the sample position formula and rounds outwards: a triangle spanning 2.0 to 4.0
        // cells gets columns 1 to 4, and the edge test then rejects 1 and 4.
        const int c0 = std::max(0, static_cast<int>(std::floor((x0 - lo.x) / cell - kOffset)));
        const int c1 = std::min(columns - 1, static_cast<int>(std::ceil((x1 - lo.x) / cell - kOffset)));
        const int r0 = std::max(0, static_cast<int>(std::floor((y0 - lo.y) / cell - kOffset)));
        const int r1 = std::min(rows - 1, static_cast<int>(std::ceil((y1 - lo.y) / cell - kOffset)));
        for (int r = r0; r <= r1; ++r) {
            const double y = lo.y + (r + kOffset) * cell;
            for (int c = c0; c <= c1; ++c) {
                const double x = lo.x + (c + kOffset) * cell;
                bool inside = true;
                for (int e = 0; e < 3 && inside; ++e) {
                    const Vec2 a = t[e], b = t[(e + 1) % 3];
                    const double side = (double(b.x) - a.x) * (y - a.y) - (double(b.y) - a.y) * (x - a.x);
                    inside = side * orientation > 0.0;
                }
                std::uint8_t& n = count[static_cast<std::size_t>(r) * columns + c];
                // Stops at 255, since wrapping to 0 would make a heavily covered sample look
                // empty.
                if (inside && n < 255) ++n;
            }
        }
    }
    std::size_t covered = 0, twice = 0;
    for (const std::uint8_t n : count) {
        covered += n > 0;
        twice += n > 1;
    }
    // Triangles too thin to hold any sample leave `covered` at 0, hence the guard.
    return covered == 0 ? 0.0 : static_cast<double>(twice) / static_cast<double>(covered);
}

}  // namespace

ChartFolds check_chart_folds(const PackIsland& island, int samples) {
    const std::vector<Triangle> triangles = fan_triangles(island);
    double positive = 0.0, negative = 0.0;
    for (const Triangle& t : triangles) {
        const double a = signed_area(t);
        (a > 0.0 ? positive : negative) += std::abs(a);
    }
    ChartFolds out;
    out.area = positive + negative;
    // The smaller sum counts as folded, so a chart mirrored as a whole has no folds: sums of 9 and
    // 1 give 1 either way round.
    out.folded_area = std::min(positive, negative);
    out.overlap_share = sampled_overlap_share(triangles, std::max(samples, 1));
    return out;
}

}  // namespace tv::uv
