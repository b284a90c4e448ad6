#pragma once

// The ray-cast hierarchy of a target piece: the project's triangle BVH over
// the piece's visible triangles.

#include <cstdint>
#include <memory>
#include <vector>

#include "editmesh/mesh_bvh.h"
#include "target/target.h"

namespace tv::target {

struct TargetBvh {
    editmesh::MeshBvh bvh;
    // BVH triangle -> piece triangle when some triangles were hidden; empty
    // when the BVH was built over every triangle (then the numbers agree).
    std::vector<std::uint32_t> triangles;

    std::uint32_t piece_triangle(std::uint32_t bvh_triangle) const {
        return triangles.empty() ? bvh_triangle : triangles[bvh_triangle];
    }
};

// The hierarchy over the triangles whose hidden bit is clear. With none
// hidden it shares the piece's positions and indices. Precondition: the
// geometry passed validate_geometry. Cost: O(N log N) on the TBB pool.
std::shared_ptr<const TargetBvh> build_target_bvh(const TargetGeometry& geometry);

// Builds the hierarchy of every piece of a mesh target that has none (after
// a read or a visibility change); a GaussSplat target is skipped.
void rebuild_missing_bvhs(Target& target);

}  // namespace tv::target
