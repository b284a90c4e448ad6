#pragma once

// The edit mesh: connectivity (Topology) plus one array per attribute and
// element kind (the four data containers). Every document object owns one;
// every tool and edit operation reads or changes it.
//
// Life of a mesh: created empty; grows only by appending (add_vertex,
// add_face, new_edge, the split operations), so ids stay valid while it
// grows; shrinks only through a RemovalSet and apply_removals, which
// renumbers the survivors. Ids held across a compaction are stale.
//
// Array lengths: every vertex array has vertex_count() entries, every edge
// array edge_count(), every face array face_count() (except `islands`, one
// entry per UV island), every half-edge array halfedge_count(). The
// operations here keep that; code that writes the arrays directly must too.
//
// Revision: a number that changes with every change to the mesh other than
// vertex positions and corner normals (the data a drag and the normal pass
// rewrite), so that data derived from the rest can tell that it still
// describes the mesh without comparing the arrays. The operations here
// change it; code that writes any other array directly calls note_change().
// Numbers are drawn from one process-wide counter and never reused, so two
// meshes share one only when one is an unchanged clone of the other.
//
// Edit log (editmesh/edit_log.h): the vertices, edges and faces that edits
// wrote since the log was last taken (take_edits), for derived data that
// would rather redo only those. The operations that list what they write
// (add_vertex, new_edge, new_face, add_face, split_edge, insert_diagonal,
// split_face_at_vertices, split_face, rotate_edge, insert_edge_loop,
// triangulate_faces) keep it listing; every other way of
// writing the mesh marks it whole: note_change() does (so code that writes
// arrays directly, which calls it, is covered), and so do compaction
// (apply_removals and every operation built on it), replacing the mesh by
// move assignment (undo, redo, loads) and clone_into. Vertex positions and
// corner normals written directly are not logged, as they do not renew the
// revision: readers learn of moves from the moves' own marks and compare
// normals by normals_revision(). Passes that derive data from the rest
// after the log is taken (compute_loop_tags) note the revision alone. The
// log has one reader: the document's
// update pass takes it once per pass and hands on its own record of what
// it took (document/object.h, CageEditLog) to every reader after it.
//
// Not thread-safe for writing; concurrent reads are fine.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/vec.h"
#include "editmesh/detach.h"
#include "editmesh/edit_log.h"
#include "editmesh/removal_set.h"
#include "editmesh/slide.h"
#include "editmesh/topology.h"
#include "editmesh/uv_vertices.h"

namespace tv::editmesh {

enum class RtEditmeshSubdivScheme : std::uint8_t;  // editmesh/subdivision.h
struct Symmetry;                                   // editmesh/symmetry.h

// Flag bits of the per-element `flags` bytes. Bits not listed are zero and
// kept as they are.
//
//   vertex  bit 0  selected
//   edge    bit 0  ring mark: the face ring across the edge gets a loop tag
//           bit 1  seam: UV islands and UV vertices split along the edge
//           bit 2  sharp: normals are not smoothed across it; a crease for
//                  Catmull-Clark
//           bit 3  selected
//   face    bit 0  selected
//           bit 2  hidden (partial visibility)
//   corner  bit 0  selected in the UV view
inline constexpr std::uint8_t kVertexSelected = 1u << 0;
inline constexpr std::uint8_t kEdgeRingMark = 1u << 0;
inline constexpr std::uint8_t kEdgeSeam = 1u << 1;
inline constexpr std::uint8_t kEdgeSharp = 1u << 2;
inline constexpr std::uint8_t kEdgeSelected = 1u << 3;
inline constexpr std::uint8_t kFaceSelected = 1u << 0;
inline constexpr std::uint8_t kFaceHidden = 1u << 2;
inline constexpr std::uint8_t kCornerSelected = 1u << 0;

struct VertexDataContainer {
    std::vector<Vec3> positions;      // object space
    std::vector<float> cage_offsets;  // baking cage offset
    std::vector<std::uint8_t> flags;  // kVertex* bits
    UvVertices uv_vertices;           // derived; rebuilt after topology changes, never stored

    // Sets positions, cage_offsets and flags to n entries; new entries are
    // zero. The derived UV vertices are not touched.
    void resize(std::size_t n);

