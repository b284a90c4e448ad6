// Modify Symmetry Origin and the mesh clone placement tool through the
// interaction path, over the harness's sphere target seen from (5, 5, 5).

#include "tools/internal/symmetry_origin_tool.h"

#include <chrono>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "actions/viewport_tools.h"
#include "document/update/camera_math.h"
#include "support/mesh_builders.h"
#include "tools/hover_display.h"
#include "tools/internal/clone_placement_tool.h"
#include "tools/internal/uv_transform_tool.h"
#include "tools/support/tool_harness.h"
#include "tools/tool_kinds.h"

namespace tv::tools {
namespace {

using base::Mat4;
using base::Vec2;
using base::Vec3;
using harness::ToolHarness;

// Kind numbers count within one stage's tool set, so these two mean what they say only together
// with ToolStage::Retopology. Kind 5, for instance, is PolyBuild there and EdgeMarker in Unwrap.
constexpr std::uint8_t kSymmetryOriginKind = 14;
constexpr std::uint8_t kClonePlacementKind = 15;

// Returns a reference into the live document. A test that wants to compare with the state before a
// drag or an undo has to copy the value first.
editmesh::Symmetry& symmetry_of(ToolHarness& h) { return h.object().editmesh.symmetry; }

// Projects a world point with the camera in the view cache's key, so the pixel matches the view
// that the tool reads when the press arrives.
Vec2 symmetry_pixel_of(ToolHarness& h, Vec3 p) {
    // Finishing an interaction drops the view caches, so a call made after a drag may have to run
    // a frame to get a camera again.
    if (!h.view_cache()) h.run_frame();
    const auto& key = h.view_cache()->key;
    const auto pixel = document::project_to_pixel(p, ToolHarness::kWidth, ToolHarness::kHeight,
                                                  document::view_projection(key.camera, key.width, key.height));
    return {pixel.x, pixel.y};
}

// The vector must not be zero, because its length is the divisor.
Vec2 unit(Vec2 v) { return v * (1.0f / std::hypot(v.x, v.y)); }

// Makes a whole drag with two moves, one halfway and one at the end. The release repeats the end
// point, so the final position does not depend on the last move getting past the pacing.
void symmetry_drag(ToolHarness& h, Vec2 from, Vec2 to) {
    h.press(from.x, from.y);
    h.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    h.move(to.x, to.y);
    h.release(to.x, to.y);
}

// Only the X plane enabled; the frame's origin (and its gizmo) moved far
// below the sphere, so that presses near the sphere's top find the plane
// and not the gizmo.
class SymmetryOriginToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        editmesh::Symmetry& symmetry = symmetry_of(h);
        symmetry.axis_enabled = {true, false, false};
        // Element 3 of the matrix holds the translation. Shifting the frame along y leaves the X
        // plane at x = 0, so the plane still cuts the sphere where the tests press.
        symmetry.local_space[3] = {0.0f, -6.0f, 0.0f, 1.0f};
        // The frame and its inverse are stored side by side, so a direct write to one has to be
        // followed by the other.
        symmetry.local_space_inv = base::inverse(symmetry.local_space);
        h.choose(ToolStage::Retopology, kSymmetryOriginKind);
        h.refresh();
        // Where the X plane crosses the visible top of the sphere, and the
        // screen direction away from the plane there.
        const Vec3 on_plane = Vec3{0.0f, 1.0f, 1.0f} * (1.0f / std::sqrt(2.0f));
        // The point has x = 0, which puts it on the X plane, and dividing by the square root of 2
        // gives it length 1.
        plane_pixel = symmetry_pixel_of(h, on_plane);
        // A small step towards +x, scaled back to length 1: 0.05 squared is 0.0025, and the two
        // 0.7071 terms add up to 1.
        const Vec3 beside = Vec3{0.05f, 0.7071f, 0.7071f} * (1.0f / std::sqrt(0.0025f + 1.0f));
        // Away therefore follows world +x on the screen, which is why a drag along it is expected
        // to increase the frame's x.
        away = unit(symmetry_pixel_of(h, beside) - plane_pixel);
    }

