#include "editmesh/internal/loop_walk.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "editmesh/mesh.h"
#include "support/mesh_builders.h"

namespace tv::editmesh {
namespace {

using internal::Rotation;
using internal::walk_rotation;

// Vertex 4 is the interior vertex of a 2 x 2 grid (valence 4); vertex 1 sits
// in the middle of its bottom boundary.
constexpr VertexId kInterior = 4;
constexpr VertexId kBoundary = 1;

std::vector<HalfEdgeId> walk_all(const Topology& t, HalfEdgeId start, Rotation rotation) {
    std::vector<HalfEdgeId> seen;
    std::uint32_t budget = t.halfedge_count();
    const auto end = walk_rotation(t, start, rotation, budget, [&](HalfEdgeId h) {
        seen.push_back(h);
        return true;
    });
    EXPECT_EQ(end, TopologyResult<HalfEdgeId>(kNone));
    return seen;
}

std::vector<HalfEdgeId> twins(std::vector<HalfEdgeId> hs) {
    for (HalfEdgeId& h : hs) h = twin(h);
    return hs;
}

// Both turns of both kinds close round an interior vertex after its valence;
// the outgoing and incoming walks of one turn are twins of each other, and
// the two turns meet the same half-edges in opposite order.
TEST(WalkRotation, EveryStepRuleClosesRoundAnInteriorVertex) {
    const Mesh mesh = test_support::grid(2, 2);
    const Topology& t = mesh.topology;
    const HalfEdgeId out = t.vcon[kInterior];
    const auto forward = walk_all(t, out, Rotation::NextOfTwin);
    ASSERT_EQ(forward.size(), 4u);
    for (const HalfEdgeId h : forward) EXPECT_EQ(t.hcon[twin(h)].vertex, kInterior);

    std::vector<HalfEdgeId> backward(forward.begin() + 1, forward.end());
    std::reverse(backward.begin(), backward.end());
    backward.insert(backward.begin(), out);
    EXPECT_EQ(walk_all(t, out, Rotation::TwinOfPrev), backward);
    EXPECT_EQ(walk_all(t, twin(out), Rotation::TwinOfNext), twins(forward));
    EXPECT_EQ(walk_all(t, twin(out), Rotation::PrevOfTwin), twins(backward));
}

TEST(WalkRotation, StopsWhereTheVisitSaysAndReturnsThatHalfEdge) {
    const Mesh mesh = test_support::grid(2, 2);
    const Topology& t = mesh.topology;
    for (const Rotation rotation : {Rotation::TwinOfNext, Rotation::PrevOfTwin}) {
        // The handle of a boundary vertex leaves it on the boundary; both
        // turns from its twin end at the one boundary half-edge arriving.
        const HalfEdgeId start = twin(t.vcon[kBoundary]);
        std::uint32_t budget = t.edge_count() + 1;
        const auto end =
            walk_rotation(t, start, rotation, budget, [&](HalfEdgeId k) { return t.hcon[k].face != kNone; });
        ASSERT_TRUE(end.has_value());
        ASSERT_NE(*end, kNone);
        EXPECT_EQ(*end, t.hcon[t.vcon[kBoundary]].prev);
        EXPECT_EQ(t.hcon[*end].face, kNone);
    }
}

// The budget counts visits and is shared: a walk of exactly the valence
// closes on it, one visit less is Corruption, and a second walk gets only
// what the first left over.
TEST(WalkRotation, TheBudgetBoundsTheWalksThatShareIt) {
    const Mesh mesh = test_support::grid(2, 2);
    const Topology& t = mesh.topology;
    const HalfEdgeId out = t.vcon[kInterior];
    const auto visit_all = [](HalfEdgeId) { return true; };

    std::uint32_t exact = 4;
    EXPECT_EQ(walk_rotation(t, out, Rotation::NextOfTwin, exact, visit_all), TopologyResult<HalfEdgeId>(kNone));
    EXPECT_EQ(exact, 0u);

    std::uint32_t shared = 7;
    EXPECT_TRUE(walk_rotation(t, out, Rotation::NextOfTwin, shared, visit_all).has_value());
    const auto second = walk_rotation(t, out, Rotation::NextOfTwin, shared, visit_all);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), TopologyError::Corruption);
    EXPECT_EQ(shared, 0u);
}

TEST(WalkRotation, ARecordOutOfRangeIsRefusedBeforeItIsVisited) {
    Mesh mesh = test_support::grid(2, 2);
    Topology& t = mesh.topology;
    const HalfEdgeId out = t.vcon[kInterior];
    const HalfEdgeId second = t.hcon[twin(out)].next;
    t.hcon[twin(second)].prev = t.halfedge_count() + 3;  // damages the twin of the second step
    std::vector<HalfEdgeId> visited;
    std::uint32_t budget = t.edge_count() + 1;
    const auto end = walk_rotation(t, out, Rotation::NextOfTwin, budget, [&](HalfEdgeId h) {
        visited.push_back(h);
        return true;
    });
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error(), TopologyError::InvalidHandle);
    EXPECT_EQ(visited, std::vector<HalfEdgeId>{out});
}

}  // namespace
}  // namespace tv::editmesh