    // Entry d becomes a blend of a and b (split.cpp): position a·(1 − t) +
    // b·t, cage offset likewise, selected when a or b is; d's other flag
    // bits are kept. d may be a or b.
    void interpolate(VertexId a, VertexId b, VertexId d, float t);
    // Copies position, flags and cage offset.
    void copy_element(VertexId source, VertexId target);
    // Entry `target` becomes the blend of `source`'s entries `ids`
    // (subdivision_stencils.cpp): position and cage offset are the sums
    // weighted by `weights` divided by their total (all zero when the total
    // is within 1e-6 of zero), or by 1 / ids.size() when `weights` is empty;
    // ids outside `source` contribute nothing. The selected bit is set when
    // any source has it; the other flag bits of `target` are kept.
    // Precondition: `weights` is empty or as long as `ids` (asserted).
    void combine(VertexId target, const VertexDataContainer& source, std::span<const VertexId> ids,
                 std::span<const float> weights);

    friend bool operator==(const VertexDataContainer&, const VertexDataContainer&) = default;
};

struct EdgeDataContainer {
    // kEdge* bits. Has no resize of its own: new edges extend it with zero
    // bytes and compaction cuts it to the kept edge count.
    std::vector<std::uint8_t> flags;

    friend bool operator==(const EdgeDataContainer&, const EdgeDataContainer&) = default;
};

struct FaceDataContainer {
    std::vector<std::uint16_t> loop_tags;   // two 8-bit ring tags, low byte first
    std::vector<std::uint16_t> uv_islands;  // UV island id, cut to 16 bits
    std::vector<std::uint8_t> islands;      // per UV island (not per face): 1 = selected
    std::vector<std::uint8_t> flags;        // kFace* bits

    // Sets loop_tags, uv_islands and flags to n entries; new entries are
    // zero. `islands` is per island and is not touched.
    void resize(std::size_t n);

    // Copies loop_tags, uv_islands and flags; `islands` is per island and is
    // not touched (split.cpp).
    void copy_element(FaceId source, FaceId target);

    friend bool operator==(const FaceDataContainer&, const FaceDataContainer&) = default;
};

struct HalfedgeDataContainer {
    std::vector<Vec2> uvs;            // UV of the corner
    std::vector<Vec2> normal;         // octahedral-encoded corner normal
    std::vector<std::uint8_t> flags;  // kCorner* bits

    // Sets uvs, normal and flags to n entries; new entries are zero.
    void resize(std::size_t n);
    // Exchanges every array's entries of half-edges a and b.
    void swap(HalfEdgeId a, HalfEdgeId b);

    // Corner d becomes a blend of a and b (split.cpp): uv and normal
    // a·(1 − t) + b·t; the selected bit from a when t < 0.5, else from b;
    // d's other flag bits are kept. d may be a or b.
    void interpolate(HalfEdgeId a, HalfEdgeId b, HalfEdgeId d, float t);
    // Copies uv, normal and flags.
    void copy_element(HalfEdgeId source, HalfEdgeId target);

    friend bool operator==(const HalfedgeDataContainer&, const HalfedgeDataContainer&) = default;
};

// The error of whole-mesh checks and of subdivision.
enum class MeshErrorKind : std::uint8_t {
    Topology,         // carries a TopologyError
    InvalidTopology,  // carries the text of the first failed validation check
    IsolatedOrWire,
    ElementCountOverflow,
};

struct MeshError {
    MeshErrorKind kind = MeshErrorKind::IsolatedOrWire;
    TopologyError topology_error = TopologyError::InvalidHandle;  // kind Topology only
    std::string validation_text;                                  // kind InvalidTopology only

    static MeshError topology(TopologyError error);
    static MeshError invalid_topology(std::string text);
    static MeshError isolated_or_wire();
    static MeshError element_count_overflow();

    friend bool operator==(const MeshError&, const MeshError&) = default;
};

std::string message(const MeshError& error);

struct Mesh {
    Topology topology;
    VertexDataContainer vdata;
    EdgeDataContainer edata;
    FaceDataContainer fdata;
    HalfedgeDataContainer hdata;

    Mesh() = default;
    // The moved-from mesh is left empty, with a new revision. Both edit
    // logs are whole afterwards.
    Mesh(Mesh&& other) noexcept;
    Mesh& operator=(Mesh&& other) noexcept;
    // Meshes are large: copies are made on purpose, with clone().
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() = default;

