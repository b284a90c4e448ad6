// The pipeline's stages as the training bindings reach them: the request
// for a triangle target, refused when its triangles are malformed, and the
// request's view fitted as the pipeline fits it.

#include "inference/patch/patch_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "patch_fixtures.h"

namespace tv::inference::patch {
namespace patch_stages_test {

using base::Vec3;

// The square [-1, 1]^2 at z = 1, the cube's front face, as two triangles.
const std::vector<Vec3> kSquare = {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};

TEST(TriangleTargetRequest, RefusesTrianglesThatAreNotWholeOrNameMissingCorners) {
    // kSquare has four corners, so 3 is the highest valid index and 4 is the first one past the
    // end. Five indices fail on their count alone although each is valid. The last row's
    // 0xFFFFFFFF would become -1 in a signed 32-bit integer and slip under an upper bound check.
    // An empty list is a whole number of triangles and is accepted.
    const struct {
        std::vector<std::uint32_t> triangles;
        std::string error;  // empty: accepted
    } rows[] = {
        {{0, 1, 2, 0, 2, 3}, ""},
        {{}, ""},
        {{0, 1, 2, 0, 2}, "target triangles come in threes"},
        {{0, 1}, "target triangles come in threes"},
        {{0, 1, 4}, "target triangle index out of range"},
        {{0, 1, 2, 0, 2, 0xFFFFFFFFu}, "target triangle index out of range"},
    };
    for (const auto& row : rows) {
        // The trace shows the index count; the two rows with six indices differ in whether an
        // error is expected.
        SCOPED_TRACE(row.triangles.size());
        const auto request = triangle_target_request(kSquare, row.triangles, fixtures::front_camera(), 64);
        if (row.error.empty()) {
            EXPECT_TRUE(request.has_value());
        } else {
            ASSERT_FALSE(request.has_value());
            EXPECT_EQ(request.error(), row.error);
        }
    }
}

TEST(TriangleTargetRequest, CarriesTheCameraViewportAndARayCastTarget) {
    const document::Camera camera = fixtures::front_camera();
    const auto request = triangle_target_request(kSquare, {0, 1, 2, 0, 2, 3}, camera, 96);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->camera, camera);
    EXPECT_EQ(request->viewport_width, 96);
    EXPECT_EQ(request->viewport_height, 96);
    EXPECT_EQ(request->depth_tolerance, requests::FillRequestParameters{}.depth_tolerance) << "left at its default";
    ASSERT_TRUE(request->target);
    ASSERT_EQ(request->target->size(), 1u);
    // The ray starts at z = 4.5 and meets the square at z = 1, so t is 3.5 for a unit direction.
    // The point (0.5, 0.25) lies inside the first triangle, away from the diagonal both triangles
    // share.
    const auto hit = (*request->target)[0].bvh.traverse_ray({0.5f, 0.25f, 4.5f}, {0, 0, -1}, 100.0f);
    ASSERT_TRUE(hit.has_value());
    EXPECT_FLOAT_EQ(hit->t, 3.5f);
    // x = 1.5 is beyond the square's edge at 1, so the same direction finds nothing.
    EXPECT_FALSE((*request->target)[0].bvh.traverse_ray({1.5f, 0, 4.5f}, {0, 0, -1}, 100.0f).has_value());
}

TEST(FittedRequestView, HasThePipelinesSizeOrNothingWhenTheViewportIsTooSmall) {
    const auto request = triangle_target_request(kSquare, {0, 1, 2, 0, 2, 3}, fixtures::front_camera(), 512);
    ASSERT_TRUE(request.has_value());
    const PatchPipelineParams params = pipeline_params(*request);
    const auto view = fitted_request_view(*request, fixtures::front_frame(8, 0.5f, 2, 6), {}, params);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->width, static_cast<std::int32_t>(params.view_width));
    EXPECT_EQ(view->height, static_cast<std::int32_t>(params.view_height));
    // The middle of the view sees the square 3.5 in front of the camera.
    const float middle = view->depth[static_cast<std::size_t>(view->height / 2 * view->width + view->width / 2)];
    // With an even width no pixel lies exactly on the view's axis, so the tolerance leaves room
    // for a ray slightly off centre.
    EXPECT_NEAR(middle, 3.5f, 0.01f);
    EXPECT_FALSE(view->mesh_positions.empty()) << "the edit mesh comes with the view";

    auto small = *request;
    // A quarter of 3 truncates to 0, which leaves no depth image to fit.
    small.viewport_width = small.viewport_height = 3;
    EXPECT_FALSE(fitted_request_view(small, {}, {}, params).has_value());
}

}  // namespace patch_stages_test
}  // namespace tv::inference::patch
