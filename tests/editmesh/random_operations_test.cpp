// Long random sequences of the edit operations on a few starting shapes, with
// random arguments: plausible ones (corners of one face, neighbours, boundary
// paths, marked interior edges) and invalid ones (ids out of range, kNone,
// unrelated vertices, half-edges of different faces).
//
// After every call:
//   done     the mesh validates, check_invariants holds, no face passes a
//            vertex twice, and the cheap facts the operation promises hold:
//            element counts, old vertices unmoved, corner and face data
//            carried, no triangle folded over a flat face;
//   refused  the mesh and whatever else was passed in (removal set, edge
//            markers, pair list) are exactly as they were, and the arguments
//            were not ones the operation must accept.
// The calls that only mark (dissolve, merge, removal) leave a mesh that
// validates once compacted. Callers may compact after any call of a batch
// sharing one set, so after each such call a copy is compacted and checked;
// the batch ends with one compaction of the mesh itself.
//
// A failure names the row, the step and the calls of that step with their
// arguments. Rows are deterministic: rerun one alone with
// --gtest_filter='*RandomOperations*<shape>_<seed>' to reproduce it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "editmesh/detach.h"
#include "editmesh/mesh.h"
#include "editmesh/random_operations_session.h"
#include "editmesh/random_operations_support.h"
#include "support/mesh_builders.h"

namespace tv::editmesh::test_support {

// --- The session --------------------------------------------------------------------------

namespace {

// Growing operations are not picked while the mesh has more faces than this.
constexpr std::uint32_t kMaxFaces = 180;

// A row's weight is its share of the sum of all weights, which is 70: split_edge has weight 8 and
// is tried in 8 of 70 rolls. The call returns an empty string when all went well, otherwise the
// text of the problem.
struct OpInfo {
    std::string_view name;
    std::uint32_t weight;
    bool grows;  // not picked while the mesh has more than kMaxFaces faces
    std::string (Session::*call)();
};

// The position in this table is the number of the operation: run() keeps it in current_ to find
// the name and the call. The growing rows weigh 47 of 70 together, so without the face limit the
// mesh would tend to grow.
constexpr std::array<OpInfo, kOpCount> kOps{{
    {"split_edge", 8, true, &Session::split_edge},
    {"split_face", 6, true, &Session::split_face},
    {"insert_diagonal", 5, true, &Session::insert_diagonal},
    {"poke_face", 2, true, &Session::poke_face},
    {"triangulate_faces", 3, true, &Session::triangulate_faces},
    {"insert_edge_loop", 5, true, &Session::insert_edge_loop},
    {"add_face", 5, true, &Session::add_face},
    {"detach_edge_at_boundary", 3, true, &Session::detach_at_boundary},
    {"detach_edges_at_vertex", 3, true, &Session::detach_at_vertex},
    {"open_slit", 3, true, &Session::open_slit},
    {"split_boundary_fans", 2, true, &Session::split_boundary_fans},
    {"detach edges action", 2, true, &Session::detach_edges_action},
    {"dissolve batch", 5, false, &Session::dissolve_batch},
    {"dissolve_edge_loop", 3, false, &Session::dissolve_edge_loop},
    {"merge batch", 6, false, &Session::merge_batch},
    {"merge_vertex_pairs", 4, false, &Session::merge_vertex_pairs},
    {"removal batch", 2, false, &Session::removal_batch},
    {"mixed batch", 3, false, &Session::mixed_batch},
}};

}  // namespace

// Runs the given number of steps on one mesh that is carried from step to step, so each operation
// meets what the earlier ones left behind. The first problem is reported and ends the run.
void Session::run(std::uint32_t steps) {
    std::uint32_t total_weight = 0;
    for (const OpInfo& op : kOps) total_weight += op.weight;
    for (std::uint32_t step = 0; step < steps; ++step) {
        // Dissolving, merging and removing can use up every face. The session starts over before
        // the next pick, so that the step has faces to work on.
        if (mesh_.face_count() == 0) restart();
        // Over the face limit a growing pick is thrown away and rolled again. This ends because
        // the table has rows that do not grow, and these keep their weights relative to each
        // other.
        do {
            // Walks the table, subtracting weights until the rest falls inside a row. A roll of 9
            // passes split_edge (9 >= 8, rest 1) and stops at split_face (1 < 6). A roll below the
            // total cannot run past the last row.
            std::uint32_t roll = below(total_weight);
            for (current_ = 0; roll >= kOps[current_].weight; ++current_) roll -= kOps[current_].weight;
        } while (kOps[current_].grows && mesh_.face_count() > kMaxFaces);
        // Cleared for each step, so a failure lists the calls of the failing step and not those of
        // the whole run.
        calls_.clear();
        // Both counts are read before the call, since the message is to describe the mesh the step
        // started from.
        const std::uint32_t vertices = mesh_.vertex_count();
        const std::uint32_t faces = mesh_.face_count();
        // Empties the edit log before the snapshot. The log taken after the call then belongs to
        // this step alone and can be held against the difference from `before`.
        mesh_.take_edits();
        const Mesh before = mesh_.clone();
        std::string problem = (this->*kOps[current_].call)();
        // Checked for every step that found no problem of its own, refused calls included:
        // whatever differs between the two meshes has to be covered by the edits logged in
        // between.
        if (problem.empty()) problem = unlisted_change(before, mesh_, mesh_.take_edits());
        if (!problem.empty()) {
            // ADD_FAILURE does not leave the function by itself. The return does, because later
            // steps would start from a mesh already known to be wrong and bury the first cause.
            ADD_FAILURE() << fmt::format("step {} ({}, on {} vertices and {} faces):\n    {}\n  {}", step,
                                         kOps[current_].name, vertices, faces, calls_, problem);
            return;
        }
    }
}

// --- Lookups ----------------------------------------------------------------------------------

std::vector<HalfEdgeId> Session::outgoing(VertexId v) const {
    // Collects the half-edges leaving v by turning around it from its handle. The result is empty
    // for an id out of range and for a vertex without a usable handle, so callers may pass any id.
    const Topology& t = mesh_.topology;
    std::vector<HalfEdgeId> out;
    if (!t.is_vertex(v) || !t.is_halfedge(t.vcon[v])) return out;
    HalfEdgeId h = t.vcon[v];
    // Bounded: the handle of a vertex marked for removal may lead anywhere.
    for (std::uint32_t step = 0; step <= t.edge_count(); ++step) {
        out.push_back(h);
        // The twin of a half-edge leaving v enters v, so the one after the twin leaves v again.
        // The walk is complete when it is back at the handle.
        h = t.hcon[twin(h)].next;
        if (h == t.vcon[v]) break;
    }
    return out;
}

// Looks at the handle alone: a vertex is listed if its handle is a half-edge without a face. Ids
// come out in ascending order, which the binary search in detach_at_boundary() relies on.
std::vector<VertexId> Session::boundary_vertices() const {
    const Topology& t = mesh_.topology;
    std::vector<VertexId> out;
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        if (t.is_halfedge(t.vcon[v]) && t.hcon[t.vcon[v]].face == kNone) out.push_back(v);
    }
    return out;
}

