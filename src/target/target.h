#pragma once

// The target: the dense reference mesh of an object, as one or more triangle
// mesh pieces (`TargetGeometry`).
//
// Ownership. The large arrays of a piece (positions, indices, uvs, colors,
// clusters, triangle_component) are immutable and shared between copies of
// the piece; changing one goes through SharedArray::make_mutable, which
// copies it first while it is shared. The per-triangle regions live in one
// shared block behind a read-write lock: every copy of a piece sees the same
// regions under the same lock, and they are the only part of a target that
// changes in place while others may read it. `triangle_hidden` is owned by
// each piece.
//
// Invariants kept by every producer (and checked on documents by
// validate_geometry, target/validate.h):
//   indices.size() % 3 == 0 and every index < positions.size();
//   uvs, when present, has indices.size() entries; colors positions.size();
//   regions is empty or has one entry per triangle;
//   triangle_hidden.size == triangle_component.size() == triangle count;
//   triangle_hidden_count == triangle_hidden.count_ones();
//   clusters cover the triangles in order, each 1 to 8192 of them.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/locks.h"
#include "base/vec.h"
#include "target/bit_vec.h"
#include "target/face_repair_error.h"
#include "target/mesh_arrays.h"
#include "target/shared_array.h"

namespace tv::target {

using Vec2 = base::Vec2;
using Vec3 = base::Vec3;

// A vertex colour, red first.
struct Rgb8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend constexpr bool operator==(Rgb8, Rgb8) = default;
};
static_assert(sizeof(Rgb8) == 3 && std::is_trivially_copyable_v<Rgb8>);

// The region number of one triangle.
struct RegionID {
    std::uint16_t id = 0;

    friend constexpr bool operator==(RegionID, RegionID) = default;
};

inline constexpr std::array<std::string_view, 1> kRegionIdFieldNames = {"id"};

// A run of consecutive triangles drawn and culled together. Stored in files
// as these 48 bytes, little-endian:
//   @0  u64 triangle_count
//   @8  u64 visible_count   (not hidden; equal to triangle_count when made)
//   @16 u64 first_triangle
//   @24 3 x f32 bounds_min  (box of the cluster's vertices)
//   @36 3 x f32 bounds_max
struct TargetCluster {
    std::uint64_t triangle_count = 0;
    std::uint64_t visible_count = 0;
    std::uint64_t first_triangle = 0;
    Vec3 bounds_min;
    Vec3 bounds_max;

    friend constexpr bool operator==(const TargetCluster&, const TargetCluster&) = default;
};
static_assert(sizeof(TargetCluster) == 48 && std::is_trivially_copyable_v<TargetCluster>);
static_assert(std::is_standard_layout_v<TargetCluster>);
static_assert(offsetof(TargetCluster, bounds_min) == 24 && offsetof(TargetCluster, bounds_max) == 36);

// Largest number of triangles in one cluster.
inline constexpr std::uint64_t kMaxClusterTriangles = 8192;

struct TargetBvh;    // target/target_bvh.h
struct PieceLevels;  // target/target_lod.h

using Regions = std::vector<RegionID>;
using RegionsLock = base::RwLock<Regions>;

class TargetGeometry {
public:
    // --- Stored fields, in file order -----------------------------------------
    SharedArray<Vec3> positions;              // one per vertex, object space
    SharedArray<std::uint32_t> indices;       // three per triangle
    std::optional<SharedArray<Vec2>> uvs;     // one per corner (per entry of indices)
    std::optional<SharedArray<Rgb8>> colors;  // one per vertex
    // regions: see read_regions / write_regions (field 5)
    std::atomic<bool> regions_dirty{false};        // set by region writers, swapped back by the renderer
    SharedArray<TargetCluster> clusters;           // in triangle order
    BitVec triangle_hidden;                        // bit t: triangle t hidden
    std::uint64_t triangle_hidden_count = 0;       // set bits of triangle_hidden
    SharedArray<std::uint8_t> triangle_component;  // connected component per triangle, saturated at 255

