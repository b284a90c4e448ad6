#pragma once

// The session that random_operations_test.cpp runs per row: random calls of
// the edit operations on one starting shape, each checked as that file's
// opening comment describes. Its steps are defined by section in
// random_operations_session_insertions.cpp (insertions) and
// random_operations_test.cpp (the rest).

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editmesh/detach.h"
#include "editmesh/mesh.h"
#include "editmesh/random_operations_support.h"

namespace tv::editmesh::test_support {

// The operations a session picks from: the rows of kOps (random_operations_test.cpp).
constexpr std::size_t kOpCount = 18;

// Calls per operation of kOps: done (including "nothing to do") and refused.
struct Tally {
    std::array<std::uint32_t, kOpCount> done{};
    std::array<std::uint32_t, kOpCount> refused{};
};

// The calls a marking batch chooses from.
enum MarkingCalls : std::uint32_t { kDissolveCalls = 1, kMergeCalls = 2, kRemovalCalls = 4 };

class Session {
public:
    Session(std::string_view shape, std::uint32_t seed) : shape_(shape), rng_(seed) { restart(); }

    // Runs `steps` random steps; the first problem becomes a test failure and
    // ends the run.
    void run(std::uint32_t steps);
    const Tally& tally() const { return tally_; }

    // One step each: the first problem found, or nothing.
    std::string split_edge();
    std::string split_face();
    std::string insert_diagonal();
    std::string poke_face();
    std::string triangulate_faces();
    std::string insert_edge_loop();
    std::string add_face();
    std::string detach_at_boundary();
    std::string detach_at_vertex();
    std::string open_slit();
    std::string split_boundary_fans();
    std::string detach_edges_action();
    std::string dissolve_edge_loop();
    std::string merge_vertex_pairs();
    std::string dissolve_batch() { return marking_batch(kDissolveCalls); }
    std::string merge_batch() { return marking_batch(kMergeCalls); }
    std::string removal_batch() { return marking_batch(kRemovalCalls); }
    std::string mixed_batch() { return marking_batch(kDissolveCalls | kMergeCalls | kRemovalCalls); }

private:
    std::string marking_batch(std::uint32_t calls);
    // The checks after a marking call: a refusal leaves mesh and set as they
    // were; a done call leaves a mesh that compacts into a valid one.
    std::string after_marking(const Mesh& before, const RemovalSet& marks_before, const RemovalSet& marks,
                              const TopologyStatus& result, bool must_refuse);
    // The checks after one detach call: a refusal and "nothing to cut" leave
    // mesh, markers and pairs as they were; a cut keeps every face's corners
    // and appends one pair per vertex copy.
    std::string after_detach(const Mesh& before, const std::vector<std::uint8_t>& markers_before,
                             const std::vector<std::uint8_t>& markers, const std::vector<VertexPair>& pairs_before,
                             const std::vector<VertexPair>& pairs, const TopologyResult<bool>& result,
                             bool must_refuse);
    std::string refused(const Mesh& before, TopologyError error, bool must_accept);

    void restart() {
        mesh_ = build_shape(shape_);
        paint(mesh_, rng_);
    }
    void note(std::string call) { calls_ += (calls_.empty() ? "" : "\n    ") + call; }
    void count(bool done) { (done ? tally_.done : tally_.refused)[current_] += 1; }

    std::uint32_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(rng_() % n); }
    bool chance(std::uint32_t percent) { return below(100) < percent; }
    template <class T>
    T one_of(const std::vector<T>& list) {
        return list[below(list.size())];
    }
    // An id that is not an element of a kind with `count` elements.
    std::uint32_t bad_id(std::uint32_t count) {
        const std::array ids{kNone, count, count + 1 + below(5), kNone - 1};
        return ids[below(ids.size())];
    }
    std::uint32_t any_id(std::uint32_t count) { return count == 0 || chance(8) ? bad_id(count) : below(count); }
    VertexId pick_vertex() { return any_id(mesh_.vertex_count()); }
    FaceId pick_face() { return any_id(mesh_.face_count()); }
    EdgeId pick_edge() { return any_id(mesh_.edge_count()); }
    HalfEdgeId pick_halfedge() { return any_id(mesh_.halfedge_count()); }
    // Two corner positions of a face of n corners, mostly not neighbours.
    std::pair<std::uint32_t, std::uint32_t> two_corners(std::size_t n) {
        const std::uint32_t i = below(n);
        if (n >= 4 && chance(70)) return {i, static_cast<std::uint32_t>((i + 2 + below(n - 3)) % n)};
        return {i, below(n)};
    }

    bool is_interior(EdgeId e) const {
        return mesh_.topology.hcon[2 * e].face != kNone && mesh_.topology.hcon[2 * e + 1].face != kNone;
    }
    std::vector<HalfEdgeId> outgoing(VertexId v) const;
    std::vector<VertexId> boundary_vertices() const;
    std::vector<HalfEdgeId> halfedges_where(auto&& keep) const;
    std::pair<VertexId, VertexId> merge_candidate(const RemovalSet* set);
    std::vector<std::uint8_t> random_markers(std::uint32_t percent);
    std::vector<VertexPair> earlier_pairs() {
        if (chance(50)) return {};
        return {{0, 1}, {2, 3}};
    }

    std::string_view shape_;
    std::mt19937 rng_;
    Mesh mesh_;
    std::string calls_;        // the calls of the current step, for the failure message
    std::size_t current_ = 0;  // the operation of the current step, in kOps
    Tally tally_;
};

std::vector<HalfEdgeId> Session::halfedges_where(auto&& keep) const {
    std::vector<HalfEdgeId> out;
    for (HalfEdgeId h = 0; h < mesh_.halfedge_count(); ++h) {
        if (keep(h)) out.push_back(h);
    }
    return out;
}

}  // namespace tv::editmesh::test_support
