#pragma once

// Nearest hit of a ray on a whole target, over all its pieces, through each
// piece's BVH of visible triangles.

#include <cstdint>

#include "target/target.h"

namespace tv::target {

struct TargetRayHit {
    std::uint32_t hit = 0;       // 1 when something was hit; the rest means nothing otherwise
    std::uint32_t triangle = 0;  // within its piece: corners indices[3t .. 3t+2]
    Vec3 point;                  // origin + t * direction
    Vec3 normal;                 // unit geometric normal (Q - P) x (R - P), normalised
    std::uint16_t piece = 0;     // index in the Mesh list

    friend constexpr bool operator==(const TargetRayHit&, const TargetRayHit&) = default;
};

// The first hit along origin + t * direction (t > 0, no upper limit, both
// facings) on the target's visible triangles. No hit for a GaussSplat target
// and, for any target, while a piece has no BVH (between a visibility change
// and the next rebuild_missing_bvhs). Between pieces the nearer hit point
// wins; at equal distance the earlier piece. Reads only; any number of
// threads may cast at once while nobody changes the target.
TargetRayHit raycast(const TargetData& data, Vec3 origin, Vec3 direction);

}  // namespace tv::target