    // --- Run-time state, never stored -----------------------------------------
    // The ray-cast hierarchy over the triangles that were visible when it was
    // built; shared by copies. Absent after a read and after a visibility
    // change until rebuild_missing_bvhs (target/target_bvh.h) runs.
    std::shared_ptr<const TargetBvh> bvh;
    // The coarse draw levels, when built ahead of the first draw; they answer
    // only while PieceLevels::describes the piece. Shared by copies.
    std::shared_ptr<const PieceLevels> draw_levels;

    // A geometry without triangles and with an empty regions block.
    TargetGeometry();
    // Shares the arrays and the regions block, copies the rest; the copy
    // starts with regions_dirty false.
    TargetGeometry(const TargetGeometry& other);
    TargetGeometry& operator=(const TargetGeometry& other);
    // Moves keep regions_dirty; the source keeps sharing the regions block.
    TargetGeometry(TargetGeometry&& other) noexcept;
    TargetGeometry& operator=(TargetGeometry&& other) noexcept;
    ~TargetGeometry() = default;

    std::uint64_t triangle_count() const { return indices.size() / 3; }

    // Read access to the regions for as long as the guard lives. A lock
    // poisoned by a failed writer is recovered: the error "Region RwLock
    // poisoned in TargetGeometry::read_regions; regions cleared" is logged
    // and the possibly half-written regions are emptied (one region per
    // triangle or none are the only valid states).
    RegionsLock::ReadGuard read_regions() const;
    // Write access for as long as the guard lives; raises regions_dirty once
    // the lock is held, so that a renderer that swaps the flag back reads the
    // new regions. Poisoned: recovered like read_regions, logged with
    // "TargetGeometry::write_regions".
    RegionsLock::WriteGuard write_regions();
    // Under the read lock: one region per triangle.
    bool has_regions() const;

    // The lock itself, for callers that report a poisoned lock as their own
    // failure (the document writer, the region recorder).
    RegionsLock& regions_lock() const { return *regions_; }
    // Puts `regions` into a new block of this geometry alone (as a reader
    // does). Copies made before keep the old block.
    void replace_regions_block(Regions regions);
    // True when both see the same regions block.
    bool shares_regions_with(const TargetGeometry& other) const { return regions_ == other.regions_; }

    // Compares the stored fields (regions under their read locks).
    friend bool operator==(const TargetGeometry& a, const TargetGeometry& b);

private:
    std::shared_ptr<RegionsLock> regions_;  // never null
};

// Clears the regions behind a lock that a failed writer poisoned (they may be
// half-written), logs "<lock> poisoned in <operation>; regions cleared" and
// makes the lock usable again. Nothing happens when the lock is fine.
void recover_poisoned_regions(RegionsLock& lock, std::string_view operation);

inline constexpr std::array<std::string_view, 10> kTargetGeometryFieldNames = {
    "positions",
    "indices",
    "uvs",
    "colors",
    "regions",
    "regions_dirty",
    "clusters",
    "triangle_hidden",
    "triangle_hidden_count",
    "triangle_component",
};

// TargetData variant 1: a Gaussian-splat target. It holds nothing; the
// renderer and the BVH rebuild skip it as if the object had no target.
struct GaussSplat {
    friend constexpr bool operator==(GaussSplat, GaussSplat) = default;
};

// TargetData, variant index = position: 0 `Mesh` (the pieces of one target
// mesh), 1 `GaussSplat`.
using TargetMeshPieces = std::vector<TargetGeometry>;
using TargetData = std::variant<TargetMeshPieces, GaussSplat>;

inline constexpr std::array<std::string_view, 2> kTargetDataVariantNames = {"Mesh", "GaussSplat"};

struct Target {
    TargetData data;

    // The mesh pieces, or null for a GaussSplat target.
    const TargetMeshPieces* pieces() const { return std::get_if<TargetMeshPieces>(&data); }
    TargetMeshPieces* pieces() { return std::get_if<TargetMeshPieces>(&data); }

    // A mesh target from polygon arrays (target/target_creation.h).
    static std::expected<Target, FaceRepairError> from_mesh_arrays(MeshArrays mesh);

    friend bool operator==(const Target&, const Target&) = default;
};

inline constexpr std::array<std::string_view, 1> kTargetFieldNames = {"data"};

}  // namespace tv::target