// A pair to merge: mostly neighbours or boundary vertices, sometimes any two
// vertices, the same one twice or an id out of range.
std::pair<VertexId, VertexId> Session::merge_candidate(const RemovalSet* set) {
    // Modes 0 to 4 ask for a neighbour of u, 5 to 7 for a boundary vertex, 8 for any id and 9 for
    // a pair that has to be refused. A mode that finds no partner falls through: without a
    // neighbour to offer, mode 2 tries the boundary, and on a closed mesh it ends at any id.
    const std::uint32_t count = mesh_.vertex_count();
    const VertexId u = pick_vertex();
    const std::uint32_t mode = below(10);
    // u may itself be out of range, and with a set it may be marked already. Neither is walked
    // around for neighbours; such a u goes on to the later modes.
    if (mode < 5 && u < count && (set == nullptr || !set->is_vertex_marked(u))) {
        const std::vector<HalfEdgeId> out = outgoing(u);
        if (!out.empty()) return {u, mesh_.topology.hcon[one_of(out)].vertex};
    }
    if (mode < 8) {
        const std::vector<VertexId> boundary = boundary_vertices();
        if (!boundary.empty()) return {u, one_of(boundary)};
    }
    if (mode == 9) return {u, chance(50) ? u : bad_id(count)};
    return {u, any_id(count)};
}

// One byte per edge (sometimes fewer), bit 0 set on `percent` of the interior
// edges; the other bits are noise the operations must keep.
std::vector<std::uint8_t> Session::random_markers(std::uint32_t percent) {
    // One list in ten is cut to half the edge count. Code that reads a marker by edge id therefore
    // has to compare the id with the size first, as the check after the cut in
    // detach_at_boundary() does.
    std::vector<std::uint8_t> markers(chance(10) ? mesh_.edge_count() / 2 : mesh_.edge_count());
    for (EdgeId e = 0; e < markers.size(); ++e) {
        const bool is_marked = is_interior(e) && chance(percent);
        // The mask drops bit 0 of the random value before the real mark is put in: 0xA7 becomes
        // 0xA6 for an unmarked edge and 0xA7 for a marked one. Bits 1 to 7 stay random.
        markers[e] = static_cast<std::uint8_t>((rng_() & 0xFEu) | (is_marked ? 1u : 0u));
    }
    return markers;
}

