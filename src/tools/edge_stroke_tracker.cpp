/*
 * Follows a freehand stroke across the screen and works out which mesh edges it traced. Pointer
 * movement is cut into short samples; for each one, nearby edges become candidates, and a small
 * graph of their ends carries the previous sample's hypotheses on to them at a cost for distance,
 * direction, walking and turning. The cheapest few survive in beam_, each naming the newest piece
 * of its path in segments_, an arena of parent-linked pieces that hypotheses share. Candidates and
 * graph are rebuilt for each sample, while beam and arena persist until edges_along_stroke reads
 * the cheapest path back.
 */
#include "tools/edge_stroke_tracker.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "base/vec_length.h"
#include "tools/internal/picking.h"

namespace tv::tools {

namespace {

using base::Vec2;
using editmesh::HalfEdgeId;

constexpr float kInfinite = std::numeric_limits<float>::infinity();
constexpr float kTinyLength = 1.1920929e-7f;
// Cost per pixel walked along an edge, and per edge changed.
constexpr float kWalkWeight = 0.75f;
// Multiplied by the pick radius where it is used: at a radius of 10 each change of edge costs 2,
// as much as walking about 2.7 pixels.
constexpr float kTurnWeight = 0.2f;
constexpr float kProbeReach = 2.5f;  // probes and candidates reach 2.5 R
constexpr float kProbeDiagonal = 0.707f;
// The centre and eight points on a unit circle. At a radius of 10 the outer rays land 25 pixels
// out and find faces the pointer is near but not over.
constexpr std::array<Vec2, 9> kProbes = {{{0.0f, 0.0f},
                                          {1.0f, 0.0f},
                                          {-1.0f, 0.0f},
                                          {0.0f, 1.0f},
                                          {0.0f, -1.0f},
                                          {kProbeDiagonal, kProbeDiagonal},
                                          {-kProbeDiagonal, -kProbeDiagonal},
                                          {kProbeDiagonal, -kProbeDiagonal},
                                          {-kProbeDiagonal, kProbeDiagonal}}};

float dot2(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
bool finite2(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Floats ordered by the total order of their bit patterns.
std::int32_t order_key(float value) {
    // Flipping the lower 31 bits of negative values puts them in numeric order as integers, so -2
    // sorts before -1 and both before 0. NaN gets a fixed place too, which keeps the sort and the
    // heap consistent where a plain less-than would not.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}
bool cost_less(float a, float b) { return order_key(a) < order_key(b); }

std::uint64_t end_key(EdgeEnd end) { return (std::uint64_t{end.kind} << 32) | end.id; }

}  // namespace

void EdgeStrokeTracker::track(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                              Vec2 position) {
    if (!finite2(position)) return;
    if (!last_point_) {
        last_point_ = position;
        return;
    }
    const Vec2 move = position - *last_point_;
    const float d = base::vector_length(move);
    // Returns before last_point_ moves, so slow motion adds up: of three steps of 0.4 pixels in a
    // line, two are passed over and the third is taken as a move of 1.2.
    if (!(d >= 1.0f) || !std::isfinite(d)) return;
    const Vec2 from = *last_point_;
    last_point_ = position;
    stroke_length_ += d;
    const float radius = std::fmax(view.key.element_pick_radius, 1.0f);
    // At a radius of 10 samples are at most 2.5 pixels apart, so a 12-pixel move gives 5 samples
    // of 2.4 pixels, placed at their midpoints 1.2, 3.6 and so on.
    const float spacing = std::fmin(0.25f * radius, 3.0f);
    const auto n = static_cast<std::uint32_t>(std::ceil(d / spacing));
    const Vec2 direction = move * (1.0f / d);
    const float step = d / static_cast<float>(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const float f = (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
        track_sample(view, model, object, Sample{from + move * f, direction, step}, radius);
    }
}

void EdgeStrokeTracker::track_sample(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                                     const Sample& sample, float radius) {
    gather_candidates(view, model, object, sample, radius);
    // With no edge in reach the beam is kept as it is, so the path can be picked up again once
    // edges come back into reach.
    if (candidates_.empty()) return;
    // Seed the graph with the ends of the current hypotheses' edges.
    heap_.clear();
    for (std::size_t i = 0; i < beam_.size(); ++i) {
        const BeamEntry& entry = beam_[i];
        for (const bool at_a : {true, false}) {
            const auto found = node_index_.find(end_key(at_a ? entry.a : entry.b));
            if (found == node_index_.end()) continue;
            GraphNode& node = nodes_[found->second];
            // Cost of walking from the hypothesis's place on its edge to this end. When several
            // hypotheses share an end, the cheapest one seeds it, and origin remembers which that
            // was.
            const float cost = entry.cost + kWalkWeight * (at_a ? entry.t : entry.length - entry.t);
            if (!cost_less(cost, node.cost)) continue;
            node.cost = cost;
            node.origin = static_cast<std::int32_t>(i);
            node.origin_left_at_a = at_a;
            heap_.push_back({cost, found->second});
        }
    }
    find_shortest_paths(radius);

    hypotheses_.clear();
    for (std::uint32_t c = 0; c < candidates_.size(); ++c) {
        Hypothesis hypothesis = best_transition(c, radius);
        const EdgeCandidate& candidate = candidates_[c];
        const float closeness = candidate.distance / radius;
        // How well the sample fits the edge, weighted by its length so that finer sampling does
        // not raise the total. A 2.4-pixel sample lying 5 pixels off at radius 10 adds 0.6 for a
        // parallel edge and 2.4 for a perpendicular one; the sign is dropped because an edge may
        // be followed either way.
        hypothesis.cost += sample.step * (closeness * closeness + kWalkWeight * (1.0f - std::fabs(candidate.alignment)));
        hypotheses_.push_back(hypothesis);
    }
    std::stable_sort(hypotheses_.begin(), hypotheses_.end(),
                     [](const Hypothesis& x, const Hypothesis& y) { return cost_less(x.cost, y.cost); });
    if (hypotheses_.size() > kBeamWidth) hypotheses_.resize(kBeamWidth);

    // Predecessor numbers refer to the beam before this sample, so it moves to previous_beam_
    // after the transitions are chosen and before extend_path reads it.
    previous_beam_.swap(beam_);
    beam_.clear();
    // Each new cost is stored relative to the best, which becomes 0; this keeps the numbers small
    // on long strokes without changing their order.
    const float best = hypotheses_.front().cost;
    for (const Hypothesis& hypothesis : hypotheses_) beam_.push_back(extend_path(hypothesis, best, sample, radius));
    if (segments_.size() >= std::max<std::size_t>(1024, compact_at_)) compact_arena();
}

void EdgeStrokeTracker::gather_candidates(const view::ViewCache& view, const document::Model& model,
                                          std::uint64_t object, const Sample& sample, float radius) {
    candidates_.clear();
    candidate_keys_.clear();
    nodes_.clear();
    node_index_.clear();
    faces_.clear();
    if (object >= model.objects.size()) return;
    for (const Vec2 probe : kProbes) {
        const Vec2 at = sample.at + probe * (kProbeReach * radius);
        const auto face = raycast_object_under_pointer(view, model, object, at.x, at.y);
        if (face && std::find(faces_.begin(), faces_.end(), *face) == faces_.end()) faces_.push_back(*face);
    }
    const document::Object& target = model.objects[object];
    const editmesh::Mesh& mesh = target.editmesh.source_mesh;
    const editmesh::Topology& topology = mesh.topology;
    const bool uv = view.key.stage == 1;
    const auto& corner_map = mesh.vdata.uv_vertices.corner_map;
    for (const editmesh::FaceId face : faces_) {
        if (!topology.is_face(face)) continue;  // a ray hierarchy older than the mesh
        for (const HalfEdgeId h : topology.face_halfedges_small6(topology.fcon[face])) {
            const auto ends = project_edge_to_screen(view, target, h);
            if (!ends || !finite2(ends->first) || !finite2(ends->second)) continue;
            const Vec2 edge = ends->second - ends->first;
            const float length = base::vector_length(edge);
            if (!(length >= kTinyLength)) continue;
            const Vec2 unit = edge * (1.0f / length);
            const float t = std::clamp(dot2(sample.at - ends->first, unit), 0.0f, length);
            const float distance = base::vector_length(sample.at - (ends->first + unit * t));
            if (!(distance <= kProbeReach * radius)) continue;
            // a is the tail and b the head, matching the order of the projected ends. In the UV
            // view the tail comes from the previous corner, because the twin lies across the edge
            // and may have another UV.
            EdgeEnd a{0, topology.hcon[editmesh::twin(h)].vertex}, b{0, topology.hcon[h].vertex};
            if (uv) {
                const HalfEdgeId previous = topology.hcon[h].prev;
                if (previous >= corner_map.size() || h >= corner_map.size()) continue;
                a = {1, corner_map[previous]};
                b = {1, corner_map[h]};
            }
            // The lower id goes first, so both directions of an edge give one key: ends 7 and 3
            // match ends 3 and 7. An edge split in UV space has different ids on its two sides and
            // gives two candidates.
            const std::uint64_t key = (std::uint64_t{std::min(a.id, b.id)} << 32) | std::max(a.id, b.id);
            if (!candidate_keys_.insert(key).second) continue;
            const auto index = static_cast<std::uint32_t>(candidates_.size());
            candidates_.push_back({a, b, h, length, t, distance, dot2(unit, sample.direction)});
            // Both numbers are taken before either node is touched, because adding a node can move
            // the whole vector.
            const std::uint32_t node_a = node_of(a), node_b = node_of(b);
            nodes_[node_a].links.push_back({node_b, index});
            nodes_[node_b].links.push_back({node_a, index});
        }
    }
}

std::uint32_t EdgeStrokeTracker::node_of(EdgeEnd end) {
    const auto [at, added] = node_index_.try_emplace(end_key(end), static_cast<std::uint32_t>(nodes_.size()));
    if (added) nodes_.push_back(GraphNode{.end = end, .cost = kInfinite});
    return at->second;
}

// Dijkstra from all the seeded ends at once. Each edge costs a turn plus the walk: at radius 10 a
// 40-pixel edge adds 2 + 30 = 32. The origin travels with the cost, so a reached node names the
// hypothesis it is cheapest from.
void EdgeStrokeTracker::find_shortest_paths(float radius) {
    const auto later = [](const std::pair<float, std::uint32_t>& x, const std::pair<float, std::uint32_t>& y) {
        return cost_less(y.first, x.first);
    };
    std::make_heap(heap_.begin(), heap_.end(), later);
    while (!heap_.empty()) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const auto [cost, index] = heap_.back();
        heap_.pop_back();
        if (cost_less(nodes_[index].cost, cost)) continue;
        for (const Link link : nodes_[index].links) {
            const float next = cost + kTurnWeight * radius + kWalkWeight * candidates_[link.candidate].length;
            GraphNode& other = nodes_[link.node];
            if (!cost_less(next, other.cost)) continue;
            other.cost = next;
            other.previous_node = static_cast<std::int32_t>(index);
            other.previous_candidate = static_cast<std::int32_t>(link.candidate);
            other.origin = nodes_[index].origin;
            other.origin_left_at_a = nodes_[index].origin_left_at_a;
            heap_.push_back({next, link.node});
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
    }
}

EdgeStrokeTracker::Hypothesis EdgeStrokeTracker::best_transition(std::uint32_t c, float radius) const {
    const EdgeCandidate& candidate = candidates_[c];
    Hypothesis best{.candidate = c, .cost = kInfinite};
    for (std::size_t i = 0; i < beam_.size(); ++i) {
        const BeamEntry& entry = beam_[i];
        const bool same = entry.a == candidate.a && entry.b == candidate.b;
        if (!same && !(entry.a == candidate.b && entry.b == candidate.a)) continue;
        // The same edge can be held from its other side, and then places count from the opposite
        // end: 10 on a 40-pixel edge becomes 30.
        const float t = same ? candidate.t : candidate.length - candidate.t;
        const float cost = entry.cost + kWalkWeight * std::fabs(t - entry.t);
        if (!cost_less(cost, best.cost)) continue;
        best = {.candidate = c, .predecessor = static_cast<std::int32_t>(i), .same_edge = true, .cost = cost};
    }
    for (const bool at_a : {true, false}) {
        const auto found = node_index_.find(end_key(at_a ? candidate.a : candidate.b));
        if (found == node_index_.end()) continue;
        const GraphNode& node = nodes_[found->second];
        if (node.origin < 0) continue;
        const float cost =
            node.cost + kWalkWeight * (at_a ? candidate.t : candidate.length - candidate.t) + kTurnWeight * radius;
        if (!cost_less(cost, best.cost)) continue;
        best = {.candidate = c,
                .predecessor = node.origin,
                .via_node = static_cast<std::int32_t>(found->second),
                .entered_at_a = at_a,
                .cost = cost};
    }
    // No hypothesis leads here. The first sample starts free; later a fresh start costs 8 radii
    // more than the best hypothesis, whose stored cost is 0, so a jump wins only when staying
    // connected is dearer still. Having no predecessor, it also begins a new path.
    if (!std::isfinite(best.cost)) best = {.candidate = c, .cost = beam_.empty() ? 0.0f : 8.0f * radius};
    return best;
}

BeamEntry EdgeStrokeTracker::extend_path(const Hypothesis& hypothesis, float best_cost, const Sample& sample,
                                         float radius) {
    const EdgeCandidate& candidate = candidates_[hypothesis.candidate];
    const BeamEntry* predecessor =
        hypothesis.predecessor >= 0 ? &previous_beam_[static_cast<std::size_t>(hypothesis.predecessor)] : nullptr;
    ChainTip tip{.valid = predecessor != nullptr && predecessor->has_segment,
                 .index = predecessor != nullptr ? predecessor->segment : 0};
    if (predecessor != nullptr && hypothesis.same_edge) {
        const bool same = predecessor->a == candidate.a;
        const float from = same ? predecessor->t : candidate.length - predecessor->t;
        if (std::fabs(from - candidate.t) > kTinyLength) {
            append_segment(tip, candidate.halfedge, std::fmin(from, candidate.t), std::fmax(from, candidate.t),
                           candidate.length);
        }
    } else if (predecessor != nullptr) {
        const GraphNode& entry_node = nodes_[static_cast<std::size_t>(hypothesis.via_node)];
        // Finishes the old edge from the last place to the end it was left by: 0 to t towards a,
        // or t to length towards b.
        if (entry_node.origin_left_at_a) {
            append_segment(tip, predecessor->halfedge, 0.0f, predecessor->t, predecessor->length);
        } else {
            append_segment(tip, predecessor->halfedge, predecessor->t, predecessor->length, predecessor->length);
        }
        // The edges walked through the graph, from the seed to the entry.
        base::SmallVector<std::uint32_t, 16> walked;
        // Links lead from the entry node back to the seed, so the edges come out last first and
        // are appended in reverse.
        for (std::int32_t n = hypothesis.via_node; n >= 0 && walked.size() <= nodes_.size();) {
            const GraphNode& node = nodes_[static_cast<std::size_t>(n)];
            if (node.previous_candidate < 0) break;
            walked.push_back(static_cast<std::uint32_t>(node.previous_candidate));
            n = node.previous_node;
        }
        for (std::size_t i = walked.size(); i-- > 0;) {
            const EdgeCandidate& edge = candidates_[walked[i]];
            append_segment(tip, edge.halfedge, 0.0f, edge.length, edge.length);
        }
        if (hypothesis.entered_at_a) {
            append_segment(tip, candidate.halfedge, 0.0f, candidate.t, candidate.length);
        } else {
            append_segment(tip, candidate.halfedge, candidate.t, candidate.length, candidate.length);
        }
    }
    const bool on_edge = std::fabs(candidate.alignment) >= 0.5f && candidate.distance <= 1.5f * radius;
    const float travelled = predecessor != nullptr ? predecessor->on_edge_length : 0.0f;
    return BeamEntry{.has_segment = tip.valid,
                     .segment = tip.index,
                     .a = candidate.a,
                     .b = candidate.b,
                     .halfedge = candidate.halfedge,
                     .length = candidate.length,
                     .t = candidate.t,
                     .distance = candidate.distance,
                     .alignment = candidate.alignment,
                     .cost = hypothesis.cost - best_cost,
                     .on_edge_length = travelled + (on_edge ? sample.step : 0.0f)};
}

void EdgeStrokeTracker::append_segment(ChainTip& tip, HalfEdgeId h, float from, float to, float length) {
    if (!(to > from) || !(length > 0.0f)) return;
    float f0 = from / length, f1 = to / length;
    // Shares of an edge are counted along its even half-edge, so pieces from either side can be
    // compared: 0.25 to 0.5 on an odd half-edge becomes 0.5 to 0.75.
    if ((h & 1u) != 0) std::tie(f0, f1) = std::pair{1.0f - f1, 1.0f - f0};
    if (tip.valid && editmesh::edge_of(segments_[tip.index].halfedge) == editmesh::edge_of(h)) {
        const PathSegment newest = segments_[tip.index];
        if (f0 >= newest.t0 && f1 <= newest.t1) return;
        // Once a piece has been appended through this tip, later ones on the same edge get a
        // segment of their own. Before that the newest segment grows: 0.2 to 0.5 followed by 0.4
        // to 0.7 becomes 0.2 to 0.7.
        if (tip.first) {
            // The union takes the newest segment's place in this chain only;
            // other hypotheses keep the old one.
            segments_.push_back({newest.has_parent, newest.parent, newest.halfedge, std::fmin(f0, newest.t0),
                                 std::fmax(f1, newest.t1), newest.length});
            tip = {true, static_cast<std::uint32_t>(segments_.size() - 1), false};
            return;
        }
    }
    segments_.push_back({tip.valid, tip.index, h, f0, f1, length});
    tip = {true, static_cast<std::uint32_t>(segments_.size() - 1), false};
}

void EdgeStrokeTracker::compact_arena() {
    std::vector<bool> live(segments_.size(), false);
    for (const BeamEntry& entry : beam_) {
        if (!entry.has_segment) continue;
        // Stops at a segment already marked, whose ancestors are marked as well, so shared history
        // is walked once.
        for (std::uint32_t s = entry.segment; !live[s];) {
            live[s] = true;
            if (!segments_[s].has_parent) break;
            s = segments_[s].parent;
        }
    }
    std::vector<std::uint32_t> renumbered(segments_.size(), 0);
    std::size_t kept = 0;
    // Parents are pushed before their children, so a parent already has its new number when a
    // child is moved, and moving down in place never overwrites a segment still to be read.
    for (std::size_t s = 0; s < segments_.size(); ++s) {
        if (!live[s]) continue;
        renumbered[s] = static_cast<std::uint32_t>(kept);
        PathSegment segment = segments_[s];
        if (segment.has_parent) segment.parent = renumbered[segment.parent];
        segments_[kept++] = segment;
    }
    segments_.resize(kept);
    for (BeamEntry& entry : beam_) {
        if (entry.has_segment) entry.segment = renumbered[entry.segment];
    }
    // Waiting for the arena to double spreads the cost of compaction: 700 kept segments put the
    // next run at 1400, and 100 put it at the floor of 1024.
    compact_at_ = std::max<std::size_t>(1024, 2 * kept);
}

std::optional<StrokeEdges> EdgeStrokeTracker::edges_along_stroke(const view::ViewCache& view,
                                                                 const document::Object& object) const {
    if (beam_.empty() || !beam_.front().has_segment || !last_point_) return std::nullopt;
    const float radius = std::fmax(view.key.element_pick_radius, 1.0f);
    const editmesh::Topology& topology = object.editmesh.source_mesh.topology;
    std::vector<HalfEdgeId> taken;
    bool newest = true;
    for (std::uint32_t s = beam_.front().segment, walked = 0; walked <= segments_.size(); ++walked) {
        const PathSegment& segment = segments_[s];
        // An edge counts when 40 percent of it was covered, or a fixed length if that is less. At
        // radius 10 a 50-pixel edge needs 15 pixels in the middle of the path but 6 at either end
        // of it, where the stroke may start or stop partway.
        const float threshold = newest || !segment.has_parent ? 6.0f : 1.5f * radius;
        const float covered = segment.length * (segment.t1 - segment.t0);
        if (covered >= std::fmin(0.4f * segment.length, threshold) && topology.is_halfedge(segment.halfedge)) {
            taken.push_back(segment.halfedge);
        }
        newest = false;
        if (!segment.has_parent) break;
        s = segment.parent;
    }
    StrokeEdges result;
    // taken runs from newest to oldest, so reading it backwards restores stroke order, and an edge
    // passed twice keeps its first place. The order matters to apply_stroke_marks, which takes its
    // state from the front.
    for (std::size_t i = taken.size(); i-- > 0;) {
        const auto same_edge = [&](HalfEdgeId h) { return editmesh::edge_of(h) == editmesh::edge_of(taken[i]); };
        if (std::none_of(result.halfedges.begin(), result.halfedges.end(), same_edge)) {
            result.halfedges.push_back(taken[i]);
        }
    }
    if (result.halfedges.empty()) return result;
    result.anchor = result.halfedges.back();
    if (const auto ends = project_edge_to_screen(view, object, result.anchor)) {
        result.anchor_at_tail = base::vector_length(ends->first - *last_point_) < base::vector_length(ends->second - *last_point_);
    }
    return result;
}

}  // namespace tv::tools
