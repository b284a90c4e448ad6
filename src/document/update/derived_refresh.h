#pragma once

// Derived data of the update pass (statistics and corner normals) redone
// after vertex moves alone: when a mesh's revision is the one its basis
// (DerivedMeshBasis, object.h) was taken at, only the corners around the
// vertices whose positions differ from the basis are computed again, with
// the same result as a whole pass. Small meshes, many moved vertices, a
// new revision and rotations that miss corners take the whole pass.

#include "document/object.h"
#include "editmesh/mesh.h"

namespace tv::document {

// Below this many vertices a mesh always takes the whole pass: it costs
// microseconds there, and data written there directly is recomputed.
inline constexpr std::uint32_t kIncrementalDerivedVertices = 4096;

// Brings the corner normals of `mesh` up to date and the basis with them.
void refresh_corner_normals(editmesh::Mesh& mesh, DerivedMeshBasis& basis);

// The statistics of the two meshes: the basis's own when both revisions
// are those it counted, otherwise counted again and kept in the basis.
editmesh::MeshStats refresh_mesh_stats(const editmesh::Mesh& edit, const editmesh::Mesh& preview,
                                       DerivedDataBasis& basis);

}  // namespace tv::document
