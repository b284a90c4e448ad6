#pragma once

// The triangle copy of a mesh that picking and the preview snap query: every
// face cut into triangles that remember their face and half-edges, with a
// MeshBvh over them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {

struct TriangulatedMesh {
    // One per mesh vertex (zero for a vertex without position). Shared with
    // the BVH; refit writes it in place, so only build makes it.
    std::shared_ptr<const std::vector<Vec3>> positions;
    // Three vertex ids per triangle: the targets of its half-edges. Shared
    // with the BVH.
    std::shared_ptr<const std::vector<std::uint32_t>> indices;
    std::vector<FaceId> triangle_faces;                         // per triangle
    std::vector<std::array<HalfEdgeId, 3>> triangle_halfedges;  // per triangle
    // Built with coarse leaves and without triangle normals; absent when
    // there is no triangle.
    std::optional<MeshBvh> bvh;
    // The revision of the mesh it was built from (editmesh/mesh.h): the
    // same revision has the same faces, so only positions can differ.
    std::uint64_t mesh_revision = 0;
    // Some face was cut by a rule that looks at positions (faces of more
    // than four corners); moving its corners may cut it otherwise.
    bool cut_by_positions = false;

    std::uint32_t triangle_count() const { return static_cast<std::uint32_t>(triangle_faces.size()); }

    // Triangulates every face in id order. Quads are cut along the diagonal
    // from their handle's corner to the third corner; larger faces go through
    // triangulate_polygon. A face whose loop is broken or that refers to a
    // vertex out of range adds nothing. Linear in the mesh plus the BVH build.
    static TriangulatedMesh build(const Mesh& mesh);

    // Brings the copy up to date with `mesh` when only vertex positions
    // differ: the moved vertices are written into the positions and the
    // hierarchy is refit over their faces' triangles (MeshBvh::refit).
    // `entering_counts` holds how many half-edges enter each vertex of
    // `mesh` (count_entering_halfedges), to tell a rotation that misses
    // some. The triangles, faces and half-edges are those build gives; the
    // queries answer as after build, but for which of equally near
    // triangles wins. False, with the copy as it was, when a rebuild is due:
    // another revision or vertex count, faces cut by positions, a rotation
    // that misses half-edges, arrays shared with a copy of this one, or so
    // many moves (an eighth of the vertices) that a build is as quick.
    bool refit(const Mesh& mesh, std::span<const std::uint32_t> entering_counts);
};

}  // namespace tv::editmesh
