// The constructions of the Poly Fill modes; see
// tools/internal/poly_fill_constructions.h.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/normalize.h"
#include "target/constrained_delaunay.h"
#include "tools/internal/poly_fill_constructions.h"

namespace tv::tools::internal {
namespace {

using editmesh::ExistingVertex;
using editmesh::NewVertex;
using editmesh::PatchVertex;

constexpr float kEpsilon = 1.1920929e-7f;

// Patch vertex i stands for loop[i], so callers can use loop indices directly as face corners; the
// spare slot fits the fan's centre.
std::vector<PatchVertex> existing_vertices(std::span<const VertexId> loop) {
    std::vector<PatchVertex> vertices;
    vertices.reserve(loop.size() + 1);
    for (const VertexId v : loop) vertices.push_back(ExistingVertex{v});
    return vertices;
}

// Faces lie end to end in corners, and face_sizes tells how many entries each takes. Corners index
// the vertices list; they are not mesh vertex ids.
struct PatchLists {
    std::vector<PatchVertex> vertices;
    std::vector<std::uint32_t> corners;
    std::vector<std::uint8_t> face_sizes;

    void add_face(std::initializer_list<std::uint32_t> face) {
        corners.insert(corners.end(), face);
        face_sizes.push_back(static_cast<std::uint8_t>(face.size()));
    }
    PreviewPatch make() && {
        return PreviewPatch::make(std::move(vertices), std::move(corners), std::move(face_sizes));
    }
};

// --- Grid ----------------------------------------------------------------------

struct GridShape {
    // s counts the edges along k and u those along l, with n = 2s + 2u. For n = 8, s = 2, u = 2
    // the loop runs 0 to 2 along l = 0, 2 to 4 along k = s, 4 to 6 along l = u, and 6 back to 0
    // along k = 0.
    std::size_t n = 0, s = 0, u = 0;
    // The loop index of grid point (k, l) on the border, or none inside.
    std::optional<std::size_t> border(std::size_t k, std::size_t l) const {
        if (l == 0) return k;
        if (l == u) return (2 * s + u - k) % n;
        if (k == s) return s + l;
        if (k == 0) return (n - l) % n;
        return std::nullopt;
    }
};

// The bilinearly blended (Coons) patch of the four sides, parametrised by
// vertex count.
Vec3 coons_point(const GridShape& g, std::span<const Vec3> q, std::size_t k, std::size_t l) {
    const std::size_t n = g.n, s = g.s, u_count = g.u;
    const float u = static_cast<float>(l) / static_cast<float>(u_count);
    const float v = static_cast<float>(k) / static_cast<float>(s);
    // Blending both pairs of opposite sides counts the corners twice, so a bilinear corner term is
    // subtracted below. For n = 8, s = 2, u = 2 the middle point is half of q[1], q[5], q[7] and
    // q[3] less a quarter of q[0], q[2], q[6] and q[4].
    const Vec3 sides = q[k] * (1 - u) + q[(2 * s + u_count - k) % n] * u + q[(n - l) % n] * (1 - v) + q[s + l] * v;
    const Vec3 corners = q[0] * ((1 - v) * (1 - u)) + q[s] * (v * (1 - u)) + q[(2 * s + u_count) % n] * ((1 - v) * u) +
                         q[s + u_count] * (v * u);
    return sides - corners;
}

// --- Tesselated ----------------------------------------------------------------

// The unit vector along a, or nothing when a has no direction.
std::optional<Vec3> normalised(Vec3 a) {
    const Vec3 unit = base::normalize_or_zero(a);
    if (unit == Vec3{}) return std::nullopt;
    return unit;
}

// The length is twice the enclosed area and the direction follows the winding: the unit square
// (0,0), (1,0), (1,1), (0,1) in the xy plane gives (0, 0, 2).
Vec3 newell_normal(std::span<const Vec3> p) {
    Vec3 n{};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const Vec3 a = p[i];
        const Vec3 b = p[(i + 1) % p.size()];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    return n;
}

// Even-odd rule, the edge from the previous point (starting with the last).
bool inside(std::span<const base::Vec2> polygon, base::Vec2 x) {
    bool in = false;
    base::Vec2 p = polygon.back();
    for (const base::Vec2 q : polygon) {
        // Exactly one end must lie strictly above x. That skips horizontal edges, so the division
        // below has a non-zero divisor, and a chain passing through a vertex at this height is
        // counted once.
        if ((q.y > x.y) != (p.y > x.y)) {
            const float crossing = q.x + (x.y - q.y) / (p.y - q.y) * (p.x - q.x);
            if (x.x < crossing) in = !in;
        }
        p = q;
    }
    return in;
}

// Distance to the closed polyline; NaN distances are ignored, NaN when all
// are.
float boundary_distance(std::span<const base::Vec2> polygon, base::Vec2 x) {
    float best = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const base::Vec2 a = polygon[i];
        const base::Vec2 d = polygon[(i + 1) % polygon.size()] - a;
        const float length2 = d.x * d.x + d.y * d.y;
        const base::Vec2 w = x - a;
        // t is held to the edge's ends. An edge of almost no length is measured from its start
        // point, which avoids dividing by zero.
        const float t = length2 <= kEpsilon ? 0.0f : std::clamp((w.x * d.x + w.y * d.y) / length2, 0.0f, 1.0f);
        const base::Vec2 r = x - (a + d * t);
        best = std::fmin(best, std::sqrt(r.x * r.x + r.y * r.y));
    }
    return best;
}

// t and b are perpendicular unit vectors whose cross product is the loop normal, so the loop
// projected on them winds counter-clockwise.
struct Plane {
    Vec3 centre, t, b;
};

std::optional<Plane> loop_plane(std::span<const Vec3> positions) {
    Vec3 centre{};
    for (const Vec3& p : positions) centre = centre + p;
    centre = centre * (1.0f / static_cast<float>(positions.size()));
    const auto n = normalised(newell_normal(positions));
    if (!n) return std::nullopt;
    // The helper axis must not be nearly parallel to n, or the cross product vanishes. With |n.x|
    // at 0.9 or more, |n.y| is at most about 0.44, so the y axis will do.
    const Vec3 h = std::fabs(n->x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const auto t = normalised(cross(*n, h));
    if (!t) return std::nullopt;
    return Plane{centre, *t, cross(*n, *t)};
}

// The lattice points inside the loop and at least half an edge from it.
std::vector<base::Vec2> lattice_points(std::span<const base::Vec2> q, float edge) {
    base::Vec2 lo = q[0], hi = q[0];
    for (const base::Vec2 p : q) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // Rows lie about 0.866 edge apart and odd rows shift by half an edge, so neighbours in
    // adjacent rows are one edge apart, just as within a row.
    const float row_height = edge * 1.7320508f * 0.5f;
    std::vector<base::Vec2> kept;
    for (std::uint32_t r = 0;; ++r) {
        const float v = lo.y + static_cast<float>(r + 1) * row_height;
        // The negated test also ends the loop on NaN. Progress depends on a positive edge, which
        // poly_fill_tesselated checks before calling.
        if (!(v < hi.y)) break;
        const float offset = r % 2 == 1 ? edge / 2 : 0.0f;
        for (std::uint32_t t = 0;; ++t) {
            const float u = lo.x + offset + static_cast<float>(t) * edge;
            if (!(u < hi.x)) break;
            const base::Vec2 x{u, v};
            if (!inside(q, x)) continue;
            if (const float d = boundary_distance(q, x); !(d >= edge / 2)) continue;
            kept.push_back(x);
        }
    }
    return kept;
}

}  // namespace

std::optional<PreviewPatch> poly_fill_grid(std::span<const VertexId> loop, std::span<const Vec3> positions,
                                           std::size_t j) {
    const std::size_t n = loop.size();
    if (n <= 3 || n % 2 != 0 || j == 0 || j >= n || positions.size() != n) return std::nullopt;
    // The shorter way between the two corners becomes the k side, which keeps 2s from exceeding n.
    // For n = 12 and j = 9 this gives s = 3 and u = 3.
    const std::size_t s = std::min(j, n - j);
    const GridShape g{n, s, (n - 2 * s) / 2};
    if (g.u == 0) return std::nullopt;

    // When the short way passes the end of the loop, the grid starts at j instead: for n = 12 and
    // j = 9, rotated entries 0 to 3 run from loop[9] to loop[0].
    const std::size_t c = n - j < j ? j : 0;
    std::vector<VertexId> r(n);
    std::vector<Vec3> q(n);
    for (std::size_t i = 0; i < n; ++i) {
        r[i] = loop[(c + i) % n];
        q[i] = positions[(c + i) % n];
    }
    PatchLists lists{existing_vertices(r), {}, {}};
    // Grid index of every point, interior points numbered row by row.
    std::vector<std::uint32_t> index((s + 1) * (g.u + 1));
    const auto at = [&](std::size_t k, std::size_t l) -> std::uint32_t& { return index[k * (g.u + 1) + l]; };
    for (std::size_t k = 0; k <= s; ++k) {
        for (std::size_t l = 0; l <= g.u; ++l) {
            // Border indices double as patch vertex numbers because the rotated loop fills the
            // first n slots.
            if (const auto b = g.border(k, l)) {
                at(k, l) = static_cast<std::uint32_t>(*b);
            } else {
                at(k, l) = static_cast<std::uint32_t>(lists.vertices.size());
                lists.vertices.push_back(NewVertex{coons_point(g, q, k, l)});
            }
        }
    }
    for (std::size_t m = 0; m < g.u; ++m) {
        // Corners follow the loop's direction: the first quad starts with rotated entries 0 and 1.
        // With n = 8 and s = u = 2 there are four quads around one new vertex.
        for (std::size_t k = 0; k < s; ++k) lists.add_face({at(k, m), at(k + 1, m), at(k + 1, m + 1), at(k, m + 1)});
    }
    return std::move(lists).make();
}

// The centre is appended after the loop and so has index n. A loop of four gives (0,1,4), (1,2,4),
// (2,3,4) and (3,0,4).
PreviewPatch poly_fill_fan(std::span<const VertexId> loop, Vec3 centre) {
    const auto n = static_cast<std::uint32_t>(loop.size());
    PatchLists lists{existing_vertices(loop), {}, {}};
    lists.vertices.push_back(NewVertex{centre});
    for (std::uint32_t i = 0; i + 1 < n; ++i) lists.add_face({i, i + 1, n});
    lists.add_face({n - 1, 0, n});
    return std::move(lists).make();
}

// i and o close in from the two ends by turns, and each triangle lists its corners in rising order
// to keep the loop's winding. Six vertices give (0,1,5), (1,4,5), (1,2,4) and (2,3,4).
PreviewPatch poly_fill_strip(std::span<const VertexId> loop) {
    PatchLists lists{existing_vertices(loop), {}, {}};
    std::uint32_t i = 0;
    auto o = static_cast<std::uint32_t>(loop.size() - 1);
    for (bool front = true; i + 1 < o; front = !front) {
        if (front) {
            lists.add_face({i, i + 1, o});
            ++i;
        } else {
            lists.add_face({i, o - 1, o});
            --o;
        }
    }
    return std::move(lists).make();
}

namespace {

// Takes the largest triangle on the outline, then recurses into the pieces beyond its three edges.
// w and x must correspond entry by entry. Each piece is smaller than its parent, which ends the
// recursion.
void triangulate_part(PatchLists& lists, std::span<const VertexId> w, std::span<const Vec3> x) {
    const std::size_t m = w.size();
    if (m < 3) return;
    // Starts below zero so that an outline without area still gets a triangle; on equal areas the
    // first one found stays.
    float best = -1.0f;
    std::size_t bi = 0, bj = 1, bk = 2;
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = i + 1; j < m; ++j) {
            for (std::size_t k = j + 1; k < m; ++k) {
                const Vec3 c = cross(x[j] - x[i], x[k] - x[i]);
                const float area = 0.5f * std::sqrt(dot(c, c));
                if (area > best) best = area, bi = i, bj = j, bk = k;
            }
        }
    }
    const auto base = static_cast<std::uint32_t>(lists.vertices.size());
    for (const std::size_t v : {bi, bj, bk}) lists.vertices.push_back(ExistingVertex{w[v]});
    lists.add_face({base, base + 1, base + 2});