    ToolHarness h;
    Vec2 plane_pixel;
    // Has length 1, so a multiple of it is a distance in pixels from the plane's line, and a
    // negative multiple lands on the other side.
    Vec2 away;
};

TEST_F(SymmetryOriginToolTest, APlaneIsGrabbedWithinTenPixelsAndNotAtThirty) {
    const struct {
        float distance;
        bool grabbed;
    } rows[] = {{10.0f, true}, {30.0f, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        // Copied by value, since the drag below changes the frame in place.
        const Mat4 before = symmetry_of(h).local_space;
        const Vec2 press = plane_pixel + away * row.distance;
        // The drag continues in the direction of the press offset. The first row presses 10 pixels
        // from the line and ends at 35, the second goes from 30 to 55.
        symmetry_drag(h, press, press + away * 25.0f);
        const Mat4 after = symmetry_of(h).local_space;
        // The first row undoes its step before the second row runs, so the second can expect an
        // empty list.
        EXPECT_EQ(h.undo_steps().size(), row.grabbed ? 1u : 0u);
        if (!row.grabbed) {
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_EQ(h.undo_steps().back(), "Modify Symmetry Origin");
        EXPECT_GT(after[3][0], before[3][0] + 0.01f) << "slid along the plane's axis";
        // The comparison is exact: sliding a plane must leave the other two coordinates untouched,
        // without rounding.
        EXPECT_EQ(after[3][1], before[3][1]);
        EXPECT_EQ(after[3][2], before[3][2]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(after[c], before[c]) << "the rotation stays";
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(symmetry_of(h).local_space, before);
    }
}

TEST_F(SymmetryOriginToolTest, TheGizmoMovesTheFrameAndKeepsItsInverse) {
    // Undoes the shift made by SetUp, so that the gizmo sits at the world origin, in view and
    // under the press.
    symmetry_of(h).local_space[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    symmetry_of(h).local_space_inv = base::kIdentity4;
    const Vec2 centre = symmetry_pixel_of(h, {});
    symmetry_drag(h, centre, centre + Vec2{40.0f, 0.0f});
    EXPECT_EQ(h.undo_steps(), std::vector<std::string>{"Modify Symmetry Origin"});
    const editmesh::Symmetry& s = symmetry_of(h);
    // Takes x and z together, so movement along either axis or both counts.
    EXPECT_GT(std::hypot(s.local_space[3][0], s.local_space[3][2]), 0.05f);
    // A frame multiplied by its inverse gives the identity. This fails if the drag moved the frame
    // but left the old inverse in place.
    const Mat4 product = base::multiply(s.local_space, s.local_space_inv);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
    }
}

// A click, or a drag that ends where it began (which puts the frame back
// exactly), records no step.
TEST_F(SymmetryOriginToolTest, AClickOrADragBackToThePressOnTheGizmoRecordsNothing) {
    for (const float away : {0.0f, 40.0f}) {
        SCOPED_TRACE(away);
        // Each pass sets the frame itself, because SetUp put it far below the sphere.
        symmetry_of(h).local_space[3] = {0.0f, 0.0f, 0.0f, 1.0f};
        symmetry_of(h).local_space_inv = base::kIdentity4;
        const editmesh::Symmetry before = symmetry_of(h);
        const Vec2 centre = symmetry_pixel_of(h, {});
        h.press(centre.x, centre.y);
        if (away > 0.0f) {
            h.move(centre.x + away, centre.y);
            // Without this check the second pass would also succeed if the press had missed the
            // gizmo and nothing had ever moved.
            ASSERT_NE(symmetry_of(h).local_space, before.local_space) << "the drag moved the frame";
        }
        h.release(centre.x, centre.y);
        EXPECT_TRUE(h.undo_steps().empty());
        // Compares the whole symmetry record exactly, inverse included, so a frame that came back
        // with a rounding error would fail.
        EXPECT_EQ(symmetry_of(h), before);
    }
}

// A document may carry a frame that cannot be inverted (an axis scaled to
// nothing). Dragging it would store a frame without a usable inverse.
TEST_F(SymmetryOriginToolTest, ASingularFrameIsRefused) {
    editmesh::Symmetry& symmetry = symmetry_of(h);
    symmetry.local_space = base::kIdentity4;
    // A zero x axis makes the determinant 0, so no inverse exists. The identity stored as the
    // inverse is a recognisable value that must survive the drag.
    symmetry.local_space[0] = {0.0f, 0.0f, 0.0f, 0.0f};
    symmetry.local_space_inv = base::kIdentity4;
    const editmesh::Symmetry before = symmetry;
    const Vec2 centre = symmetry_pixel_of(h, {});
    symmetry_drag(h, centre, centre + Vec2{40.0f, 0.0f});
    EXPECT_TRUE(h.undo_steps().empty());
    EXPECT_EQ(symmetry_of(h), before);
    // Checks the helper directly as well: it reports a singular frame with an empty optional.
    EXPECT_EQ(invertible_frame_inverse(before.local_space), std::nullopt);
}

TEST_F(SymmetryOriginToolTest, ShowsThePlaneHoverOverlay) {
    const DisplayFlags flags = tool_display_flags(h.model(), ToolStage::Retopology, kSymmetryOriginKind, {});
    EXPECT_TRUE(flags[14]);
}

// The idle tool tells the renderer which plane lies within twenty pixels of
// the pointer on the target, so that its line there is drawn wider.
TEST_F(SymmetryOriginToolTest, ThePlaneNearThePointerIsTheHoveredPlane) {
    // A reference into the state, so each expectation below reads the value left by the latest
    // draw.
    const std::optional<std::uint8_t>& hovered = h.state().document_side.hover_display.hovered_symmetry_plane;
    const struct {
        float distance;
        std::optional<std::uint8_t> plane;
    } rows[] = {{10.0f, 0}, {30.0f, std::nullopt}, {-5.0f, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        const Vec2 at = plane_pixel + away * row.distance;
        // No button is pressed, so the tool stays idle and the hover is worked out by the draw
        // call.
        h.move(at.x, at.y);
        view::CustomDraw lists;
        ASSERT_TRUE(actions::draw_idle_tool(h.state(), 0, lists));
        EXPECT_EQ(hovered, row.plane);
        (void)actions::draw_idle_tool(h.state(), 1, lists);
        EXPECT_EQ(hovered, row.plane) << "the other viewport, without the pointer, leaves it";
    }
}

TEST(ClonePlacementTool, ADragMovesTheCloneAndTheReleasePushesNoStep) {
    ToolHarness h;
    // The clone lives in the document side of the state and starts at the identity, so any
    // translation found later comes from the drag.
    h.state().document_side.mesh_clone = uv::MeshClone{test_support::grid(1, 1), uv::kIdentityTransform};
    h.choose(ToolStage::Retopology, kClonePlacementKind);
    h.refresh();
    const Vec2 centre = symmetry_pixel_of(h, {});
    // The moves come faster than the input pacing lets through: the
    // release alone carries the placement to its end.
    const auto fast = std::chrono::milliseconds(2);
    h.press(centre.x, centre.y);
    h.move(centre.x + 20.0f, centre.y, fast);
    h.release(centre.x + 40.0f, centre.y, fast);
    EXPECT_FALSE(h.interaction_open());
    EXPECT_TRUE(h.undo_steps().empty());
    const uv::CloneTransform& placement = h.state().document_side.mesh_clone->transform;
    // Element 3 of the transform is its translation, as in the symmetry frame.
    EXPECT_GT(std::hypot(placement[3][0], placement[3][2]), 0.05f);
}

// The clone is drawn as fan triangles of each face in half-strength
// colour, one filled command for them all.
TEST(ClonePlacementTool, DrawsEachFaceOfTheCloneAsAFan) {
    document::Model model;
    // The view is built by hand with just a size and a camera, so the draw is tested without a
    // harness or an interaction.
    auto view = std::make_shared<view::ViewCache>();
    view->key.width = ToolHarness::kWidth;
    view->key.height = ToolHarness::kHeight;
    view->key.camera = harness::camera_looking_at_origin({5.0f, 5.0f, 5.0f});
    for (const std::size_t corners : {3u, 4u, 6u}) {
        SCOPED_TRACE(corners);
        std::vector<Vec3> points;
        for (std::size_t i = 0; i < corners; ++i) {
            // Spaces the corners evenly round a circle: four corners fall at 0, 90, 180 and 270
            // degrees, giving a convex face.
            const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(corners);
            points.push_back({std::cos(a), std::sin(a), 0.0f});
        }
        std::optional<uv::MeshClone> clone = uv::MeshClone{test_support::polygon(points), uv::kIdentityTransform};
        ToolContext context;
        context.view = view;
        // The context holds a pointer to the optional, so the clone has to outlive the draw call.
        context.services.mesh_clone = &clone;
        view::CustomDraw draw;
        draw.draw_camera = {.width = static_cast<std::int32_t>(ToolHarness::kWidth),
                            .height = static_cast<std::int32_t>(ToolHarness::kHeight),
                            .camera = view->key.camera};
        ClonePlacementTool tool;
        ASSERT_TRUE(tool.draw(draw, context, 0, model));
        ASSERT_FALSE(draw.scene_commands().empty());
        // A fan from one corner needs two triangles fewer than there are corners: 3, 4 and 6
        // corners give 1, 2 and 4.
        EXPECT_EQ(draw.scene_commands()[0].triangle_count, corners - 2);
        EXPECT_EQ(draw.scene_commands()[0].color, view::pack_rgba(45, 100, 128, 128));
    }
    // The colours are the drawing style's: faces at half strength, edges
    // in full.
    std::optional<uv::MeshClone> clone = uv::MeshClone{test_support::grid(1, 1), uv::kIdentityTransform};
    ToolContext styled;
    styled.view = view;
    styled.services.mesh_clone = &clone;
    styled.style = std::make_shared<const DrawStyle>(DrawStyle{.create = view::pack_rgba(200, 10, 60, 255)});
    view::CustomDraw drawn;
    ASSERT_TRUE(ClonePlacementTool().draw(drawn, styled, 0, model));
    ASSERT_GE(drawn.scene_commands().size(), 2u);
    // Half of 200, 10, 60 and 255 is 100, 5, 30 and 127.5, the last rounded up to 128. Command 0
    // holds the faces and command 1 the edges.
    EXPECT_EQ(drawn.scene_commands()[0].color, view::pack_rgba(100, 5, 30, 128));
    EXPECT_EQ(drawn.scene_commands()[1].color, view::pack_rgba(200, 10, 60, 255));
    std::optional<uv::MeshClone> none;
    ToolContext empty;
    empty.view = view;
    empty.services.mesh_clone = &none;
    view::CustomDraw draw;
    // With an empty optional there is no clone, and draw reports that by returning false.
    EXPECT_FALSE(ClonePlacementTool().draw(draw, empty, 0, model));
}

TEST(TransformToolKinds, TheFactoryBuildsTheGizmoTools) {
    // A dynamic_cast of a null pointer is null too, so these checks fail both for a wrong type and
    // for a tool that was not built.
    EXPECT_NE(dynamic_cast<SymmetryOriginTool*>(make_tool(ToolStage::Retopology, kSymmetryOriginKind).get()), nullptr);
    EXPECT_NE(dynamic_cast<ClonePlacementTool*>(make_tool(ToolStage::Retopology, kClonePlacementKind).get()), nullptr);
    EXPECT_NE(dynamic_cast<PackingAreaTool*>(make_tool(ToolStage::Pack, 7).get()), nullptr);
    EXPECT_NE(dynamic_cast<UvTransformTool*>(make_tool(ToolStage::Pack, 8).get()), nullptr);
    const DisplayFlags uv_flags = tool_display_flags(document::Model{}, ToolStage::Pack, 8, {.viewport_kind = 1});
    EXPECT_TRUE(uv_flags[12]);
    EXPECT_TRUE(uv_flags[13]);
}

}  // namespace
}  // namespace tv::tools