    // A deep copy of every array, derived ones included, with the same
    // revision and a whole edit log.
    Mesh clone() const;
    // The same copy written into `out`'s storage, which keeps its pages
    // where they are large enough (a copy made again and again, as of a
    // large cage for work on another thread, faults no fresh pages in).
    void clone_into(Mesh& out) const;

    // See "Revision" above. A change only marks the number stale, which is
    // a plain store; the next call of revision() draws the new one. Both are
    // safe beside concurrent reads of the mesh.
    std::uint64_t revision() const;
    // For code that writes arrays directly: renews the revision and marks
    // the edit log whole.
    void note_change() {
        note_logged_change();
        edit_log_.everything();
    }
    // For operations that list in the edit log everything they write: the
    // revision alone.
    void note_logged_change() { revision_.store(0, std::memory_order_relaxed); }

    // See "Edit log" above. The log_* calls list an element as written;
    // log_face_ring lists a face with every edge and vertex of its loop.
    void log_vertex(VertexId v) { edit_log_.vertex(v); }
    void log_edge(EdgeId e) { edit_log_.edge(e); }
    void log_halfedge(HalfEdgeId h) { edit_log_.edge(edge_of(h)); }
    void log_face(FaceId f) { edit_log_.face(f); }
    void log_face_ring(FaceId f);
    const MeshEditLog& edit_log() const { return edit_log_; }
    // What was written since the last call (whole the first time), and a
    // fresh log from here on.
    MeshEdits take_edits() { return edit_log_.take(vertex_count(), edge_count(), face_count()); }

    // A number drawn like the revision whenever compute_corner_normals
    // rewrites the corner normals (0 before the first time), so that copies
    // of the normals can tell whether they are still current while the
    // revision stays. Code that writes hdata.normal directly calls
    // note_normals_change(). Clones keep it.
    std::uint64_t normals_revision() const { return normals_revision_; }
    void note_normals_change();

    std::uint32_t vertex_count() const { return topology.vertex_count(); }
    std::uint32_t face_count() const { return topology.face_count(); }
    std::uint32_t halfedge_count() const { return topology.halfedge_count(); }
    std::uint32_t edge_count() const { return topology.edge_count(); }

    // --- Growing (add_face.cpp) -----------------------------------------------

    // Appends a vertex without edges (handle kNone) at `position`, with zero
    // cage offset and flags. Returns its id.
    VertexId add_vertex(Vec3 position);

    // Appends an unlinked edge from a to b: half-edge 2e points to b, 2e + 1
    // to a, both without face and each its own next/prev. Grows the half-edge
    // data and the edge flags with zero entries. Returns 2e. The caller links
    // the pair into loops.
    HalfEdgeId new_edge(VertexId a, VertexId b);

    // Appends a face with handle 0 (the caller writes the real one) and zero
    // face data. Returns its id.
    FaceId new_face();

    // Adds the polygon v0 -> v1 -> ... -> v(n-1) as a new face. Boundary
    // half-edges that already join consecutive corners are reused, missing
    // edges are created, and the face is spliced into the boundary loops at
    // every corner (next to existing faces, into a hole, or closing a fan).
    // Refusals, checked before anything is written (the mesh is then
    // unchanged): FaceNonUniqueVertices (a repeated vertex), InvalidHandle
    // (a vertex id or a record out of range), ComplexVertex (a corner whose
    // fan is already closed), ComplexEdge (a side already has a face),
    // FaceInvalidLinking (no free boundary gap to move a fan into, or the
    // face would close one of several fans at a vertex into a disc),
    // Corruption (a rotation around a corner that never closes).
    // Precondition: at least three vertices (asserted).
    // Cost: proportional to the corners' neighbourhoods; no allocation for
    // faces of up to eight corners.
    TopologyResult<FaceId> add_face(std::span<const VertexId> vertices);
    TopologyResult<FaceId> add_face(std::initializer_list<VertexId> vertices) {
        return add_face(std::span<const VertexId>(vertices.begin(), vertices.size()));
    }

    // --- Splitting (split.cpp) --------------------------------------------------
    //
    // The primitive insertions. They only append, so every id that exists
    // before a call keeps its meaning; a refusal is decided before the first
    // write and leaves the mesh unchanged.

