#pragma once

// Brings a target piece in line with its triangle_hidden bits.

#include "target/target.h"

namespace tv::target {

// After callers flipped hidden bits of this piece (on the main thread):
// recounts triangle_hidden_count; moves the visible triangles of every
// cluster to its front (indices, uvs, hidden bits, components and regions
// move together) and sets its visible_count; drops the BVH. Shared arrays
// are copied before the first change, so earlier copies of the piece keep
// their order; the regions block is shared and changes in place, under its
// write lock taken per cluster, with regions_dirty raised. A regions lock
// poisoned by a failed writer is recovered (its regions cleared, logged),
// not fatal. Cost: linear in the triangles of clusters with both kinds.
// Precondition: the piece passed validate_geometry.
void refresh_visibility(TargetGeometry& geometry);

}  // namespace tv::target