    // Pieces keep both ends of the edge they lie behind. For m = 5 and corners 0, 2, 4 they are
    // {0,1,2}, {2,3,4} and {4,0}; the last is too short to add a face, so three triangles result.
    triangulate_part(lists, w.subspan(bi, bj - bi + 1), x.subspan(bi, bj - bi + 1));
    triangulate_part(lists, w.subspan(bj, bk - bj + 1), x.subspan(bj, bk - bj + 1));
    std::vector<VertexId> wrap_ids(w.begin() + static_cast<std::ptrdiff_t>(bk), w.end());
    std::vector<Vec3> wrap_positions(x.begin() + static_cast<std::ptrdiff_t>(bk), x.end());
    wrap_ids.insert(wrap_ids.end(), w.begin(), w.begin() + static_cast<std::ptrdiff_t>(bi + 1));
    wrap_positions.insert(wrap_positions.end(), x.begin(), x.begin() + static_cast<std::ptrdiff_t>(bi + 1));
    triangulate_part(lists, wrap_ids, wrap_positions);
}

}  // namespace

PreviewPatch poly_fill_triangulate(std::span<const VertexId> loop, std::span<const Vec3> positions) {
    PatchLists lists;
    triangulate_part(lists, loop, positions);
    return std::move(lists).make();
}

