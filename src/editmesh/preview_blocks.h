#pragma once

// A subdivided preview whose numbering survives topology edits, and its
// update after an edit that redoes only the neighbourhood of the edit.
//
// The numbering of editmesh/subdivision.h counts every level's elements by
// the old counts, so adding one cage face renumbers nearly every preview
// element. Here every element of the base mesh (the cage after symmetry:
// each vertex, edge and face, the mirror images included) owns one block of
// the last level's elements instead, laid out by the element's kind and
// corner count alone (s = 2^(levels - 1)):
//
//   base vertex          1 vertex (its vertex point)
//   base edge            2s - 1 vertices, 2s edges (the pieces of the edge)
//   base face, n sides   1 + n·s·(s - 1) vertices, n·s·(2s - 1) edges,
//                        n·s² faces (everything inside the face)
//
// Inside a block the elements keep the order in which the plain subdivision
// numbers them, which depends on the owner's own corners and edges only.
// Blocks sit in three slot arrays (vertices, edges, faces; half-edges are
// 2 × edge slot + side, corners with them). A freed block goes to a free
// list of its size and the next block of that size takes it; slots that no
// block holds are dead: vcon and fcon kNone, half-edges all kNone, data 0.
// So mesh() is a valid half-edge mesh over its live slots only: a consumer
// either skips dead slots (is_live_*) or reads the runs an update reports.
// Once a quarter of some kind's slots are dead the next update lays the
// whole preview out afresh. The document's update pass keeps the object's
// preview in this layout (document/update/preview_block_pass.h); readers
// that store or hand on the preview in the plain numbering gather it with
// plain_order.
//
// An update is given the new base mesh. It pairs the new base elements
// with the old ones through the faces (face c·F + f of a base mesh with
// `copies` copies of an F-face cage is copy c of cage face f, so a mirror
// image keeps its pairing when the cage grows) and their corners, marks
// every new element whose pairing, data or links differ (and every vertex
// whose edges or faces an edit renumbered out of their old order, since the
// levels visit them in id order), and rewrites the blocks of every element
// with a vertex within one face ring of a marked element: every last-level
// value of a block depends only on the faces around its owner's vertices
// (the Catmull-Clark stencils of every level stay inside that ring, and so
// do the handles and links). Those blocks are computed by subdividing the
// small base submesh of the faces around their vertices (kept in base
// order, so every order the levels depend on is the same) and scattering
// the blocks of the marked owners. The result is the
// whole preview laid out by the same block table, slot for slot
// (rebuild_with_same_layout, which the tests compare with).

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "editmesh/mesh.h"
#include "editmesh/subdivision.h"

namespace tv::editmesh {

// Runs of slots [first, first + count) in one slot array.
struct SlotRun {
    std::uint32_t first = 0;
    std::uint32_t count = 0;

    friend constexpr bool operator==(const SlotRun&, const SlotRun&) = default;
};

// The preview slots an update wrote (blocks written again, blocks freed),
// sorted and merged. Edge run r covers half-edges 2·first .. 2·(first +
// count) - 1 and their corner data.
struct RewrittenSlots {
    std::vector<SlotRun> vertices;
    std::vector<SlotRun> edges;
    std::vector<SlotRun> faces;
    bool whole = false;  // the update rebuilt everything (the runs cover every slot)
};

// Where one base element's block starts in each slot array (kNone where the
// block has no elements of that kind).
struct PreviewBlock {
    std::uint32_t vertex = kNone;
    std::uint32_t edge = kNone;
    std::uint32_t face = kNone;
};

namespace internal {
struct BlockTable;          // editmesh/internal/preview_block_table.h
struct BlockUpdateScratch;  // editmesh/internal/preview_block_update.h
}  // namespace internal

// The vertex layout of a BlockPreview as it stood when taken, which later
// updates leave alone (they write a table of their own while this one is
// held), so that another thread can read it.
class PreviewVertexLayout {
public:
    PreviewVertexLayout() = default;
    explicit PreviewVertexLayout(std::shared_ptr<const internal::BlockTable> table) : table_(std::move(table)) {}

    // BlockPreview::plain_vertex_slots of that layout; empty when taken
    // from a preview without one.
    std::vector<std::uint32_t> plain_vertex_slots() const;

private:
    std::shared_ptr<const internal::BlockTable> table_;
};

class BlockPreview {
public:
    BlockPreview();
    ~BlockPreview();
    BlockPreview(BlockPreview&&) noexcept;
    BlockPreview& operator=(BlockPreview&&) noexcept;

    // The preview of `base` (copies × cage_faces faces, copy c's face f at
    // c·cage_faces + f; copies = 1 without symmetry) after `levels` ≥ 1
    // levels of `scheme`, in blocks laid out in base order. The errors of
    // Mesh::subdivide; InvalidTopology when cage_faces is 0 or the face
    // count is not a whole multiple of it.
    static std::expected<BlockPreview, MeshError> build(Mesh base, std::uint32_t cage_faces,
                                                        RtEditmeshSubdivScheme scheme, std::uint32_t levels);

