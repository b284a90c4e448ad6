#pragma once

// The subdivided preview of the update pass laid out in blocks
// (editmesh/preview_blocks.h), so that a topology edit rewrites the blocks
// around the edit instead of subdividing the whole cage again.
//
// A topology rebuild writes the mirrored, welded base with the state's
// SymmetryWriter into the storage of the base before last, updates the
// block preview with it (or builds one when the scheme, the levels or what
// the preview was snapped against changed) and snaps the rewritten vertices
// alone: every other block kept its positions, snapped against the same
// target. Object::preview_mesh is the block preview's mesh, lent to the
// object between updates.
//
// Vertex moves are replayed by SubdivisionCache (editmesh/subdivision_cache.h)
// in the plain numbering of editmesh/subdivision.h and scattered into the
// slots through the layout's plain vertex map. The first move after a
// topology edit updates the blocks around what moved and makes the cache
// with one plain build, for a large cage on a thread of its own (from a
// clone of the cage and the layout as it stood): the moves before it is
// there update the blocks around them, the first one after takes it, and a
// topology edit gives it up. Those block updates pair nothing: the base they write
// has the last one's topology, which the block preview sees. The block preview's base is brought to the
// cache's last replay before its next update, so that the update pairs
// the new base with the one the preview shows; replays move no corner
// normals, so that update's base takes the normals the block base carries
// wherever no edit wrote since, and differs from it only where the edit and
// the moves did.

#include <span>

#include "document/object.h"
#include "document/update/internal/preview_build_state.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/subdivision_cache.h"

namespace tv::document {

// The preview rebuilt in blocks and snapped onto `snap_parts` (none: no
// snap); after moves alone (`positions_only`) also a cache for the next
// moves. False, with the blocks dropped, when the preview cannot be kept in
// blocks (no subdivision, no cage faces, a base that cannot be subdivided):
// the caller builds the plain preview, which gives the errors.
bool rebuild_preview_in_blocks(Object& o, const editmesh::PreviewBuildSettings& settings, bool positions_only,
                               std::span<const editmesh::MeshBvh* const> snap_parts);

// The preview after vertex moves alone, while it is in blocks with a cache
// of its layout: false when there is none, the cache no longer describes
// the edit mesh or its replay refuses (then a rebuild is due).
bool reposition_preview_in_blocks(Object& o, const editmesh::PreviewBuildSettings& settings,
                                  std::span<const editmesh::MeshBvh* const> snap_parts);

// Whether a move cache is being made on its thread (or made and not yet
// taken by the next move), and a wait for it and for every given-up build
// (while one runs no other starts), for tests and benchmarks that need to
// know which path a move takes.
bool move_cache_pending(const Object& o);
void wait_for_move_cache(const Object& o);

}  // namespace tv::document
