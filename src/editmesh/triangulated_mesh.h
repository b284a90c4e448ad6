#pragma once

// The triangle copy of a mesh that picking and the preview snap query: every
// face cut into triangles that remember their face and half-edges, with a
// MeshBvh over them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/mesh_bvh.h"

namespace tv::editmesh {

struct TriangulatedMesh {
    // One per mesh vertex (zero for a vertex without position). Shared with
    // the BVH.
    std::shared_ptr<const std::vector<Vec3>> positions;
    // Three vertex ids per triangle: the targets of its half-edges. Shared
    // with the BVH.
    std::shared_ptr<const std::vector<std::uint32_t>> indices;
    std::vector<FaceId> triangle_faces;                         // per triangle
    std::vector<std::array<HalfEdgeId, 3>> triangle_halfedges;  // per triangle
    // Built with coarse leaves and without triangle normals; absent when
    // there is no triangle.
    std::optional<MeshBvh> bvh;

    std::uint32_t triangle_count() const { return static_cast<std::uint32_t>(triangle_faces.size()); }

    // Triangulates every face in id order. Quads are cut along the diagonal
    // from their handle's corner to the third corner; larger faces go through
    // triangulate_polygon. A face whose loop is broken or that refers to a
    // vertex out of range adds nothing. Linear in the mesh plus the BVH build.
    static TriangulatedMesh build(const Mesh& mesh);
};

}  // namespace tv::editmesh