// Judges a refusal. It is a problem in itself if the arguments had to be accepted; otherwise the
// mesh must equal the copy made before the call. It is counted as refused in both cases.
std::string Session::refused(const Mesh& before, TopologyError error, bool must_accept) {
    count(false);
    if (must_accept) return fmt::format("refused valid arguments: {}", message(error));
    return unchanged(before, mesh_);
}

// --- Detach ------------------------------------------------------------------------------------

std::string Session::after_detach(const Mesh& before, const std::vector<std::uint8_t>& markers_before,
                                  const std::vector<std::uint8_t>& markers, const std::vector<VertexPair>& pairs_before,
                                  const std::vector<VertexPair>& pairs, const TopologyResult<bool>& result,
                                  bool must_refuse) {
    // The result has three outcomes: an error, false for nothing cut, and true for a cut. An
    // answer of false counts as done, not as refused.
    count(result.has_value());
    // This works in one direction. Invalid arguments must give an error, but an error for other
    // arguments is accepted as long as nothing changed.
    if (must_refuse && result) return "answered invalid arguments";
    // An error and an answer of false are held to the same rule: markers, pair list and mesh are
    // all as before. The checks further down are for real cuts.
    if (!result || !*result) {
        if (markers != markers_before) return "changed the markers without cutting";
        if (pairs != pairs_before) return "changed the pair list without cutting";
        if (before == mesh_) return {};
        return "changed the " + differences(before, mesh_) + " without cutting";
    }
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    if (std::string moved = faces_keep_corners(before, mesh_); !moved.empty()) return moved;
    if (std::string moved = old_vertices_kept(before, mesh_); !moved.empty()) return moved;
    // New pairs are appended behind those already in the list. The size is compared first, because
    // std::equal reads as many entries from `pairs` as there were earlier ones.
    if (pairs.size() < pairs_before.size() || !std::equal(pairs_before.begin(), pairs_before.end(), pairs.begin())) {
        return "the earlier pairs changed";
    }
    // Each new pair stands for one new vertex. With 10 vertices and 2 earlier pairs, a list that
    // now has 5 pairs requires 13 vertices.
    if (mesh_.vertex_count() != before.vertex_count() + pairs.size() - pairs_before.size()) {
        return "the vertex copies and the pairs disagree";
    }
    const VertexDataContainer& d = mesh_.vdata;
    for (std::size_t i = pairs_before.size(); i < pairs.size(); ++i) {
        const auto [source, copy] = pairs[i];
        // Copies are numbered in the order of their pairs: with 10 vertices and 2 earlier pairs,
        // pairs[2] must name copy 10 and pairs[3] copy 11. The source has to be older than its
        // copy, but it may itself be a copy made earlier in the same call.
        if (copy != before.vertex_count() + (i - pairs_before.size()) || source >= copy) {
            return fmt::format("pair ({}, {}) is not a source and its appended copy", source, copy);
        }
        if (!(d.positions[copy] == d.positions[source]) || d.cage_offsets[copy] != d.cage_offsets[source] ||
            d.flags[copy] != d.flags[source]) {
            return fmt::format("copy {} does not carry the data of vertex {}", copy, source);
        }
    }
    std::uint32_t cleared = 0;
    for (std::size_t e = 0; e < markers.size(); ++e) {
        if (markers[e] == markers_before[e]) continue;
        // A changed marker must equal its old value with bit 0 cleared, as in 0xA7 to 0xA6. This
        // also catches a mark that was newly set, since 0xA6 to 0xA7 does not fit the pattern.
        if (markers[e] != (markers_before[e] & 0xFEu)) return fmt::format("marker {} changed beyond bit 0", e);
        ++cleared;
    }
    return cleared > 2 ? "more than two markers were cleared" : "";
}

