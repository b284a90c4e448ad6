#pragma once

// Checks a target that came from outside (a document or a snapshot) before
// anything indexes with it: the invariants listed in target/target.h that
// keep every index in range.

#include <expected>
#include <string>

#include "target/target.h"

namespace tv::target {

// Done, or a sentence naming the first broken field and the values
// involved (for example "TargetGeometry.indices[4] is 7, not below the
// vertex count 3"). Checks, in this order: index count and range, uvs and
// colors counts, regions count (under the read lock; a poisoned lock is a
// failure, not a stop), hidden-bit words against size and size against the
// triangle count, the hidden count, triangle_component, then the clusters
// (in order, contiguous, covering every triangle, 1 to 8192 triangles each,
// visible_count not above triangle_count). Cluster boxes are not checked:
// they steer culling only and cannot send an index out of range.
// Cost: linear in the array sizes; reads only.
std::expected<void, std::string> validate_geometry(const TargetGeometry& geometry);

// The most pieces a target may have: ray hits name their piece in 16 bits.
inline constexpr std::size_t kMaxTargetPieces = 65536;

// Every piece of a mesh target, the failure prefixed with "piece <i>: ",
// and at most kMaxTargetPieces of them. A GaussSplat target is always fine.
std::expected<void, std::string> validate_target(const Target& target);

}  // namespace tv::target
