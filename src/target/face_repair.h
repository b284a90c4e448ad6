#pragma once

// Clean-up of validated mesh arrays before they become an edit mesh:
// duplicate vertices merged, then broken faces repaired. Callers run
// validate (mesh_validation.h), prepare_faces, then repair_faces.

#include <expected>

#include "target/face_repair_error.h"
#include "target/mesh_arrays.h"

namespace tv::target {

// Makes one vertex of all vertices whose positions (and colours, when the
// mesh has them) are equal after scaling by 1e9 and rounding, and drops the
// vertices no corner uses. New vertices are numbered in order of first use.
// Precondition: the mesh passed validate().
void merge_duplicate_vertices(MeshArrays& mesh);

// The first clean-up pass; today the vertex merge.
void prepare_faces(MeshArrays& mesh);

// Rewrites the faces: a corner repeating its neighbour's vertex is dropped, a
// face winding several times around one cycle is cut to one turn, a face
// that still visits a vertex twice (or whose merged corners disagree) is
// re-triangulated along its outline, faces with fewer than three corners and
// faces repeating an earlier face (any rotation or reversal) are removed.
// On failure the mesh is unchanged and the error names the face by its input
// index. Precondition: the mesh passed validate().
std::expected<void, FaceRepairError> repair_faces(MeshArrays& mesh);

}  // namespace tv::target
