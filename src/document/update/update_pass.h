#pragma once

// The object update pass and the target hierarchies it maintains.
//
// Model::update_object_meshes (declared in model.h) runs on the main thread
// after every document change, undo, redo and document load. Per object it
// redoes only what the object's ObjectUpdateFlags (object.h) ask for:
//
//   topology_dirty   UV island ids, per-island list, UV vertices, then:
//   loop_tags_dirty  loop tags, then the preview:
//   geometry_dirty /
//   preview_dirty    preview_mesh = edit mesh, mirrored (welded only when
//                    subdividing), subdivided, snapped onto the target;
//                    raises the three derived flags:
//   stats_dirty      MeshStats                      } skipped while
//   normals_dirty    corner normals of both meshes  } derived data is
//   triangles_dirty  triangulated copies with BVHs  } deferred
//
// and afterwards refreshes the used UDIM tiles of every texture set that an
// object with texture_tiles_dirty left or joined. An unchanged object costs
// its visibility and constraint-cache copies only.
//
// While subdividing, preview_mesh is laid out in blocks that survive
// topology edits (preview_block_pass.h, editmesh/preview_blocks.h): a
// topology edit rewrites only the blocks around it and appends the slots
// it wrote to Object::preview_rewrites (every other rebuild appends the
// whole preview). Its dead slots are harmless to readers that walk faces;
// files and bakes take plain_preview_mesh (below), in the plain order.
//
// A rebuild due to geometry_dirty alone (vertex moves) keeps a cache of the
// build (Object::preview_cache, editmesh/subdivision_cache.h); the next such
// rebuild only places the cached preview's vertices again, bit-identical to
// a full build, and falls back to the full build whenever the edit mesh
// differs in more than positions (its revision, editmesh/mesh.h, changed) or
// the moves would change the weld. Such a replay names the preview
// vertices it wrote (MoveMarks, object.h), so that the preview's normals
// and triangle copy compare only those with what they were made from
// instead of every position. Folding a topology or attribute mark
// renews the revision too, for edits that wrote the mesh's arrays directly.
//
// The change marks that document actions raise (ObjectChanges) are folded
// into these flags at the start of each object's step: topology_changed and
// attributes_changed (seams, ring marks, UVs) as topology_dirty,
// positions_changed as geometry_dirty, preview_stale as preview_dirty; each
// of them except positions_changed also refreshes the used tiles.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "document/object.h"
#include "editmesh/mesh.h"
#include "editmesh/mesh_bvh.h"
#include "editmesh/preview_blocks.h"

namespace tv::document {

// The hierarchy of target piece `piece`, or null while it is pending: the
// object has no mesh target with that piece, or the piece no longer shares
// the arrays its hierarchy was built from.
const editmesh::MeshBvh* built_target_bvh(const Object& object, std::size_t piece);

// Builds the hierarchy of every pending piece of the object's mesh target
// over its visible triangles (leaf size 8, no triangle normals) and drops
// those of pieces that are gone. A piece whose indices do not all name a
// position stays pending.
void build_target_bvhs(Object& object);

// The built hierarchies of the object's target, in piece order; pending
// pieces are left out. Empty without a mesh target.
std::vector<const editmesh::MeshBvh*> built_target_parts(const Object& object);

// The nearest hit of a ray on the hierarchies of the object's target (every
// piece, either facing), with the hierarchy it hit; none when the ray
// misses every piece or the object has no target hierarchy.
struct TargetRayHit {
    editmesh::RayHit hit;
    const editmesh::MeshBvh* bvh = nullptr;
};
std::optional<TargetRayHit> cast_target_ray(const Object& object, Vec3 origin, Vec3 direction);

// Moves every vertex to its nearest point on `parts` (the first part wins
// ties; no distance limit). A vertex whose faces are all hidden stays where
// it is; a vertex without faces is moved. Nothing happens without parts.
// Runs on the TBB pool for large meshes; every vertex writes only its own
// position, so the result does not depend on the thread count.
void snap_to_targets(editmesh::Mesh& mesh, std::span<const editmesh::MeshBvh* const> parts);
// The same for the vertices of `runs` alone, leaving out those without a
// half-edge: in a preview laid out in blocks (editmesh/preview_blocks.h)
// they are dead slots, since a subdivided mesh has no isolated vertex.
void snap_to_targets(editmesh::Mesh& mesh, std::span<const editmesh::SlotRun> runs,
                     std::span<const editmesh::MeshBvh* const> parts);

// o.preview_mesh in the plain numbering of editmesh/subdivision.h, as a
// plain preview build numbers it (files and bakes keep that order):
// gathered through the block layout while the preview is in blocks, a
// clone otherwise.
editmesh::Mesh plain_preview_mesh(const Object& o);

}  // namespace tv::document
