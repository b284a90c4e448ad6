#pragma once

// Target creation: polygon arrays become the triangle pieces of a target.
// Validation first; then triangulation, removal of unused vertices, a weld
// of coincident vertices when the arrays share none of their own (STL,
// glTF), connected components, a vertex split per distinct texture
// coordinate, cutting into pieces of at most 5,000,000 triangles along
// space, and the clusters and BVH of each piece. No face repair or manifold
// split: a target keeps the triangles it is given.

#include <cstdint>
#include <expected>
#include <vector>

#include "base/work_progress.h"
#include "target/face_repair_error.h"
#include "target/mesh_arrays.h"
#include "target/target.h"

namespace tv::target {

inline constexpr std::uint64_t kMaxPieceTriangles = 5'000'000;

struct TargetCreationOptions {
    // Meshes above this many triangles are cut into several pieces.
    std::uint64_t max_piece_triangles = kMaxPieceTriangles;
    // Reported after each phase and each piece, and checked for a cancel
    // there; a cancelled build fails with BuildCancelled and frees what it
    // made.
    base::WorkProgress progress;
};

// Target::from_mesh_arrays with explicit options. Fails only when
// validate() refuses the arrays (InvalidMesh with the mesh's name). Logs
// "Creating Target from MeshArrays: {} vertices, {} triangles" (the input's
// vertex count and corner count / 3). Always a Mesh target; a mesh without
// faces gives one empty piece.
std::expected<Target, FaceRepairError> create_target(MeshArrays mesh, const TargetCreationOptions& options = {});

// Fan-triangulates in place: a face of n > 3 corners starting at corner d
// becomes (d, d+m+1, d+m+2) for m = 0..n-3; faces below 3 corners are
// dropped; per-corner arrays follow their corners and material_indices
// repeat per triangle. Unchanged when every face is a triangle.
// Precondition: the face sizes cover the corners.
void triangulate(MeshArrays& mesh);

// triangulate() on a value, for callers that consume the arrays.
MeshArrays triangulate_fan(MeshArrays mesh);

// Connected components of triangles sharing an edge (in either direction;
// a shared vertex alone does not connect), numbered from 0 in order of
// their first triangle. One number per triangle.
std::vector<std::uint32_t> triangle_components(std::span<const std::uint32_t> indices);

}  // namespace tv::target