std::string Session::detach_at_boundary() {
    std::vector<std::uint8_t> markers = random_markers(20);
    const std::vector<VertexId> boundary = boundary_vertices();
    // Accepts a half-edge whose edge is interior and whose target vertex lies on the boundary, the
    // situation in which a cut can start from the boundary.
    const auto ends_on_boundary = [&](HalfEdgeId h) {
        return is_interior(edge_of(h)) &&
               std::binary_search(boundary.begin(), boundary.end(), mesh_.topology.hcon[h].vertex);
    };
    const std::vector<HalfEdgeId> candidates = halfedges_where(ends_on_boundary);
    const bool is_candidate = !candidates.empty() && chance(75);
    const HalfEdgeId picked = is_candidate ? one_of(candidates) : kNone;
    const EdgeId e = is_candidate ? edge_of(picked) : pick_edge();
    // For a candidate the side is the low bit of the picked half-edge, so that edge and side
    // together name the very half-edge that was found. In 5 of 100 calls the side is 2 to 4, which
    // must be refused.
    const std::uint32_t side = chance(5) ? 2 + below(3) : is_candidate ? picked & 1u : below(2);
    // The list handed in may already hold pairs. That is why after_detach() compares with a copy
    // of it and does not expect to start from an empty list.
    std::vector<VertexPair> pairs = earlier_pairs();
    note(fmt::format("detach_edge_at_boundary(markers of {}, e={}, side={})", markers.size(), e, side));
    const Mesh before = mesh_.clone();
    const std::vector<std::uint8_t> markers_before = markers;
    const std::vector<VertexPair> pairs_before = pairs;
    const auto cut = mesh_.detach_edge_at_boundary(markers, e, side, pairs);
    const bool must_refuse = e >= before.edge_count() || side > 1;
    std::string problem = after_detach(before, markers_before, markers, pairs_before, pairs, cut, must_refuse);
    // Holds after a real cut and not after an answer of false. The size test is needed because the
    // marker list may be shorter than the edge count.
    if (problem.empty() && cut && *cut) {
        if (e < markers.size() && (markers[e] & 1u) != 0) return "the cut edge is still marked";
        if (is_interior(e)) return "the cut edge is still interior";
    }
    return problem;
}

std::string Session::detach_at_vertex() {
    std::vector<std::uint8_t> markers = random_markers(30);
    // The marked edges are gathered for picking and for the failure message. One call in four
    // ignores them and takes whatever pick_edge() gives, so unmarked edges are tried as well.
    std::vector<EdgeId> marked;
    for (EdgeId e = 0; e < markers.size(); ++e) {
        if ((markers[e] & 1u) != 0) marked.push_back(e);
    }
    const EdgeId e = !marked.empty() && chance(75) ? one_of(marked) : pick_edge();
    const std::uint32_t side = chance(5) ? 2 + below(3) : below(2);
    std::vector<VertexPair> pairs = earlier_pairs();
    note(fmt::format("detach_edges_at_vertex(markers of {}, marked [{}], e={}, side={})", markers.size(),
                     fmt::join(marked, ", "), e, side));
    const Mesh before = mesh_.clone();
    const std::vector<std::uint8_t> markers_before = markers;
    const std::vector<VertexPair> pairs_before = pairs;
    const auto cut = mesh_.detach_edges_at_vertex(markers, e, side, pairs);
    // Just the edge id and the side decide whether a refusal is required. An unmarked edge may be
    // answered with false or with an error, and after_detach() then checks that nothing changed.
    const bool must_refuse = e >= before.edge_count() || side > 1;
    return after_detach(before, markers_before, markers, pairs_before, pairs, cut, must_refuse);
}

std::string Session::open_slit() {
    // Mostly two interior edges of an interior vertex, sometimes of a
    // boundary vertex, sometimes any two half-edges.
    std::vector<VertexId> inner;
    for (VertexId v = 0; v < mesh_.vertex_count(); ++v) {
        const HalfEdgeId h = mesh_.topology.vcon[v];
        // A vertex counts as inner here when its handle has a face, the opposite of the test in
        // boundary_vertices(). Vertices without a handle are left out.
        if (h != kNone && mesh_.topology.hcon[h].face != kNone) inner.push_back(v);
    }
    const VertexId v = !inner.empty() && chance(60) ? one_of(inner) : pick_vertex();
    std::vector<HalfEdgeId> out;
    for (const HalfEdgeId h : outgoing(v)) {
        if (is_interior(edge_of(h))) out.push_back(h);
    }
    // Both half-edges are drawn independently from the same list, so they can be the same one.
    // That case is wanted: must_refuse below includes h1 == h2.
    const bool is_around_v = out.size() >= 2 && chance(75);
    const HalfEdgeId h1 = is_around_v ? one_of(out) : pick_halfedge();
    const HalfEdgeId h2 = is_around_v ? one_of(out) : pick_halfedge();
    std::vector<VertexPair> pairs = earlier_pairs();
    note(fmt::format("open_slit(h1={}, h2={})", h1, h2));
    const Mesh before = mesh_.clone();
    const std::vector<VertexPair> pairs_before = pairs;
    const auto done = mesh_.open_slit(h1, h2, pairs);
    // The operation reports success or an error, with no answer for "nothing cut". Success is
    // passed on as true, so that after_detach() runs its full set of checks.
    const TopologyResult<bool> cut = done ? TopologyResult<bool>(true) : std::unexpected(done.error());
    const bool must_refuse = !before.topology.is_halfedge(h1) || !before.topology.is_halfedge(h2) || h1 == h2;
    // The empty lists stand for markers, which this operation does not take. They compare equal
    // and the marker loop has nothing to visit.
    return after_detach(before, {}, {}, pairs_before, pairs, cut, must_refuse);
}

