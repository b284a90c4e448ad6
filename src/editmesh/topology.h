#pragma once

// The connectivity of the edit mesh: a half-edge structure over dense 32-bit
// ids.
//
// Glossary
//   half-edge  one direction of an edge. Edge e is half-edges 2e and 2e + 1,
//              so twin(h) = h ^ 1 and edge_of(h) = h >> 1.
//   target     the vertex a half-edge points to (`HalfEdge::vertex`); the
//              origin of h is the target of twin(h).
//   corner     a half-edge with a face; it stands for the corner of that face
//              at the half-edge's target. Per-corner data is indexed by it.
//   boundary   a half-edge without face (`face == kNone`). Boundary half-edges
//              are linked by next/prev into closed loops around the holes.
//   handle     vcon(v): one outgoing half-edge of v; a boundary one whenever v
//              lies on a boundary. fcon(f): one half-edge of f's loop.
//   rotation   around a vertex: if h leaves v, next(twin(h)) is the next
//              half-edge leaving v; if h enters v, twin(next(h)) is the next
//              one entering v.
//
// Every operation checks the ids it is given and the ids it reads against the
// array lengths; an id out of range is answered with TopologyError rather
// than undefined behaviour, so a damaged mesh from a file cannot crash us.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/small_vector.h"
#include "base/vec.h"

namespace tv::editmesh {

// The edit mesh works in these throughout; every edit mesh header that uses
// them builds on this one.
using base::SmallVector;
using base::Vec2;
using base::Vec3;

using VertexId = std::uint32_t;
using FaceId = std::uint32_t;
using HalfEdgeId = std::uint32_t;
using EdgeId = std::uint32_t;

// "No element". Element counts stay below it.
inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

constexpr HalfEdgeId twin(HalfEdgeId h) { return h ^ 1u; }
constexpr EdgeId edge_of(HalfEdgeId h) { return h >> 1; }

// One half-edge record. Stored in documents in exactly this form: four
// little-endian u32 in this order.
struct HalfEdge {
    FaceId face = kNone;      // face on the left, kNone for a boundary half-edge
    VertexId vertex = kNone;  // target vertex
    HalfEdgeId prev = kNone;  // previous half-edge of the same loop
    HalfEdgeId next = kNone;  // next half-edge of the same loop

    friend constexpr bool operator==(const HalfEdge&, const HalfEdge&) = default;
};
static_assert(sizeof(HalfEdge) == 16);
static_assert(std::is_trivially_copyable_v<HalfEdge>);
static_assert(std::is_standard_layout_v<HalfEdge>);

// The error of every topology operation. The numbers are part of the
// contract: refusals are reported by them.
enum class TopologyError : std::uint8_t {
    InvalidHandle = 0,
    InvalidArguments = 1,
    Corruption = 2,
    ComplexVertex = 3,
    ComplexEdge = 4,
    FaceInvalidLinking = 5,
    FaceNonUniqueVertices = 6,
    MergeUnsupported = 7,
};

std::string_view message(TopologyError error);

template <class T>
using TopologyResult = std::expected<T, TopologyError>;
// Done, or the reason of the refusal.
using TopologyStatus = base::Status<TopologyError>;

// Done, or the readable sentence of the first failed check.
using ValidationResult = std::expected<void, std::string>;

class RemovalSet;

// Small inline lists of a face's half-edges (see Topology::face_halfedges).
using FaceHalfedges = SmallVector<HalfEdgeId, 12>;
using FaceHalfedges6 = SmallVector<HalfEdgeId, 6>;
using FaceHalfedges4 = SmallVector<HalfEdgeId, 4>;

// The three connectivity arrays. Plain data: any caller may read them and the
// edit operations write them directly; the member functions are the shared
// primitives every operation is built from.
struct Topology {
    std::vector<HalfEdgeId> vcon;  // per vertex: an outgoing half-edge, or kNone
    std::vector<HalfEdgeId> fcon;  // per face: a half-edge of its loop
    std::vector<HalfEdge> hcon;    // per half-edge: its record; even length