    // Brings the preview to the new base mesh, rewriting only the blocks
    // around what changed (see above), or everything, laid out afresh in
    // base order, when the base meshes do not pair up (another copy count),
    // the neighbourhood's submesh cannot be subdivided on its own, more
    // than half the base's vertices are near a change, or a quarter of the
    // slots of some kind would be dead. Precondition: `base`
    // passes Mesh::check_subdividable. On an error the preview is unchanged.
    std::expected<void, MeshError> update(Mesh base, std::uint32_t cage_faces);
    // The update when `base` differs from base() in vertex data and corner
    // normals alone (moves after a topology edit): no pairing, every block
    // stays where it is (layout_serial() too) and only the blocks around
    // what differs are written again, as update() would. False, with
    // `base` and the preview untouched, when anything else differs, the
    // change is too large or the neighbourhood cannot be subdivided; then
    // update() is due. `base` needs no check: it has base()'s topology.
    bool update_moved(Mesh& base, std::uint32_t cage_faces);

    const Mesh& mesh() const { return preview_; }
    RtEditmeshSubdivScheme scheme() const { return scheme_; }
    std::uint32_t levels() const { return levels_; }

    // The preview mesh, lent to a holder that keeps it between updates (the
    // update pass keeps it as the object's preview and snaps it onto the
    // target), and given back before the next update. While it is lent,
    // mesh() and is_live_* see an empty mesh. An update writes only the
    // slots it reports and grows the arrays; it never reads positions, so
    // what the holder did to the positions of other slots stays.
    Mesh lend_mesh() { return std::move(preview_); }
    void return_mesh(Mesh mesh) { preview_ = std::move(mesh); }

    // Where each vertex of the plain numbering (editmesh/subdivision.h: the
    // last level of Mesh::subdivide over base()) sits in the layout.
    std::vector<std::uint32_t> plain_vertex_slots() const;
    // The present layout, for plain_vertex_slots on another thread. Taking
    // it costs nothing; the next update while it is held writes its table
    // to fresh storage instead of the last one's.
    PreviewVertexLayout vertex_layout() const { return PreviewVertexLayout(table_); }
    // `laid_out`, a mesh in this layout (mesh() or the lent mesh with its
    // snapped positions), gathered into the plain numbering: every element
    // read from its slot, links translated. Equals the plain subdivision of
    // base() wherever laid_out equals mesh(); dead slots are left out.
    Mesh plain_order(const Mesh& laid_out) const;

    // Takes base positions that moves placed without an update (the holder
    // replayed them into the layout itself), so that the next update pairs
    // the new base with the base the preview shows. False, and nothing
    // changed, when the count is not the base's vertex count.
    bool set_base_positions(std::span<const Vec3> positions);
    const Mesh& base() const { return base_; }
    // The base mesh that the last update replaced (after a build: storage
    // as large as the base, its contents of no meaning), for the caller to
    // write the next base into: SymmetryWriter keeps the storage it is
    // given, so that the bases of a run of edits take turns in two sets of
    // pages instead of faulting in fresh ones.
    Mesh take_previous_base() { return std::move(previous_base_); }
    // What the last build or update wrote.
    const RewrittenSlots& rewritten() const { return rewritten_; }
    // A number, never the same for two layouts of any preview, that
    // changes whenever a build or update places any block elsewhere (frees,
    // allocates or lays out afresh): while it stays, every plain vertex
    // keeps its slot.
    std::uint64_t layout_serial() const { return layout_serial_; }

    bool is_live_vertex(VertexId v) const { return preview_.topology.vcon[v] != kNone; }
    bool is_live_face(FaceId f) const { return preview_.topology.fcon[f] != kNone; }
    bool is_live_edge(EdgeId e) const { return preview_.topology.hcon[2 * e].vertex != kNone; }

    // The blocks of base vertex v, edge e and face f.
    PreviewBlock vertex_block(VertexId v) const;
    PreviewBlock edge_block(EdgeId e) const;
    PreviewBlock face_block(FaceId f) const;

    // A full subdivision of base() laid out by the present block table:
    // what mesh() must equal after any sequence of updates.
    std::expected<Mesh, MeshError> rebuild_with_same_layout() const;

private:
    std::expected<void, MeshError> update_whole(Mesh base, std::uint32_t cage_faces);

    RtEditmeshSubdivScheme scheme_ = RtEditmeshSubdivScheme::CatmullClark;
    std::uint32_t levels_ = 0;
    std::uint32_t cage_faces_ = 0;
    Mesh base_;
    Mesh previous_base_;
    Mesh preview_;
    std::shared_ptr<internal::BlockTable> table_;  // shared with the layouts handed out
    std::unique_ptr<internal::BlockUpdateScratch> scratch_;
    RewrittenSlots rewritten_;
    std::uint64_t layout_serial_ = 0;
};

}  // namespace tv::editmesh