std::string Session::split_boundary_fans() {
    const std::vector<VertexId> boundary = boundary_vertices();
    const VertexId v = !boundary.empty() && chance(75) ? one_of(boundary) : pick_vertex();
    // The half-edges without a face that leave v: v has one such gap for each fan of faces around
    // it. One call in four, or a vertex without gaps, gets an unrelated half-edge instead.
    std::vector<HalfEdgeId> gaps;
    for (const HalfEdgeId h : outgoing(v)) {
        if (mesh_.topology.hcon[h].face == kNone) gaps.push_back(h);
    }
    const HalfEdgeId h = !gaps.empty() && chance(75) ? one_of(gaps) : pick_halfedge();
    std::vector<VertexPair> pairs = earlier_pairs();
    note(fmt::format("split_boundary_fans(v={}, h={})", v, h));
    const Mesh before = mesh_.clone();
    const std::vector<VertexPair> pairs_before = pairs;
    const auto done = mesh_.split_boundary_fans(v, h, pairs);
    const TopologyResult<bool> cut = done ? TopologyResult<bool>(true) : std::unexpected(done.error());
    // Ids out of range have to be refused. A half-edge that does not belong to v is not listed
    // here, so the call may answer either way and is judged by what it left behind.
    const bool must_refuse = !before.topology.is_vertex(v) || !before.topology.is_halfedge(h);
    return after_detach(before, {}, {}, pairs_before, pairs, cut, must_refuse);
}

