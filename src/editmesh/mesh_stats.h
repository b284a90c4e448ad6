#pragma once

// The counters of the statistics panel for one object: its edit mesh and its
// preview mesh (after symmetry and subdivision).

#include <cstdint>
#include <type_traits>

#include "editmesh/mesh.h"

namespace tv::editmesh {

struct MeshStats {
    std::uint64_t vertices = 0;  // edit mesh
    std::uint64_t edges = 0;     // edit mesh
    std::uint64_t faces = 0;     // edit mesh
    std::uint64_t preview_vertices = 0;
    std::uint64_t preview_edges = 0;
    std::uint64_t preview_faces = 0;
    std::uint64_t preview_triangles = 0;  // sum of (face size − 2) over closed preview faces
    std::uint64_t visible_vertices = 0;   // some face around it is not hidden
    std::uint64_t visible_edges = 0;      // some side has a face that is not hidden
    std::uint64_t visible_faces = 0;      // kFaceHidden clear
    std::uint64_t selected_vertices = 0;
    std::uint64_t selected_edges = 0;
    std::uint64_t selected_faces = 0;
    std::uint64_t triangles = 0;  // faces of exactly three corners
    std::uint64_t quads = 0;      // faces of exactly four corners
    std::uint64_t ngons = 0;      // other faces whose loop closes

    friend bool operator==(const MeshStats&, const MeshStats&) = default;
};
static_assert(sizeof(MeshStats) == 16 * 8 && std::is_trivially_copyable_v<MeshStats>);

// Counts both meshes. Face loops that do not close within 999 steps count
// as no size. Linear in both meshes.
MeshStats compute_mesh_stats(const Mesh& edit, const Mesh& preview);

}  // namespace tv::editmesh
