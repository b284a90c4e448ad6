// Viewport cameras and the navigation actions: orthographic snaps, NaN
// refusals, orbit limits, zoom floors, pans and two-finger gestures.

#include "view/navigation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "view/camera_test_support.h"
#include "view/transform.h"

namespace tv::view {
namespace {

using document::ProjectionKind;
using test::CameraFixture;

// Angle at the pivot between the +Y axis and the camera, in radians: 0 straight above, pi/2 level,
// pi straight below. It carries no sign, so a camera that has passed over the top reads the same
// as one that stopped short of it; a test that must tell them apart also checks z. A position
// equal to the pivot divides zero by zero and gives NaN.
float polar_angle(Vec3 position, Vec3 pivot) {
    const Vec3 d = position - pivot;
    return std::acos(d.y / std::sqrt(base::dot(d, d)));
}

TEST(NavigableCamera, OrthographicSnapHappensOnceAndRestoresTheDistance) {
    CameraFixture f;
    auto context = f.context();
    NavigableCamera& camera = context.active_camera();
    const float fov = f.camera().projection.value;
    const float width = camera.enter_orthographic({0.0f, 0.0f, 0.0f}, 7.0f);
    // The pivot is 5 units in front of the camera, and the width is what the perspective view
    // shows at that depth, so things at the pivot keep their size through the snap.
    EXPECT_FLOAT_EQ(width, 2.0f * std::tan(fov / 2.0f) * 5.0f);
    // The camera is orthographic by now, so the call ignores the new pivot, 15 units away, and
    // hands back its second argument.
    EXPECT_EQ(camera.enter_orthographic({0.0f, 0.0f, -10.0f}, 7.0f), 7.0f) << "a second snap changes nothing";
    EXPECT_EQ(camera.projection().value, width);

    // Zoom in the snapped view, then come back: the pivot ends at the
    // distance the perspective view needs for the current width.
    camera.set_projection({ProjectionKind::Orthographic, 2.0f});
    camera.restore_projection();
    EXPECT_FALSE(camera.has_saved_projection());
    EXPECT_EQ(camera.projection(), (ProjectionType{ProjectionKind::Perspective, fov}));
    // This is the snap's formula solved for the distance: width = 2 tan(fov/2) d, so a width of 2
    // puts the camera 1 / tan(fov/2) from the pivot at the origin.
    EXPECT_NEAR(camera.position().z, 2.0f / (2.0f * std::tan(fov / 2.0f)), 1e-5f);
}

TEST(NavigableCamera, NanPositionsAreRefusedWithTheWarning) {
    CameraFixture f;
    auto context = f.context();
    NavigableCamera& camera = context.active_camera();
    const document::Camera before = f.camera();

    Mat4 m = camera.transform();
    // Column 3 is the translation, so only the y position is spoiled; one bad component must
    // refuse the whole matrix.
    m[3][1] = NAN;
    testing::internal::CaptureStdout();
    camera.set_transform(m);
    // The NaN goes into the orbit pivot and not into the camera, because NaN never compares equal
    // and the check against `before` would then fail even with nothing written. Turning about this
    // pivot gives a NaN position, hence the second warning.
    f.camera3d().origin = {NAN, 0.0f, 0.0f};
    camera.rotate({0.0f, 1.0f, 0.0f}, 0.5f);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(f.camera(), before);
    EXPECT_EQ(out, std::string(kNanPositionWarning) + "\n" + kNanPositionWarning + "\n");
}

TEST(NavigableCamera, TransformRoundTripsAndOrbitKeepsThePivotDistance) {
    CameraFixture f;
    f.camera().position = {1.0f, 2.0f, 3.0f};
    f.camera().forward = document::normalize_or_zero({-1.0f, -2.0f, -3.0f});
    auto context = f.context();
    NavigableCamera& camera = context.active_camera();
    const Mat4 t = camera.transform();
    camera.set_transform(t);
    EXPECT_NEAR(f.camera().position.x, 1.0f, 1e-5f);
    EXPECT_NEAR(f.camera().position.z, 3.0f, 1e-5f);
    EXPECT_NEAR(f.camera().forward.x, -1.0f / std::sqrt(14.0f), 1e-6f);

    // The orbit pivot is the origin, so the length of the position is the distance to keep: sqrt(1
    // + 4 + 9), about 3.742.
    const float before = std::sqrt(base::dot(camera.position(), camera.position()));
    camera.rotate({0.0f, 1.0f, 0.0f}, 1.0f);
    EXPECT_NEAR(std::sqrt(base::dot(camera.position(), camera.position())), before, 1e-5f);
}

TEST(NavigableCamera, UvCameraIgnoresWhatA2dViewCannotDo) {
    CameraFixture f(1);
    auto context = f.context();
    NavigableCamera& camera = context.active_camera();
    ASSERT_FALSE(camera.is_3d());
    camera.set_projection({ProjectionKind::Perspective, 1.0f});
    EXPECT_EQ(f.camera2d().size, 1.5f);
    EXPECT_FALSE(camera.camera().set_clip_planes(0.5f, 2.0f));
    camera.rotate({0.0f, 1.0f, 0.1f}, 1.0f);
    EXPECT_EQ(f.camera2d().up, (Vec2{0.0f, 1.0f})) << "|z| <= 0.1 does not turn";
    // acos(0) is pi/2. A quarter turn about -z is clockwise seen from +z, which takes up from (0,
    // 1) to (1, 0).
    camera.rotate({0.0f, 0.0f, -1.0f}, std::acos(0.0f));
    EXPECT_NEAR(f.camera2d().up.x, 1.0f, 1e-6f);
    EXPECT_NEAR(f.camera2d().up.y, 0.0f, 1e-6f);
    // The UV plane is at depth 1 (reversed depth: the near plane).
    const Mat4 vp = camera.camera().view_projection(200, 100);
    const document::Vec4 clip = document::transform_homogeneous(vp, {0.3f, 0.7f, 0.0f});
    EXPECT_EQ(clip.z / clip.w, 1.0f);
}

TEST(NavigableCamera, ScenePerspectiveDepthIsReversed) {
    CameraFixture f;
    auto context = f.context();
    const ViewCamera& view = context.active_camera().camera();
    for (const ProjectionType projection :
         {ProjectionType{ProjectionKind::Perspective, 0.7f}, ProjectionType{ProjectionKind::Orthographic, 3.0f}}) {
        f.camera().projection = projection;
        const Mat4 vp = view.view_projection(200, 100);
        const auto depth = [&](float distance) {
            // The camera sits at z = 5 and looks down -z, so this point lies exactly `distance` in
            // front of it. Dividing by w gives the depth that is stored: 1 at the near plane and 0
            // at the far plane, in both projections.
            const document::Vec4 c = document::transform_homogeneous(vp, {0.0f, 0.0f, 5.0f - distance});
            return c.z / c.w;
        };
        EXPECT_NEAR(depth(f.camera().near), 1.0f, 1e-4f);
        EXPECT_NEAR(depth(f.camera().far), 0.0f, 1e-4f);
    }
}

TEST(NavigableCamera, DegenerateViewportsLookDownTheMiddle) {
    for (const std::uint8_t stage : {std::uint8_t{2}, std::uint8_t{1}}) {
        CameraFixture f(stage);
        auto context = f.context();
        const NavigableCamera& camera = context.active_camera();
        // The reference ray needs a pixel exactly in the middle. With an odd size there is one:
        // (201 - 1) / 2 = 100 and (101 - 1) / 2 = 50.
        const Ray centre = camera.pixel_ray(201, 101, 100.0f, 50.0f);
        // 1 x 1 belongs with the empty and negative sizes, since its first and last pixel coincide
        // and leave no span to place a pixel in. The pixel asked for below, (17, -4), must not
        // matter in any of them.
        for (const auto& [w, h] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{-3, 5}}) {
            SCOPED_TRACE(testing::Message() << int(stage) << ": " << w << " x " << h);
            const Ray ray = camera.pixel_ray(w, h, 17.0f, -4.0f);
            EXPECT_NEAR(ray.origin.x, centre.origin.x, 1e-6f);
            EXPECT_NEAR(ray.origin.y, centre.origin.y, 1e-6f);
            EXPECT_NEAR(ray.direction.x, centre.direction.x, 1e-6f);
            EXPECT_NEAR(ray.direction.z, centre.direction.z, 1e-6f);
            const auto pixel =
                document::project_to_pixel({0.0f, 0.0f, 0.0f}, w, h, camera.camera().view_projection(w, h));
            if (w < 1 || h < 1) {
                EXPECT_TRUE(std::isnan(pixel.x)) << "an empty viewport has no pixels";
            }
        }
    }
}

TEST(NavigationActions, TurntableOrbitStopsAtThePoles) {
    for (const float dy : {-5000.0f, 5000.0f}) {
        SCOPED_TRACE(dy);
        CameraFixture f;
        auto context = f.context();
        auto mode = make_navigation_mode(true);
        NavigationInput input;
        input.delta = {0.0f, dy};
        // The first drag already runs into the limit. The other two start from it, so they would
        // show a camera that creeps past the pole or flips when pushed again.
        for (int i = 0; i < 3; ++i) mode->drag(context, NavigationAction::Orbit, input);
        const float polar = polar_angle(f.camera().position, f.camera3d().origin);
        // The limits are about 5 degrees from either pole: 0.087 rad from the top, and pi - 0.087
        // = 3.054 from it at the bottom. Dragging by a positive dy raises the camera.
        EXPECT_NEAR(polar, dy < 0.0f ? 3.054f : 0.087f, 1e-4f);
        EXPECT_NEAR(std::sqrt(base::dot(f.camera().position, f.camera().position)), 5.0f, 1e-4f);
    }
}

TEST(NavigationActions, TrackballOrbitPassesOverThePole) {
    CameraFixture f;
    auto context = f.context();
    auto mode = make_navigation_mode(false);
    NavigationInput input;
    // 0.5 · 0.0065 rad per pixel: 600 px is 1.95 rad, past the pole.
    input.delta = {0.0f, 600.0f};
    mode->drag(context, NavigationAction::Orbit, input);
    EXPECT_LT(f.camera().position.z, 0.0f);
    // The orbit starts level, pi/2 = 1.571 rad below the pole. Of the 1.95 rad turned, 0.379 is
    // left for the far side, which is the unsigned angle measured here; the negative z above
    // proves the side.
    EXPECT_NEAR(polar_angle(f.camera().position, {}), 1.95f - std::acos(0.0f), 1e-3f);
}

TEST(NavigationActions, ZoomAndDollyNeverCollapseTheView) {
    struct Row {
        std::string name;
        float amount;
        bool is_dolly;
    };
    // Each row must end on the floor itself and not just near it. The NaN row guards the order of
    // the comparison: every comparison with NaN is false, so a clamp such as std::max(value,
    // floor) would hand the NaN through, while std::max(floor, value) gives the floor.
    const std::vector<Row> rows = {{"zoom far in", 1e6f, false},
                                   {"zoom exactly to zero", 400.0f, false},
                                   {"dolly past zero", 3.0f, true},
                                   {"NaN zoom", NAN, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CameraFixture f;
        f.camera().projection = {ProjectionKind::Orthographic, 2.0f};
        auto context = f.context();
        NavigationInput input;
        input.delta = {0.0f, row.amount};
        if (row.is_dolly) {
            dolly(context, row.amount, 1.0f);
        } else {
            zoom(context, input);
        }
        EXPECT_EQ(f.camera().projection.value, kMinOrthographicWidth);
    }
}

TEST(NavigationActions, PerspectiveZoomWithThePivotOnTheCameraStillMoves) {
    CameraFixture f;
    auto context = f.context();
    NavigationInput input;
    *input.pivot = f.camera().position;
    input.delta = {0.0f, 10.0f};
    zoom(context, input);
    // The step grows with the distance to the pivot, which is zero here, and a camera scaled by
    // zero could never leave the spot. A least distance of 0.1 takes its place: 0.1 * 0.5 * 10 *
    // 0.01 = 0.005, so z ends at 4.995.
    EXPECT_FLOAT_EQ(f.camera().position.z, 5.0f - 0.1f * 0.5f * 10.0f * 0.01f);
}

TEST(NavigationActions, PanKeepsTheGrabbedPointUnderThePointer) {
    CameraFixture f;
    auto context = f.context();
    NavigationInput input;
    input.position = {150.0f, 30.0f};
    grab_pan(context, input);
    EXPECT_EQ(f.camera().position, (Vec3{0.0f, 0.0f, 5.0f})) << "no pivot, no pan";

    *input.pivot = Vec3{0.5f, 0.25f, 0.0f};
    grab_pan(context, input);
    const Ray ray = context.active_camera().pixel_ray(200, 100, 150.0f, 30.0f);
    // Where the pointer's ray meets the plane z = 0, in which the grabbed point lies.
    const float t = (0.0f - ray.origin.z) / ray.direction.z;
    const Vec3 under = ray.origin + ray.direction * t;
    EXPECT_NEAR(under.x, 0.5f, 1e-5f);
    EXPECT_NEAR(under.y, 0.25f, 1e-5f);
    EXPECT_EQ(f.camera3d().origin, (Vec3{0.5f, 0.25f, 0.0f}));
}

TEST(NavigationActions, PivotFallsBackToThePlaneThroughTheOrigin) {
    CameraFixture f;
    auto context = f.context();
    NavigationInput input;
    // Half of (200 - 1) and (100 - 1): the exact middle of the viewport, so the ray runs straight
    // down the view axis.
    input.position = {99.5f, 49.5f};
    pick_pivot(input, context);
    ASSERT_TRUE(input.pivot->has_value());
    EXPECT_NEAR((*input.pivot)->z, 0.0f, 1e-5f);
    // A pivot already grabbed is kept.
    input.position = {0.0f, 0.0f};
    const Vec3 kept = **input.pivot;
    pick_pivot(input, context);
    // The corner pixel would give another point, so equality shows that a filled pivot is left
    // alone. It has to be emptied before a new gesture can pick its own.
    EXPECT_EQ(**input.pivot, kept);
}

TEST(NavigationActions, UvViewOrbitPansAndRollTurns) {
    CameraFixture f(1);
    auto context = f.context();
    auto mode = make_navigation_mode(false);
    NavigationInput input;
    *input.pivot = Vec3{0.5f, 0.5f, 0.0f};
    input.position = {150.0f, 50.0f};
    mode->drag(context, NavigationAction::Orbit, input);
    EXPECT_NE(f.camera2d().position.x, 0.5f) << "orbit pans the UV view";

    input.position = {200.0f, 50.0f};  // right of the centre
    input.delta = {0.0f, 10.0f};
    mode->drag(context, NavigationAction::Roll, input);
    EXPECT_NE(f.camera2d().up.x, 0.0f) << "roll turns the UV view";
    const Vec2 up = f.camera2d().up;
    // `delta` is still 10 pixels, so only the pointer's place prevents the turn: at the centre it
    // has no direction to measure an angle from.
    input.position = {100.0f, 50.0f};  // on the centre: nothing
    mode->drag(context, NavigationAction::Roll, input);
    EXPECT_EQ(f.camera2d().up, up);
}

TEST(NavigationActions, TwoFingersOnCoincidentAnchorsKeepAPositiveWidth) {
    CameraFixture f(1);
    auto context = f.context();
    auto mode = make_navigation_mode(true);
    const Finger a{{50.0f, 50.0f}, Vec3{0.5f, 0.5f, 0.0f}};
    const Finger b{{150.0f, 50.0f}, Vec3{0.5f, 0.5f, 0.0f}};
    mode->two_pointer(context, a, b);
    // The fingers are 100 pixels apart but hold the same point, so the width that fits is zero. It
    // stops at the floor, and the position must not pick up a division by that zero.
    EXPECT_EQ(f.camera2d().size, kMinOrthographicWidth);
    EXPECT_TRUE(std::isfinite(f.camera2d().position.x));

    // Apart anchors: the width follows the anchors' spread.
    f.camera2d() = document::Camera2D{};
    const Finger c{{49.5f, 50.0f}, Vec3{0.0f, 0.5f, 0.0f}};
    const Finger d{{149.5f, 50.0f}, Vec3{1.0f, 0.5f, 0.0f}};
    mode->two_pointer(context, c, d);
    // The anchors are 1 unit apart under fingers 100 pixels apart, and a viewport of 200 pixels
    // has 199 steps between its first and last pixel, so the width is 1.99. The fingers' midpoint,
    // 99.5, is the middle of the view, which puts the camera at the anchors' midpoint, 0.5.
    EXPECT_NEAR(f.camera2d().size, 1.0f * 199.0f / 100.0f, 1e-3f);
    EXPECT_NEAR(f.camera2d().position.x, 0.5f, 1e-4f);
    // A missing anchor does nothing.
    const document::Camera2D before = f.camera2d();
    mode->two_pointer(context, Finger{{10.0f, 10.0f}, std::nullopt}, d);
    EXPECT_EQ(f.camera2d(), before);
}

TEST(NavigationActions, FirstTrackballTwoFingerEventOnAPerspectiveCameraOnlyRecords) {
    CameraFixture f;
    auto context = f.context();
    auto mode = make_navigation_mode(false);
    const Finger a{{60.0f, 50.0f}, Vec3{-0.5f, 0.1f, 0.0f}};
    const Finger b{{140.0f, 50.0f}, Vec3{0.5f, -0.1f, 0.0f}};
    const document::Camera before = f.camera();
    mode->two_pointer(context, a, b);
    EXPECT_EQ(f.camera(), before);
    // The same fingers now move the camera, because the mode kept the first event. One mode object
    // therefore has to live through the whole gesture.
    mode->two_pointer(context, a, b);
    EXPECT_NE(f.camera(), before);
}

}  // namespace
}  // namespace tv::view