// What "Detach Edges" does with the selected interior edges: per marked edge
// the four cuts in order until one cuts or fails, then every old vertex on a
// boundary is split into one vertex per fan. The action stops at the first
// failure.
std::string Session::detach_edges_action() {
    // Read before the first cut. Cuts append their copies behind the old vertices, so the loop
    // over fans below ends at this count and visits the old ones alone.
    const std::uint32_t vertices = mesh_.vertex_count();
    std::vector<std::uint8_t> markers(mesh_.edge_count(), 0);
    std::vector<EdgeId> marked;
    for (EdgeId e = 0; e < markers.size(); ++e) {
        if (is_interior(e) && chance(15)) {
            markers[e] = 1u | kEdgeSelected;
            marked.push_back(e);
        }
    }
    note(fmt::format("detach edges action over [{}]", fmt::join(marked, ", ")));
    const Mesh start = mesh_.clone();
    std::vector<VertexPair> pairs;
    // Runs one cut between a snapshot and after_detach(), and returns the problem together with
    // the result. The caller needs both: a problem fails the step, while an error from the cut
    // ends the action quietly.
    const auto call = [&](std::string text, auto&& cut) -> std::pair<std::string, TopologyResult<bool>> {
        note(std::move(text));
        const Mesh before = mesh_.clone();
        const std::vector<std::uint8_t> markers_before = markers;
        const std::vector<VertexPair> pairs_before = pairs;
        // The cut is passed in as a callable so that it runs after the copies above are made.
        // Calling it while building the arguments would leave nothing to compare with.
        const TopologyResult<bool> result = cut();
        return {after_detach(before, markers_before, markers, pairs_before, pairs, result, false), result};
    };
    for (const EdgeId e : marked) {
        // An earlier cut can clear the marker of a later edge or turn that edge into a boundary
        // edge. Both are asked again here and not taken from the list built at the start.
        if ((markers[e] & 1u) == 0 || !is_interior(e)) continue;
        // k counts through the cuts: 0 and 1 start at the boundary with sides 0 and 1, 2 and 3
        // start at a vertex with sides 0 and 1. An answer of false moves on to the next one.
        for (std::uint32_t k = 0; k < 4; ++k) {
            const std::uint32_t side = k & 1u;
            const auto [problem, result] =
                k < 2 ? call(fmt::format("detach_edge_at_boundary(e={}, side={})", e, side),
                             [&] { return mesh_.detach_edge_at_boundary(markers, e, side, pairs); })
                      : call(fmt::format("detach_edges_at_vertex(e={}, side={})", e, side),
                             [&] { return mesh_.detach_edges_at_vertex(markers, e, side, pairs); });
            if (!problem.empty()) return problem;
            // An error ends the action but is no problem: after_detach() has just confirmed that
            // the failed call changed nothing. The cuts made before it stay.
            if (!result) return {};
            if (*result) break;
        }
    }
    for (VertexId v = 0; v < vertices; ++v) {
        const HalfEdgeId h = mesh_.topology.vcon[v];
        // Vertices without a handle and those whose handle has a face are passed over. The handle
        // read here is also the half-edge given to the split, so it is known to be a boundary one.
        if (h == kNone || mesh_.topology.hcon[h].face != kNone) continue;
        const std::vector<HalfEdgeId> out = outgoing(v);
        if (std::count_if(out.begin(), out.end(), [&](HalfEdgeId x) { return mesh_.topology.hcon[x].face == kNone; }) <
            2) {
            // One fan, nothing to split: checked cheaply (the final
            // validation covers the rest), as most vertices take this path.
            const std::size_t made = pairs.size();
            // Calls the operation without the wrapper, which would clone the whole mesh for each
            // vertex. An unchanged length of the pair list shows that no copy was made.
            if (!mesh_.split_boundary_fans(v, h, pairs) || pairs.size() != made) {
                return fmt::format("split_boundary_fans(v={}, h={}) failed or split a vertex of one fan", v, h);
            }
            continue;
        }
        const auto [problem, result] = call(fmt::format("split_boundary_fans(v={}, h={})", v, h), [&] {
            const auto done = mesh_.split_boundary_fans(v, h, pairs);
            return done ? TopologyResult<bool>(true) : std::unexpected(done.error());
        });
        if (!problem.empty()) return problem;
        if (!result) return {};
    }
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    // Compares with the mesh from before the first cut, so the corners have to survive the whole
    // chain of calls and not just each single one.
    return faces_keep_corners(start, mesh_);
}

// --- Marking and compacting ---------------------------------------------------------------

std::string Session::after_marking(const Mesh& before, const RemovalSet& marks_before, const RemovalSet& marks,
                                   const TopologyStatus& result, bool must_refuse) {
    // Judges one marking call. A refusal must leave both the removal set and the mesh alone; a
    // success is tried out by compacting a copy.
    count(result.has_value());
    if (!result) {
        if (!same_marks(marks_before, marks)) return "the refusal changed the removal set";
        return unchanged(before, mesh_);
    }
    if (must_refuse) return "done with invalid arguments";
    // Compaction gives elements new ids, while the marks refer to the present ones. Working on a
    // copy lets the next call of the batch go on with the same mesh and the same set.
    Mesh copy = mesh_.clone();
    if (!compact(copy, marks)) return "compacting a copy failed";
    if (std::string broken = invalidity(copy); !broken.empty()) return "compacted copy: " + broken;
    return {};
}

