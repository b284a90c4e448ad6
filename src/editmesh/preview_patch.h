#pragma once

// A patch of new topology that tools show before it exists (Poly Fill, Poly
// Extend, Poly Contour), its application to a mesh, and the walk along an
// open boundary loop that hole-filling starts from.
//
// The patch refers to the mesh's vertices by id only, so an edit of the mesh
// between building and applying it is caught by add_patch_faces.

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "editmesh/mesh.h"

namespace tv::editmesh {

// A patch vertex: an existing mesh vertex, or a new one at a position.
struct ExistingVertex {
    VertexId id = kNone;
    friend bool operator==(const ExistingVertex&, const ExistingVertex&) = default;
};
struct NewVertex {
    Vec3 position;
    friend bool operator==(const NewVertex&, const NewVertex&) = default;
};
using PatchVertex = std::variant<ExistingVertex, NewVertex>;

// Faces over patch vertices: `corners` lists every face's corners, face
// after face, as indices into `vertices`; `face_sizes` gives each face's
// corner count. The arrays are immutable and shared between the preview and
// whatever applies it.
struct PreviewPatch {
    std::shared_ptr<const std::vector<PatchVertex>> vertices;
    std::shared_ptr<const std::vector<std::uint32_t>> corners;
    std::shared_ptr<const std::vector<std::uint8_t>> face_sizes;

    static PreviewPatch make(std::vector<PatchVertex> vertices, std::vector<std::uint32_t> corners,
                             std::vector<std::uint8_t> face_sizes);

    std::size_t new_vertex_count() const;
};

// Adds the patch's new vertices and faces to `mesh`. InvalidArguments for a
// face of two or fewer corners, a corner list that runs out or has corners
// left over, or a corner beyond the patch vertices; errors of add_face pass
// through. Faces added before a refused one stay: apply patches to a clone
// and keep it only on success.
TopologyStatus add_patch_faces(Mesh& mesh, const PreviewPatch& patch);

// The tails of the boundary loop through `start` (or through its twin when
// `start` has a face), in loop order, beginning with the tail of the
// boundary half-edge. None for an invalid start, an edge with faces on both
// sides, an id out of range, a walk that does not close within the
// half-edge count, or a loop of fewer than three vertices.
std::optional<std::vector<VertexId>> walk_boundary_loop(const Topology& topology, HalfEdgeId start);

// The positions of walk_boundary_loop's vertices; none when the walk fails
// or a vertex has no position.
std::optional<std::vector<Vec3>> boundary_loop_positions(const Mesh& mesh, HalfEdgeId start);

}  // namespace tv::editmesh