    // A new vertex without half-edge at the origin, with zero data. Returns
    // its id. Callers append the vertex before split_edge puts it on an edge.
    VertexId append_vertex();

    // Puts vertex v (appended, without edges) on h's edge, which runs from
    // A = origin(h) to B = target(h): h now ends at v and a new edge carries
    // on to B. v's data is interpolated between A and B at t (0.5 when not
    // given; t = 0 puts v on A), the new corners at v are interpolated from
    // their neighbours, and the new edge copies the old edge's flags. Returns
    // the new half-edge on the twin side, which ends at v. InvalidHandle for
    // an id out of range; InvalidArguments when v already has edges.
    TopologyResult<HalfEdgeId> split_edge(HalfEdgeId h, VertexId v, std::optional<float> t);

    // Cuts the face of corners a and b by a new edge from target(a) to
    // target(b). The old face keeps a, the new half-edge d and the
    // half-edges after b; a new face gets next(a) .. b, closed by twin(d),
    // and copies the old face's data. Returns d. InvalidArguments unless a
    // and b are different, non-neighbouring corners at different vertices of
    // one face; InvalidHandle for an id out of range.
    TopologyResult<HalfEdgeId> insert_diagonal(HalfEdgeId a, HalfEdgeId b);

    // insert_diagonal between f's first corners at u and at w. Does not
    // check for an existing edge between u and w. InvalidArguments when f is
    // not a face or u or w is not on it.
    TopologyResult<HalfEdgeId> split_face_at_vertices(FaceId f, VertexId u, VertexId w);

    // Cuts f between its corners at u and w (the last match of each) and
    // returns the new edge. With u = c0 and w = c2 of (c0, c1, c2, c3, ...)
    // the new face is (c0, c1, c2) and f keeps (c0, c2, c3, ...).
    // InvalidArguments when u = w, when u and w already share an edge, or
    // when either is not on f; InvalidHandle when f is not a face.
    TopologyResult<EdgeId> split_face(FaceId f, VertexId u, VertexId w);

    // --- Triangulation (triangulate.cpp) ---------------------------------------

    // Cuts every face below the face count at the start that `filter`
    // accepts (every face when it is empty) into triangles with split_face;
    // faces the cuts append are not visited. A convex quad is cut along its
    // shorter diagonal (ties c0–c2), a convex n-gon fanned from its first
    // corner c0 (the triangle (c0, c(j-1), cj) is cut off as a new face for
    // j = 2 .. n - 2, the last one keeps the id); a face that is not convex
    // is ear-clipped as triangulate_polygon_core does, one cut per ear, so no
    // triangle folds over the face. All cuts are planned and checked before
    // the first: InvalidArguments when a cut would join two vertices already
    // joined by an edge (or joined by a cut of another face) or a face
    // repeats a vertex; InvalidHandle or Corruption for a damaged face. A
    // refusal leaves the mesh unchanged.
    TopologyStatus triangulate_faces(const std::function<bool(FaceId)>& filter = {});

    // --- Edge loop insertion (loop_insert.cpp) ----------------------------------

    // Cuts a new edge loop across the quad ring of a's edge: every ring edge
    // gets a new vertex at fraction t from the side of a's origin, and every
    // quad of the ring is cut between its two new vertices. The ring runs
    // from its back end (or, when it is closed, from a half-edge after a quad
    // it crosses only once) and ends at a boundary or at a face that is not a
    // quad, whose shared edge is split too. When that face also holds the
    // first new vertex (a closed ring, or an open one with the same face at
    // both ends) it is cut between the first and the last new vertex, unless
    // they are joined already. Where the ring crosses itself the loop does
    // too, splitting its own earlier cut. In each cut face the old face id
    // keeps the half on the origin side; the new face takes the other. Only
    // appends: vertex, split edge, then per further ring edge its vertex,
    // split edge and the diagonal with its face; last the closing diagonal
    // and face. Refusals, decided before the first change: InvalidHandle
    // (an id out of range), InvalidArguments (t outside [0, 1] or NaN;
    // neither side of a lies in a quad; a closed ring that crosses every quad
    // twice, or has only two quads), Corruption (a face of 1000 corners or
    // more on the ring, or a ring or face loop that does not close). Cost:
    // linear in the ring's length and the size of the faces it meets.
    TopologyStatus insert_edge_loop(HalfEdgeId a, float t);

