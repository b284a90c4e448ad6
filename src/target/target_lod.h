#pragma once

// Coarser levels of a target piece's clusters, for clusters whose triangles
// cover less than a pixel or two on the screen: a software rasteriser's
// frame then costs what the pixels need instead of what the triangles are.
//
// Each level of a cluster clusters its vertices on a grid whose cell is a
// power of two times the cluster's mean edge: the vertices in one cell
// become the one nearest their mean, and triangles left with a repeated
// corner go; a triangle the move would turn over or on its edge keeps its
// corners instead, so a level has no holes.
// A vertex that a drawn triangle of another cluster also uses stays where it
// is, so the edges between clusters are drawn by both levels on each side
// and no crack opens between a fine cluster and a coarse one; so does a
// vertex on an open edge (one triangle only), so that the outline of an
// open surface holds at every level. The levels use the piece's own
// vertices: only indices are added. Vertices at one position are one
// vertex to the levels (a surface split where its colours change is
// whole), and the levels name the first of them.
//
// A triangle whose corners (welded, in the same turn) an earlier drawn
// triangle of the piece already has is left out of the levels and of the
// drawn list: it covers no pixel the first does not, yet a rasteriser pays
// for its whole area again (copies of one triangle cost minutes a frame).
// A cluster that held such repeats draws its own list of the rest. A piece
// whose triangles cover their box's largest side more than 64 times over
// on average is a pile, not a surface (a surface covers it a few times at
// most): its corners are welded on a grid of 1024 cells a side of the box
// for this, so that triangles a hair apart are repeats too.
//
// Each cluster also gets the cone of its own triangles' normals,
// which tells the culling pass when the whole cluster faces the eye or
// away from it, and the piece is marked closed when every drawn edge has
// exactly two triangles running it in opposite directions: the back of
// such a surface is never seen from outside it.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "target/target.h"

namespace tv::target {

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
    // Set when repeats were left out of the cluster's drawn triangles: the
    // triangles it draws instead of its run of the piece (the piece's own
    // corners, so colours stay).
    std::optional<TriangleRange> drawn;
    float mean_edge = 0.0f;  // of the cluster's drawn triangles; 0 when it has none
    // Level k's cell is mean_edge · 2^(k + 1); a level that would not drop
    // at least a third of the level before it is empty, and so is every
    // level after it.
    std::array<TriangleRange, kCoarseLevels> levels{};
    // Every normal n of the cluster's own triangles has dot(n, cone_axis)
    // >= cone_cos; -1 when there are none.
    base::Vec3 cone_axis{};
    float cone_cos = -1.0f;
};

struct TargetLevels {
    // Three per coarse triangle, numbered on from the piece's triangles:
    // coarse triangle k is triangle triangle_count + k of the extended list.
    std::vector<std::uint32_t> indices;
    // The piece's triangle each coarse triangle came from (for its region).
    std::vector<std::uint32_t> sources;
    std::vector<ClusterLevels> clusters;  // one per input cluster
    // Every edge of the clusters' triangles has two of them, running it in
    // opposite directions (and there is at least one triangle).
    bool closed = false;
};

// The coarse levels of `clusters` over the piece's positions and indices.
// Indices must be in range (the caller checked the piece). Runs the
// clusters on the TBB pool; the result does not depend on the split.
TargetLevels build_target_levels(std::span<const base::Vec3> positions, std::span<const std::uint32_t> indices,
                                 std::span<const ClusterTriangles> clusters);

// A piece's levels over each cluster's visible triangles, with the arrays
// they were built from: they describe the piece only while it still shares
// every one (an edit or a visibility change gives the piece new arrays).
// Built where the piece is made, off the window's thread, so that the
// first draw of a big target only uploads.
struct PieceLevels {
    SharedArray<base::Vec3> positions;
    SharedArray<std::uint32_t> indices;
    SharedArray<TargetCluster> clusters;
    TargetLevels levels;

    bool describes(const TargetGeometry& piece) const;
};

// The levels of the piece as it is. Precondition: its indices lie inside
// its vertices and its clusters inside its triangles.
std::shared_ptr<const PieceLevels> build_piece_levels(const TargetGeometry& piece);

// Builds the levels of every piece of a mesh target whose levels do not
// describe it; a GaussSplat target is skipped. Precondition: the target
// passed validate_target.
void prepare_piece_levels(Target& target);

}  // namespace tv::target
