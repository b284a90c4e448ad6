// Camera maths: pixel mapping, reversed depth, projection round trips and
// degenerate inputs.

#include "document/update/camera_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tv::document {
namespace {

// One viewport size and pixel with the coordinates expected for it; expected.aspect is width over
// height, or 1 when the viewport is empty.
struct NdcRow {
    std::string name;
    std::int32_t width, height;
    float px, py;
    Ndc expected;
};

// Pixel 0 maps to one edge and pixel size - 1 to the other, with y flipped: in a 5 by 3 viewport x
// = 4 gives 2 * 4 / 4 - 1 = 1 and y = 2 gives -1. A side one pixel wide has no span to divide by,
// so its coordinate is 0.
TEST(PixelToNdc, MapsEdgesExactlyAndClampsOutside) {
    const std::vector<NdcRow> rows = {
        {"1x1 viewport", 1, 1, 0.0f, 0.0f, {0.0f, 0.0f, 1.0f}},
        {"0x0 viewport", 0, 0, 5.0f, 5.0f, {0.0f, 0.0f, 1.0f}},
        {"empty height", 4, 0, 1.0f, 1.0f, {0.0f, 0.0f, 1.0f}},
        {"top-left pixel", 5, 3, 0.0f, 0.0f, {-1.0f, 1.0f, 5.0f / 3.0f}},
        {"bottom-right pixel", 5, 3, 4.0f, 2.0f, {1.0f, -1.0f, 5.0f / 3.0f}},
        {"centre", 5, 3, 2.0f, 1.0f, {0.0f, 0.0f, 5.0f / 3.0f}},
        {"outside is clamped", 5, 3, -7.0f, 9.0f, {-1.0f, -1.0f, 5.0f / 3.0f}},
    };
    for (const NdcRow& row : rows) {
        SCOPED_TRACE(row.name);
        const Ndc ndc = pixel_to_ndc(row.width, row.height, row.px, row.py);
        EXPECT_EQ(ndc.x, row.expected.x);
        EXPECT_EQ(ndc.y, row.expected.y);
        EXPECT_FLOAT_EQ(ndc.aspect, row.expected.aspect);
    }
    // A clamp built on fmin and fmax would turn NaN into a bound and hide the bad input as an edge
    // pixel.
    EXPECT_TRUE(std::isnan(pixel_to_ndc(5, 3, NAN, 1.0f).x)) << "NaN is not clamped away";
}

Camera camera_with(ProjectionKind kind, float value) {
    Camera c;
    c.position = {1.0f, 2.0f, 6.0f};
    // Unit length (0.36 + 0.64 = 1), so position + forward * d lies at depth exactly d, which the
    // depth checks rely on. It is not perpendicular to up, so the basis has to straighten up.
    c.forward = {0.0f, -0.6f, -0.8f};
    c.up = {0.0f, 1.0f, 0.0f};
    c.near = 0.5f;
    c.far = 50.0f;
    c.projection = {kind, value};
    return c;
}

// Depth is reversed. Dividing by w lets the same check serve both projection kinds.
TEST(CameraProjection, NearMapsToDepthOneAndFarToZero) {
    for (const ProjectionKind kind : {ProjectionKind::Perspective, ProjectionKind::Orthographic}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const Camera c = camera_with(kind, kind == ProjectionKind::Perspective ? 0.9f : 4.0f);
        const Mat4 m = view_projection(c, 640, 480);
        const Vec4 near = transform_homogeneous(m, c.position + c.forward * c.near);
        const Vec4 far = transform_homogeneous(m, c.position + c.forward * c.far);
        EXPECT_NEAR(near.z / near.w, 1.0f, 1e-5f);
        EXPECT_NEAR(far.z / far.w, 0.0f, 1e-5f);
    }
}

TEST(CameraProjection, PixelRaysProjectBackToTheirPixel) {
    struct Pixel {
        float x, y;
    };
    // Two opposite corners, an off-centre pixel and the exact centre, 639 / 2 by 479 / 2.
    const std::vector<Pixel> pixels = {{0.0f, 0.0f}, {639.0f, 479.0f}, {100.0f, 300.0f}, {319.5f, 239.5f}};
    for (const ProjectionKind kind : {ProjectionKind::Perspective, ProjectionKind::Orthographic}) {
        const Camera c = camera_with(kind, kind == ProjectionKind::Perspective ? 0.9f : 4.0f);
        const Mat4 m = view_projection(c, 640, 480);
        for (const Pixel& p : pixels) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(kind) << " pixel " << p.x << ", " << p.y);
            const Ray ray = pixel_ray(c, 640, 480, p.x, p.y);
            EXPECT_NEAR(dot(ray.direction, ray.direction), 1.0f, 1e-5f);
            // Any distance along the ray must land on the same pixel; 7 keeps the point between
            // the near and far planes.
            const PixelPoint back = project_to_pixel(ray.origin + ray.direction * 7.0f, 640, 480, m);
            EXPECT_NEAR(back.x, p.x, 2e-3f);
            EXPECT_NEAR(back.y, p.y, 2e-3f);

            // The point at the reference depth under the pixel.
            const Vec3 reference{0.0f, -1.0f, 0.0f};
            const Vec3 q = unproject_at_depth(c, reference, 640, 480, p.x, p.y);
            // q lies in the plane through the reference that faces the camera. Here that plane is
            // at depth 0.6 * 3 + 0.8 * 6 = 6.6, whichever pixel is asked for.
            EXPECT_NEAR(dot(q - reference, c.forward), 0.0f, 1e-4f);
            const PixelPoint q_px = project_to_pixel(q, 640, 480, m);
            EXPECT_NEAR(q_px.x, p.x, 2e-3f);
            EXPECT_NEAR(q_px.y, p.y, 2e-3f);
        }
    }
}