    // --- Gesture queries (gesture_queries.cpp) ----------------------------------

    // The first face around u, in rotation from u's handle, that has w as a
    // corner. Nothing when u is out of range, has no edges, or shares no face
    // with w.
    std::optional<FaceId> shared_face(VertexId u, VertexId w) const;

    // Toggles the ring mark (edge flag bit 0) of e's quad ring: when any edge
    // of the ring carries it, it is cleared on the whole ring; otherwise it
    // is set on e alone. An edge id beyond the half-edges marks its flag
    // entry if there is one. On a ring that cannot be walked (a damaged
    // mesh) nothing changes.
    void toggle_ring_mark(EdgeId e);

    // Moves the ring mark of e's quad ring onto e: cleared on every edge of
    // the ring, then set on e, so the ring carries exactly one mark. False,
    // with nothing changed, for an edge id out of range or a ring that
    // cannot be walked (a damaged mesh).
    bool tag_ring_edge(EdgeId e);

    // --- Edge rotation (edge_rotate.cpp) ----------------------------------------

    // Turns the diagonal e shared by two triangles to join their two other
    // corners: with h = 2e in face F1 and t = 2e + 1 in F2, h comes to run
    // from the apex of F1 to the apex of F2 and t back, F1 and F2 keep their
    // ids and corner data follows its corner. InvalidHandle for an id out of
    // range; InvalidArguments when e does not have two different triangles
    // on its sides, or their apexes are the same vertex or already joined.
    // A refusal leaves the mesh unchanged.
    TopologyStatus rotate_edge(EdgeId e);

    // --- Vertex merge (merge.cpp) ----------------------------------------------

    // Merging retires u and moves every reference of it onto w. Either u
    // and w are joined by an edge, which collapses (the faces on both sides
    // lose their corner at u), or both lie on the boundary without a common
    // edge, and their boundary fans are joined at w (two boundary edges that
    // meet at a common neighbour are zipped into one interior edge). Nothing
    // is compacted: u, the collapsed edge and whatever folds away are marked
    // in `removals`, and elements already marked there are skipped, so
    // several merges can share one apply_removals.

    // Whether merge_vertices(u, w, ..., *removals) would be done; changes
    // nothing. `removals` may be null. InvalidHandle: an id out of range, or
    // u or w already marked. InvalidArguments: u = w, or u or w has no edge.
    // MergeUnsupported: a triangle on the collapsed edge would fold away, u
    // and w share a face other than the ones on their edge, two faces would
    // end up over the same vertices, two edges would end up joining the same
    // two vertices, or (not joined by an edge) u or w is not on a boundary.
    // Corruption: a rotation around u or w that does not close.
    // Cost: proportional to the faces around u and w.
    TopologyStatus check_vertex_merge(VertexId u, VertexId w, const RemovalSet* removals) const;

    // Merges u into w (see above). With `midpoint`, w moves to the average
    // of the two positions and cage offsets and is selected when either
    // was; otherwise w keeps its data. Corner data stays with the corners
    // that survive. Refusals are those of check_vertex_merge, decided before
    // the first write: the mesh and `removals` are then unchanged.
    // Precondition: `removals` was made for this mesh's counts (asserted).
    TopologyStatus merge_vertices(VertexId u, VertexId w, bool midpoint, RemovalSet& removals);

    // The linking step of a merge at its kept vertex w: x arrives at w, y
    // leaves it, and next(x) becomes y. When next(y) is already x the two
    // would make a face of two sides, so that face is folded away instead:
    // x takes the place of twin(y) (and its corner data) and y's edge (and
    // face, if any) is marked. Does nothing when x's or y's edge is already
    // marked. Returns the vertex whose handle was moved by the fold, else
    // kNone. InvalidHandle for an id out of range.
    TopologyResult<VertexId> splice_corner(HalfEdgeId x, HalfEdgeId y, VertexId w, RemovalSet& removals);

    // Merges each (retired, kept) pair in order, then compacts: all pairs or
    // none. Works on a clone that replaces the mesh only when every merge
    // and the compaction are done; otherwise the first error is returned
    // (InvalidHandle for a failed compaction) and the mesh is unchanged. An
    // empty list is done at once. `midpoint` as for merge_vertices. Ids held
    // across a successful call are stale (the mesh is compacted).
    TopologyStatus merge_vertex_pairs(std::span<const VertexPair> pairs, bool midpoint);

