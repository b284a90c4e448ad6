// A fill proposal welded to the edit mesh's open edge it runs along.

#include "inference/patch/internal/mesh_welding.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "proposal_fixtures.h"

namespace tv::inference::patch {
namespace mesh_welding_test {

using solver::SolutionVertex;
using namespace proposal_fixtures;

// The top-down view over an edit mesh of one quad whose open lower edge
// runs from vertex 0 at (-0.5, 0.2) to 1 at (0.5, 0.2).
segmentation::SegmentationView view_of_one_quad() {
    segmentation::SegmentationView view = top_down_view();
    view.mesh_positions = {{-0.5f, 0.2f, 0.0f}, {0.5f, 0.2f, 0.0f}, {0.5f, 0.6f, 0.0f}, {-0.5f, 0.6f, 0.0f}};
    for (int i = 0; i < 4; ++i) view.mesh.add_vertex();
    const std::uint32_t corners[] = {0, 1, 2, 3};
    EXPECT_TRUE(view.mesh.add_face(corners));
    return view;
}

// One quad below the mesh's lower edge: from mesh vertex 1 along the edge
// to a new vertex at (x, y), then down and back.
solver::SolutionTopology quad_below(float x, float y) {
    return proposal({existing(1), fresh(x, y), fresh(x, -0.3f), fresh(0.5f, -0.3f)}, {{0, 4}}, {0, 1, 2, 3});
}

TEST(MeshWeldingTest, ANewVertexPartWayAlongAnOpenEdgeBecomesItsFarEnd) {
    const struct Case {
        const char* name;
        float x, y;
        bool welded;
    } cases[] = {
        {"2 px off the edge, half way along", -0.05f, 0.18f, true},
        {"on the edge near its far end", -0.45f, 0.2f, true},
        {"20 px off the edge", -0.05f, 0.0f, false},
        {"at the near end", 0.47f, 0.2f, false},
        {"beyond the far end", -0.7f, 0.2f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        solver::SolutionTopology solution = quad_below(c.x, c.y);
        weld_to_mesh_border(solution, view_of_one_quad());
        const SolutionVertex& v = (*solution.vertices)[1];
        EXPECT_EQ(v.kind == SolutionVertex::Kind::Existing && v.existing == 0, c.welded);
        EXPECT_EQ(solution.vertices->size(), 4u);
    }
}

TEST(MeshWeldingTest, AFarEndTheProposalHoldsAlreadyTakesTheVertexOver) {
    // A triangle beside the quad already uses mesh vertex 0 (entry 4).
    solver::SolutionTopology solution = proposal({existing(1), fresh(-0.05f, 0.2f), fresh(-0.05f, -0.3f),
                                                  fresh(0.5f, -0.3f), existing(0), fresh(-0.6f, -0.3f)},
                                                 {{0, 4}, {0, 3}}, {0, 1, 2, 3, 4, 5, 2});
    weld_to_mesh_border(solution, view_of_one_quad());
    ASSERT_EQ(solution.vertices->size(), 5u);
    const std::vector<std::uint32_t> expected{0, 3, 1, 2, 3, 4, 1};
    EXPECT_EQ(*solution.corners, expected);
    EXPECT_EQ((*solution.vertices)[3].existing, 0u);
}

TEST(MeshWeldingTest, AProposalAwayFromTheMeshStaysAsItIs) {
    solver::SolutionTopology solution =
        proposal({fresh(-0.05f, 0.2f), fresh(-0.05f, -0.3f), fresh(0.5f, -0.3f)}, {{0, 3}}, {0, 1, 2});
    const auto before = solution.vertices;
    weld_to_mesh_border(solution, view_of_one_quad());
    EXPECT_EQ(solution.vertices, before);
}

}  // namespace mesh_welding_test
}  // namespace tv::inference::patch
