/*
 * Decides whether a scored fill lies flat in its boundary polygon without folds, gaps or crossing
 * edges. fill_layout_is_valid checks numbers and indices first, then the polygon, the faces, the
 * total area, the vertices off the loop and finally the edges. One tolerance, scaled to the
 * polygon's size, runs through the geometric tests. The face pass also gathers the area sum and
 * the edge list, so it has to run before the tests that read them.
 */
#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "base/small_vector.h"
#include "solver/fill.h"
#include "solver/internal/vec_math.h"
#include "solver/polygon.h"

namespace tv::solver {

using base::Vec2;

namespace {

using internal::cross2;
using internal::dot2;
using internal::length2;

// Takes a millionth of the bounding box's longer side, so a 20 by 5 polygon gets 2e-5. An empty
// polygon leaves the infinities in place and yields minus infinity, which the caller's eps > 0
// test rejects.
float tolerance_of(std::span<const Vec2> polygon) {
    float min_x = std::numeric_limits<float>::infinity(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (Vec2 p : polygon) {
        min_x = std::fmin(min_x, p.x);
        min_y = std::fmin(min_y, p.y);
        max_x = std::fmax(max_x, p.x);
        max_y = std::fmax(max_y, p.y);
    }
    return 1e-6f * std::fmax(max_x - min_x, max_y - min_y);
}

// The smaller vertex index goes in a, so two faces that share an edge produce equal records,
// whichever way each runs along it.
struct Edge {
    std::uint8_t a;
    std::uint8_t b;
    friend auto operator<=>(const Edge&, const Edge&) = default;
};

// Face tests: orientation, area, short sides and (triangles) flat corners.
bool faces_are_valid(const std::vector<Vec2>& p, std::span<const std::uint8_t> corners,
                     std::span<const std::uint8_t> sizes, float eps, float& total,
                     base::SmallVector<Edge, 128>& edges) {
    const float eps2 = eps * eps;
    float sigma = 0.0f;
    std::size_t at = 0;
    for (std::uint8_t size : sizes) {
        if ((size != 3 && size != 4) || at + size > corners.size()) return false;
        const std::uint8_t* c = corners.data() + at;
        Vec2 a = p[c[0]], b = p[c[1]], d = p[c[2]];
        float area = 0.5f * cross2(b - a, d - a);
        if (size == 4) area += 0.5f * cross2(d - a, p[c[3]] - a);
        // The first face sets the orientation the rest must share: after an area of 2, a face of
        // -1 fails the next test. A first face of zero area gets sigma -1 and fails there too.
        if (sigma == 0.0f) sigma = area > 0.0f ? 1.0f : -1.0f;
        if (area * sigma <= eps2) return false;
        for (std::size_t k = 0; k < size; ++k) {
            Vec2 p0 = p[c[k]], p1 = p[c[(k + 1) % size]], p2 = p[c[(k + 2) % size]];
            Vec2 side = p1 - p0;
            if (dot2(side, side) <= eps2) return false;
            if (size == 3 && sigma * cross2(side, p2 - p1) <= eps2) return false;
            edges.push_back(Edge{std::min(c[k], c[(k + 1) % size]), std::max(c[k], c[(k + 1) % size])});
        }
        total += std::fabs(area);
        at += size;
    }
    // Corners left over after the last face mean that the sizes and the corner list disagree.
    return at == corners.size();
}

bool edges_are_apart(const std::vector<Vec2>& p, std::span<const Vec2> polygon, std::span<const Edge> edges,
                     float eps) {
    for (std::size_t i = 0; i < edges.size(); ++i) {
        auto [a, b] = edges[i];
        if (!polygon_contains_point_with_tolerance(polygon, (p[a] + p[b]) * 0.5f, eps)) return false;
        for (std::size_t j = i + 1; j < edges.size(); ++j) {
            auto [c, d] = edges[j];
            std::uint8_t m = 0, x = 0, y = 0;
            bool shared = true;
            if (a == c) m = a, x = b, y = d;
            else if (a == d) m = a, x = b, y = c;
            else if (b == c) m = b, x = a, y = d;
            else if (b == d) m = b, x = a, y = c;
            else shared = false;
            if (shared) {
                Vec2 h = p[x] - p[m], l = p[y] - p[m];
                // Edges that share a vertex may touch there but not run along each other. The
                // cross product over the shorter length is the distance of the longer edge's far
                // end from the shorter edge's line. With h = (1, 0) and l = (2, 0) the dot is 2
                // and the cross 0, so the pair fails; l = (-2, 0) continues straight on and
                // passes.
                if (dot2(h, l) > 0.0f && std::fabs(cross2(h, l)) <= eps * std::fmin(length2(h), length2(l)))
                    return false;
            } else if (segments_within_distance(p[a], p[b], p[c], p[d], eps)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool fill_layout_is_valid(const ScoredFill& scored) {
    const PatchFill& fill = scored.fill;
    if (!std::isfinite(scored.score) || !fill.layout_points || !fill.boundary_loop || !fill.corners ||
        !fill.face_sizes) {
        return false;
    }
    const auto& p = *fill.layout_points;
    for (Vec2 q : p) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) return false;
    }
    const auto& corners = *fill.corners;
    const auto& loop = *fill.boundary_loop;
    if (fill.face_sizes->empty()) return false;
    auto below = [&](std::uint8_t v) { return v < p.size(); };
    // Has to come before the polygon is built and the faces are read, since both index p without a
    // check of their own.
    if (!std::all_of(corners.begin(), corners.end(), below) || !std::all_of(loop.begin(), loop.end(), below))
        return false;
    base::SmallVector<Vec2, 64> polygon;
    for (std::uint8_t v : loop) polygon.push_back(p[v]);
    std::span<const Vec2> poly(polygon.begin(), polygon.size());
    float eps = tolerance_of(poly);
    if (!(eps > 0.0f) || !std::isfinite(eps)) return false;
    if (!polygon_is_valid_with_clearance(poly, eps)) return false;
    float total = 0.0f;
    base::SmallVector<Edge, 128> edges;
    if (!faces_are_valid(p, corners, *fill.face_sizes, eps, total, edges)) return false;
    float area = std::fabs(polygon_signed_area(poly));
    // With all faces turned the same way, an overlap raises the sum and a gap lowers it. A polygon
    // of area 4 allows a difference of about 0.0004.
    if (std::fabs(total - area) > eps * eps + 1e-4f * area) return false;
    std::vector<bool> on_loop(p.size(), false);
    for (std::uint8_t v : loop) on_loop[v] = true;
    for (std::size_t v = 0; v < p.size(); ++v) {
        if (!on_loop[v] && !polygon_contains_point_with_tolerance(poly, p[v], eps)) return false;
    }
    std::sort(edges.begin(), edges.end());
    // Duplicates have to go: an edge compared with its own copy would count as two edges running
    // along each other and fail the layout.
    auto end = std::unique(edges.begin(), edges.end());
    return edges_are_apart(p, poly, std::span<const Edge>(edges.begin(), end), eps);
}

}  // namespace tv::solver
