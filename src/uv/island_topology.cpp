// Island fans, stand-alone island topology and structural matching.

#include "uv/island_topology.h"

#include <cstddef>

#include "editmesh/polygon_triangulation.h"
#include "uv/flat_triangle.h"

namespace tv::uv {

using editmesh::kNone;
using editmesh::Topology;
using editmesh::VertexId;

namespace {

// A polygon's triangles as corner offsets within it, three per triangle.
using CornerTriangles = std::vector<std::uint32_t>;

bool has_flat_triangle(const PackIsland& island, std::size_t first, const CornerTriangles& triangles) {
    const auto point = [&](std::uint32_t k) { return island.vertex_positions[island.corner_uv_vertices[first + k]]; };
    for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
        if (is_flat_triangle(point(triangles[t]), point(triangles[t + 1]), point(triangles[t + 2]))) return true;
    }
    return false;
}

CornerTriangles first_corner_fan(std::size_t n) {
    CornerTriangles out;
    for (std::uint32_t k = 1; k + 1 < n; ++k) out.insert(out.end(), {0, k, k + 1});
    return out;
}

// Ear clipping can still leave a triangle flat along a line of several
// corners (a comb's teeth standing on one line): its middle corner lies on
// its longest side, and flipping that side within the quad it makes with
// the triangle across gives two triangles with area.
void flip_flat_triangles(const PackIsland& island, std::size_t first, CornerTriangles& triangles) {
    const auto point = [&](std::uint32_t k) { return island.vertex_positions[island.corner_uv_vertices[first + k]]; };
    const std::size_t count = triangles.size() / 3;
    for (std::size_t flips = 0, t = 0; t < count && flips < 4 * count; ++t) {
        std::uint32_t* tri = &triangles[3 * t];
        if (!is_flat_triangle(point(tri[0]), point(tri[1]), point(tri[2]))) continue;
        // Rotated to (a, b, c) with c -> a its longest side.
        std::size_t r = 0;
        for (std::size_t k = 1; k < 3; ++k) {
            const auto length = [&](std::size_t i) {
                const base::Vec3 e = point(tri[i]) - point(tri[(i + 2) % 3]);
                return base::dot(e, e);
            };
            if (length(k) > length(r)) r = k;
        }
        const std::uint32_t a = tri[r], b = tri[(r + 1) % 3], c = tri[(r + 2) % 3];
        for (std::size_t u = 0; u < count; ++u) {
            std::uint32_t* across = &triangles[3 * u];
            std::size_t q = 0;
            while (q < 3 && !(across[q] == a && across[(q + 1) % 3] == c)) ++q;
            if (u == t || q == 3) continue;
            const std::uint32_t d = across[(q + 2) % 3];
            tri[0] = a, tri[1] = b, tri[2] = d;
            across[0] = b, across[1] = c, across[2] = d;
            ++flips;
            t = static_cast<std::size_t>(-1);  // a flip can unflatten or expose others: look again
            break;
        }
    }
}

// Triangles of the polygon with no flat one, or nothing when none is found:
// the corners that lie on a straight run between their neighbours are set
// aside, the rest is triangulated as the edit mesh triangulates polygons,
// and each set-aside corner splits the triangle on the run it lies on.
CornerTriangles triangles_without_flat_ones(const PackIsland& island, std::size_t first, std::size_t n) {
    const auto point = [&](std::size_t k) { return island.vertex_positions[island.corner_uv_vertices[first + k]]; };
    // Until no corner is left on a run between its kept neighbours: a
    // corner that rounding put a little off a long run may be off the line
    // to its next corner but not off the run's ends.
    std::vector<std::uint32_t> kept(n);
    for (std::uint32_t k = 0; k < n; ++k) kept[k] = k;
    for (bool removed = true; removed && kept.size() >= 3;) {
        removed = false;
        for (std::size_t i = 0; i < kept.size() && kept.size() >= 3;) {
            const base::Vec3 prev = point(kept[(i + kept.size() - 1) % kept.size()]), here = point(kept[i]),
                             next = point(kept[(i + 1) % kept.size()]);
            if (is_flat_triangle(prev, here, next) && base::dot(prev - here, next - here) < 0.0f) {
                kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
            } else {
                ++i;
            }
        }
    }
    if (kept.size() < 3) return {};
    std::vector<std::uint32_t> local(kept.size());
    std::vector<base::Vec3> positions;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        local[i] = static_cast<std::uint32_t>(i);
        positions.push_back(point(kept[i]));
    }
    const auto core = editmesh::triangulate_polygon_core(local, positions);
    if (!core) return {};
    CornerTriangles out;
    for (const std::uint32_t i : *core) out.push_back(kept[i]);
    // Each run a -> b of the kept outline lies in one triangle (a, b, c),
    // which becomes the fan from c over the run's corners.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::uint32_t a = kept[i], b = kept[(i + 1) % kept.size()];
        if ((a + 1) % n == b) continue;
        for (std::size_t t = 0; t < out.size(); t += 3) {
            std::size_t r = 0;
            while (r < 3 && !(out[t + r] == a && out[t + (r + 1) % 3] == b)) ++r;
            if (r == 3) continue;
            const std::uint32_t c = out[t + (r + 2) % 3];
            CornerTriangles split;
            for (std::uint32_t k = a; k != b; k = static_cast<std::uint32_t>((k + 1) % n)) {
                split.insert(split.end(), {k, static_cast<std::uint32_t>((k + 1) % n), c});
            }
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(t), out.begin() + static_cast<std::ptrdiff_t>(t + 3));
            out.insert(out.end(), split.begin(), split.end());
            break;
        }
    }
    if (out.size() != 3 * (n - 2)) return {};
    flip_flat_triangles(island, first, out);
    if (has_flat_triangle(island, first, out)) return {};
    return out;
}