// A few marking calls of the given kinds sharing one set, then one
// compaction.
std::string Session::marking_batch(std::uint32_t calls) {
    // Topology::remove_face and remove_vertex write past the edit log; a
    // caller that does not compact says so.
    mesh_.note_change();
    RemovalSet set = set_for(mesh_);
    // One to four calls share the set, so later calls meet elements that earlier ones have already
    // marked.
    for (std::uint32_t k = 1 + below(4); k > 0; --k) {
        // The index in this list is the case number in the switch below: 0 and 1 dissolve, 2
        // merges, 3 and 4 remove. The two must be kept in step.
        const std::array kinds{kDissolveCalls, kDissolveCalls, kMergeCalls, kRemovalCalls, kRemovalCalls};
        std::uint32_t kind = 0;
        // Rolls until the kind is among those asked for. `calls` must contain at least one of the
        // listed bits, or this loop does not end.
        do {
            kind = below(kinds.size());
        } while ((kinds[kind] & calls) == 0);
        const Mesh before = mesh_.clone();
        const Topology& old = before.topology;
        const RemovalSet marks_before = set;
        TopologyStatus result;
        bool must_refuse = false;
        bool must_be_idle = false;  // done at once, changing nothing
        bool is_retired = true;     // the element the call retires is marked once done
        switch (kind) {
            case 0: {
                const EdgeId e = pick_edge();
                const bool with_vertices = chance(50);
                note(fmt::format("dissolve_edge(e={}, with_vertices={})", e, with_vertices));
                must_refuse = e >= old.edge_count();
                // Read before the call, because the call itself marks the edge. An edge marked
                // earlier in the batch must give success without any change.
                must_be_idle = set.is_edge_marked(e);
                result = mesh_.dissolve_edge(set, e, with_vertices);
                is_retired = set.is_edge_marked(e);
                break;
            }
            case 1: {
                std::vector<VertexId> two_edges;
                for (VertexId v = 0; v < old.vertex_count(); ++v) {
                    // Collects the vertices with exactly two edges, the ones this call can take
                    // out. Marked vertices are skipped before their valence is asked, and a
                    // valence that cannot be determined counts as 0.
                    if (!set.is_vertex_marked(v) && old.vcon[v] != kNone && old.vertex_valence(v).value_or(0) == 2) {
                        two_edges.push_back(v);
                    }
                }
                const VertexId v = !two_edges.empty() && chance(60) ? one_of(two_edges) : pick_vertex();
                note(fmt::format("dissolve_vertex(v={})", v));
                must_refuse = v >= old.vertex_count();
                const bool is_live = !must_refuse && !set.is_vertex_marked(v) && old.vcon[v] != kNone;
                // A live vertex with any number of edges other than two must be left alone, and
                // the call still reports success. With valence 4, for example, neither mesh nor
                // set may change.
                must_be_idle = set.is_vertex_marked(v) || (is_live && old.vertex_valence(v).value_or(0) != 2);
                result = mesh_.dissolve_vertex(set, v);
                // The mark is demanded just for a live vertex with two edges that was not marked
                // before. For a vertex without a handle nothing is required here.
                is_retired = !is_live || must_be_idle || set.is_vertex_marked(v);
                break;
            }
            case 2: {
                const auto [u, w] = merge_candidate(&set);
                const bool midpoint = chance(50);
                note(fmt::format("merge_vertices(u={}, w={}, midpoint={})", u, w, midpoint));
                must_refuse = u >= old.vertex_count() || w >= old.vertex_count() || u == w;
                // Asked before the merge, as the merge changes both mesh and set. The check must
                // predict the outcome exactly, down to the same error.
                const auto checked = mesh_.check_vertex_merge(u, w, &set);
                result = mesh_.merge_vertices(u, w, midpoint, set);
                if (checked.has_value() != result.has_value() || (!checked && checked.error() != result.error())) {
                    return fmt::format("check_vertex_merge answered {} but merge_vertices {}",
                                       checked ? "done" : message(checked.error()),
                                       result ? "done" : message(result.error()));
                }
                // The direction matters: u is retired and w stays. A merge that kept u and marked
                // w would be reported.
                is_retired = set.is_vertex_marked(u) && !set.is_vertex_marked(w);
                break;
            }
            case 3: {
                const FaceId f = pick_face();
                note(fmt::format("remove_face(f={})", f));
                must_refuse = f >= old.face_count();
                must_be_idle = set.is_face_marked(f);
                result = mesh_.topology.remove_face(f, set);
                is_retired = set.is_face_marked(f);
                break;
            }
            default: {
                const VertexId v = pick_vertex();
                note(fmt::format("remove_vertex(v={})", v));
                must_refuse = v >= old.vertex_count();
                must_be_idle = set.is_vertex_marked(v);
                result = mesh_.topology.remove_vertex(v, set);
                is_retired = set.is_vertex_marked(v);
            }
        }
        if (std::string problem = after_marking(before, marks_before, set, result, must_refuse); !problem.empty()) {
            return problem;
        }
        // Runs after after_marking(), which does not compare anything with the snapshot on
        // success. A call with nothing to do must leave both mesh and marks equal to it.
        if (result && must_be_idle && !(before == mesh_ && same_marks(marks_before, set))) {
            return "had nothing to do, but changed the mesh or the removal set";
        }
        if (result && !is_retired) return "done, but what it retires is not marked";
    }
    note("apply_removals");
    // The set is moved because its marks mean nothing once the ids have changed. Nothing may use
    // it after this point.
    if (!compact(mesh_, std::move(set))) return "the compaction failed";
    return invalidity(mesh_);
}

