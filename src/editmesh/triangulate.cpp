// Quad triangulation and the in-place triangulation of mesh faces.
//
// Mesh::triangulate_faces plans every cut before it makes the first one.
// Each face's cuts depend only on that face's corners and positions, which
// the cuts of other faces do not change, so the whole run can be checked up
// front: a diagonal that already exists as an edge, or that two faces would
// both add, refuses the run while the mesh is still untouched. The cuts are
// then made in face order with Mesh::split_face and cannot fail.
//
// Convex faces get the usual cheap split (the shorter diagonal of a quad, the
// fan from the first corner of an n-gon). A fan of a face that is not convex
// can leave triangles outside the face, folded over the rest, so those faces
// take the ear clipping of triangulate_polygon_core instead and every cut is
// one ear.

#include "editmesh/triangulate.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/vec_length.h"
#include "editmesh/face_loops.h"
#include "editmesh/mesh.h"
#include "editmesh/polygon_triangulation.h"

namespace tv::editmesh {
namespace {


// One planned cut: Mesh::split_face(face, u, w).
struct Cut {
    FaceId face;
    VertexId u;
    VertexId w;
};

// Appends the cuts that turn face f into triangles. Faces of three corners
// need none. Refuses a face whose loop leaves the arrays or does not close,
// a corner without position, a face that repeats a vertex (its cuts would be
// ambiguous), and a cut along an edge the mesh already has.
TopologyStatus plan_face(const Mesh& mesh, FaceId f, std::vector<Cut>& cuts) {
    const Topology& t = mesh.topology;
    if (!t.is_face(f)) return std::unexpected(TopologyError::InvalidHandle);
    SmallVector<HalfEdgeId, 6> corners;
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0;; ++steps) {
        if (!t.is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
        if (steps >= t.halfedge_count()) return std::unexpected(TopologyError::Corruption);
        corners.push_back(h);
        h = t.hcon[h].next;
        if (h == start) break;
    }
    const std::size_t n = corners.size();
    if (n <= 3) return {};

    SmallVector<VertexId, 6> vertices;
    SmallVector<Vec3, 6> positions;
    for (const HalfEdgeId corner : corners) {
        const VertexId v = t.hcon[corner].vertex;
        if (v >= mesh.vdata.positions.size()) return std::unexpected(TopologyError::InvalidHandle);
        vertices.push_back(v);
        positions.push_back(mesh.vdata.positions[v]);
    }
    SmallVector<VertexId, 6> sorted(vertices.span());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        return std::unexpected(TopologyError::InvalidArguments);
    }

    const std::size_t first_cut = cuts.size();
    if (!is_polygon_concave(positions.span())) {
        if (n == 4) {
            // Ties take c0–c2.
            if (base::squared_length(positions[0] - positions[2]) <= base::squared_length(positions[1] - positions[3])) {
                cuts.push_back({f, vertices[0], vertices[2]});
            } else {
                cuts.push_back({f, vertices[1], vertices[3]});
            }
        } else {
            // Cut j takes the triangle (c0, c(j-1), cj) off and leaves the
            // rest of the fan under f.
            for (std::size_t j = 2; j + 2 <= n; ++j) cuts.push_back({f, vertices[0], vertices[j]});
        }
    } else {
        const auto triangles = triangulate_polygon(mesh, corners.span());
        if (!triangles) return std::unexpected(triangles.error());
        // A damaged loop (a corner met twice) can come back short.
        if (triangles->size() != 3 * (n - 2)) return std::unexpected(TopologyError::Corruption);
        // Every triangle but the last is an ear of what is left of the
        // polygon: (prev, tip, next) in polygon order. Cutting from prev to
        // next takes exactly that triangle off.
        SmallVector<HalfEdgeId, 6> remaining(corners.span());
        for (std::size_t i = 0; i + 1 < n - 2; ++i) {
            const HalfEdgeId prev = (*triangles)[3 * i];
            const HalfEdgeId tip = (*triangles)[3 * i + 1];
            const HalfEdgeId next = (*triangles)[3 * i + 2];
            const std::size_t count = remaining.size();
            const auto at =
                static_cast<std::size_t>(std::find(remaining.begin(), remaining.end(), tip) - remaining.begin());
            if (at >= count || remaining[(at + count - 1) % count] != prev || remaining[(at + 1) % count] != next) {
                return std::unexpected(TopologyError::Corruption);
            }
            remaining.erase_at(at);
            cuts.push_back({f, t.hcon[prev].vertex, t.hcon[next].vertex});
        }
    }
    for (std::size_t i = first_cut; i < cuts.size(); ++i) {
        if (t.find_edge(cuts[i].u, cuts[i].w).has_value()) return std::unexpected(TopologyError::InvalidArguments);
    }
    return {};
}

}  // namespace

std::array<std::uint32_t, 6> triangulate_quad_shorter_diagonal(std::span<const std::uint32_t, 4> ids,
                                                               std::span<const Vec3, 4> positions) {
    const auto normal = [](Vec3 a, Vec3 b, Vec3 c) { return cross(b - a, c - a); };
    const Vec3 p0 = positions[0];
    const Vec3 p1 = positions[1];
    const Vec3 p2 = positions[2];
    const Vec3 p3 = positions[3];
    const bool is_consistent_02 = dot(normal(p0, p1, p2), normal(p0, p2, p3)) > 0.0f;
    const bool is_consistent_13 = dot(normal(p1, p2, p3), normal(p1, p3, p0)) > 0.0f;
    const bool use_02 =
        is_consistent_02 != is_consistent_13 ? is_consistent_02 : base::squared_length(p0 - p2) <= base::squared_length(p1 - p3);
    if (use_02) return {ids[0], ids[1], ids[2], ids[0], ids[2], ids[3]};
    return {ids[1], ids[2], ids[3], ids[1], ids[3], ids[0]};
}

TopologyStatus Mesh::triangulate_faces(const std::function<bool(FaceId)>& filter) {
    // Every write goes through split_face, which logs it.
    note_logged_change();
    // Faces appended by the cuts are triangles already and are not visited.
    const FaceId face_count_at_start = face_count();
    std::vector<Cut> cuts;
    for (FaceId f = 0; f < face_count_at_start; ++f) {
        if (filter && !filter(f)) continue;
        if (auto planned = plan_face(*this, f, cuts); !planned) return planned;
    }
    // Two faces that share two corners that are neighbours in neither would
    // both cut between them; the mesh cannot hold two such edges.
    if (cuts.size() > 1) {
        std::vector<std::pair<VertexId, VertexId>> diagonals;
        diagonals.reserve(cuts.size());
        for (const Cut& cut : cuts) diagonals.emplace_back(std::min(cut.u, cut.w), std::max(cut.u, cut.w));
        std::sort(diagonals.begin(), diagonals.end());
        if (std::adjacent_find(diagonals.begin(), diagonals.end()) != diagonals.end()) {
            return std::unexpected(TopologyError::InvalidArguments);
        }
    }
    // Planned on an intact mesh, no cut fails; one that does met damage the
    // plan could not see, and the faces cut so far stay cut.
    for (const Cut& cut : cuts) {
        if (const auto edge = split_face(cut.face, cut.u, cut.w); !edge) return std::unexpected(edge.error());
    }
    return {};
}

}  // namespace tv::editmesh