    // --- Detach and bridge pairing (detach.cpp) ---------------------------------

    // Cutting the mesh open along marked interior edges ("Detach Edges").
    // `markers` has one byte per edge (bit 0: still to be cut; edges beyond
    // its length count as unmarked); the operations clear bit 0 of the edges
    // they consume. Every vertex copy they make (same position, cage offset
    // and flags, appended) is appended to `pairs` as (source, copy). Corners
    // that move to a new half-edge keep their corner data. Each operation is
    // all or nothing: on an error the mesh, `markers` and `pairs` are as they
    // were, even when the error is found after the first write.

    // Cuts edge e away from its end b = target(2e + side), which must lie on
    // a boundary: b is copied, the copy takes the faces on the 2e + side
    // side of e, and e becomes two boundary edges. Then the other end is
    // split into one vertex per boundary fan (split_boundary_fans). Answers
    // true when it cut, false (nothing written) when b is interior.
    // InvalidHandle for an id out of range; InvalidArguments for a side
    // other than 0 or 1 or an edge without a face on either side;
    // Corruption when a fan of b is longer than 101 half-edges.
    TopologyResult<bool> detach_edge_at_boundary(std::span<std::uint8_t> markers, EdgeId e, std::uint32_t side,
                                                 std::vector<VertexPair>& pairs);

    // At v = target(2e + side), looks for another marked interior edge f
    // (the first in v's rotation) and opens a slit along e and f
    // (open_slit), clearing both markers. Answers false (nothing written)
    // when there is none. InvalidHandle for an id out of range;
    // InvalidArguments for a side other than 0 or 1 or a v without edges;
    // errors of open_slit.
    TopologyResult<bool> detach_edges_at_vertex(std::span<std::uint8_t> markers, EdgeId e, std::uint32_t side,
                                                std::vector<VertexPair>& pairs);

    // Opens a slit along two interior edges h1 (v to c) and h2 (v to d) that
    // leave one vertex v: v is copied, the copy takes the faces from h2's
    // face round to twin(h1)'s face, and the two edges each gain a twin edge,
    // so the slit is a boundary loop c -> v -> d -> v' -> c. Then c and d are
    // split into one vertex per boundary fan. InvalidHandle for an id out of
    // range; InvalidArguments when h1 = h2, they leave different vertices,
    // c = d, or either edge lacks a face on one side; Corruption when v's
    // rotation does not close.
    TopologyStatus open_slit(HalfEdgeId h1, HalfEdgeId h2, std::vector<VertexPair>& pairs);

    // Gives every boundary fan of v but the one that starts with h its own
    // copy of v (in rotation order) and closes each fan's boundary on
    // itself; v keeps h's fan and takes h as its handle. Nothing to do when
    // v has one fan. InvalidHandle for an id out of range; InvalidArguments
    // when h has a face or does not leave v; Corruption when a fan does not
    // close.
    TopologyStatus split_boundary_fans(VertexId v, HalfEdgeId h, std::vector<VertexPair>& pairs);

    // --- Dissolve (dissolve.cpp) -----------------------------------------------
    //
    // Single dissolves only unlink and mark what they retire in `set` (made
    // for this mesh's counts); Mesh::apply_removals compacts afterwards, and
    // the mesh stays walkable in between. A refusal is decided before the
    // first write and leaves the mesh and the set unchanged.

    // Joins the two faces of interior edge e into one (the face of 2e keeps
    // its id and data) and marks the other face and e. With `with_vertices`,
    // ends left with two edges are dissolved too, as long as the joined face
    // keeps three corners; an end whose dissolve dissolve_vertex would refuse
    // stays. Done at once when e is already marked. InvalidHandle for an id
    // out of range (of the mesh or of the set); InvalidArguments for a
    // boundary edge, an end with fewer than three edges, one face on both
    // sides, or faces that also meet at a third vertex; Corruption for a
    // rotation or face loop that does not close.
    TopologyStatus dissolve_edge(RemovalSet& set, EdgeId e, bool with_vertices);

