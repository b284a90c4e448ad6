#pragma once

// Matches a pointer stroke to a chain of mesh edges while it is drawn.
//
// Each pointer move is resampled every few pixels; at each sample the edges
// of the faces under nine probes around it become candidates, and a beam of
// at most 12 hypotheses (which edge the stroke is on now, and where along
// it) is advanced: a hypothesis may stay on its edge, or walk through the
// small graph of candidate edges to another one. Costs weigh the distance
// to the edge, the misalignment of the move with it and the length walked.
// Each hypothesis keeps the covered part of every edge it went along as a
// chain of segments in a shared arena, so the stroke's edges can be read
// back at any time.
//
// Positions are viewport pixels; in the flat UV view (content kind 1) edges
// are UV edges between UV vertices. Main thread only.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/small_vector.h"
#include "base/vec.h"
#include "document/model.h"
#include "editmesh/topology.h"
#include "view/viewport_state.h"

namespace tv::tools {

// An end of a candidate edge: a vertex (kind 0) or a UV vertex (kind 1).
struct EdgeEnd {
    std::uint8_t kind = 0;
    std::uint32_t id = 0;
    friend bool operator==(EdgeEnd, EdgeEnd) = default;
};

// One hypothesis of the beam: on edge (a, b) of `halfedge` (a its tail), at
// `t` pixels from a, with `cost` relative to the best entry.
struct BeamEntry {
    bool has_segment = false;
    std::uint32_t segment = 0;  // newest segment of its chain
    EdgeEnd a;
    EdgeEnd b;
    editmesh::HalfEdgeId halfedge = 0;
    float length = 0.0f;  // on the screen
    float t = 0.0f;
    float distance = 0.0f;
    float alignment = 0.0f;
    float cost = 0.0f;
    float on_edge_length = 0.0f;  // stroke pixels travelled aligned with an edge
};

// The covered part [t0, t1] of an edge, as fractions along its even
// half-edge.
struct PathSegment {
    bool has_parent = false;
    std::uint32_t parent = 0;
    editmesh::HalfEdgeId halfedge = 0;
    float t0 = 0.0f;
    float t1 = 0.0f;
    float length = 0.0f;  // on the screen
};

struct StrokeEdges {
    std::vector<editmesh::HalfEdgeId> halfedges;  // in stroke order
    editmesh::HalfEdgeId anchor = 0;
    bool anchor_at_tail = false;
};

class EdgeStrokeTracker {
public:
    static constexpr std::size_t kBeamWidth = 12;

    // Feeds one pointer position over object `object` of the view.
    void track(const view::ViewCache& view, const document::Model& model, std::uint64_t object, base::Vec2 position);

    // The edges the best hypothesis went along far enough, oldest first,
    // each once, with the anchor at the newest one's end nearer the last
    // position; none without a hypothesis or a position.
    std::optional<StrokeEdges> edges_along_stroke(const view::ViewCache& view, const document::Object& object) const;

    float stroke_length() const { return stroke_length_; }
    const std::vector<BeamEntry>& beam() const { return beam_; }
    std::size_t arena_size() const { return segments_.size(); }

private:
    struct EdgeCandidate {
        EdgeEnd a;
        EdgeEnd b;
        editmesh::HalfEdgeId halfedge = 0;
        float length = 0.0f;
        float t = 0.0f;
        float distance = 0.0f;
        float alignment = 0.0f;
    };
    struct Link {
        std::uint32_t node;
        std::uint32_t candidate;
    };
    struct GraphNode {
        EdgeEnd end;
        float cost = 0.0f;
        std::int32_t previous_node = -1;
        std::int32_t previous_candidate = -1;
        std::int32_t origin = -1;     // the beam entry the path started from
        bool origin_left_at_a = false;  // which end of the origin's edge it left through
        base::SmallVector<Link, 6> links;
    };
    struct Hypothesis {
        std::uint32_t candidate = 0;
        std::int32_t predecessor = -1;
        bool same_edge = false;
        std::int32_t via_node = -1;  // the node it entered its edge from
        bool entered_at_a = false;
        float cost = 0.0f;
    };
    struct Sample {
        base::Vec2 at;
        base::Vec2 direction;
        float step = 0.0f;
    };

    void track_sample(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                      const Sample& sample, float radius);
    void gather_candidates(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                           const Sample& sample, float radius);
    std::uint32_t node_of(EdgeEnd end);
    void find_shortest_paths(float radius);
    Hypothesis best_transition(std::uint32_t candidate, float radius) const;
    BeamEntry extend_path(const Hypothesis& hypothesis, float best_cost, const Sample& sample, float radius);
    // The newest segment of the chain being extended.
    struct ChainTip {
        bool valid = false;
        std::uint32_t index = 0;
        bool first = true;  // no segment added yet
    };
    // Adds [from, to] pixels of an edge of screen length `length` along h.
    void append_segment(ChainTip& tip, editmesh::HalfEdgeId h, float from, float to, float length);
    void compact_arena();

    std::optional<base::Vec2> last_point_;
    float stroke_length_ = 0.0f;
    std::vector<BeamEntry> beam_;
    std::vector<BeamEntry> previous_beam_;
    std::vector<PathSegment> segments_;
    std::size_t compact_at_ = 1024;

    // Scratch, cleared and reused by every sample.
    std::vector<EdgeCandidate> candidates_;
    std::unordered_set<std::uint64_t> candidate_keys_;
    std::vector<GraphNode> nodes_;
    std::unordered_map<std::uint64_t, std::uint32_t> node_index_;
    std::vector<std::pair<float, std::uint32_t>> heap_;
    std::vector<Hypothesis> hypotheses_;
    std::vector<editmesh::FaceId> faces_;
};

}  // namespace tv::tools