// The fan from the first corner, unless it holds a triangle of no area
// where some other triangulation of the polygon holds none: a corner on a
// straight run of the outline would then lie only in triangles of no area
// and have nothing to be solved from.
CornerTriangles polygon_triangles(const PackIsland& island, std::size_t first, std::size_t n) {
    CornerTriangles fan = first_corner_fan(n);
    if (n == 3 || !has_flat_triangle(island, first, fan)) return fan;
    CornerTriangles sound = triangles_without_flat_ones(island, first, n);
    return sound.empty() ? fan : sound;
}

}  // namespace

void fan_triangulate_island(PackIsland& island) {
    std::vector<std::uint16_t> sizes;
    std::vector<std::uint32_t> points;
    std::vector<std::uint32_t> halfedges;
    std::vector<std::uint8_t> cuts;
    std::size_t first = 0;
    for (const std::uint16_t n : island.face_sizes) {
        if (n >= 3) {
            // The cut flag at a corner belongs to the edge ending there, so
            // a triangle corner keeps it when the triangle's edge into it is
            // that polygon edge (c0 -> c1 in the fan's first triangle,
            // c(n-1) -> c0 in its last, ck -> c(k+1) in each); diagonals
            // get 0.
            const CornerTriangles triangles = polygon_triangles(island, first, n);
            for (std::size_t t = 0; t < triangles.size(); t += 3) {
                for (std::size_t r = 0; r < 3; ++r) {
                    const std::uint32_t k = triangles[t + r], before = triangles[t + (r + 2) % 3];
                    points.push_back(island.corner_uv_vertices[first + k]);
                    halfedges.push_back(island.corner_halfedges[first + k]);
                    cuts.push_back((before + 1) % n == k ? island.corner_edge_cut[first + k] : 0);
                }
                sizes.push_back(3);
            }
        }
        first += n;
    }
    island.face_sizes = std::move(sizes);
    island.corner_uv_vertices = std::move(points);
    island.corner_halfedges = std::move(halfedges);
    island.corner_edge_cut = std::move(cuts);
}

std::expected<IslandMesh, TopologyError> extract_island_topology(const PackIsland& island) {
    IslandMesh out;
    editmesh::Mesh& mesh = out.mesh;
    for (const editmesh::Vec2 uv : island.vertex_uvs) mesh.add_vertex({uv.x, uv.y, 0.0f});
    const std::uint32_t vertex_count = mesh.vertex_count();

    std::vector<VertexId> face;
    std::size_t first = 0;
    for (const std::uint16_t n : island.face_sizes) {
        if (n >= 3) {
            face.assign(island.corner_uv_vertices.begin() + static_cast<std::ptrdiff_t>(first),
                        island.corner_uv_vertices.begin() + static_cast<std::ptrdiff_t>(first + n));
            for (const VertexId v : face) {
                if (v >= vertex_count) return std::unexpected(TopologyError::InvalidHandle);
            }
            const auto added = mesh.add_face(face);
            if (!added) return std::unexpected(added.error());
        }
        first += n;
    }
    return out;
}

std::vector<HalfEdgeId> collect_connected_halfedges(std::span<const editmesh::HalfEdge> records, HalfEdgeId seed,
                                                    bool backwards) {
    const std::size_t count = records.size();
    std::vector<std::uint8_t> visited(count, 0);
    std::vector<HalfEdgeId> stack{seed};
    std::vector<HalfEdgeId> result;
    while (!stack.empty()) {
        const HalfEdgeId start = stack.back();
        stack.pop_back();
        HalfEdgeId h = start;
        do {
            if (h >= count) return result;
            if (!visited[h]) {
                visited[h] = 1;
                result.push_back(h);
                const HalfEdgeId t = editmesh::twin(h);
                if (t < count && records[t].face != kNone && !visited[t]) stack.push_back(t);
            }
            h = backwards ? records[h].prev : records[h].next;
        } while (h != start);
    }
    return result;
}

namespace {

// -1 for any vertex whose rotation cannot be counted, so that two equally
// broken vertices still compare equal.
std::int64_t valence_or_minus_one(const Topology& t, VertexId v) {
    const auto valence = t.vertex_valence(v);
    return valence ? static_cast<std::int64_t>(*valence) : -1;
}

bool on_outline(const Topology& t, VertexId v) {
    if (!t.is_vertex(v)) return false;
    const HalfEdgeId h = t.vcon[v];
    return h == kNone || (t.is_halfedge(h) && t.hcon[h].face == kNone);
}

}  // namespace

bool islands_topology_match(const Topology& a, const Topology& b, std::span<const HalfEdgeId> walk_a,
                            std::span<const HalfEdgeId> walk_b, bool mirrored) {
    if (walk_a.size() != walk_b.size()) return false;
    for (std::size_t i = 0; i < walk_a.size(); ++i) {
        const HalfEdgeId ha = walk_a[i];
        const HalfEdgeId hb = walk_b[i];
        if (!a.is_halfedge(ha) || !a.is_halfedge(editmesh::twin(ha))) return false;
        if (!b.is_halfedge(hb) || !b.is_halfedge(editmesh::twin(hb))) return false;
        const VertexId va = a.hcon[editmesh::twin(ha)].vertex;
        const VertexId vb = mirrored ? b.hcon[hb].vertex : b.hcon[editmesh::twin(hb)].vertex;
        if (valence_or_minus_one(a, va) != valence_or_minus_one(b, vb)) return false;
        if (on_outline(a, va) != on_outline(b, vb)) return false;
    }
    return true;
}

}  // namespace tv::uv
