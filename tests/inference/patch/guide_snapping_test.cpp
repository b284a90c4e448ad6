// Proposed vertices taken onto the user's guides.

#include "inference/patch/internal/guide_snapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/normalize.h"
#include "inference/patch/internal/proposal_geometry.h"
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

// The unit sphere seen from z = 3 in a 256 x 256 view, with the depth image
// the worker renders of it (distance along each pixel's ray).
segmentation::SegmentationView view_of_sphere() {
    segmentation::SegmentationView view;
    view.width = 256;
    view.height = 256;
    view.camera.projection = 0.75f;
    view.camera.position = {0.0f, 0.0f, 3.0f};
    view.depth_tolerance = 0.01f;
    const float reach = std::tan(view.camera.projection / 2.0f);
    for (int j = 0; j < view.height; ++j) {
        for (int i = 0; i < view.width; ++i) {
            const base::Vec3 d = base::normalize_or_zero(
                {(2.0f * static_cast<float>(i) / 255.0f - 1.0f) * reach,
                 (1.0f - 2.0f * static_cast<float>(j) / 255.0f) * reach, -1.0f});
            const float b = base::dot(d, view.camera.position);
            const float c = base::dot(view.camera.position, view.camera.position) - 1.0f;
            view.depth.push_back(b * b - c >= 0.0f ? -b - std::sqrt(b * b - c) : INFINITY);
        }
    }
    return view;
}

base::Vec3 on_sphere(float longitude, float latitude) {
    return {std::sin(longitude) * std::cos(latitude), std::sin(latitude), std::cos(longitude) * std::cos(latitude)};
}

// Where the flank of a rounded target turns from the camera, a vertex laid
// a few pixels beside a guide lies well apart from it in depth: it is taken
// onto the guide all the same. A guide as near on the screen but hidden
// behind the target (on its far side) takes nothing.
TEST(GuideSnappingTest, ANewVertexBesideAGuideOnAFlankTurningAwayLiesOnTheGuide) {
    const segmentation::SegmentationView sphere = view_of_sphere();
    const ViewProjection projection(sphere);
    for (const float longitude : {0.3f, 0.9f, 1.0f}) {
        SCOPED_TRACE(longitude);
        std::vector<base::Vec3> front, back;
        for (int i = -10; i <= 10; ++i) {
            const base::Vec3 p = on_sphere(longitude, 0.03f * static_cast<float>(i));
            front.push_back(p);
            // The far side's point on the same ray from the camera.
            const base::Vec3 d = base::normalize_or_zero(p - sphere.camera.position);
            const float b = base::dot(d, sphere.camera.position);
            const float c = base::dot(sphere.camera.position, sphere.camera.position) - 1.0f;
            back.push_back(sphere.camera.position + d * (-b + std::sqrt(b * b - c)));
        }
        // The vertex 2.8 px further out than the guide, on the sphere (about
        // 12 px of a 1080-pixel-high window).
        const base::Vec2 guide_pixel = projection.pixel(on_sphere(longitude, 0.0f));
        float beside = longitude;
        while (std::hypot(projection.pixel(on_sphere(beside, 0.0f)).x - guide_pixel.x, 0.0f) < 2.8f) beside += 0.0005f;
        const base::Vec3 vertex = on_sphere(beside, 0.0f);
        for (const bool hidden : {false, true}) {
            SCOPED_TRACE(hidden ? "a guide behind the sphere" : "a guide on its flank");
            segmentation::SegmentationView view = sphere;
            view.guides = {hidden ? back : front};
            solver::SolutionTopology solution =
                proposal({{SolutionVertex::Kind::New, 0, vertex}, fresh(0.0f, 0.0f), fresh(0.1f, 0.0f)}, {{0, 3}},
                         {0, 1, 2});
            snap_to_guides(solution, view);
            const base::Vec3 after = (*solution.vertices)[0].position;
            if (hidden) {
                EXPECT_EQ(after, vertex);
            } else {
                EXPECT_NEAR(after.x, front[10].x, 1e-4f);
                EXPECT_NEAR(after.z, front[10].z, 1e-4f);
            }
        }
    }
}

}  // namespace guide_snapping_test
}  // namespace tv::inference::patch
