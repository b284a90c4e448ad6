/*
 * Feeds hand-built layouts to build_solution_topology and checks the merged mesh that comes back.
 * Fills are written as lists of vertex sources, filled() wraps them into slots, and layout_with()
 * adds a matching map and mesh positions. The cases cover rollback of a bad region, vertices
 * shared between regions, outcomes of unfilled regions, cancellation and snapping to a mirror
 * plane.
 */
#include "solver/solution_topology.h"

#include <gtest/gtest.h>

#include "solver/layout_fixture.h"

namespace tv::solver {
namespace {

using base::Vec3;

VertexSource mesh_vertex(std::uint32_t v) { return {SourceKind::MeshVertex, v, 0}; }

// Region slots over a map without loops, so no outcome is looked for.
PatchLayout layout_with(std::vector<RegionSlot> slots) {
    PatchLayout layout;
    layout.input = test::flat_view();
    layout.input.mesh_positions.resize(20);
    // Vertex i sits at (i, 0, 0), so fills built on this layout may name mesh vertices 0 to 19.
    for (std::uint32_t i = 0; i < 20; ++i) layout.input.mesh_positions[i] = {float(i), 0, 0};
    // Keeps one face per slot. The size has to be read before the next line moves slots away.
    layout.input.map.faces.resize(slots.size());
    layout.state.slots = std::move(slots);
    return layout;
}

// The centroid is stored in the problem, not in the solution. It is where a fresh vertex stays
// when relaxation is off, as the shared-keys test checks.
RegionSlot filled(PatchSolution solution, Vec3 centroid = {}) {
    auto problem = std::make_shared<PatchProblem>();
    problem->centroid = centroid;
    return {SlotKind::Filled, std::make_shared<const PatchSolution>(std::move(solution)), problem};
}

TEST(SolutionTopologyTest, FailingRegionIsRolledBackAlone) {
    // Region 0: two quads over mesh vertices 0..5. Region 1: a good quad,
    // then a face that repeats a vertex. Region 2: one quad sharing
    // vertices 4 and 5 with region 0.
    PatchSolution first{.vertices = {mesh_vertex(0), mesh_vertex(1), mesh_vertex(2), mesh_vertex(3), mesh_vertex(4),
                                     mesh_vertex(5)},
                        .corners = {0, 1, 2, 3, 1, 4, 5, 2},
                        .sizes = {4, 4}};
    // The first quad is valid and the second face uses corner 0 twice, so the rollback has to take
    // out a good face along with the bad one.
    PatchSolution failing{.vertices = {mesh_vertex(10), mesh_vertex(11), mesh_vertex(12), mesh_vertex(13)},
                          .corners = {0, 1, 2, 3, 0, 1, 0},
                          .sizes = {4, 3}};
    PatchSolution third{.vertices = {mesh_vertex(5), mesh_vertex(4), mesh_vertex(6), mesh_vertex(7)},
                        .corners = {0, 1, 2, 3},
                        .sizes = {4}};
    PatchLayout layout = layout_with({filled(first), filled(failing), filled(third)});
    testing::internal::CaptureStderr();
    auto result = build_solution_topology(layout, PatchInferenceParams{}, nullptr);
    std::string warnings = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result);
    EXPECT_EQ(warnings,
              "warning: skipping fill face 1 because it could not be added to the build mesh: "
              "TopologyFaceNonUniqueVertices\n");
    // Two quads come from region 0 and one from region 2. The last face keeps slot number 2 even
    // though region 1 left nothing.
    ASSERT_EQ(result->faces->size(), 3u);
    EXPECT_EQ((*result->faces)[0].patch, 0);
    EXPECT_EQ((*result->faces)[2].patch, 2);
    // Mesh vertices 0..5 once each, then 6 and 7: nothing of region 1.
    ASSERT_EQ(result->vertices->size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const SolutionVertex& v = (*result->vertices)[i];
        EXPECT_EQ(v.kind, SolutionVertex::Kind::Existing);
        EXPECT_NE(v.existing, 10u);
    }
    // Region 0 takes the first 8 corners. Region 2's local corners 0 to 3 then map to 5 and 4,
    // which are already present, and to 6 and 7, which are new.
    EXPECT_EQ(std::vector<std::uint32_t>(result->corners->begin() + 8, result->corners->end()),
              (std::vector<std::uint32_t>{5, 4, 6, 7}));
}

TEST(SolutionTopologyTest, SharedKeysAndFreshVertices) {
    // A corner anchored at mesh vertex 7 and mesh vertex 7 itself are
    // different keys; fresh vertices are never shared.
    PatchSolution a{.vertices = {{SourceKind::Corner, 0, 0},
                                 mesh_vertex(7),
                                 {SourceKind::PathPoint, 3, 1},
                                 {SourceKind::Fresh, 0, 0}},
                    .corners = {0, 1, 2, 3},
                    .sizes = {4}};
    PatchSolution b{
        .vertices = {{SourceKind::PathPoint, 3, 1}, mesh_vertex(9), mesh_vertex(8), {SourceKind::Fresh, 0, 0}},
        .corners = {0, 3, 2, 1},
        .sizes = {4}};
    PatchLayout layout = layout_with({filled(a, {1, 2, 3}), filled(b)});
    layout.input.map.vertices = {{.position = {0.5f, 0.5f}, .anchored = true, .mesh_vertex = 7}};
    PatchInferenceParams params;
    // Relaxation would be free to move the fresh vertex, and the position check at the end needs
    // it where it started.
    params.relax_iterations = 0;
    auto result = build_solution_topology(layout, params, nullptr);
    ASSERT_TRUE(result);
    // The fills list 4 + 4 sources and share path point (3, 1), which leaves 7. The two fresh
    // sources carry equal numbers and still count twice.
    ASSERT_EQ(result->vertices->size(), 7u);
    EXPECT_EQ((*result->vertices)[0].existing, 7u);
    EXPECT_EQ((*result->vertices)[1].existing, 7u);
    EXPECT_EQ((*result->vertices)[3].kind, SolutionVertex::Kind::New);
    EXPECT_EQ((*result->vertices)[3].position, (Vec3{1, 2, 3}));  // left at its centroid
}

TEST(SolutionTopologyTest, UnfilledRegionsReportTheirMeshBoundary) {
    PatchLayout layout;
    layout.input = test::rectangle_input();
    // Puts edge 1 on the mesh boundary with half-edge 42, the number that both unfilled regions
    // then report.
    layout.input.map.boundary[1] = {true, 42};
    layout.state.slots = {{.kind = SlotKind::Skipped}, {.kind = SlotKind::NotFilled}};
    auto result = build_solution_topology(layout, PatchInferenceParams{}, nullptr);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->vertices->empty());
    EXPECT_EQ(result->outcomes, (std::vector<FillFaceOutcome>{{2, 42}, {1, 42}}));