TEST(CameraProjection, ClampedProjectionAndUnprojectablePoints) {
    const Camera c = camera_with(ProjectionKind::Perspective, 0.9f);
    const Mat4 m = view_projection(c, 640, 480);
    const PixelPoint centre = project_to_pixel_clamped(c.position + c.forward * 3.0f, 640, 480, m);
    EXPECT_NEAR(centre.x, 319.5f, 1e-3f);
    EXPECT_NEAR(centre.y, 239.5f, 1e-3f);
    // The camera's right is +x, so the offset leaves the depth at 3 and pushes the point far past
    // the right edge; the clamp then gives width - 1, which is 639, or 0 for a single column.
    const Vec3 far_right = c.position + c.forward * 3.0f + Vec3{100.0f, 0.0f, 0.0f};
    EXPECT_EQ(project_to_pixel_clamped(far_right, 640, 480, m).x, 639.0f);
    EXPECT_EQ(project_to_pixel_clamped(far_right, 1, 480, m).x, 0.0f) << "one pixel wide";
    // w = 0: the camera position itself; and an empty viewport.
    EXPECT_TRUE(std::isnan(project_to_pixel(c.position, 640, 480, m).x));
    // Clamping must keep NaN too, otherwise a point without a projection would pass for a pixel on
    // the border.
    EXPECT_TRUE(std::isnan(project_to_pixel_clamped(c.position, 640, 480, m).y));
    EXPECT_TRUE(std::isnan(project_to_pixel(far_right, 0, 480, m).x));
}

TEST(CameraBasis, ForwardAlongUpStillGivesARightHandedFrame) {
    // The first two directions are parallel to up, where the cross product vanishes and another
    // axis has to stand in; the second also has length 2. The third is the ordinary case.
    for (const Vec3 forward : {Vec3{0, 1, 0}, Vec3{0, -2, 0}, Vec3{0.3f, 0.2f, -1.0f}}) {
        Camera c;
        c.forward = forward;
        c.up = {0, 1, 0};
        const CameraBasis b = camera_basis(c);
        EXPECT_NEAR(dot(b.right, b.right), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(b.up, b.up), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(b.right, b.up), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(b.right, forward), 0.0f, 1e-5f);
        EXPECT_GT(dot(cross(b.right, b.up), forward * -1.0f), 0.0f) << "looking down its own -z";
        // forward comes back as given, not normalised, while right and up are unit vectors.
        EXPECT_EQ(b.forward, forward);
    }
    // No direction to build from: the whole basis is zero rather than NaN.
    Camera zero;
    zero.forward = {0, 0, 0};
    EXPECT_EQ(camera_basis(zero), (CameraBasis{{}, {}, {}}));
}

TEST(Camera2D, ViewIsATranslationAndRaysStartOnTheUvPlane) {
    const Camera2D c;  // centred on (0.5, 0.5), 1.5 wide
    const Mat4 view = view_matrix(c);
    const Vec4 p = transform_homogeneous(view, {0.5f, 0.5f, 0.0f});
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    // With 101 pixels a side, column 0 is the left edge and row 50 the exact middle, so the ray
    // starts at x = 0.5 - 1.5 / 2 = -0.25 and y = 0.5.
    const Vec3 left = ray_origin(c, 101, 101, 0.0f, 50.0f);
    EXPECT_FLOAT_EQ(left.x, 0.5f - 0.75f);
    EXPECT_FLOAT_EQ(left.y, 0.5f);
    EXPECT_EQ(left.z, 0.0f);
    const Mat4 vp = multiply(projection_matrix(c, 101, 101), view);
    const PixelPoint back = project_to_pixel(left, 101, 101, vp);
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.y, 50.0f, 1e-4f);
}

}  // namespace
}  // namespace tv::document
