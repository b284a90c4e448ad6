#pragma once

// Coarser levels of a target piece's clusters, for clusters whose triangles
// cover less than a pixel or two on the screen: a software rasteriser's
// frame then costs what the pixels need instead of what the triangles are.
//
// Each level of a cluster clusters its vertices on a grid whose cell is a
// power of two times the cluster's mean edge: the vertices in one cell
// become the first of them, and triangles left with a repeated corner go.
// A vertex that a drawn triangle of another cluster also uses stays where it
// is, so the edges between clusters are drawn by both levels on each side
// and no crack opens between a fine cluster and a coarse one. The levels
// use the piece's own vertices: only indices are added.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/vec.h"

namespace tv::render {

inline constexpr std::size_t kCoarseLevels = 3;

// A run of triangles in the index list the levels are appended to.
struct TriangleRange {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// One cluster's drawn triangles: the first `count` from `first`.
struct ClusterTriangles {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

struct ClusterLevels {
    float mean_edge = 0.0f;  // of the cluster's drawn triangles; 0 when it has none
    // Level k's cell is mean_edge · 2^(k + 1); a level that would not drop
    // at least a third of the level before it is empty, and so is every
    // level after it.
    std::array<TriangleRange, kCoarseLevels> levels{};
};

struct TargetLevels {
    // Three per coarse triangle, numbered on from the piece's triangles:
    // coarse triangle k is triangle triangle_count + k of the extended list.
    std::vector<std::uint32_t> indices;
    // The piece's triangle each coarse triangle came from (for its region).
    std::vector<std::uint32_t> sources;
    std::vector<ClusterLevels> clusters;  // one per input cluster
};

// The coarse levels of `clusters` over the piece's positions and indices.
// Indices must be in range (the caller checked the piece). Runs the
// clusters on the TBB pool; the result does not depend on the split.
TargetLevels build_target_levels(std::span<const base::Vec3> positions, std::span<const std::uint32_t> indices,
                                 std::span<const ClusterTriangles> clusters);

}  // namespace tv::render