    // Joins the two edges u-v and v-w of a vertex v with exactly two edges
    // into one edge u-w (the edge of v's handle stays), marking v and the
    // other edge. Done, changing nothing, when v has another number of edges
    // or is already marked. InvalidHandle for an id out of range (of the mesh
    // or of the set); InvalidArguments when v has no handle, or when the
    // result would be invalid: a face left with fewer than three corners, or
    // u and w already joined by an edge; Corruption for a damaged rotation.
    TopologyStatus dissolve_vertex(RemovalSet& set, VertexId v);

    // Dissolves the edge loop through e (Topology::next_loop_halfedge) with
    // its two-edge vertices, and compacts. Runs on a copy that replaces the
    // mesh only when every edge went: any refusal (the first edge dissolve
    // error, or an error of the loop walk) leaves the mesh unchanged.
    // InvalidHandle when e is out of range or the compaction fails.
    TopologyStatus dissolve_edge_loop(EdgeId e);

    // --- Poke (poke.cpp) -------------------------------------------------------

    // Adds a vertex m at the centre of face f (mean position and cage offset,
    // selected when any corner is) and fans f into one triangle per side
    // around it. f keeps the triangle over its handle h0; new faces F1 ..
    // F(n-1) follow h0's loop order and copy f's face data; n new spoke edges
    // (the first from target(h0)) carry zero edge flags. Corners at m carry
    // the mean of f's corners; spoke corners at the old vertices repeat the
    // old corner's data. Returns m. InvalidHandle when f, its handle or a
    // corner is out of range; Corruption for a loop that does not close.
    // Only appends: existing ids keep their meaning.
    TopologyResult<VertexId> poke_face(FaceId f);

    // --- Edge loop slide (slide.cpp) -------------------------------------------
    //
    // The data of the edge-slide gesture, in 3D (vertices, positions) or in
    // UV space (`uv_space`: the UV vertices of vdata.uv_vertices, positions
    // (u, v, 0)). Records are EdgeSlideRail (editmesh/slide.h).

    // Every vertex position, or (u, v, 0) of every kept UV vertex (the uv of
    // its first corner).
    std::vector<Vec3> copy_positions(bool uv_space) const;

    // The rails of the edge loop through h. In UV space they are found on a
    // freshly grouped mesh laid out in UV space, whose seams and UV borders
    // end the loop. Nullopt for any failure, or in UV space when h has no
    // face.
    std::optional<std::vector<EdgeSlideRail>> edge_loop_slide_rails(bool uv_space, HalfEdgeId h) const;

    // One rail per vertex of h's edge loop, walked in h's direction (from h
    // itself on a closed loop; from the loop's back end on an open one, with
    // a last record for its front end). Errors of the loop walk and of
    // halfedge_rails; Corruption for a walk longer than the edge count.
    TopologyResult<std::vector<EdgeSlideRail>> edge_loop_rails(HalfEdgeId h) const;

    // The rails of the origin of loop half-edge h: side A towards origin of
    // prev(h), side B towards target of next(twin(h)); a side without face
    // is absent with boundary_rail_direction. InvalidHandle for a half-edge
    // out of range; Corruption for a vertex without position.
    TopologyResult<EdgeSlideRail> halfedge_rails(HalfEdgeId h) const;

    // For boundary half-edge h: the unit vector in the plane of twin(h)'s
    // face, at right angles to the edge, pointing away from the face.
    // InvalidHandle for an id out of range or an edge whose length is zero,
    // subnormal or not finite; InvalidArguments when h has a face, twin(h)
    // has none, or the face normal fails or is parallel to the edge.
    TopologyResult<Vec3> boundary_rail_direction(HalfEdgeId h) const;

    // Slides the loop of `rails` from the `saved` positions (copy_positions)
    // by `drag`, seen along `view_direction`. Every position is first
    // restored from `saved`; the drag across the picked edge h, relative to
    // its length, picks the side (A when positive, flipped when h's face
    // faces away from the view) and the fraction k (at most 1) of the way to
    // each neighbour; a loop vertex whose side is absent moves off the
    // boundary by the full drag. Does nothing at all when h's ends are not in
    // `saved` or the picked edge is shorter than 1.1920929e-7.
    void slide_edge_loop(bool uv_space, Vec3 view_direction, HalfEdgeId h, std::span<const Vec3> saved,
                         std::span<const EdgeSlideRail> rails, Vec3 drag);

    // --- Removal, second phase (removal.cpp) ----------------------------------

