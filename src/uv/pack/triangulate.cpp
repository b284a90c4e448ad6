// Face triangulation of packer islands and the outline repair.

#include "uv/pack/triangulate.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace tv::uv::pack {
namespace {

// Turns an island's faces into triangles and rebuilds its corner arrays around them.
// triangulate_island walks the faces in order, hands quads to triangulate_quad and larger faces to
// ear_clip, and replaces a failed attempt by a fan from the face's first corner. Exactly flat
// triangles are dropped; if the total then falls short of what the faces should give, edges left
// without a neighbour are marked as cut. island_is_well_formed must hold beforehand, because faces
// are sliced by unchecked offsets.
struct D2 {
    double x, y;
};

D2 d(Vec2 p) { return {p.x, p.y}; }
D2 sub(D2 a, D2 b) { return {a.x - b.x, a.y - b.y}; }
double cross(D2 a, D2 b) { return a.x * b.y - a.y * b.x; }

double sign_of(double v) { return v > 0.0 ? 1.0 : -1.0; }

// Segments cross when both orientation pairs are <= 0 (touching counts).
bool segments_cross(D2 a, D2 b, D2 c, D2 e) {
    const double o1 = cross(sub(b, a), sub(c, a)) * cross(sub(b, a), sub(e, a));
    const double o2 = cross(sub(e, c), sub(a, c)) * cross(sub(e, c), sub(b, c));
    return o1 <= 0.0 && o2 <= 0.0;
}

// Even-odd test: a ray from p towards +x flips `inside` at each edge it meets. The strict > on
// both ends counts a vertex at p's height on one side only, and keeps b.y - a.y from being zero in
// the division.
bool point_in_polygon(D2 p, std::span<const D2> poly) {
    bool inside = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const D2 a = poly[j], b = poly[i];
        if ((a.y > p.y) != (b.y > p.y)) {
            const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

// Appends the quad's split, or answers false for the fallback.
bool triangulate_quad(std::span<const Vec2> pts, const std::array<std::uint32_t, 4>& q, std::vector<Triangle>& out) {
    const double area = polygon_signed_area2(pts, q);
    if (area == 0.0) return false;
    const double s = sign_of(area);
    const std::array<D2, 4> p = {d(pts[q[0]]), d(pts[q[1]]), d(pts[q[2]]), d(pts[q[3]])};
    auto valid = [&](int i) {  // diagonal i -- i + 2
        const int a = i, b = i + 1, c = (i + 2) % 4, e = (i + 3) % 4;
        // Both halves must turn the way the quad does; s makes this work for either winding. In
        // (0,0), (4,0), (1,1), (0,4) the diagonal 1-3 gives -8 here and is refused, while 0-2
        // gives 4 and 4.
        if (s * cross(sub(p[b], p[a]), sub(p[c], p[a])) <= 0.0) return false;
        if (s * cross(sub(p[c], p[a]), sub(p[e], p[a])) <= 0.0) return false;
        const D2 mid = {(p[a].x + p[c].x) * 0.5, (p[a].y + p[c].y) * 0.5};
        if (!point_in_polygon(mid, p)) return false;
        for (int k = 0; k < 4; ++k) {
            const int k1 = (k + 1) % 4;
            if (q[k] == q[a] || q[k] == q[c] || q[k1] == q[a] || q[k1] == q[c]) continue;
            if (segments_cross(p[a], p[c], p[k], p[k1])) return false;
        }
        return true;
    };
    const bool v0 = valid(0), v1 = valid(1);
    if (!v0 && !v1) return false;
    int split = v0 ? 0 : 1;
    if (v0 && v1) {
        // The shorter of two usable diagonals wins and a tie keeps 0-2, so a unit square becomes
        // (0,1,2) and (0,2,3).
        const Vec2 d13 = pts[q[1]] - pts[q[3]], d02 = pts[q[0]] - pts[q[2]];
        split = (d13.x * d13.x + d13.y * d13.y) < (d02.x * d02.x + d02.y * d02.y) ? 1 : 0;
    }
    if (split == 0) {
        out.push_back({q[0], q[1], q[2]});
        out.push_back({q[0], q[2], q[3]});
    } else {
        out.push_back({q[1], q[2], q[3]});
        out.push_back({q[1], q[3], q[0]});
    }
    return true;
}

// Cuts one ear per round from its own copy of the corner list; a pentagon gives two ears and a
// last triangle. Every round removes a corner or answers false, so the loop ends. On false, ears
// already found stay in `out` and the caller has to remove them.
bool ear_clip(std::span<const Vec2> pts, std::vector<std::uint32_t> l, std::vector<Triangle>& out) {
    const double area = polygon_signed_area2(pts, l);
    if (area == 0.0) return false;
    const double s = sign_of(area);
    while (l.size() > 3) {
        bool found = false;
        for (std::size_t i = 0; i < l.size() && !found; ++i) {
            const std::uint32_t prev = l[(i + l.size() - 1) % l.size()], cur = l[i], next = l[(i + 1) % l.size()];
            const D2 a = d(pts[prev]), b = d(pts[cur]), c = d(pts[next]);
            if (s * cross(sub(b, a), sub(c, a)) <= 0.0) continue;
            bool blocked = false;
            for (std::uint32_t qi : l) {
                if (qi == prev || qi == cur || qi == next) continue;
                const D2 q = d(pts[qi]);
                const double c0 = cross(sub(a, c), sub(q, c)), c1 = cross(sub(b, a), sub(q, a)),
                             c2 = cross(sub(c, b), sub(q, b));
                // Zero counts as inside, so a point on the triangle's border blocks the ear too.
                // Accepting either sign makes the test independent of winding.
                if ((c0 >= 0 && c1 >= 0 && c2 >= 0) || (c0 <= 0 && c1 <= 0 && c2 <= 0)) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) continue;
            out.push_back({prev, cur, next});
            l.erase(l.begin() + static_cast<std::ptrdiff_t>(i));
            found = true;
        }
        if (!found) return false;
    }
    // The last three corners may be flat. The answer is still true, and triangulate_island notices
    // the missing triangle by its count.
    push_triangle_if_nondegenerate(pts, l[0], l[1], l[2], out);
    return true;
}

}  // namespace

// Only an exact zero is dropped: slivers are kept, and so are triangles of either winding.
void push_triangle_if_nondegenerate(std::span<const Vec2> points, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                    std::vector<Triangle>& triangles) {
    const D2 pa = d(points[a]);
    if (cross(sub(d(points[b]), pa), sub(d(points[c]), pa)) != 0.0) triangles.push_back({a, b, c});
}

// Sums signed fan triangles from the first point, so parts outside a concave outline cancel. The
// unit square gives 1 + 1 = 2. The -0.0 for short input compares equal to 0.0, so the zero-area
// tests of the callers catch it.
double polygon_signed_area2(std::span<const Vec2> points, std::span<const std::uint32_t> indices) {
    if (indices.size() < 3) return -0.0;
    const D2 p0 = d(points[indices[0]]);
    double sum = 0.0;
    for (std::size_t i = 1; i + 1 < indices.size(); ++i) {
        sum += cross(sub(d(points[indices[i]]), p0), sub(d(points[indices[i + 1]]), p0));
    }
    return sum;
}

bool island_is_well_formed(const PackIsland& island) {
    const std::size_t points = island.vertex_uvs.size();
    if (island.vertex_positions.size() != points || island.vertex_on_cut.size() != points) return false;
    const std::size_t corners = island.corner_uv_vertices.size();
    if (island.corner_halfedges.size() != corners || island.corner_edge_cut.size() != corners) return false;
    std::size_t sum = 0;
    for (std::uint16_t n : island.face_sizes) sum += n;
    if (sum != corners) return false;
    for (std::uint32_t p : island.corner_uv_vertices) {
        if (p >= points) return false;
    }
    // A NaN cross product would pass the != 0.0 test in push_triangle_if_nondegenerate and be kept
    // as a triangle.
    for (Vec2 uv : island.vertex_uvs) {
        if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
    }
    return true;
}

std::expected<TriangulatedIsland, PackerError> triangulate_island(const PackIsland& island) {
    const std::span<const Vec2> pts = island.vertex_uvs;
    std::vector<Triangle> tris;
    std::size_t expected = 0;
    std::size_t corner = 0;
    for (std::uint16_t n : island.face_sizes) {
        const std::span<const std::uint32_t> face(island.corner_uv_vertices.data() + corner, n);
        // Advanced before the skip below, so a face with fewer than three corners still moves the
        // offset past them.
        corner += n;
        if (n < 3) continue;
        expected += n - 2u;
        const std::size_t mark = tris.size();
        bool ok = true;
        if (n == 3) {
            push_triangle_if_nondegenerate(pts, face[0], face[1], face[2], tris);
        } else if (n == 4) {
            ok = triangulate_quad(pts, {face[0], face[1], face[2], face[3]}, tris);
        } else {
            ok = ear_clip(pts, std::vector<std::uint32_t>(face.begin(), face.end()), tris);
        }
        if (!ok) {
            // Drops the ears ear_clip found before it gave up; otherwise the fan would cover them
            // a second time.
            tris.resize(mark);
            for (std::size_t k = 1; k + 1 < n; ++k)
                push_triangle_if_nondegenerate(pts, face[0], face[k], face[k + 1], tris);
        }
    }
    if (tris.empty()) return std::unexpected(PackerError::DegenerateIsland);

    // Flags of the input's directed edges: the first occurrence wins.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint8_t> input_flags;
    corner = 0;
    for (std::uint16_t n : island.face_sizes) {
        for (std::size_t k = 0; k < n; ++k) {
            // A cut flag belongs to the edge arriving at its corner, hence the read at `to`. In a
            // quad, k = 3 is the edge from corner 3 to corner 0, with its flag at corner 0.
            const std::size_t from = corner + k, to = corner + (k + 1) % n;
            input_flags.emplace(std::pair{island.corner_uv_vertices[from], island.corner_uv_vertices[to]},
                                island.corner_edge_cut[to] & 1u);
        }
        corner += n;
    }
    TriangulatedIsland result{.triangles = {}, .island = island};
    PackIsland& out = result.island;
    const bool repair = tris.size() < expected;
    std::set<std::pair<std::uint32_t, std::uint32_t>> edges;
    if (repair) {
        for (const Triangle& t : tris) {
            for (int k = 0; k < 3; ++k) edges.emplace(t[k], t[(k + 1) % 3]);
        }
    }
    out.face_sizes.assign(tris.size(), 3);
    out.corner_uv_vertices.clear();
    out.corner_halfedges.clear();
    out.corner_edge_cut.clear();
    for (const Triangle& t : tris) {
        for (int k = 0; k < 3; ++k) {
            // Same convention as the input: corner k carries the edge that arrives at it, so k = 0
            // looks up t[2] to t[0].
            const std::uint32_t from = t[(k + 2) % 3], to = t[k];
            const auto it = input_flags.find({from, to});
            std::uint8_t flag = it == input_flags.end() ? 0 : it->second;
            // An edge whose reverse is in no triangle borders a hole or the outside. A shared
            // diagonal appears both ways, as 2-0 and 0-2 in (0,1,2) and (0,2,3), and keeps the
            // flag found above.
            if (repair && !edges.contains({to, from})) {
                flag = 1;
                out.vertex_on_cut[from] = 1;
                out.vertex_on_cut[to] = 1;
            }
            out.corner_uv_vertices.push_back(to);
            // A filler that keeps this array as long as the corner list, which
            // island_is_well_formed requires.
            out.corner_halfedges.push_back(0);
            out.corner_edge_cut.push_back(flag);
        }
    }
    result.triangles = std::move(tris);
    return result;
}

}  // namespace tv::uv::pack
