#pragma once

// Face loop tags: each edge carrying the ring mark (kEdgeRingMark) colours
// the quad ring across it. A face holds up to two ring tags in its
// fdata.loop_tags entry, the first ring's in the low byte, a second ring's in
// the high byte; a ring started by edge e has tag (e mod 255) + 1, 0 being
// "no tag".

#include "editmesh/mesh.h"

namespace tv::editmesh {

// Rewrites fdata.loop_tags (resized to the face count) from the marked edges,
// in increasing edge order. A ring is tagged from one of its ends: the face
// at that end is tagged even when it is not a quad, the face at the other end
// is not. Stops early, keeping the tags written so far, when a face would
// need a third tag or an id is out of range. Linear in the rings' lengths;
// face loops are given up after 999 steps.
void compute_loop_tags(Mesh& mesh);

}  // namespace tv::editmesh