std::string Session::dissolve_edge_loop() {
    // Mostly edges whose loop goes on from them.
    const std::vector<HalfEdgeId> on_loops =
        halfedges_where([&](HalfEdgeId h) { return mesh_.topology.next_loop_halfedge(h).value_or(kNone) != kNone; });
    const EdgeId e = !on_loops.empty() && chance(60) ? edge_of(one_of(on_loops)) : pick_edge();
    note(fmt::format("dissolve_edge_loop(e={})", e));
    const Mesh before = mesh_.clone();
    const auto done = quietly(mesh_, [&] { return mesh_.dissolve_edge_loop(e); });
    // The last argument says that no edge is one the operation must accept; a refusal is fine if
    // the mesh is unchanged.
    if (!done) return refused(before, done.error(), false);
    count(true);
    if (e >= before.edge_count()) return "done with an invalid edge";
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    return mesh_.edge_count() < before.edge_count() ? "" : "no edge went";
}

std::string Session::merge_vertex_pairs() {
    std::vector<VertexPair> pairs;
    // Zero to three pairs, all with ids of the mesh as it is now. There is no removal set to
    // respect, so nullptr is passed.
    for (std::uint32_t k = below(4); k > 0; --k) pairs.push_back(merge_candidate(nullptr));
    const bool midpoint = chance(50);
    std::vector<std::string> listed;
    for (const auto& [u, w] : pairs) listed.push_back(fmt::format("({}, {})", u, w));
    note(fmt::format("merge_vertex_pairs([{}], midpoint={})", fmt::join(listed, ", "), midpoint));
    const Mesh before = mesh_.clone();
    const auto done = quietly(mesh_, [&] { return mesh_.merge_vertex_pairs(pairs, midpoint); });
    if (!done) return refused(before, done.error(), false);
    count(true);
    // An empty list must succeed and change nothing. It returns here because the checks below are
    // about merged vertices.
    if (pairs.empty()) return unchanged(before, mesh_);
    if (std::string broken = invalidity(mesh_); !broken.empty()) return broken;
    // Every pair has to cost exactly one vertex: three pairs on 20 vertices leave 17.
    return mesh_.vertex_count() == before.vertex_count() - pairs.size() ? "" : "not one vertex retired per pair";
}

// --- The table --------------------------------------------------------------------------------

namespace {

struct Row {
    std::string_view shape;
    std::uint32_t seed;
    std::uint32_t steps;
};

class RandomOperations : public ::testing::TestWithParam<Row> {};

TEST_P(RandomOperations, EveryCallLeavesAValidMeshOrChangesNothing) {
    const Row row = GetParam();
    SCOPED_TRACE(fmt::format("shape {}, seed {}", row.shape, row.seed));
    Session session(row.shape, row.seed);
    session.run(row.steps);
    // A failed run stopped early, so its tallies are incomplete and would add misleading failures
    // to the real one.
    if (HasFailure()) return;

    // The sequence did real work: most operations were done at least once,
    // and refusals were met along the way.
    const Tally& tally = session.tally();
    std::uint32_t done = 0;
    std::uint32_t refused = 0;
    std::uint32_t idle = 0;
    for (std::size_t i = 0; i < kOpCount; ++i) {
        done += tally.done[i];
        refused += tally.refused[i];
        // Counts the operations that were not done even once in the whole run. Up to two of them
        // are tolerated per row.
        idle += tally.done[i] == 0 ? 1 : 0;
    }
    EXPECT_LE(idle, 2u);
    // For a row of 2500 steps this asks for more than 1250 calls done and more than 250 refused.
    // Calls are counted and not steps, and a batch step makes up to four.
    EXPECT_GT(done, row.steps / 2);
    EXPECT_GT(refused, row.steps / 10);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RandomOperations,
                         ::testing::Values(Row{"grid", 1, 2500}, Row{"grid", 20240611, 2500}, Row{"cube", 7, 2500},
                                           Row{"fan", 99, 2000}, Row{"open_fan", 5, 2000}, Row{"cylinder", 12345, 2500},
                                           Row{"torus", 31337, 2500}, Row{"notch", 4242, 2000}, Row{"star", 77, 2000},
                                           Row{"comb", 2718, 2000}, Row{"bowtie", 3, 1500}, Row{"wide_fan", 8, 1000}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             // Builds names such as cube_7, which the test filter can select. The
                             // names must be unique, so a shape listed twice needs two different
                             // seeds.
                             return fmt::format("{}_{}", info.param.shape, info.param.seed);
                         });

}  // namespace
}  // namespace tv::editmesh::test_support
