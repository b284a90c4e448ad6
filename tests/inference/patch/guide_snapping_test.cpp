// Proposed vertices taken onto the user's guides.

#include "inference/patch/internal/guide_snapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "proposal_fixtures.h"

namespace tv::inference::patch {
namespace guide_snapping_test {

using solver::SolutionVertex;
using namespace proposal_fixtures;

segmentation::SegmentationView view_with_guide(std::vector<base::Vec3> guide) {
    segmentation::SegmentationView view = top_down_view();
    view.guides.push_back(std::move(guide));
    return view;
}

// Two quads below a row of three existing vertices (0, 1, 2); their lower
// side is new: 3, 4, 5 from left to right, 4 in the middle.
solver::SolutionTopology strip(std::vector<SolutionVertex> vertices) {
    return proposal(std::move(vertices), {{0, 4}, {0, 4}}, {0, 1, 4, 3, 1, 2, 5, 4});
}

TEST(GuideSnappingTest, ABorderVertexBetweenGuideVerticesLiesOnTheGuide) {
    const std::vector<base::Vec3> lower_guide{{-0.6f, -0.2f, 0.0f}, {0.6f, -0.2f, 0.0f}};
    const struct Case {
        const char* name;
        std::vector<base::Vec3> guide;
        SolutionVertex left;  // vertex 3
        float middle_y;       // of vertex 4
        float expected_y;
    } cases[] = {
        {"laid 20 px past the guide, taken back", lower_guide, fresh(-0.5f, -0.22f), -0.4f, -0.2f},
        {"laid 20 px inside it, taken out to it", lower_guide, fresh(-0.5f, -0.2f), 0.0f, -0.2f},
        {"within the snap distance of its own", lower_guide, existing(9), -0.22f, -0.2f},
        {"laid 60 px off: not this guide's", lower_guide, fresh(-0.5f, -0.2f), -0.8f, -0.8f},
        {"a neighbour on the mesh, not on a guide", lower_guide, existing(9), -0.4f, -0.4f},
        {"a neighbour off the guide's end",
         {{-0.6f, -0.2f, 0.0f}, {-0.4f, -0.2f, 0.0f}},
         fresh(-0.5f, -0.2f),
         -0.4f,
         -0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        solver::SolutionTopology solution =
            strip({existing(0), existing(1), existing(2), c.left, fresh(0.0f, c.middle_y), fresh(0.5f, -0.2f)});
        snap_to_guides(solution, view_with_guide(c.guide));
        const std::vector<SolutionVertex>& after = *solution.vertices;
        EXPECT_NEAR(after[4].position.y, c.expected_y, 1e-4f);
        EXPECT_NEAR(after[4].position.x, 0.0f, 1e-4f);
        if (c.left.kind == SolutionVertex::Kind::New) {
            EXPECT_NEAR(after[3].position.y, -0.2f, 1e-4f) << "2 px off: snapped";
        }
        EXPECT_EQ(after[0].kind, SolutionVertex::Kind::Existing);
    }
}

TEST(GuideSnappingTest, WithoutGuidesNothingMoves) {
    solver::SolutionTopology solution =
        strip({existing(0), existing(1), existing(2), fresh(-0.5f, -0.2f), fresh(0.0f, -0.4f), fresh(0.5f, -0.2f)});
    const auto before = solution.vertices;
    segmentation::SegmentationView view = view_with_guide({});
    view.guides.clear();
    snap_to_guides(solution, view);
    EXPECT_EQ(solution.vertices, before);
}

}  // namespace guide_snapping_test
}  // namespace tv::inference::patch
