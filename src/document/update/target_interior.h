#pragma once

// The inside of a closed target piece, as voxels that lie wholly within
// it: what lets an occlusion ray be answered "hidden" without walking the
// piece's hierarchy. A segment from a point outside a closed surface to a
// point inside it crosses the surface, and the hierarchy's ray test is
// watertight, so it finds a hit on that segment; a ray from an eye outside
// the piece's box that reaches an inner voxel has a hit before it.
//
// Closed: every edge of the hierarchy's triangles, named by its two
// corners' positions, belongs to an even number of them (checked by two
// 64-bit sums of edge hashes under exclusive or, which an even count
// clears). Nearly closed: the edges that belong to an odd number (the
// cracks, as where a seam's corners were computed twice and differ in the
// last bits) become closed once their corners are moved a hair's breadth,
// each to the first corner of its cluster (corners within 2^-20 of the
// piece's scale, chained), so that the cracks bound a surface that lies
// within that hair's breadth of them. A segment that keeps further than
// crack_clearance from every crack crosses the piece as often, by parity,
// as it would cross the piece made whole, so the argument above holds for
// it; a segment nearer a crack may slip through it.
//
// Inner: a voxel that no leaf box of the hierarchy touches, of a
// connected set of such voxels whose crossing count along a ray to the
// outside (each crossing well inside its triangle, in doubles) is odd.
// Nested shells thus keep their even inside out.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "editmesh/mesh_bvh.h"

namespace tv::document {

struct TargetInterior {
    base::Vec3 box_min;  // the piece's box: only an eye outside it may use the voxels
    base::Vec3 box_max;
    base::Vec3 origin;   // the grid's low corner
    float voxel = 0.0f;  // side of a voxel
    std::uint32_t size[3] = {0, 0, 0};
    float margin = 0.0f;  // how far inside a voxel a point must lie to count
    base::Vec3 inner_min;  // the inner voxels' box, a voxel wider on every side
    base::Vec3 inner_max;
    // A bit per voxel, x fastest (bit i % 64 of word i / 64 for voxel i): set
    // for an inner one. Bits, so that the whole grid stays in the first
    // level cache beside the hierarchy walks.
    std::vector<std::uint64_t> inner;
    bool inner_at(std::size_t voxel) const { return (inner[voxel >> 6] >> (voxel & 63) & 1u) != 0; }
    // A nearly closed piece's cracks (none for a closed one): a claim holds
    // for a ray that passes further than crack_clearance from each of them.
    struct Crack {
        base::Vec3 a, b;
    };
    std::vector<Crack> cracks;
    float crack_clearance = 0.0f;
};

// The piece's inner voxels; none unless its triangles are closed or nearly
// closed and some voxel is inner.
std::shared_ptr<const TargetInterior> build_target_interior(const editmesh::MeshBvh& bvh);

// A ray parameter t below `max_t` at which origin + direction * t lies
// inside the piece, or none (the ray is probed at three points between
// where it enters the inner voxels' box and where it leaves it or reaches
// max_t, so none is no proof of anything; none also for an origin inside
// the piece's box, and for a ray that passes within crack_clearance of a
// crack before t). A hit of the piece no further than t is then certain.
// `direction` need not be unit.
std::optional<float> ray_inside_at(const TargetInterior& interior, base::Vec3 origin, base::Vec3 direction,
                                   float max_t);

// ray_inside_at(interior, origin, directions[i], max_ts[i]) for every i,
// four rays at a time in the same floats: claims[i] becomes its answer, NaN
// for none. Except that the rays are not checked against the cracks: on a
// piece with cracks, the caller keeps only the claims of rays it knows to
// pass clear of them (as view/internal/crack_tiles.h does for rays from an
// eye through the pixels of a perspective view).
void rays_inside_at(const TargetInterior& interior, base::Vec3 origin, std::span<const base::Vec3> directions,
                    std::span<const float> max_ts, std::span<float> claims);

}  // namespace tv::document
