#pragma once

// Cuts one triangulated target piece into clusters (runs of at most 8192
// spatially close triangles, the unit the renderer culls and draws) and
// makes its TargetGeometry.

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#include "target/mesh_arrays.h"
#include "target/target.h"

namespace tv::target {

// Triangle index and centroid, the record the split reorders. Plain data
// without initialisers: a piece's records are allocated untouched (not
// cleared on one thread first) and each is written once.
struct ClusterTriangle {
    std::uint64_t triangle;
    float centroid[3];

    Vec3 center() const { return {centroid[0], centroid[1], centroid[2]}; }
};
static_assert(std::is_trivially_default_constructible_v<ClusterTriangle>);

// A piece's triangles in cluster order (one record per triangle) and its
// clusters.
struct ClusterOrder {
    std::unique_ptr<ClusterTriangle[]> records;
    std::uint64_t record_count = 0;
    std::vector<TargetCluster> clusters;

    std::span<const ClusterTriangle> record_span() const { return {records.get(), record_count}; }
};

class TargetClusterizer {
public:
    // The cluster order of a piece's triangles: it reads only the corner
    // positions, so a texture split of the vertices leaves it unchanged.
    static ClusterOrder order(const MeshArrays& piece);

    // build() with the order already made (by order() on this piece or on
    // the same triangles before a texture split).
    static TargetGeometry build(MeshArrays piece, std::vector<std::uint8_t> components, ClusterOrder order);

    // The geometry of a piece of triangles (face sizes ignored; three indices
    // per triangle) with one component byte per triangle: triangles reordered
    // so that each cluster is a contiguous run, their uvs and component bytes
    // moved with them, colours turned into bytes (x 255, clamped, truncated,
    // NaN 0), all visible, no regions, and its BVH built. Precondition
    // (asserted): indices a multiple of 3, one component byte per triangle.
    static TargetGeometry build(MeshArrays piece, std::vector<std::uint8_t> components);

    // Median split along the longest centroid axis until each range holds at
    // most kMaxClusterTriangles; appends the clusters of [start, start +
    // count) in triangle order. `positions`/`indices` give the cluster boxes.
    static void split(std::span<ClusterTriangle> records, std::uint64_t start, std::uint64_t count,
                      std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                      std::vector<TargetCluster>& clusters);
};

// A colour channel in 0..1 as a byte: x 255, clamped to 0..255, truncated;
// NaN gives 0.
std::uint8_t color_byte(float channel);

}  // namespace tv::target