    std::uint32_t vertex_count() const { return static_cast<std::uint32_t>(vcon.size()); }
    std::uint32_t face_count() const { return static_cast<std::uint32_t>(fcon.size()); }
    std::uint32_t halfedge_count() const { return static_cast<std::uint32_t>(hcon.size()); }
    std::uint32_t edge_count() const { return static_cast<std::uint32_t>(hcon.size() / 2); }

    bool is_vertex(VertexId v) const { return v < vcon.size(); }
    bool is_face(FaceId f) const { return f < fcon.size(); }
    bool is_halfedge(HalfEdgeId h) const { return h < hcon.size(); }

    // Precondition: h is a half-edge id.
    bool halfedge_is_boundary(HalfEdgeId h) const { return hcon[h].face == kNone; }
    // The vertex h starts from (the one twin(h) points at). Precondition: h is a half-edge id.
    VertexId halfedge_tail(HalfEdgeId h) const { return hcon[twin(h)].vertex; }

    // --- Validation (validate.cpp) -----------------------------------------
    //
    // Whole-topology consistency check: ranges of every id, duplicate edges,
    // closed face loops of at least three half-edges. Reports the first failed
    // check in a fixed order; the per-element passes run on the TBB pool above
    // 16384 half-edges / 4096 faces and report the same (lowest-id) failure as
    // the serial pass. Reads only; safe to call from any thread while nobody
    // writes the topology.
    ValidationResult validate() const;
    ValidationResult validate_halfedge(HalfEdgeId h, const HalfEdge& record) const;
    ValidationResult validate_face(FaceId f) const;

    // True when v has no usable handle. The reason for an isolated vertex is
    // written to standard output. InvalidHandle when v is not a vertex id.
    TopologyResult<bool> is_vertex_isolated(VertexId v) const;

    // The number of edges at v, boundary edges included. InvalidArguments when
    // v has no handle; Corruption when the rotation does not close.
    TopologyResult<std::uint32_t> vertex_valence(VertexId v) const;

    // --- Fans (vertex_fans.cpp) -------------------------------------------------
    //
    // A fan of v is a run of v's faces joined across the edges at v, in
    // rotation order, between two boundary gaps (or all of v's faces when
    // there is no gap). The structure allows several fans at one vertex (a
    // bow-tie: pieces that meet at the vertex only); operations that must
    // leave every piece joined along edges check these.

    // The number of v's fans: 0 without faces, 1 for a single umbrella.
    // InvalidHandle when v or an id met in its rotation is out of range;
    // Corruption when the rotation does not close.
    TopologyResult<std::uint32_t> vertex_fan_count(VertexId v) const;

    // Every vertex's faces form at most one fan, and every half-edge that
    // leaves a vertex lies in its handle's rotation (else its fan hangs off
    // the vertex unseen). Names the first vertex that fails. Expects the
    // records to pass validate().
    ValidationResult validate_vertex_fans() const;

    // --- Handles --------------------------------------------------------------

    // Makes the first boundary half-edge among v's outgoing half-edges (in
    // rotation from the current handle) v's handle. Does nothing when v is not
    // a vertex, has no handle or has no boundary half-edge.
    void adjust_outgoing_halfedge(VertexId v);

    // --- Face loops (face_loops.cpp) -----------------------------------------
    //
    // The loop h, next(h), next(next(h)), ... up to the half-edge before h
    // comes back. An id out of range is output last and ends the list; a walk
    // that does not come back is cut after halfedge_count() entries. The
    // variants differ only in how many ids they hold without allocating.
    FaceHalfedges face_halfedges(HalfEdgeId start) const;
    FaceHalfedges6 face_halfedges_small6(HalfEdgeId start) const;
    FaceHalfedges4 face_halfedges_small4(HalfEdgeId start) const;
    std::vector<HalfEdgeId> face_halfedges_vec(HalfEdgeId start) const;

