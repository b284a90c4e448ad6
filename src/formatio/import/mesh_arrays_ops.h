#pragma once

// The operations of import and export on MeshArrays that need no target
// model: appending one mesh to another, building arrays from an edit mesh
// or from target pieces, and marking an edit mesh's seams where its UVs
// break.

#include <span>

#include "base/error.h"
#include "editmesh/mesh.h"
#include "formatio/import/scene.h"
#include "target/target.h"

namespace tv::formatio {

// Appends `other` to `self` (which keeps its name): positions and face sizes
// follow, indices are offset by self's vertex count. An optional array that
// only one side has is filled on the other side with colours (0, 0, 0, 0),
// material 0 (material indices are not offset), UV (0, 0), normal (0, 0, 0)
// and tangent (1, 0, 0, 1). The result's vertices are unshared when either
// side's are (a target of it welds coincident vertices). Fails with
// InvalidExport "scene vertex count overflow", leaving `self` unchanged,
// when the vertices would pass the 32-bit range. Cost: one reservation and
// one block copy per array.
base::Status<SceneIoError> append(MeshArrays& self, const MeshArrays& other);
base::Status<SceneIoError> append_owned(MeshArrays& self, MeshArrays&& other);

// The edit mesh's arrays, with an empty name: every vertex position (unused
// ones included), each face of at least three half-edges as its loop from
// its first half-edge, and the half-edge UVs per corner when any differs
// from (0, 0). With `tangents`, each corner also gets the unit corner normal
// and the MikkTSpace tangent of a copy of the mesh (w = -1 for a mirrored
// frame), the frames the baked normal maps are made in. No colours or
// materials.
MeshArrays from_edit_mesh(const editmesh::Mesh& mesh, bool tangents = false);

// One triangle mesh of all pieces in order, with an empty name; UVs and
// colours (r/255, g/255, b/255, 1) appear from the first piece that has
// them.
MeshArrays from_targets(std::span<const target::TargetGeometry> pieces);

// Sets the seam flag of every interior edge whose two sides disagree on a
// UV (squared distance above 1e-6, or a UV on one side only) and clears it
// everywhere else.
void mark_seams_from_uv_discontinuities(editmesh::Mesh& mesh);

}  // namespace tv::formatio
