#pragma once

// What the bake jobs read: each object's targets with their two spatial
// indices, its vertex records and its triangles per tile; and the two
// geometric steps every domain shares, the surface frame at a texel and its
// projection onto the targets.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bake/bake_geometry.h"
#include "bake/occlusion_ray_index.h"
#include "editmesh/mesh_bvh.h"
#include "target/target.h"

namespace tv::bake {

// One target piece, read-only and shared by all bake threads.
struct BakeTarget {
    // Built with per-triangle normals over `indices`.
    std::shared_ptr<const editmesh::MeshBvh> bvh;
    std::shared_ptr<const std::vector<Vec3>> positions;
    // The piece's visible triangles only (hidden ones are left out here, so
    // that hit triangle ids index this list).
    std::shared_ptr<const std::vector<std::uint32_t>> indices;
    std::shared_ptr<const std::vector<target::Rgb8>> colors;  // per vertex; null when the piece has none
    std::shared_ptr<const OcclusionRayIndex> occlusion;
};

// Builds both indices of one target piece (on the TBB pool).
BakeTarget make_bake_target(const target::TargetGeometry& piece);

struct BakeObject {
    std::shared_ptr<const std::vector<BakeTarget>> targets;
    std::shared_ptr<const std::vector<EditMeshVertex>> vertices;  // positions on the cage
    std::shared_ptr<const std::vector<TileTriangles>> tiles;      // sorted by tile_less
};

struct SurfaceFrame {
    Vec3 position;
    Vec3 normal;
    Vec3 tangent;
    Vec3 bitangent;
};

// The cage at barycentric weights w of the records a, b, c: blended
// position, normalised blended normal, blended (not normalised) tangent, and
// bitangent = sign(a) * normal x tangent.
SurfaceFrame interpolate_surface_frame(const EditMeshVertex& a, const EditMeshVertex& b, const EditMeshVertex& c,
                                       float w0, float w1, float w2);

struct TargetHit {
    std::uint32_t target = 0;    // into the object's target list
    std::uint32_t triangle = 0;  // into that target's `indices` / 3
    Vec3 point;
    float w0 = 0.0f, w1 = 0.0f, w2 = 0.0f;
    Vec3 normal;  // unit normal of the hit triangle
};

// The target surface the line through p along d shows: the nearest hit in
// front (from p - d * 1e-4 along d) over all targets; then the nearest hit
// behind (from p + d * 1e-4 along -d), over all targets, no farther than the
// front hit, which replaces it. Nothing when both miss.
std::optional<TargetHit> project_to_targets(std::span<const BakeTarget> targets, Vec3 p, Vec3 d);

// The same rule on the occlusion indices: the hit point and normal.
std::optional<OcclusionHit> project_to_occlusion_targets(std::span<const BakeTarget> targets, Vec3 p, Vec3 d);

}  // namespace tv::bake
