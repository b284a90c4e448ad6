#include <cstdint>
#include <variant>

#include "nav_fixture.h"

namespace tv::actions::test {
namespace {

using StageAndFramingTest = NavFixture;

bool travelling(const render::CameraControl& control) {
    return std::holds_alternative<render::TravelState>(control.state);
}

TEST_F(StageAndFramingTest, RunStageActionDoesNothingInTheRetopologyStage) {
    const auto before = saved_bytes();
    send(RunStageAction{{true}});
    send(RunStageAction{{false}});
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_EQ(state->viewports[0].stage, 2);
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(StageAndFramingTest, PackIslandsShowsThePackStage) {
    state->model.active_object.reset();
    send(PackIslands{{false}});
    EXPECT_EQ(state->viewports[0].stage, 1);
    EXPECT_EQ(state->viewports[1].stage, 0);
    const auto& group = state->model.viewport_layout.distributions[1];
    EXPECT_EQ(group.content, document::ViewportDistributionContent::Preview);
}

TEST_F(StageAndFramingTest, FrameSceneAndFrameActiveObjectStartTravelsInBothViewports) {
    send(FrameScene{});
    EXPECT_TRUE(travelling(state->camera_controls[0]));
    EXPECT_TRUE(travelling(state->camera_controls[1]));
    state->camera_controls = {};
    send(FrameActiveObject{});
    EXPECT_TRUE(travelling(state->camera_controls[0]));
    EXPECT_TRUE(travelling(state->camera_controls[1]));
    EXPECT_EQ(undo_count(), 0u);
}

TEST_F(StageAndFramingTest, FrameActiveObjectWithoutOneMovesNoCamera) {
    state->model.active_object.reset();
    send(FrameActiveObject{});
    EXPECT_TRUE(state->camera_controls[0].is_idle());
    EXPECT_TRUE(state->camera_controls[1].is_idle());
}

// The shown half on +x, mirrored: the box spans both sides of the plane;
// what lies beyond the plane is cut away first.
TEST_F(StageAndFramingTest, ShownBoundsClipEachSymmetryHalfAndMirrorIt) {
    document::Object shown;
    shown.preview_mesh = test_support::polygon({{-1.0f, 0.0f, 0.0f}, {3.0f, 0.0f, 0.0f}, {3.0f, 2.0f, 0.0f}});
    shown.editmesh.symmetry.local_space = editmesh::kIdentityColumns;
    shown.editmesh.symmetry.local_space_inv = editmesh::kIdentityColumns;
    auto box = internal::shown_object_bounds(shown, 2);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min.x, -1.0f);
    EXPECT_EQ(box->max.x, 3.0f);

    shown.editmesh.symmetry.axis_enabled = {true, false, false};
    box = internal::shown_object_bounds(shown, 2);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->min.x, -3.0f);
    EXPECT_EQ(box->max.x, 3.0f);
    EXPECT_EQ(box->min.y, 0.0f);
    EXPECT_EQ(box->max.y, 2.0f);

    // Hidden faces and hidden objects give nothing of their own.
    shown.preview_mesh.fdata.flags[0] |= editmesh::kFaceHidden;
    EXPECT_EQ(internal::shown_object_bounds(shown, 2), render::framing_bounds(shown, 2));
    shown.effective_visibility = false;
    EXPECT_FALSE(internal::shown_object_bounds(shown, 2));
}

TEST_F(StageAndFramingTest, PickRequestsWithoutAViewportDoNothing) {
    const auto before = saved_bytes();
    send(FocusAtPointer{PointerPosition{5, 10.0f, 10.0f}});
    send(FocusAtPointer{std::nullopt});
    send(ToggleSoloAtPointer{PointerPosition{7, 1.0f, 1.0f}});
    EXPECT_EQ(saved_bytes(), before);
    EXPECT_TRUE(state->camera_controls[0].is_idle());
}

}  // namespace
}  // namespace tv::actions::test
