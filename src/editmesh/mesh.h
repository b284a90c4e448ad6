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
// Not thread-safe for writing; concurrent reads are fine.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editmesh/removal_set.h"
#include "editmesh/topology.h"
#include "editmesh/uv_vertices.h"
#include "editmesh/vec.h"

namespace tv::editmesh {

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
    std::vector<Vec3> positions;       // object space
    std::vector<float> cage_offsets;   // baking cage offset
    std::vector<std::uint8_t> flags;   // kVertex* bits
    UvVertices uv_vertices;            // derived; rebuilt after topology changes, never stored

    // Sets positions, cage_offsets and flags to n entries; new entries are
    // zero. The derived UV vertices are not touched.
    void resize(std::size_t n);

    // Entry d becomes a blend of a and b (split.cpp): position a·(1 − t) +
    // b·t, cage offset likewise, selected when a or b is; d's other flag
    // bits are kept. d may be a or b.
    void interpolate(VertexId a, VertexId b, VertexId d, float t);
    // Copies position, flags and cage offset.
    void copy_element(VertexId source, VertexId target);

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
    std::vector<Vec2> uvs;             // UV of the corner
    std::vector<Vec2> normal;          // octahedral-encoded corner normal
    std::vector<std::uint8_t> flags;   // kCorner* bits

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
    Topology,              // carries a TopologyError
    InvalidTopology,       // carries the text of the first failed validation check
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
    Mesh(Mesh&&) noexcept = default;
    Mesh& operator=(Mesh&&) noexcept = default;
    // Meshes are large: copies are made on purpose, with clone().
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() = default;

    // A deep copy of every array, derived ones included.
    Mesh clone() const;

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
    // an id out of range.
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

    // --- Edge loop insertion (loop_insert.cpp) ----------------------------------

    // --- Gesture queries (gesture_queries.cpp) ----------------------------------

    // --- Vertex merge (merge.cpp) ----------------------------------------------

    // --- Detach and bridge pairing (detach.cpp) ---------------------------------

    // --- Dissolve (dissolve.cpp) -----------------------------------------------

    // --- Poke (poke.cpp) -------------------------------------------------------

    // --- Edge loop slide (slide.cpp) -------------------------------------------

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

    // --- Derived data ---------------------------------------------------------

    // The grouping of corners into UV vertices (uv_vertices.cpp).
    UvVertices build_uv_vertices() const;

    // Unit normal of face f by Newell's method (face_loops.cpp).
    // InvalidArguments when the face has fewer than three corners or its
    // normal has zero or undefined length. Precondition: f is a face of the
    // mesh whose loop is intact.
    TopologyResult<Vec3> face_normal(FaceId f) const;

    friend bool operator==(const Mesh&, const Mesh&) = default;
};

}  // namespace tv::editmesh
