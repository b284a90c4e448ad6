#include <cstdint>
#include <variant>

#include "actions/internal/tool_actions.h"
#include "nav_fixture.h"

namespace tv::actions::test {
namespace {

using StageAndFramingTest = NavFixture;

bool travelling(const view::CameraControl& control) { return std::holds_alternative<view::TravelState>(control.state); }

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

// The stage panel's unwrap runs as a task whose step undoes to the exact
// bytes; it ends the packing-area tool's override and no other.
TEST_F(StageAndFramingTest, UnwrapIslandsRunsTheUnwrapTaskAndEndsThePackingAreaTool) {
    auto& selection = state->tool_selection;
    selection.override_stage = static_cast<std::uint8_t>(tools::ToolStage::Pack);
    selection.override_tool = internal::kDistributeTool;
    const auto before = saved_bytes();
    EXPECT_EQ(send(UnwrapIslands{}), "");
    EXPECT_EQ(selection.override_tool, internal::kDistributeTool);
    ASSERT_TRUE(collect_task());
    ASSERT_EQ(undo_count(), 1u);
    EXPECT_EQ(last_step(), "Unwrap Islands");
    const auto after = saved_bytes();
    ASSERT_TRUE(undo());
    EXPECT_EQ(saved_bytes(), before);
    ASSERT_TRUE(redo());
    EXPECT_EQ(saved_bytes(), after);

    selection.override_tool = 7;
    send(UnwrapIslands{});
    EXPECT_EQ(selection.override_stage, tools::kNoOverride);
    collect_task();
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
    EXPECT_EQ(internal::shown_object_bounds(shown, 2), view::framing_bounds(shown, 2));
    shown.effective_visibility = false;
    EXPECT_FALSE(internal::shown_object_bounds(shown, 2));
}

// The camera of viewport 0 looks straight down at grid point (1, 1); the
// pointer sits at the viewport's centre.
class FocusTest : public NavFixture {
protected:
    FocusTest() {
        state->viewports[0].width = 200;
        state->viewports[0].height = 100;
        auto& shared = state->model.viewport_layout.shared_camera;
        for (auto* camera : {&shared.camera_scene_shared, &shared.camera_scene_split}) {
            camera->camera.position = {1.0f, 1.0f, 5.0f};
            camera->origin = {1.0f, 1.0f, 0.0f};
        }
    }
    const PointerPosition centre{0, 100.0f, 50.0f};
    document::Camera& camera() { return state->model.viewport_layout.shared_camera.camera_scene_shared.camera; }
};

// A shortcut focuses where the pointer was last: the camera travels to a
// pose in front of the surface point, looking at it, and settles there.
TEST_F(FocusTest, FocusTravelsToTheSurfaceUnderTheLastPointer) {
    state->tool_selection.last_pointer = tools::LastPointer{0, {centre.x, centre.y}};
    send(FocusAtPointer{std::nullopt});
    const auto* travel = std::get_if<view::TravelState>(&state->camera_controls[0].state);
    ASSERT_NE(travel, nullptr);
    const base::Vec3 target = travel->end_pivot;
    EXPECT_NEAR(target.x, 1.0f, 0.05f);
    EXPECT_NEAR(target.y, 1.0f, 0.05f);
    EXPECT_EQ(target.z, 0.0f);
    // Seen from straight above the point: the grid's normal is +z.
    const auto& pose = travel->end_transform;
    EXPECT_NEAR(pose[2][2], 1.0f, 1e-5f) << "looking down -z";
    EXPECT_NEAR(pose[3][0], target.x, 1e-5f);
    EXPECT_NEAR(pose[3][1], target.y, 1e-5f);
    EXPECT_GT(pose[3][2], 0.0f);
    EXPECT_LT(pose[3][2], 5.0f) << "a quarter of the object's size in front";
    EXPECT_EQ(undo_count(), 0u);
    for (int i = 0; i < 30 && !state->camera_controls[0].is_idle(); ++i) run_frame();
    EXPECT_TRUE(state->camera_controls[0].is_idle());
    EXPECT_EQ(camera().position, (base::Vec3{pose[3][0], pose[3][1], pose[3][2]}));
}

// A tap on the active object navigates only when the interface setting asks
// for it; a tap on empty space frames the whole model.
TEST_F(FocusTest, TapsOnTheActiveObjectOrOnEmptySpace) {
    const auto before = saved_bytes();
    send(FocusAtPointer{centre});
    EXPECT_TRUE(state->camera_controls[0].is_idle()) << "tap_active_object_to_navigate is off";
    EXPECT_EQ(saved_bytes(), before);
    camera().forward = {0.0f, 0.0f, 1.0f};  // looking away from everything
    state->model.viewport_layout.shared_camera.camera_scene_split.camera.forward = {0.0f, 0.0f, 1.0f};
    send(FocusAtPointer{centre});
    EXPECT_TRUE(travelling(state->camera_controls[0]));
    EXPECT_EQ(undo_count(), 0u);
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