    // The flag is set before the call, so the same layout that just succeeded must now end in the
    // cancelled error.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_EQ(build_solution_topology(layout, PatchInferenceParams{}, cancel).error(), PatchSolverError::cancelled());
}

TEST(SolutionTopologyTest, MirrorSnapMovesBorderVerticesOntoThePlane) {
    // A triangle of new corners, one of them 0.02 from the mirror plane
    // x = 0.5 of the symmetry frame.
    PatchLayout layout = layout_with({});
    // The expected values show that map x = 0.51 lands at world x = 0.52 and 0.9 at 0.91. The
    // first is 0.02 from the plane, inside the tolerance of 0.05; the second is 0.41 away.
    layout.input.map.vertices = {{.position = {0.51f, 0.5f}}, {.position = {0.9f, 0.5f}}, {.position = {0.9f, 0.9f}}};
    PatchSolution tri{.vertices = {{SourceKind::Corner, 0, 0}, {SourceKind::Corner, 1, 0}, {SourceKind::Corner, 2, 0}},
                      .corners = {0, 1, 2},
                      .sizes = {3}};
    layout.state.slots = {filled(tri)};
    // layout_with({}) made no faces, so the slot added by hand needs its face added too.
    layout.input.map.faces.resize(1);
    // The last row is the translation, which moves the frame's x = 0 plane to world x = 0.5.
    layout.input.local_space = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 0, 0, 1}}};
    layout.input.mirror_axes = {true, false, false};
    layout.input.mirror_tolerance = 0.05f;
    // Gives the view pixels on both sides of the plane. The snap depends on them: the second run
    // below changes nothing but these octants, and the vertex stays put.
    for (auto& p : layout.input.pixels) p.mirror_octant = p.world.x < 0.5f ? 1 : 0;
    auto result = build_solution_topology(layout, PatchInferenceParams{}, nullptr);
    ASSERT_TRUE(result);
    EXPECT_EQ((*result->vertices)[0].position.x, 0.5f);
    EXPECT_FLOAT_EQ((*result->vertices)[1].position.x, 0.91f);  // far from the plane

    for (auto& p : layout.input.pixels) p.mirror_octant = 0;  // no pixel on the other side
    auto kept = build_solution_topology(layout, PatchInferenceParams{}, nullptr);
    ASSERT_TRUE(kept);
    EXPECT_FLOAT_EQ((*kept->vertices)[0].position.x, 0.52f);
}

}  // namespace
}  // namespace tv::solver
