// A target with one vertex near the float range, as a document may hold
// it: the first frame builds the target's coarse levels and draws, and the
// rest of the ball shows where it is.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "render/headless_viewport.h"
#include "support/png_image.h"
#include "support/target_shapes.h"

namespace tv::render {
namespace far_vertex_render_test {

using test::DocumentView;

document::Camera facing_the_ball() {
    document::Camera camera;
    camera.position = {0.0f, 0.0f, 3.0f};
    camera.forward = {0.0f, 0.0f, -1.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.near = 0.1f;
    camera.far = 50.0f;
    return camera;
}

class FarVertexRenderTest : public test::HeadlessViewportTest {};

TEST_F(FarVertexRenderTest, TheFirstFrameDrawsTheBallAroundAFarVertex) {
    for (const float far : {1e36f, 1e38f}) {
        SCOPED_TRACE(far);
        target::MeshArrays arrays = test_support::closed_sphere_arrays(24, 48);
        arrays.positions[arrays.positions.size() / 2] = {far, far * 0.5f, -far};
        auto made = target::Target::from_mesh_arrays(std::move(arrays));
        ASSERT_TRUE(made);
        DocumentView view;
        document::Object& object = view.model.objects.emplace_back();
        object.target = std::move(*made);
        view.model.active_object = 0;
        const FrameInputs inputs{.camera = facing_the_ball(), .stage = 2};
        const test_support::Image shot =
            test::render_document(*viewport_, view, view::ViewportRole::RetopoPrimary, inputs);
        ASSERT_EQ(shot.channels, 4u);
        // The middle of the picture is the ball, not the background.
        const std::size_t middle = (std::size_t{shot.height / 2} * shot.width + shot.width / 2) * 4;
        int lit = 0;
        for (int c = 0; c < 3; ++c) lit = std::max(lit, std::abs(int{shot.data[middle + c]} - int{view.background[c]}));
        EXPECT_GT(lit, 20);
        if (const char* folder = std::getenv("TV_TEST_SHOTS"))
            test_support::write_png(std::string(folder) + "/far_vertex_" +
                                        std::to_string(static_cast<int>(std::log10(far))) + ".png",
                                    shot);
    }
}

}  // namespace far_vertex_render_test
}  // namespace tv::render