    // --- Removal, first phase (removal.cpp) -----------------------------------
    //
    // Marks f in `set` and unlinks it: its half-edges become boundary
    // half-edges, and edges and vertices it leaves without any face are
    // unlinked and marked as well. Arrays keep their lengths and all ids stay
    // valid until Mesh::apply_removals. Done at once when f is already marked.
    // A refusal (InvalidHandle, or Corruption for a loop that never closes)
    // changes neither the topology nor the set. These two write past the
    // mesh's edit log (editmesh/mesh.h): apply_removals marks it whole, and
    // a caller that stops before compacting calls Mesh::note_change().
    TopologyStatus remove_face(FaceId f, RemovalSet& set);

    // Removes every face around v (all of them, whatever the valence) and
    // every edge at v that has no face, then marks v. Done at once when v is
    // already marked. A refusal changes neither the topology nor the set.
    TopologyStatus remove_vertex(VertexId v, RemovalSet& set);

    // --- Queries (split.cpp) ----------------------------------------------------

    // The edge joining u and w, looked for among u's outgoing half-edges and
    // then among w's. Nothing when either is not a vertex or has no edges.
    std::optional<EdgeId> find_edge(VertexId u, VertexId w) const;

    // --- Edge rings (loop_insert.cpp) ---------------------------------------------

    // The next half-edge of h's quad ring: twin(next(next(h))), the opposite
    // side of h's quad seen from the next quad. kNone where the ring ends: h
    // has no face or its face is not a quad. InvalidHandle for an id out of
    // range; Corruption for a face loop that has not closed after 999 steps.
    TopologyResult<HalfEdgeId> next_ring_halfedge(HalfEdgeId h) const;

    // --- Gesture queries (gesture_queries.cpp) ------------------------------------

    // Where a walk along the boundary through an edge starts at one of its
    // ends.
    struct BoundaryHalfedgeAt {
        VertexId vertex = kNone;
        HalfEdgeId halfedge = kNone;  // the edge's boundary half-edge
        bool leaves_vertex = false;   // it starts at `vertex` (else it ends there)

        friend bool operator==(const BoundaryHalfedgeAt&, const BoundaryHalfedgeAt&) = default;
    };

    // The boundary half-edge of e at its end v. InvalidHandle when v or e is
    // out of range or v's handle is; InvalidArguments when v is not on a
    // boundary (its handle has a face), e is not a boundary edge, or e does
    // not touch v. A vertex without handle counts as on a boundary.
    TopologyResult<BoundaryHalfedgeAt> edge_boundary_halfedge_at(VertexId v, EdgeId e) const;

    // The targets of v's outgoing half-edges whose edge lies on the boundary,
    // in rotation order from v's handle (two on a simple boundary, none
    // inside). InvalidHandle when v is out of range; InvalidArguments when v
    // has no handle or the rotation leaves the arrays; Corruption when it
    // does not close.
    TopologyResult<SmallVector<VertexId, 2>> boundary_edge_neighbours(VertexId v) const;

    // The first boundary-edge neighbour of w, in w's rotation order, that is
    // also one of u, or kNone. Errors of boundary_edge_neighbours.
    TopologyResult<VertexId> shared_boundary_neighbour(VertexId u, VertexId w) const;

    // --- Dissolve (dissolve.cpp) ----------------------------------------------------

    // The next half-edge of h's edge loop, or kNone where the loop ends. The
    // loop goes straight through interior vertices of four edges and boundary
    // vertices of three, into quads only, keeping to one side: from a corner
    // h to the half-edge leaving target(h) opposite h; from a boundary
    // half-edge to the next boundary half-edge. InvalidHandle for an id out of
    // range; InvalidArguments when target(h) has no handle; Corruption for a
    // rotation that does not close or a face loop of more than 999 steps.
    TopologyResult<HalfEdgeId> next_loop_halfedge(HalfEdgeId h) const;

    // Takes corner h out of its face loop: prev(twin(h)) is linked to
    // next(h), and the handles of h's origin and face move off h. Applied to
    // 2e and then 2e + 1 it joins the loops on both sides of edge e into one
    // that bypasses it; the caller then gives that loop one face. Writes
    // nothing when refused: InvalidHandle for an id out of range,
    // InvalidArguments when h has no face.
    TopologyStatus unlink_halfedge(HalfEdgeId h);

    friend bool operator==(const Topology&, const Topology&) = default;
};

}  // namespace tv::editmesh
