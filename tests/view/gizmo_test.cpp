// Gizmo picking and dragging: which handle a press takes and what a drag
// makes of the frame or rectangle.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/gizmo_view.h"
#include "view/symmetry_gizmo.h"
#include "view/transform_gizmo.h"

namespace tv::view {
namespace {

using base::Vec2;
using base::Vec3;
using Kind = RectHandle::Kind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A UV-style view: orthographic, 2 units across 200 pixels, looking down −z
// at (0.5, 0.5); the unit square spans pixels 49.75 to 149.25.
GizmoView uv_view(std::optional<Vec2> pointer = std::nullopt) {
    // Pixels run from 0 to size - 1, so the unit square covers 99.5 pixels, not 100. For u = 0 the
    // clip x is -0.5, and (-0.5 + 1) / 2 · 199 = 49.75. Pixel y runs down, so v = 0 lies at 149.25
    // and v = 1 at 49.75.
    GizmoView view;
    view.camera.position = {0.5f, 0.5f, 5.0f};
    view.camera.projection = {document::ProjectionKind::Orthographic, 2.0f};
    view.viewport_size = {200, 200};
    view.pointer = pointer;
    return view;
}

// A perspective view from (0, 0, 10) down −z, 400 pixels square.
GizmoView scene_view(std::optional<Vec2> pointer = std::nullopt) {
    // The projection is left at the camera's default, whose value the tests below read as the
    // vertical opening angle.
    GizmoView view;
    view.camera.position = {0.0f, 0.0f, 10.0f};
    view.viewport_size = {400, 400};
    view.pointer = pointer;
    return view;
}

TEST(GizmoView, PickingGeometry) {
    // The pointer is exactly on the pixel of the world origin, so its distance to that point is 0.
    const GizmoView view = uv_view(Vec2{49.75f, 149.25f});
    EXPECT_TRUE(view.point_hovered({0, 0, 0}, 1.0f));
    EXPECT_FALSE(view.pointerless().point_hovered({0, 0, 0}, 1000.0f)) << "no pointer, no hover";
    // Exactly at the radius is outside.
    EXPECT_FALSE(uv_view(Vec2{59.75f, 149.25f}).point_hovered({0, 0, 0}, 10.0f));
    // 59.5 is 9.75 pixels away from 49.75 and inside the radius of 10; 59.75 is exactly 10 away
    // and outside.
    EXPECT_TRUE(uv_view(Vec2{59.5f, 149.25f}).point_hovered({0, 0, 0}, 10.0f));

    GizmoView empty = view;
    empty.viewport_size = {0, 100};
    // A viewport without area has no pixel positions. The result is NaN rather than a made-up
    // pixel, and since comparisons with NaN are false, no radius can make such a point count as
    // hovered.
    EXPECT_TRUE(std::isnan(empty.world_to_pixel({0, 0, 0}).x));
    EXPECT_FALSE(empty.point_hovered({0, 0, 0}, 1000.0f));
    EXPECT_EQ(empty.pixel_size_at({0, 0, 0}, 10.0f), 0.0f);

    EXPECT_FLOAT_EQ(view.pixel_size_at({0, 0, 0}, 100.0f), 1.0f);  // 2 units over 200 pixels
    const GizmoView perspective = scene_view();
    // 200 pixels are half of the 400-pixel viewport, and half the view height at distance 10 is 10
    // · tan(angle / 2).
    EXPECT_NEAR(perspective.pixel_size_at({0, 0, 0}, 200.0f), 10.0f * std::tan(perspective.camera.projection.value / 2),
                1e-5f);
    // The camera is at z = 10 and looks down -z, so z = 11 lies behind it and z = 10 on its plane.
    // Both give a size of 0 instead of a negative one.
    EXPECT_EQ(perspective.pixel_size_at({0, 0, 11}, 200.0f), 0.0f) << "behind the camera";
    EXPECT_EQ(perspective.pixel_size_at({0, 0, 10}, 200.0f), 0.0f) << "on the camera plane";
    EXPECT_TRUE(std::isnan(perspective.world_to_pixel({3, 0, 10}).x)) << "clip w = 0";
}

TEST(GizmoView, SegmentsRaysAndLines) {
    EXPECT_FLOAT_EQ(distance_to_segment({5, 3}, {0, 0}, {10, 0}), 3.0f);
    // The point lies beyond the end (10, 0), so the distance is measured to that end: the offset
    // (3, 4) has length 5.
    EXPECT_FLOAT_EQ(distance_to_segment({13, 4}, {0, 0}, {10, 0}), 5.0f);
    EXPECT_FLOAT_EQ(distance_to_segment({3, 4}, {0, 0}, {0.0001f, 0}), 5.0f) << "degenerate: to the first end";
    // A NaN end must come through as NaN, so that a later "closer than" test fails instead of
    // hitting something.
    EXPECT_TRUE(std::isnan(distance_to_segment({3, 4}, {kNaN, 0}, {1, 0})));

    const document::Ray down{{0, 0, 5}, {0, 0, -1}};
    const auto hit = ray_plane_hit(down, {0, 0, 1}, {0, 0, 1});
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, (Vec3{0, 0, 1}));
    // Both misses return no value: the first ray never meets the plane, and the second would meet
    // it at a negative distance.
    EXPECT_FALSE(ray_plane_hit({{0, 0, 5}, {1, 0, 0}}, {0, 0, 1}, {0, 0, 1})) << "parallel";
    EXPECT_FALSE(ray_plane_hit({{0, 0, 5}, {0, 0, 1}}, {0, 0, 1}, {0, 0, 1})) << "pointing away";

