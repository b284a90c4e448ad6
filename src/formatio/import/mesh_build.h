#pragma once

// Imported arrays become document geometry: several meshes merged into one
// record, or validated, repaired and built into a half-edge edit mesh whose
// seams follow the breaks of its UVs.

#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "editmesh/mesh.h"
#include "target/face_repair_error.h"
#include "target/mesh_arrays.h"

namespace tv::formatio {

// The combined arrays outgrew the 32-bit indices of the half-edge build
// (the text of target::check_counts).
struct CountOverflow {
    std::string text;
    friend bool operator==(const CountOverflow&, const CountOverflow&) = default;
};

// Why imported arrays could not become an edit mesh: a mesh failed
// validation or face repair, a face was refused by the half-edge mesh, or
// the counts overflowed.
using MeshBuildError = std::variant<target::FaceRepairError, editmesh::TopologyError, CountOverflow>;

// "mesh 'Body', face #3: contour edges cross" for a repair error,
// "TopologyComplexEdge (the face reuses an edge ...)" for a refused face.
std::string display_text(const MeshBuildError& error);

// One record named `name`: each mesh validated, then appended in order. The
// first invalid mesh fails the merge (InvalidMesh naming it) and nothing is
// kept. No meshes give an empty record without optional arrays.
std::expected<target::MeshArrays, target::FaceRepairError> merge_all(std::vector<target::MeshArrays> meshes,
                                                                     std::string name);

// One edit mesh of all meshes: validated one by one, combined, duplicate
// vertices merged and faces repaired (a repair error names the input mesh
// and the face index within it), split where not manifold, then built face
// by face with one vertex per position (unused ones kept), corner UVs on
// the half-edges and seams where the UVs break. Colours, normals, tangents
// and materials are not carried over.
std::expected<editmesh::Mesh, MeshBuildError> mesh_from_mesh_arrays(std::vector<target::MeshArrays> meshes);

}  // namespace tv::formatio
