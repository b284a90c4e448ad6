// Face loops, face normals and the per-face triangulation wrapper.
//
// Normals use Newell's method (Tampieri, "Newell's Method for Computing the
// Plane Equation of a Polygon", Graphics Gems III, 1992) in single precision:
// robust for non-planar and concave polygons.

#include "editmesh/face_loops.h"

#include <cmath>

#include "base/assert.h"
#include "editmesh/circulators.h"
#include "editmesh/internal/loop_walk.h"

namespace tv::editmesh {

FaceHalfedges Topology::face_halfedges(HalfEdgeId start) const {
    FaceHalfedges out;
    internal::collect_face_loop(*this, start, out);
    return out;
}

FaceHalfedges6 Topology::face_halfedges_small6(HalfEdgeId start) const {
    FaceHalfedges6 out;
    internal::collect_face_loop(*this, start, out);
    return out;
}

FaceHalfedges4 Topology::face_halfedges_small4(HalfEdgeId start) const {
    FaceHalfedges4 out;
    internal::collect_face_loop(*this, start, out);
    return out;
}

std::vector<HalfEdgeId> Topology::face_halfedges_vec(HalfEdgeId start) const {
    std::vector<HalfEdgeId> out;
    FaceLoopWalk walk(*this, start);
    while (auto h = walk.next()) out.push_back(*h);
    return out;
}

TopologyResult<Vec3> Mesh::face_normal(FaceId f) const {
    const Topology& t = topology;
    TV_ASSERT_MSG(t.is_face(f), "pass a face id below face_count()");
    SmallVector<VertexId, 4> corners;
    FaceLoopWalk walk(t, t.fcon[f]);
    while (auto h = walk.next()) {
        if (!t.is_halfedge(*h)) break;  // a damaged loop ends here
        corners.push_back(t.hcon[*h].vertex);
    }
    if (corners.size() < 3) return std::unexpected(TopologyError::InvalidArguments);

    const auto position = [this](VertexId v) { return v < vdata.positions.size() ? vdata.positions[v] : Vec3{}; };
    Vec3 n;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Vec3 a = position(corners[i]);
        const Vec3 b = position(corners[(i + 1) % corners.size()]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    const float s = n.x * n.x + n.y * n.y + n.z * n.z;
    // Also false for NaN.
    if (!(s > 0.0f)) return std::unexpected(TopologyError::InvalidArguments);
    const float length = std::sqrt(s);
    return Vec3{n.x / length, n.y / length, n.z / length};
}

TopologyResult<Triangles> triangulate_polygon(const Mesh& mesh, std::span<const HalfEdgeId> corners) {
    if (corners.size() <= 3) return Triangles(corners);
    const Topology& t = mesh.topology;
    SmallVector<Vec3, 12> positions;
    for (const HalfEdgeId h : corners) {
        if (!t.is_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
        const VertexId v = t.hcon[h].vertex;
        if (v >= mesh.vdata.positions.size()) return std::unexpected(TopologyError::InvalidHandle);
        positions.push_back(mesh.vdata.positions[v]);
    }
    return triangulate_polygon_core(corners, positions.span());
}

}  // namespace tv::editmesh
