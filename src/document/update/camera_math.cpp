// Camera maths: the right-handed look-at view, reversed-depth projections,
// pixel rays and point projection. Every expression keeps the evaluation
// order of its documented formula so that tools, gizmos and the renderer
// agree to the bit on where a point lands.

#include "document/update/camera_math.h"

#include <cmath>
#include <limits>

#include "base/normalize.h"
#include "base/vec_length.h"

namespace tv::document {

namespace {

// Stands for a point that has no pixel. NaN compares unequal even to itself, so test for it with
// isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();


// Clamps with comparisons only, so that a NaN value stays NaN.
float clamp_keep_nan(float value, float low, float high) {
    if (value < low) return low;
    if (value > high) return high;
    return value;
}

// A viewport of no height gets a square aspect instead of a division by zero.
float aspect_of(std::int32_t width, std::int32_t height) {
    return height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
}

Mat4 zero_matrix() { return Mat4{}; }

}  // namespace

// Divides by width - 1, so the first and last pixels land exactly on the edges: at width 101, px 0
// gives -1, 50 gives 0 and 100 gives 1. Rows count downwards, so y is flipped and row 0 gives +1.
// Pixels outside the viewport are clamped to its edge, and an axis of one pixel gives the centre,
// 0.
Ndc pixel_to_ndc(std::int32_t width, std::int32_t height, float px, float py) {
    if (width < 1 || height < 1) return {0.0f, 0.0f, aspect_of(width, height)};
    const float wm = static_cast<float>(width - 1 > 1 ? width - 1 : 1);
    const float hm = static_cast<float>(height - 1 > 1 ? height - 1 : 1);
    Ndc ndc;
    ndc.x = width >= 2 ? 2.0f * clamp_keep_nan(px, 0.0f, wm) / wm - 1.0f : 0.0f;
    ndc.y = height >= 2 ? 1.0f - 2.0f * clamp_keep_nan(py, 0.0f, hm) / hm : 0.0f;
    ndc.aspect = static_cast<float>(width) / static_cast<float>(height);
    return ndc;
}

// --- 3D camera ------------------------------------------------------------------

CameraBasis camera_basis(const Camera& camera) {
    // Used at its stored length. It has to be a unit vector, or the field of view in ray_direction
    // and the depths in unproject_at_depth come out scaled.
    const Vec3 f = camera.forward;
    // The limit is on the squared length, so it catches vectors shorter than 0.001.
    if (base::squared_length(f) < 1e-6f) return {{}, {}, f};
    const Vec3 u = base::squared_length(camera.up) < 1e-6f ? Vec3{0.0f, 1.0f, 0.0f} : base::normalize_by_division(camera.up);
    Vec3 right = normalize_or_zero(cross(f, u));
    // The cross product vanishes when up is parallel to forward. World Y then replaces up, and
    // world X does when forward itself runs along Y: forward (0, -1, 0) gives right (0, 0, 1) and
    // up (1, 0, 0).
    if (base::squared_length(right) < 1e-6f) {
        const Vec3 across_y = cross(f, {0.0f, 1.0f, 0.0f});
        right = base::squared_length(across_y) > 1e-6f ? normalize_or_zero(across_y)
                                                 : normalize_or_zero(cross(f, {1.0f, 0.0f, 0.0f}));
    }
    // Up is rebuilt from the other two axes, so it is perpendicular to both even when the camera's
    // own up is tilted.
    return {right, normalize_or_zero(cross(right, f)), f};
}

// Has none of the fallbacks of camera_basis: forward and up must be non-zero and not parallel.
// Each m[i] is a column, with the translation in m[3]. The camera looks along negative z, so a
// point 5 units ahead gets a view z of -5.
Mat4 view_matrix(const Camera& camera) {
    const Vec3 f = base::normalize_by_division(camera.forward);
    const Vec3 s = base::normalize_by_division(cross(f, camera.up));
    const Vec3 u = cross(s, f);
    Mat4 m = zero_matrix();
    m[0] = {s.x, u.x, -f.x, 0.0f};
    m[1] = {s.y, u.y, -f.y, 0.0f};
    m[2] = {s.z, u.z, -f.z, 0.0f};
    m[3] = {-dot(s, camera.position), -dot(u, camera.position), dot(f, camera.position), 1.0f};
    return m;
}

Mat4 projection_matrix(const Camera& camera, std::int32_t width, std::int32_t height) {
    const float aspect = aspect_of(width, height);
    const float near = camera.near;
    const float far = camera.far;
    Mat4 m = zero_matrix();
    if (camera.projection.kind == ProjectionKind::Perspective) {
        // The value is the full vertical angle in radians, and c is the cotangent of its half: a
        // right angle gives 1.
        const float half = camera.projection.value / 2.0f;
        const float c = std::cos(half) / std::sin(half);
        m[0][0] = c / aspect;
        m[1][1] = c;
        // Depth is reversed: with w = -z, the near plane maps to 1 and the far plane to 0. The
        // orthographic branch keeps the same range, and both need far to differ from near.
        m[2][2] = near / (far - near);
        m[2][3] = -1.0f;
        m[3][2] = near * far / (far - near);
    } else {
        // Here the value is the visible width in world units, and the height follows from the
        // aspect: a width of 10 at aspect 2 shows 5 units vertically.
        const float w = camera.projection.value;
        m[0][0] = 2.0f / w;
        m[1][1] = 2.0f * aspect / w;
        m[2][2] = 1.0f / (far - near);
        m[3][2] = far / (far - near);
        m[3][3] = 1.0f;
    }
    return m;
}

Mat4 view_projection(const Camera& camera, std::int32_t width, std::int32_t height) {
    // The view applies first, so the product takes world points; project_to_pixel expects this
    // matrix.
    return multiply(projection_matrix(camera, width, height), view_matrix(camera));
}

Vec3 ray_origin(const Camera& camera, std::int32_t width, std::int32_t height, float px, float py) {
    if (camera.projection.kind == ProjectionKind::Perspective) return camera.position;
    const float w = camera.projection.value;
    const Ndc ndc = pixel_to_ndc(width, height, px, py);
    const CameraBasis basis = camera_basis(camera);
    // Undoes the orthographic scaling: with a width of 10, the right edge lies 5 units from the
    // camera position.
    return camera.position + basis.right * (ndc.x * w / 2.0f) + basis.up * (ndc.y * (w / ndc.aspect) / 2.0f);
}

Vec3 ray_direction(const Camera& camera, std::int32_t width, std::int32_t height, float px, float py) {
    if (camera.projection.kind == ProjectionKind::Orthographic) return camera.forward;
    const Ndc ndc = pixel_to_ndc(width, height, px, py);
    // Half the visible height at distance 1. With a right angle and aspect 2, the top right pixel
    // looks along 2 right + 1 up + 1 forward before normalizing.
    const float t = std::tan(camera.projection.value / 2.0f);
    const CameraBasis basis = camera_basis(camera);
    return normalize_or_zero(basis.right * (ndc.x * ndc.aspect * t) + basis.up * (ndc.y * t) + basis.forward);
}

Ray pixel_ray(const Camera& camera, std::int32_t width, std::int32_t height, float px, float py) {
    return {ray_origin(camera, width, height, px, py), ray_direction(camera, width, height, px, py)};
}

Vec3 unproject_at_depth(const Camera& camera, Vec3 reference_point, std::int32_t width, std::int32_t height, float px,
                        float py) {
    const CameraBasis basis = camera_basis(camera);
    const Vec3 f = basis.forward;
    if (base::squared_length(f) < 1e-6f) return reference_point;
    // Depth along forward, not distance from the camera, so the result lies in the plane through
    // the reference point that faces the camera.
    const float d = dot(reference_point - camera.position, f);
    if (camera.projection.kind == ProjectionKind::Orthographic)
        return ray_origin(camera, width, height, px, py) + f * d;
    const Ndc ndc = pixel_to_ndc(width, height, px, py);
    const float t = std::tan(camera.projection.value / 2.0f);
    const Vec3 direction =
        base::normalize_by_division(basis.right * (ndc.x * ndc.aspect * t) + basis.up * (ndc.y * t) + f);
    const float den = dot(f, direction);
    // A ray almost perpendicular to forward does not reach that plane at a usable distance.
    if (std::fabs(den) < 1e-6f) return reference_point;
    // den is the cosine between the ray and forward, so dividing by it stretches the slanted ray
    // to the wanted depth: depth 10 at cosine 0.5 needs 20 units.
    return camera.position + direction * (d / den);
}

PixelPoint project_to_pixel(Vec3 point, std::int32_t width, std::int32_t height, const Mat4& view_projection) {
    const Vec4 c = transform_homogeneous(view_projection, point);
    // In perspective, w is the depth in front of the camera; near zero the divide has no usable
    // result.
    if (std::fabs(c.w) < 1e-6f || width < 1 || height < 1) return {kNaN, kNaN};
    const float wm = static_cast<float>(width - 1 > 1 ? width - 1 : 1);
    const float hm = static_cast<float>(height - 1 > 1 ? height - 1 : 1);
    // The inverse of pixel_to_ndc without its clamp, so the point may lie outside the viewport. At
    // width 101, x = 0 gives pixel 50.
    return {(1.0f + c.x / c.w) / 2.0f * wm, (1.0f - c.y / c.w) / 2.0f * hm};
}

PixelPoint project_to_pixel_clamped(Vec3 point, std::int32_t width, std::int32_t height, const Mat4& view_projection) {
    const Vec4 c = transform_homogeneous(view_projection, point);
    if (std::fabs(c.w) < 1e-6f || width < 1 || height < 1) return {kNaN, kNaN};
    // An axis of one pixel keeps the default coordinate.
    PixelPoint out;
    if (width >= 2) {
        const float wm = static_cast<float>(width - 1);
        out.x = clamp_keep_nan((c.x / c.w + 1.0f) / 2.0f * wm, 0.0f, wm);
    }
    if (height >= 2) {
        const float hm = static_cast<float>(height - 1);
        out.y = clamp_keep_nan((1.0f - c.y / c.w) / 2.0f * hm, 0.0f, hm);
    }
    return out;
}

// --- 2D (UV) camera -------------------------------------------------------------

CameraBasis camera_basis(const Camera2D& camera) {
    const Vec3 up3{camera.up.x, camera.up.y, 0.0f};
    const Vec3 u = base::squared_length(up3) < 1e-6f ? Vec3{0.0f, 1.0f, 0.0f} : base::normalize_by_division(up3);
    const Vec3 forward{0.0f, 0.0f, -1.0f};
    // Up turned a quarter clockwise: up (0, 1) gives right (1, 0).
    Vec3 right = normalize_or_zero({u.y, -u.x, 0.0f});
    if (base::squared_length(right) < 1e-6f) right = {1.0f, 0.0f, 0.0f};
    return {right, normalize_or_zero(cross(right, forward)), forward};
}

Mat4 view_matrix(const Camera2D& camera) {
    const Vec2 u = base::normalize_or_zero(camera.up);
    const Vec2 right{u.y, -u.x};
    const Vec2 p = camera.position;
    Mat4 m = zero_matrix();
    m[0] = {right.x, u.x, 0.0f, 0.0f};
    m[1] = {right.y, u.y, 0.0f, 0.0f};
    m[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    // Moves the camera position to the origin, measured along the rotated axes.
    m[3] = {-(right.x * p.x + right.y * p.y), -(u.x * p.x + u.y * p.y), 0.0f, 1.0f};
    return m;
}

Mat4 projection_matrix(const Camera2D& camera, std::int32_t width, std::int32_t height) {
    const float aspect = aspect_of(width, height);
    Mat4 m = zero_matrix();
    // size is the visible width in UV units; the height is size / aspect.
    m[0][0] = 2.0f / camera.size;
    m[1][1] = 2.0f * aspect / camera.size;
    m[2] = {0.0f, 0.0f, 1.0f, 0.0f};
    // Adds 1 to z, so the UV plane at z = 0 gets depth 1, the near end of the reversed range.
    m[3] = {0.0f, 0.0f, 1.0f, 1.0f};
    return m;
}

Vec3 ray_origin(const Camera2D& camera, std::int32_t width, std::int32_t height, float px, float py) {
    const Ndc ndc = pixel_to_ndc(width, height, px, py);
    const Vec2 u = base::normalize_or_zero(camera.up);
    const Vec2 right{u.y, -u.x};
    // Undoes the projection and view: at position (0.5, 0.5), size 2 and up (0, 1), the right edge
    // lies at u = 1.5.
    const Vec2 origin =
        camera.position + right * (ndc.x * camera.size / 2.0f) + u * (ndc.y * (camera.size / ndc.aspect) / 2.0f);
    return {origin.x, origin.y, 0.0f};
}

}  // namespace tv::document
