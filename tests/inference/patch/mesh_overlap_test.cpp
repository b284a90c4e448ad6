// Fill proposals kept off the faces the edit mesh already has.

#include "inference/patch/internal/mesh_overlap.h"

#include <gtest/gtest.h>

#include <vector>

#include "proposal_fixtures.h"

namespace tv::inference::patch {
namespace mesh_overlap_test {

using solver::SolutionVertex;
using namespace proposal_fixtures;

// An edit mesh of one unit quad from (0, 0) to (1, 1) at height z.
segmentation::SegmentationView view_of_unit_quad(float z = 0.0f) {
    segmentation::SegmentationView view = top_down_view();
    view.mesh_positions = {{0.0f, 0.0f, z}, {1.0f, 0.0f, z}, {1.0f, 1.0f, z}, {0.0f, 1.0f, z}};
    for (int i = 0; i < 4; ++i) view.mesh.add_vertex();
    const std::uint32_t corners[] = {0, 1, 2, 3};
    EXPECT_TRUE(view.mesh.add_face(corners));
    return view;
}

SolutionVertex at(float x, float y, float z) { return {SolutionVertex::Kind::New, 0, {x, y, z}}; }

// Patch 0: a quad below the mesh sharing its lower edge (mesh vertices 0
// and 1); patch 1: a quad of side 0.5 at height z1 over (x1, 0.25).
solver::SolutionTopology beside_and_over(float x1, float z1) {
    return proposal({existing(1), existing(0), fresh(0.0f, -1.0f), fresh(1.0f, -1.0f), at(x1, 0.25f, z1),
                     at(x1 + 0.5f, 0.25f, z1), at(x1 + 0.5f, 0.75f, z1), at(x1, 0.75f, z1)},
                    {{0, 4}, {1, 4}}, {0, 1, 2, 3, 4, 5, 6, 7});
}

TEST(MeshOverlapTest, APatchOverTheMeshGoesAndOneBesideItStays) {
    const struct Case {
        const char* name;
        float x1, z1;
        bool dropped;
    } cases[] = {
        {"on the face", 0.25f, 0.0f, true},
        {"a little above the face, as over a curved target", 0.25f, 0.05f, true},
        {"half over the face's side", 0.75f, 0.0f, true},
        {"beside the face", 1.2f, 0.0f, false},
        {"under the face on the screen, far behind it", 0.25f, -1.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        solver::SolutionTopology solution = beside_and_over(c.x1, c.z1);
        EXPECT_EQ(drop_patches_over_mesh(solution, view_of_unit_quad()), c.dropped ? 1u : 0u);
        ASSERT_EQ(solution.faces->size(), c.dropped ? 1u : 2u);
        EXPECT_EQ((*solution.faces)[0].patch, 0u) << "the patch beside the mesh stays";
        if (!c.dropped) continue;
        ASSERT_EQ(solution.vertices->size(), 4u) << "the dropped patch's vertices go with it";
        EXPECT_EQ(*solution.corners, (std::vector<std::uint32_t>{0, 1, 2, 3}));
        EXPECT_EQ((*solution.vertices)[0].existing, 1u);
        EXPECT_EQ((*solution.vertices)[3].position.x, 1.0f);
    }
}

// Thin faces along the mesh's open edge, as a narrow region below it gives,
// are beside it however thin; a thin face lying along the edge on the mesh
// is over it.
TEST(MeshOverlapTest, AThinFaceBesideTheMeshStays) {
    for (const float depth : {0.2f, 0.05f}) {
        SCOPED_TRACE(depth);
        solver::SolutionTopology beside =
            proposal({existing(1), existing(0), fresh(0.0f, -depth), fresh(1.0f, -depth)}, {{0, 4}}, {0, 1, 2, 3});
        EXPECT_EQ(drop_patches_over_mesh(beside, view_of_unit_quad()), 0u);
        solver::SolutionTopology over =
            proposal({fresh(1.0f, 0.02f), fresh(0.0f, 0.02f), fresh(0.0f, 0.02f + depth), fresh(1.0f, 0.02f + depth)},
                     {{0, 4}}, {0, 1, 2, 3});
        EXPECT_EQ(drop_patches_over_mesh(over, view_of_unit_quad()), 1u);
    }
}

// A patch of several faces goes whole when one of them lies over the mesh.
TEST(MeshOverlapTest, APatchGoesWhole) {
    solver::SolutionTopology solution =
        proposal({fresh(0.25f, 0.25f), fresh(0.75f, 0.25f), fresh(0.75f, 0.75f), fresh(0.25f, 0.75f),
                  fresh(2.0f, 0.25f), fresh(2.0f, 0.75f)},
                 {{3, 4}, {3, 4}}, {0, 1, 2, 3, 1, 4, 5, 2});
    EXPECT_EQ(drop_patches_over_mesh(solution, view_of_unit_quad()), 1u);
    EXPECT_TRUE(solution.faces->empty());
    EXPECT_TRUE(solution.vertices->empty());
}

TEST(MeshOverlapTest, WithoutMeshFacesNothingGoes) {
    solver::SolutionTopology solution = beside_and_over(0.25f, 0.0f);
    segmentation::SegmentationView view = top_down_view();
    view.mesh_positions = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    view.mesh.add_vertex();
    view.mesh.add_vertex();
    EXPECT_EQ(drop_patches_over_mesh(solution, view), 0u);
    EXPECT_EQ(solution.faces->size(), 2u);
}

}  // namespace mesh_overlap_test
}  // namespace tv::inference::patch