    // Compacts every array at once: marked elements are swapped to the end
    // (each marked one found from the front trades places with the last kept
    // one found from the back) and cut off, and every reference is rewritten.
    // Kept elements below the first marked id keep their ids. The derived UV
    // vertices and island ids are not renumbered; callers flag the object for
    // rebuilding. Precondition: the set was made for this mesh's counts
    // (asserted). Linear in the element counts.
    TopologyStatus apply_removals(RemovalSet set);

    // Removes and compacts away every vertex that has no usable handle.
    TopologyStatus remove_isolated_vertices();

    // --- Checks (mesh.cpp) ----------------------------------------------------

    // Valid topology, no vertex without edges and no edge without faces.
    std::expected<void, MeshError> check_subdividable() const;

    // --- Subdivision (subdivision.cpp) and symmetry (symmetry.cpp) -------------
    //
    // Contracts in editmesh/subdivision.h and editmesh/symmetry.h.

    // `levels` levels of `scheme`; the result replaces the mesh only when
    // every level succeeded, so on an error the mesh is unchanged.
    std::expected<void, MeshError> subdivide(RtEditmeshSubdivScheme scheme, std::uint32_t levels);
    // Appends a mirrored copy per enabled axis, welded along the plane when
    // `weld` is set. Errors of mirror, with nothing appended.
    TopologyStatus apply_symmetry(const Symmetry& symmetry, bool weld);
    // Reflects the mesh across coordinate `axis` (0, 1 or 2) in place.
    // InvalidHandle for a link out of range and Corruption when next and prev
    // are not inverse (a loop that does not close), with the mesh unchanged.
    TopologyStatus mirror(std::uint32_t axis);
    // Appends `other`'s elements after the mesh's own.
    void append(const Mesh& other);

    // --- Derived data ---------------------------------------------------------

    // The grouping of corners into UV vertices (uv_vertices.cpp).
    UvVertices build_uv_vertices() const;

    // Unit normal of face f by Newell's method (face_loops.cpp).
    // InvalidArguments when the face has fewer than three corners or its
    // normal has zero or undefined length. Precondition: f is a face of the
    // mesh whose loop is intact.
    TopologyResult<Vec3> face_normal(FaceId f) const;

    // The UV island of every face (faces joined across edges that are
    // neither seams nor boundaries), numbered in the order of each island's
    // lowest face id, and the island count (uv_islands.cpp). Linear.
    std::pair<std::vector<std::uint64_t>, std::uint64_t> compute_uv_island_ids() const;

    // Rewrites hdata.normal of every corner (corner_normals.cpp): the
    // octahedral encoding of the normalised sum of the face normals in the
    // corner's fan around its vertex, fans being bounded by sharp edges and
    // boundaries. A corner whose sum is zero, and every half-edge without a
    // face, keeps its value. Linear; runs on the TBB pool for large meshes.
    void compute_corner_normals();
    // The same with the face normals in `face_normals` (scratch whose
    // storage a caller keeps between passes; its contents are rewritten),
    // also writing to `entering_counts`, when given, what
    // count_entering_halfedges (moved_vertices.h) writes: the rotations
    // the pass walks give the counts, counted apart only when some
    // rotation misses half-edges.
    void compute_corner_normals(std::vector<Vec3>& face_normals, std::vector<std::uint32_t>* entering_counts);
    // Rewrites the corner normals at `vertices` alone, to what
    // compute_corner_normals writes there (bit for bit). The caller names
    // every vertex that a face whose normal changed has, and every such
    // vertex's rotation must reach all its corners. Linear in the faces
    // around them. `entering_counts`, when given (one entry per vertex),
    // gets at each of `vertices` the size of its rotation: for a rotation
    // that reaches all its half-edges, what count_entering_halfedges counts.
    void compute_corner_normals_at(std::span<const VertexId> vertices,
                                   std::vector<std::uint32_t>* entering_counts = nullptr);

    // Equal contents; the revisions do not take part.
    friend bool operator==(const Mesh& a, const Mesh& b) {
        return a.topology == b.topology && a.vdata == b.vdata && a.edata == b.edata && a.fdata == b.fdata &&
               a.hdata == b.hdata;
    }

private:
    mutable std::atomic<std::uint64_t> revision_{0};  // 0: changed since the last number was drawn
    std::uint64_t normals_revision_ = 0;
    MeshEditLog edit_log_;
};

}  // namespace tv::editmesh