std::optional<PreviewPatch> poly_fill_ngon(std::span<const VertexId> loop) {
    // Face sizes are stored in eight bits; a loop of 256 would be recorded as size 0.
    if (loop.size() > std::numeric_limits<std::uint8_t>::max()) return std::nullopt;
    PatchLists lists{existing_vertices(loop), {}, {}};
    for (std::uint32_t i = 0; i < loop.size(); ++i) lists.corners.push_back(i);
    lists.face_sizes.push_back(static_cast<std::uint8_t>(loop.size()));
    return std::move(lists).make();
}

std::optional<PreviewPatch> poly_fill_tesselated(std::span<const VertexId> loop, std::span<const Vec3> positions) {
    const std::size_t n = loop.size();
    if (n < 3 || positions.size() != n) return std::nullopt;
    const auto plane = loop_plane(positions);
    if (!plane) return std::nullopt;
    std::vector<base::Vec2> points;
    points.reserve(n);
    for (const Vec3& p : positions)
        points.push_back({dot(p - plane->centre, plane->t), dot(p - plane->centre, plane->b)});
    float edge = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const base::Vec2 d = points[(i + 1) % n] - points[i];
        edge += std::sqrt(d.x * d.x + d.y * d.y);
    }
    edge /= static_cast<float>(n);
    // Refuses NaN as well as zero. The lattice steps by this mean edge length and could not
    // advance without it.
    if (!(edge > 0.0f)) return std::nullopt;

    const std::vector<base::Vec2> outline = points;
    const std::vector<base::Vec2> interior = lattice_points(outline, edge);
    points.insert(points.end(), interior.begin(), interior.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> constraints;
    for (std::uint32_t i = 0; i < n; ++i) constraints.emplace_back(i, static_cast<std::uint32_t>((i + 1) % n));
    const auto triangles = target::constrained_delaunay(points, constraints);
    if (!triangles) return std::nullopt;

    PatchLists lists{existing_vertices(loop), {}, {}};
    for (const auto& [a, b, c] : *triangles) {
        const base::Vec2 pa = points[a], pb = points[b], pc = points[c];
        const base::Vec2 centroid = (pa + pb + pc) * (1.0f / 3.0f);
        // The triangulation may also cover notches of a concave outline. Since the outline edges
        // are constraints, the centroid can decide for the whole triangle.
        if (!inside(outline, centroid)) continue;
        // Twice the signed area. For a = (0,0), b = (0,1), c = (1,0) it is -1, so b and c are
        // swapped to match the loop's counter-clockwise winding.
        const float turn = (pb.x - pa.x) * (pc.y - pa.y) - (pb.y - pa.y) * (pc.x - pa.x);
        if (turn < 0) {
            lists.add_face({a, c, b});
        } else {
            lists.add_face({a, b, c});
        }
    }
    if (lists.face_sizes.empty()) return std::nullopt;
    // The order must match how interior was appended to points: triangle index n + i means
    // interior[i]. These vertices lie in the fitted plane, while the loop keeps its own positions.
    for (const base::Vec2 p : interior)
        lists.vertices.push_back(NewVertex{plane->centre + plane->t * p.x + plane->b * p.y});
    return std::move(lists).make();
}

}  // namespace tv::tools::internal