    // The x axis seen by a ray along −z through (2, 3): nearest point (2, 0, 0).
    const Vec3 c = closest_point_on_line({0, 0, 0}, {1, 0, 0}, {{2, 3, 5}, {0, 0, -1}});
    EXPECT_NEAR(c.x, 2.0f, 1e-6f);
    // A line without direction would lead to a division by zero, so its own point is the answer.
    EXPECT_EQ(closest_point_on_line({1, 2, 3}, {0, 0, 0}, down), (Vec3{1, 2, 3})) << "no direction: the line point";

    const GizmoView view = scene_view();
    const PointDrag grab{.active = true, .grab_point = {1, 2, 0}};
    // Press and current pixel are the same, so the grabbed point must come back unchanged. Pixel
    // (50, 60) is not where that point projects, so the drag has to apply the movement since the
    // press, not jump to the pointer.
    const auto back = view.drag_point_in_view_plane(grab, {50, 60}, {50, 60});
    ASSERT_TRUE(back);
    EXPECT_NEAR(back->x, 1.0f, 1e-4f);
    EXPECT_NEAR(back->y, 2.0f, 1e-4f);
    // A default PointDrag is not active and yields no point.
    EXPECT_FALSE(view.drag_point_in_view_plane({}, {0, 0}, {1, 1}));
}

TEST(TransformGizmo2D, PressPicksTheFirstHandleInOrder) {
    struct Row {
        const char* name;
        std::optional<Vec2> pointer;
        std::optional<RectHandle> expected;
    };
    // Corners are tried before edges and edges before the body. (53, 146) is 4.6 pixels from
    // corner 0 and takes it although both edges are close. (57.75, 141.25) is 8 pixels from each
    // of those edges but 11.3 from the corner, so the first edge wins. The edge x = 1 lies at
    // pixel 149.25, so 155 is 5.75 pixels outside the rectangle and still takes edge 3.
    const Row rows[] = {
        {"no pointer", std::nullopt, std::nullopt},
        {"on corner 0", Vec2{49.75f, 149.25f}, RectHandle{Kind::Corner, 0}},
        {"near corner 0 and both its edges", Vec2{53, 146}, RectHandle{Kind::Corner, 0}},
        {"near both edges outside the corner circle", Vec2{57.75f, 141.25f}, RectHandle{Kind::Edge, 0}},
        {"near corner 3", Vec2{155, 45}, RectHandle{Kind::Corner, 3}},
        {"outside MaxX", Vec2{155, 100}, RectHandle{Kind::Edge, 3}},
        {"inside MaxY", Vec2{100, 58}, RectHandle{Kind::Edge, 1}},
        {"inside, far from the edges", Vec2{100, 100}, RectHandle{Kind::Body, 0}},
        {"outside everything", Vec2{20, 20}, std::nullopt},
    };
    const document::Rect rect{{0, 0}, {1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new gizmo for each row, so a handle taken in one row cannot show up as the active one
        // in the next.
        TransformGizmo2D gizmo(0xFFFFFFFFu, 0x33333333u);
        const GizmoView view = uv_view(row.pointer);
        // hit_test reads the pointer stored in the view, while pick_handle is given the press
        // position; for the same pixel both must agree.
        EXPECT_EQ(gizmo.hit_test(view, rect), row.expected.has_value());
        // Without a pointer there is no press to pass on, so pick_handle is skipped and the active
        // handle stays empty.
        const bool picked = row.pointer && gizmo.pick_handle(view, rect, *row.pointer);
        EXPECT_EQ(picked, row.expected.has_value());
        EXPECT_EQ(gizmo.active_handle(), row.expected);
        gizmo.release();
        EXPECT_FALSE(gizmo.active_handle());
    }
}

TEST(TransformGizmo2D, ZeroSizeRectangleStaysPickable) {
    TransformGizmo2D gizmo(0xFFFFFFFFu, 0);
    const document::Rect dot{{0.5f, 0.5f}, {0, 0}};
    // The rectangle shrinks to pixel (99.5, 99.5), where all four corners coincide. The press is
    // 5.5 pixels away, and the first corner in order takes it. The view has no pointer here, since
    // the pick depends on the press alone.
    EXPECT_TRUE(gizmo.pick_handle(uv_view(), dot, {105, 99.5f}));
    EXPECT_EQ(gizmo.active_handle(), (RectHandle{Kind::Corner, 0}));
    // 15.5 pixels away is out of reach. The handle grabbed above is still active, but it must not
    // make hit_test report a hit.
    EXPECT_FALSE(gizmo.hit_test(uv_view(Vec2{115, 99.5f}), dot));
}

// Pixel of a UV point in uv_view.
Vec2 px(float u, float v) { return uv_view().world_to_pixel({u, v, 0}); }

TEST(TransformGizmo2D, DragsAlwaysStartFromTheRectangleAtThePress) {
    struct Row {
        const char* name;
        Vec2 press;
        Vec2 to;
        document::Rect expected;
    };
    // The side or corner opposite the handle stays fixed, and a rectangle turned inside out comes
    // back with positive sizes. Corner 0 pulled to (1.5, 1.25) leaves (1, 1) fixed, which gives
    // position (1, 1) and size (0.5, 0.25). The right side pulled to -0.5 leaves x = 0 fixed, so
    // the rectangle spans -0.5 to 0.
    const Row rows[] = {
        {"corner 0 beyond corner 3 flips", px(0, 0), px(1.5f, 1.25f), {{1, 1}, {0.5f, 0.25f}}},
        {"corner 1 inward", px(1, 0), px(0.75f, 0.25f), {{0, 0.25f}, {0.75f, 0.75f}}},
        {"MaxX left of x0 folds", px(1, 0.5f), px(-0.5f, 0.5f), {{-0.5f, 0}, {0.5f, 1}}},
        {"MinY up", px(0.5f, 0), px(0.5f, 0.25f), {{0, 0.25f}, {1, 0.75f}}},
        {"body moves", px(0.5f, 0.5f), px(0.7f, 0.4f), {{0.2f, -0.1f}, {1, 1}}},
    };
    const document::Rect rect{{0, 0}, {1, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TransformGizmo2D gizmo(0xFFFFFFFFu, 0);
        ASSERT_TRUE(gizmo.pick_handle(uv_view(), rect, row.press));
        document::Rect out = rect;
        // An intermediate step must not leak into the next one.
        gizmo.drag(uv_view(), out, px(3, 3));
        // In the body row the step before this one has put the rectangle at (2.5, 2.5). This call
        // must still give (0.2, -0.1), so `out` is overwritten from the rectangle kept at the
        // press rather than moved on from where it is.
        gizmo.drag(uv_view(), out, row.to);
        EXPECT_NEAR(out.position.x, row.expected.position.x, 1e-4f);
        EXPECT_NEAR(out.position.y, row.expected.position.y, 1e-4f);
        EXPECT_NEAR(out.size.x, row.expected.size.x, 1e-4f);
        EXPECT_NEAR(out.size.y, row.expected.size.y, 1e-4f);
    }
}

TEST(TransformGizmo2D, ShapesHighlightOnlyTheHoveredHandle) {
    const document::Rect rect{{0, 0}, {1, 1}};
    TransformGizmo2D gizmo(0xFFFFFFFFu, 0x33333333u);
    struct Row {
        std::optional<Vec2> pointer;
        std::size_t widened;  // command index drawn 2 pixels wider, 0 for none
    };
    // Edge n is command 1 + n and corner n is command 5 + n. The pointer at (155, 100) hovers edge
    // 3, hence command 4, and the one on corner 0 widens command 5. Hovering the body widens no
    // line.
    for (const Row row :
         {Row{Vec2{155, 100}, 4}, Row{Vec2{49.75f, 149.25f}, 5}, Row{Vec2{100, 100}, 0}, Row{std::nullopt, 0}}) {
        CustomDraw draw;
        draw.draw_camera = {.width = 200, .height = 200, .camera = uv_view().camera};
        gizmo.build_shapes(uv_view(row.pointer), draw, rect);
        const auto& commands = draw.scene_commands();
        ASSERT_EQ(commands.size(), 9u);  // fill, four edges, four corners
        EXPECT_EQ(commands[0].draw_mode, static_cast<std::uint32_t>(DrawMode::Triangles));
        EXPECT_LT(commands[0].depth_bias_pixels, 0.0f);
        for (std::size_t i = 1; i < 9; ++i) {
            // Commands 1 to 4 are edges of width 1 and commands 5 to 8 are corners of width 3. A
            // hovered one is drawn 2 wider.
            const std::uint32_t plain = i <= 4 ? 1 : 3;
            EXPECT_EQ(commands[i].width, i == row.widened ? plain + 2 : plain) << "command " << i;
        }
    }
}

TEST(TransformGizmo2D, CornerArmsAreConstantInPixels) {
    TransformGizmo2D gizmo(0xFFFFFFFFu, 0);
    CustomDraw draw;
    const GizmoView view = uv_view();
    draw.draw_camera = {.width = 200, .height = 200, .camera = view.camera};
    gizmo.build_shapes(view, draw, {{0, 0}, {1, 1}});
    const auto& v = draw.scene_vertices();
    // Corner 0's L starts at command 5: (0 + arm, 0), (0, 0), (0, 0 + arm).
    const std::size_t first = 6 + 4 * 2;
    // The arm is built in world units from a pixel length: 20 · 2 / 200 = 0.2. Zooming changes
    // this number but not the length on screen.
    EXPECT_NEAR(v[first][0], 0.2f, 1e-6f);  // 20 pixels at 100 pixels per unit
    EXPECT_NEAR(v[first + 2][1], 0.2f, 1e-6f);
}

// --- symmetry gizmo ---------------------------------------------------------

constexpr std::array<std::uint32_t, 3> kAxisColours = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
// Columns 0 to 2 of a frame are its axes and column 3 is its origin.
constexpr Frame kFrame = kIdentityModel;

// A view looking along −z but turned so no axis faces the camera straight on.
GizmoView oblique_view(std::optional<Vec2> pointer = std::nullopt) {
    GizmoView view = scene_view(pointer);
    view.camera.position = {6.0f, 5.0f, 6.0f};
    view.camera.forward = document::normalize_or_zero({-6.0f, -5.0f, -6.0f});
    return view;
}

// Steps along the axis by the world length that `pixels` covers at the origin, then projects the
// point. An axis tilted towards the camera looks shorter, so the result can be closer to the
// centre than `pixels`, just like the gizmo's own arrows and rings.
Vec2 along(const GizmoView& view, Vec3 axis, float pixels) {
    return view.world_to_pixel(axis * view.pixel_size_at({0, 0, 0}, pixels));
}

TEST(SymmetryGizmo, PressPicksTheFirstAcceptingHandle) {
    const GizmoView view = oblique_view();
    const Vec2 c = view.world_to_pixel({0, 0, 0});
    struct Row {
        const char* name;
        bool translate, rotate;
        Vec2 press;
        std::optional<SymmetryHandle> expected;
    };
    // The disc has a radius of 140 pixels: (-60, -60) is about 85 from the centre and falls to the
    // trackball, while 170 is outside. The rings lie at 120. The direction (1, -1, 0) is in the
    // plane of ring z alone, whereas the x axis is shared by two rings and the order decides.
    // Without translation there is no centre handle, so the disc takes that press.
    const Row rows[] = {
        {"centre", true, false, c, SymmetryHandle::Centre},
        {"arrow x", true, false, along(view, {1, 0, 0}, 60), SymmetryHandle::ArrowX},
        {"arrow y", true, false, along(view, {0, 1, 0}, 90), SymmetryHandle::ArrowY},
        {"inside the disc away from handles", true, false, c + Vec2{-60, -60}, SymmetryHandle::Trackball},
        {"outside every handle", true, false, c + Vec2{170, 0}, std::nullopt},
        {"view ring", false, true, c + Vec2{0, -140}, SymmetryHandle::ViewRing},
        // The x axis lies on rings y and z; y comes first.
        {"rings y and z", false, true, along(view, {1, 0, 0}, 120), SymmetryHandle::RingY},
        {"ring z", false, true, along(view, document::normalize_or_zero({1, -1, 0}), 120), SymmetryHandle::RingZ},
        {"rotate only: centre is the trackball", false, true, c, SymmetryHandle::Trackball},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SymmetryGizmo gizmo(row.translate, row.rotate, kAxisColours);
        EXPECT_EQ(gizmo.pick_handle(view, kFrame, row.press), row.expected.has_value());
        EXPECT_EQ(gizmo.active_handle(), row.expected);
        GizmoView hovering = view;
        hovering.pointer = row.press;
        // Hovering must name the same handle that a press at this pixel takes, so the highlight
        // shows what will be grabbed.
        EXPECT_EQ(gizmo.hovered_handle(hovering, kFrame), row.expected);
        // The handle picked above is still active here, but hovering depends on the pointer alone.
        EXPECT_FALSE(gizmo.hovered_handle(view, kFrame)) << "no pointer, nothing highlighted";
    }
}

TEST(SymmetryGizmo, AxisFacingTheCameraHasNoArrowAndEdgeOnRingsHide) {
    const GizmoView view = scene_view();  // looking straight down z
    const Vec2 c = view.world_to_pixel({0, 0, 0});
    // Both groups are switched on, so what is absent from the lists below is left out because of
    // the view direction, not the settings.
    SymmetryGizmo gizmo(true, true, kAxisColours);
    CustomDraw draw;
    draw.draw_camera = {.width = 400, .height = 400, .camera = view.camera};
    gizmo.build_shapes(view, draw, kFrame);
    // Screen list: arrows x and y only; scene list: disc, centre, ring z, view ring.
    EXPECT_EQ(draw.viewport_commands().size(), 2u);
    EXPECT_EQ(draw.scene_commands().size(), 4u);
    // Ring x is seen edge-on: a press on its would-be place falls to the next candidate.
    EXPECT_TRUE(gizmo.pick_handle(view, kFrame, c + Vec2{0, 75}));
    // The press is 75 pixels below the centre. Arrow y points up, ring z is at 120 pixels and the
    // view ring at 140, so nothing but the disc is left to take it.
    EXPECT_EQ(gizmo.active_handle(), SymmetryHandle::Trackball);
}

TEST(SymmetryGizmo, ArrowDragMovesOnlyTheOriginAndPrecisionSlowsIt) {
    const GizmoView view = oblique_view();
    const Vec2 press = along(view, {1, 0, 0}, 60);
    // From 60 to 80 pixels along the arrow, so the origin should move by the world length of 20
    // pixels.
    const Vec2 pointer_to = along(view, {1, 0, 0}, 80);

    SymmetryGizmo gizmo(true, false, kAxisColours);
    ASSERT_TRUE(gizmo.pick_handle(view, kFrame, press));
    Frame moved = kFrame;
    gizmo.drag(view, press, pointer_to, moved);
    // The axes are compared exactly: an arrow drag has to leave these columns untouched, as
    // recomputing them would let rounding build up over many drags.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(moved[i], kFrame[i]) << "axis " << i << " bit for bit";
    EXPECT_NEAR(moved[3][0], view.pixel_size_at({0, 0, 0}, 20), 0.01f);
    EXPECT_NEAR(moved[3][1], 0.0f, 1e-5f);
    EXPECT_NEAR(moved[3][2], 0.0f, 1e-5f);

    // With precision 0.1 a ten-times-longer move gives the same result.
    SymmetryGizmo slow(true, false, kAxisColours);
    slow.set_precision(0.1f);
    ASSERT_TRUE(slow.pick_handle(view, kFrame, press));
    Frame slowed = kFrame;
    // Precision scales the pointer's movement in pixels: ten times the move at 0.1 ends at the
    // same pixel. Scaling the resulting world distance instead would not match, because in
    // perspective that distance is not proportional to pixels.
    slow.drag(view, press, press + (pointer_to - press) * 10.0f, slowed);
    EXPECT_NEAR(slowed[3][0], moved[3][0], 1e-4f);
    slow.set_precision(kNaN);  // off again
    slow.release();
    Frame untouched = kFrame;
    // After release there is no active handle, so the call must return with the frame as it was.
    slow.drag(view, press, pointer_to, untouched);
    EXPECT_EQ(untouched, kFrame) << "no drag after release";
}

TEST(SymmetryGizmo, APressThatGrabsNothingKeepsTheDragInProgress) {
    const GizmoView view = oblique_view();
    const Vec2 press = along(view, {1, 0, 0}, 60);
    const Vec2 pointer_to = along(view, {1, 0, 0}, 80);
    // A second gizmo makes the same drag without the extra press and supplies the result to
    // compare with.
    SymmetryGizmo alone(true, false, kAxisColours);
    ASSERT_TRUE(alone.pick_handle(view, kFrame, press));
    Frame expected = kFrame;
    alone.drag(view, press, pointer_to, expected);

    SymmetryGizmo gizmo(true, false, kAxisColours);
    ASSERT_TRUE(gizmo.pick_handle(view, kFrame, press));
    const Vec2 c = view.world_to_pixel({0, 0, 0});
    // A press that finds no handle returns false but must not clear the active handle or the frame
    // stored at the first press; otherwise the drag below would do nothing or start from
    // elsewhere.
    EXPECT_FALSE(gizmo.pick_handle(view, kFrame, c + Vec2{170, 0}));
    EXPECT_EQ(gizmo.active_handle(), SymmetryHandle::ArrowX);
    Frame moved = kFrame;
    gizmo.drag(view, press, pointer_to, moved);
    EXPECT_EQ(moved, expected);
}

TEST(SymmetryGizmo, TrackballTurnsOneRadianPerDiscRadius) {
    const GizmoView view = scene_view();
    const Vec2 c = view.world_to_pixel({0, 0, 0});
    SymmetryGizmo gizmo(true, false, kAxisColours);
    // This is about 71 pixels from the centre, up and to the left: inside the disc but away from
    // the arrows, which point right and up.
    const Vec2 press = c + Vec2{-50, -50};
    ASSERT_TRUE(gizmo.pick_handle(view, kFrame, press));
    ASSERT_EQ(gizmo.active_handle(), SymmetryHandle::Trackball);
    Frame frame = kFrame;
    // 70 pixels are half the disc radius, so half a radian. The next call passes the full 140
    // pixels from the same press and must give 1 radian in total; adding it to this step would
    // give 1.5.
    gizmo.drag(view, press, press + Vec2{70, 0}, frame);
    gizmo.drag(view, press, press + Vec2{140, 0}, frame);
    // One radian about the view's up (+y): x turns to (cos 1, 0, −sin 1).
    EXPECT_NEAR(frame[0][0], std::cos(1.0f), 1e-5f);
    EXPECT_NEAR(frame[0][2], -std::sin(1.0f), 1e-5f);
    EXPECT_NEAR(frame[1][1], 1.0f, 1e-6f);
    EXPECT_EQ(frame[3], kFrame[3]) << "the origin stays";
}

TEST(SymmetryGizmo, RingDragTurnsAboutItsAxisFromTheFrameAtThePress) {
    const GizmoView view = scene_view();
    SymmetryGizmo gizmo(false, true, kAxisColours);
    // The x axis lies on rings y and z, but in this view ring y is seen edge-on and hidden, so
    // ring z takes the press.
    const Vec2 press = along(view, {1, 0, 0}, 120);
    ASSERT_TRUE(gizmo.pick_handle(view, kFrame, press));
    ASSERT_EQ(gizmo.active_handle(), SymmetryHandle::RingZ);
    Frame frame = kFrame;
    gizmo.drag(view, press, along(view, {0, -1, 0}, 120), frame);
    // A quarter turn clockwise on screen (y down): about +z by −90 degrees.
    EXPECT_NEAR(frame[0][0], 0.0f, 1e-5f);
    // The x axis has turned from (1, 0, 0) to (0, -1, 0), while the z axis, about which the ring
    // turns, stays in place.
    EXPECT_NEAR(frame[0][1], -1.0f, 1e-5f);
    EXPECT_NEAR(frame[2][2], 1.0f, 1e-6f);
}

}  // namespace
}  // namespace tv::view
