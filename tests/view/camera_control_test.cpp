// The navigation state machine: inertia decay and caps, travel easing and
// its exact end, abandoned travels, and clip-plane fitting.

#include "view/camera_control.h"

#include <gtest/gtest.h>

#include "support/target_shapes.h"

#include <cmath>
#include <string>

#include "view/camera_test_support.h"
#include "view/transform.h"

namespace tv::view {
namespace {

using namespace std::chrono_literals;
using document::ProjectionKind;
using test::CameraFixture;

// Starts a mouse drag on slot 0 and releases it with the track's velocity.
void release_with_velocity(CameraControl& control, CameraFixture& f, ViewportCameraContext& context, Vec2 velocity) {
    // The drag state is written straight into the control, so no press has to be simulated; the
    // mode comes from the same config that the control holds.
    control.state = DraggingState{.mode = make_navigation_mode(control.config.turntable)};
    // The velocity handed to the inertia comes from this track, so the track must be live in slot
    // 0 before release(0) is called.
    f.tracks.live[0] = {{10.0f, 10.0f}, velocity};
    // Camera code prints event lines to stdout, and the capture keeps them out of the test log.
    // GoogleTest allows one stdout capture at a time, so this one has to be closed before the
    // caller opens its own.
    testing::internal::CaptureStdout();
    // A failed ASSERT returns from this helper alone, and the calling test carries on. Callers
    // that depend on the new state therefore check it themselves.
    ASSERT_TRUE(control.release(0, context));
    testing::internal::GetCapturedStdout();
}

TEST(CameraControl, InertiaFallsBelowFivePixelsPerSecondAfterHalfASecond) {
    CameraFixture f;
    auto context = f.context();
    CameraControl control;
    // 1000 pixels per second is exactly the cap checked in the next test, so the decay starts from
    // the full value.
    release_with_velocity(control, f, context, {1000.0f, 0.0f});
    ASSERT_TRUE(std::holds_alternative<InertiaState>(control.state));
    // The pointer is gone from here on, so the inertia has to run on the velocity stored in its
    // own state.
    f.tracks.live.clear();
    testing::internal::CaptureStdout();
    std::chrono::nanoseconds run{0};
    // The 2 s limit turns an inertia that never ends into a failed expectation rather than an
    // endless loop.
    while (!control.is_idle() && run < 2s) {
        control.tick(context, 10ms);
        run += 10ms;
    }
    testing::internal::GetCapturedStdout();
    // 1000·2e-5^t = 5 at t ≈ 0.49 s.
    EXPECT_GE(run, 480ms);
    // In 10 ms steps the velocity is about 5.55 after 480 ms and about 4.98 after 490 ms, so the
    // threshold is crossed on the 49th tick. The band leaves one tick below that and two above.
    EXPECT_LE(run, 510ms);
    EXPECT_NE(f.camera().position, (Vec3{0.0f, 0.0f, 5.0f})) << "the inertia orbited the camera";
}

// The cap works on each component by itself and keeps its sign. Scaling the whole vector to length
// 1000 would turn (-5000, 7000) into about (-581, 814), not (-1000, 1000). A NaN component becomes
// 0 without spoiling the other one, which is still capped.
TEST(CameraControl, InertiaIsCappedInBothDirections) {
    struct Row {
        std::string name;
        Vec2 velocity;
        Vec2 expected;
    };
    const std::vector<Row> rows = {{"fast both ways", {-5000.0f, 7000.0f}, {-1000.0f, 1000.0f}},
                                   {"inside the cap", {-300.0f, 20.0f}, {-300.0f, 20.0f}},
                                   {"NaN", {NAN, -2000.0f}, {0.0f, -1000.0f}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CameraFixture f;
        auto context = f.context();
        CameraControl control;
        release_with_velocity(control, f, context, row.velocity);
        const auto* inertia = std::get_if<InertiaState>(&control.state);
        ASSERT_NE(inertia, nullptr);
        // Exact comparison is possible because a component is either passed through unchanged or
        // replaced by a limit or zero.
        EXPECT_EQ(inertia->velocity, row.expected);
    }
}

TEST(CameraControl, InertiaSwitchedOffEndsOnTheFirstTick) {
    CameraFixture f;
    auto context = f.context();
    CameraControl control;
    // The release still succeeds with a factor of 0; it is the first tick that must return the
    // control to idle, before the 800 pixels per second can move the camera from its start at (0,
    // 0, 5).
    control.config.pointer_inertia_factor = 0.0f;
    release_with_velocity(control, f, context, {800.0f, 800.0f});
    testing::internal::CaptureStdout();
    control.tick(context, 16ms);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(control.is_idle());
    EXPECT_EQ(f.camera().position, (Vec3{0.0f, 0.0f, 5.0f}));
}

TEST(CameraControl, TravelEasesAndEndsExactlyOnTheTarget) {
    CameraFixture f;
    auto context = f.context();
    CameraControl control;
    testing::internal::CaptureStdout();
    // The centre of this box is (2, 2, 0), which is the orbit origin expected once the travel has
    // ended.
    control.frame_bounds(context, BoundingBox{{1.0f, 1.0f, -1.0f}, {3.0f, 3.0f, 1.0f}});
    const auto& travel = std::get<TravelState>(control.state);
    // The matrix is copied because `travel` refers into the state variant, and that reference is
    // no longer valid once the travel ends and another state takes its place.
    const Mat4 end = travel.end_transform;
    const Vec3 start_position = f.camera().position;
    control.tick(context, 100'000'001ns);  // w = 0.5 → s = 0.5
    const Vec3 middle = f.camera().position;
    // Together the two ticks make 200,000,003 ns: the first reaches the midpoint of the travel and
    // the second runs just past its end.
    control.tick(context, 100'000'002ns);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(middle.x, (start_position.x + end[3][0]) / 2.0f, 1e-4f);
    EXPECT_NEAR(middle.z, (start_position.z + end[3][2]) / 2.0f, 1e-4f);
    EXPECT_TRUE(control.is_idle());
    // The end position is compared exactly, unlike the midpoint. The last step must therefore land
    // on the stored end transform itself, without rounding left over from interpolation.
    EXPECT_EQ(f.camera().position, (Vec3{end[3][0], end[3][1], end[3][2]}));
    EXPECT_EQ(f.camera3d().origin, (Vec3{2.0f, 2.0f, 0.0f}));
}

// A focus: the pose looks at the target with a square up; the travel drops
// the running drag and ends exactly on the pose, orbiting the target.
TEST(CameraControl, TravelToAPoseDropsTheDragAndEndsOnThePose) {
    // The view runs along -x, so backward is (1, 0, 0). The up hint (0, 1, 0.5) is already square
    // to it and is just normalised to (0, 2/√5, 1/√5). Right is up × backward = (0, 1/√5, -2/√5),
    // which gives the z of about -0.894 below.
    const Mat4 pose = look_at_pose({2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.5f});
    const Vec3 right = column3(pose, 0), up = column3(pose, 1), backward = column3(pose, 2);
    EXPECT_EQ(backward, (Vec3{1.0f, 0.0f, 0.0f}));
    EXPECT_NEAR(up.y, 2.0f / std::sqrt(5.0f), 1e-6f);
    EXPECT_NEAR(up.x, 0.0f, 1e-6f) << "up is square to the view direction";
    EXPECT_NEAR(right.z, -1.0f / std::sqrt(5.0f) * 2.0f, 1e-6f);
    EXPECT_EQ(column3(pose, 3), (Vec3{2.0f, 0.0f, 0.0f}));

    CameraFixture f;
    auto context = f.context();
    CameraControl control;
    // The control starts in the middle of a drag, and travel_to must replace that state rather
    // than wait for a release.
    control.state = DraggingState{.mode = make_navigation_mode(control.config.turntable)};
    testing::internal::CaptureStdout();
    control.travel_to(context, pose, {0.0f, 0.0f, 0.0f});
    ASSERT_TRUE(std::holds_alternative<TravelState>(control.state));
    EXPECT_EQ(std::get<TravelState>(control.state).end_transform, pose);
    // One tick longer than the whole travel must finish it without overshooting. The third
    // argument of travel_to then shows up as the orbit origin.
    control.tick(context, 250ms);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(control.is_idle());
    EXPECT_EQ(f.camera().position, (Vec3{2.0f, 0.0f, 0.0f}));
    EXPECT_EQ(f.camera3d().origin, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(CameraControl, HoldingTheNavigationKeyStopsATravelWhereItIs) {
    CameraFixture f;
    auto context = f.context();
    CameraControl control;
    control.navigation_key = NavigationKey{44, 0};
    testing::internal::CaptureStdout();
    control.frame_scene(context, BoundingBox{{-4.0f, -4.0f, -4.0f}, {4.0f, 4.0f, 4.0f}});
    // 50 ms is well short of the travel's end, so the control is still travelling when the key
    // goes down.
    control.tick(context, 50ms);
    const Vec3 stopped = f.camera().position;
    // The tracks are read anew on each tick, so adding the key here is enough. The next tick must
    // drop the travel before applying its step, or the position would differ from `stopped`.
    f.tracks.held_keys.push_back(NavigationKey{44, 0});
    control.tick(context, 50ms);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(control.is_idle());
    EXPECT_EQ(f.camera().position, stopped);
}

// Boxes out to the float range (a document with a far vertex): the centre,
// extent and distance of the framing stay finite, so the camera stays a
// camera.
TEST(CameraControl, FramingAFarBoxKeepsTheCameraFinite) {
    // Each box overflows a float in a different way. The first has an extent of 6e38, beyond the
    // maximum of about 3.4e38. In the second, min + max is 4e38, so a centre computed from that
    // sum would be infinite. In the third, the squared extent overflows although the extent itself
    // fits.
    const BoundingBox boxes[] = {{{-3e38f, -1.0f, -1.0f}, {3e38f, 1.0f, 1.0f}},
                                 {{1e38f, 1e38f, 1e38f}, {3e38f, 3e38f, 3e38f}},
                                 {{-1.0f, -1.0f, -1.0f}, {1e36f, 1e38f, 1.0f}}};
    for (const bool scene : {false, true}) {
        for (const BoundingBox& box : boxes) {
            CameraFixture f;
            auto context = f.context();
            CameraControl control;
            testing::internal::CaptureStdout();
            if (scene) {
                control.frame_scene(context, box);
            } else {
                control.frame_bounds(context, box);
            }
            // The first 10 s tick runs far past the end of any travel, and the second ticks the
            // control once more after that, so the values checked are the settled ones.
            control.tick(context, 10s);
            control.tick(context, 10s);
            testing::internal::GetCapturedStdout();
            const Vec3 p = f.camera().position, o = f.camera3d().origin;
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                << p.x << " " << p.y << " " << p.z;
            EXPECT_TRUE(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.z));
        }
    }
}

TEST(CameraControl, ClipPlanesOfAFarSceneStayFinite) {
    for (const float far : {1e36f, 1e38f, 3e38f}) {
        SCOPED_TRACE(far);
        CameraFixture f;
        target::TargetGeometry piece = test_support::square_piece(0.0f, 1.0f);
        // The vertices stay those of the small square; just the cluster bounds are stretched. All
        // three values of `far` overflow when squared, and for 3e38 even max - min does.
        piece.clusters = target::SharedArray<target::TargetCluster>(
            std::vector<target::TargetCluster>{{.triangle_count = 2,
                                                .visible_count = 2,
                                                .first_triangle = 0,
                                                .bounds_min = {-far, -far, -far},
                                                .bounds_max = {far, far, far}}});
        f.model.objects.emplace_back().target = test_support::mesh_target({std::move(piece)});
        auto context = f.context();
        testing::internal::CaptureStdout();
        fit_clip_planes(context);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(std::isfinite(f.camera().near) && std::isfinite(f.camera().far));
        // Near must stay strictly below far even when the scene depth is at the edge of the float
        // range; equal planes would make the projection divide by zero.
        EXPECT_LT(f.camera().near, f.camera().far);
    }
}

TEST(CameraControl, ClipPlanesFollowTheSceneAndPushAnOrthographicCameraBack) {
    CameraFixture f;
    f.camera().projection = {ProjectionKind::Orthographic, 4.0f};
    f.camera().position = {0.0f, 0.0f, 0.2f};  // inside the ground square's depth range
    auto context = f.context();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fit_clip_planes(context));
    // The return value says whether the planes changed, so a second fit with nothing moved in
    // between returns false.
    EXPECT_FALSE(fit_clip_planes(context)) << "unchanged planes report no change";
    const std::string out = testing::internal::GetCapturedStdout();
    // The event line appears exactly once for two calls, so the call that changes nothing must not
    // announce anything either.
    EXPECT_EQ(out, "Invalidate view cache: notify_camera_event - \n");
    // The empty scene's ground square is the point at the origin.
    EXPECT_FLOAT_EQ(f.camera().position.z, 1.0f);
    // The camera moves from z = 0.2 to 1, which puts the origin exactly on the near plane at
    // distance 1. A single point has no depth, yet far still ends up one unit beyond near.
    EXPECT_FLOAT_EQ(f.camera().near, 1.0f);
    EXPECT_FLOAT_EQ(f.camera().far, 2.0f);
}

TEST(CameraControl, DecomposedTransformsComposeBack) {
    const Quat q = quat_from_axis_angle(document::normalize_or_zero({1.0f, 2.0f, 3.0f}), 2.5f);
    // The three scales differ, so the matrix is not a plain rotation: its transpose is not its
    // inverse, and swapped axes would show.
    const Mat4 m = compose_transform({{2.0f, 3.0f, 0.5f}, q, {7.0f, -1.0f, 4.0f}});
    const DecomposedTransform parts = decompose_transform(m);
    EXPECT_NEAR(parts.scale.y, 3.0f, 1e-5f);
    // The matrices are compared rather than the quaternions, because q and -q describe the same
    // rotation and either may come back from the decomposition.
    const Mat4 again = compose_transform(parts);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(again[c][r], m[c][r], 1e-5f);
    }
    const Mat4 product = document::multiply(inverse(m), m);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(product[c][r], c == r ? 1.0f : 0.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace tv::view
