#pragma once

// How Mesh::compute_uv_island_ids numbers the islands. The public entry picks
// by size; tests force one path to compare both on the same mesh.

#include <cstdint>
#include <utility>
#include <vector>

#include "base/execution.h"
#include "editmesh/mesh.h"

namespace tv::editmesh::internal {

// Automatic joins the islands on the pool from 16384 faces; a mesh whose
// face loops are damaged is always numbered by the serial flood fill.
std::pair<std::vector<std::uint64_t>, std::uint64_t> uv_island_ids(const Mesh& mesh, base::Execution execution);

// The same, for a caller that has already checked internal::face_loops_are_whole.
std::pair<std::vector<std::uint64_t>, std::uint64_t> uv_island_ids(const Mesh& mesh, base::Execution execution,
                                                                   bool loops_are_whole);

}  // namespace tv::editmesh::internal
