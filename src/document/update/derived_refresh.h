#pragma once

// Derived data of the update pass (statistics, corner normals and triangle
// copies) redone after vertex moves alone: when a mesh's revision is the one
// its basis (DerivedMeshBasis, object.h) was taken at, only the corners
// around the vertices whose positions differ from the basis are computed
// again, with the same result as a whole pass. Small meshes, many moved
// vertices, a new revision and rotations that miss corners take the whole
// pass. The triangle copies keep their own revision and positions and are
// refit rather than built again (TriangulatedMesh::refit); a copy built
// again builds the hierarchy of a large mesh on a thread of its own
// (TriangulatedMesh::build_in_background), which its first reader waits for.
//
// After a topology edit of a block preview (editmesh/preview_blocks.h) the
// same holds for the slots the block update rewrote. Given `rewritten`, a
// refresh takes it that since its basis was taken (the basis of the normals
// and the triangle copy, the census of the statistics) the mesh's topology
// and data changed only inside those slot runs, and its positions only
// there and at the vertices `moves` lists (any vertex while it does not
// list); slots the mesh gained lie in the runs. It then redoes only what
// those slots reach: the corners around the rewritten half-edges and
// vertices and around the faces whose normal may have changed, the
// triangles of the rewritten face slots (the copy keeps two per face slot,
// TriangulatedMesh::by_face_slot), and the census of the rewritten slots.
// The result equals the whole pass on the same mesh: the same normal bits,
// triangles, positions and counts; the copy's hierarchy is refit while the
// face count stays and built again in the background when it grew. A run
// list with `whole` set, a basis that does not fit, or a copy not laid out
// by face slot take the whole pass. The update pass passes the entry that
// the preview's block update appended to Object::preview_rewrites, or,
// when refreshes were deferred past several updates, rewrites_since.

#include <cstdint>
#include <optional>
#include <span>

#include "document/object.h"
#include "editmesh/mesh.h"
#include "editmesh/preview_blocks.h"
#include "editmesh/triangulated_mesh.h"

namespace tv::document {

// Below this many vertices a mesh always takes the whole pass: it costs
// microseconds there, and data written there directly is recomputed.
inline constexpr std::uint32_t kIncrementalDerivedVertices = 4096;

// The union of what the log's passes from `serial` on rewrote, as one run
// list for the refreshes below; `whole` when the log no longer holds some
// of those passes or the serial is another log's.
editmesh::RewrittenSlots rewrites_since(const PreviewRewriteLog& log, std::uint64_t serial);

// What the edits in `log` from `serial` on wrote into the edit mesh
// (CageEditLog, object.h), as slot runs for the refreshes here: the edit
// mesh's ids are its slots, and it has no dead ones. `serial` moves to the
// log's end.
editmesh::RewrittenSlots edited_slots(const CageEditLog& log, std::uint64_t& serial);

// Adds what a write of `mesh`'s positions moved to `marks`: `written` lists
// every vertex it may have moved, none means any vertex. A list that grows
// past an eighth of the vertices gives up listing unless it held mostly
// repeats.
void note_moves(MoveMarks& marks, std::optional<std::span<const editmesh::VertexId>> written,
                std::uint32_t vertex_count);

// Brings the corner normals of `mesh` up to date and the basis with them.
// `moves`, when given, names what may have moved since the last refresh
// with the same marks (only those positions are compared) and is emptied,
// listing, once the normals are current.
// `rewritten`, when given, as said above.
void refresh_corner_normals(editmesh::Mesh& mesh, DerivedMeshBasis& basis, MoveMarks* moves = nullptr,
                            const editmesh::RewrittenSlots* rewritten = nullptr);

// The corner normals of the object's edit mesh after the edits that
// Object::cage_edits recorded since they were last refreshed, and moves
// anywhere: the corners those reach are redone as after a block update,
// bit for bit the whole pass, as long as every rotation still reaches all
// its half-edges (the rotations' sizes add up to the half-edge count);
// otherwise, and for a whole record, the whole pass.
void refresh_cage_normals(Object& o);

// The edit mesh's triangle copy (Object::edit_triangles) brought up to
// date as refresh_triangles does, updated after a topology edit over the
// faces that Object::cage_edits recorded since it was last refreshed
// (TriangulatedMesh::update_edited_faces) instead of comparing every slot.
// Expects the normals refreshed first (refresh_cage_normals).
void refresh_cage_triangles(Object& o);

// The statistics of the two meshes: the basis's own when both revisions
// are those it counted, otherwise counted again and kept in the basis.
// With `rewritten` the preview is a block preview: its figures count live
// slots only (what the plain preview shows), kept in the basis's census and
// recounted over the runs as said above; without, every slot counts.
// `edited`, when given, is what edits wrote into `edit` since the last
// refresh (edited_slots): the edit mesh's figures are then recounted
// around it (editmesh::recount_cage) instead of over the whole mesh.
editmesh::MeshStats refresh_mesh_stats(const editmesh::Mesh& edit, const editmesh::Mesh& preview,
                                       DerivedDataBasis& basis, const editmesh::RewrittenSlots* rewritten = nullptr,
                                       const editmesh::RewrittenSlots* edited = nullptr);

// Brings a triangle copy of `mesh` up to date: refit when it allows, after
// a topology edit without `rewritten` updated by comparing its face slots
// (TriangulatedMesh::update_faces), otherwise built again. The refit reads the entering counts of `basis`
// while it was taken at the mesh's revision (refresh_corner_normals keeps
// it so).
// `moves` as for refresh_corner_normals, for the triangle copy, and
// `rewritten` as said above: the runs since the copy was last refreshed,
// with `basis` already refreshed for the mesh (its entering counts).
void refresh_triangles(const editmesh::Mesh& mesh, const DerivedMeshBasis& basis, editmesh::TriangulatedMesh& triangles,
                       MoveMarks* moves = nullptr, const editmesh::RewrittenSlots* rewritten = nullptr);
// The same for a copy others may hold: refit, or after a topology edit
// updated by comparing its face slots (TriangulatedMesh::update_faces),
// only while this is its only holder, otherwise replaced by a new build.
void refresh_triangles(const editmesh::Mesh& mesh, const DerivedMeshBasis& basis,
                       std::shared_ptr<const editmesh::TriangulatedMesh>& triangles);

}  // namespace tv::document
