#pragma once

// Checks of a MeshArrays record that came from outside (an import, a merge of
// objects, an edit mesh turned into a target). Every path runs validate()
// before anything indexes with the record.

#include <cstdint>
#include <expected>
#include <string>

#include "target/face_repair_error.h"
#include "target/mesh_arrays.h"

namespace tv::target {

// Fails with an InvalidMesh error (no face) when a corner's vertex index is
// not below the vertex count, the face sizes do not sum to the corner count,
// an optional array has the wrong length (colors per vertex, material_indices
// per face, uvs/normals/tangents per corner) or a position coordinate is not
// finite. Faces of fewer than three corners and repeated vertices are fine
// here; an empty record is valid. Reads only; linear cost.
std::expected<void, FaceRepairError> validate(const MeshArrays& mesh);

// Whether corners c1 and c2 use the same vertex and carry bit-for-bit equal
// uvs, normals and tangents (those the mesh has); a NaN never agrees.
// Precondition: both below the corner count.
bool corners_agree(const MeshArrays& mesh, std::uint64_t c1, std::uint64_t c2);

// Whether the vertex and corner counts fit the 32-bit indices of the
// half-edge build and the face sizes cover the corners: fails with "too many
// mesh vertices", "too many mesh corners" or "face sizes must cover all
// corners".
std::expected<void, std::string> check_counts(const MeshArrays& mesh);

}  // namespace tv::target
