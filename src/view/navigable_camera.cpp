// The camera interfaces over the document's camera records. The matrices
// and rays come from document/update/camera_math (one implementation for
// the tools, the object edits and the renderer); this file adds the
// whole-pose operations the navigation needs.

#include "view/navigable_camera.h"

#include <cmath>
#include <utility>

#include "base/log.h"
#include "view/transform.h"

namespace tv::view {

namespace {

using document::ProjectionKind;

// There is no zero check: a zero vector divides 0 by 0 and comes out as NaN in each component, so
// callers pass vectors that have a length.
Vec3 normalize(Vec3 v) {
    const float length = std::sqrt(base::dot(v, v));
    return {v.x / length, v.y / length, v.z / length};
}

// One NaN component is enough. Infinite components do not count.
bool has_nan(Vec3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

}  // namespace

Mat4 ViewCamera::view_projection(std::int32_t width, std::int32_t height) const {
    // Both factors come from virtual calls, so this one body serves the 3D and the 2D camera.
    return document::multiply(projection_matrix(width, height), view_matrix());
}

// --- Camera3DView ----------------------------------------------------------------

void Camera3DView::set_forward(Vec3 v) { camera_->forward = document::normalize_or_zero(v); }

bool Camera3DView::set_clip_planes(float near, float far) {
    // Written as "not equal" so that a NaN always counts as a change.
    const bool changed = !(near == camera_->near) || !(far == camera_->far);
    // The comparison above has to come before these two stores, or it would compare the new values
    // with themselves and never see a change.
    camera_->near = near;
    camera_->far = far;
    return changed;
}

Mat4 Camera3DView::view_matrix() const { return document::view_matrix(*camera_); }

Mat4 Camera3DView::projection_matrix(std::int32_t width, std::int32_t height) const {
    return document::projection_matrix(*camera_, width, height);
}

Vec3 Camera3DView::ray_origin(std::int32_t width, std::int32_t height, float px, float py) const {
    return document::ray_origin(*camera_, width, height, px, py);
}

Vec3 Camera3DView::ray_direction(std::int32_t width, std::int32_t height, float px, float py) const {
    return document::ray_direction(*camera_, width, height, px, py);
}

CameraBasis Camera3DView::basis() const { return document::camera_basis(*camera_); }

// --- Camera2DView ----------------------------------------------------------------

ProjectionType Camera2DView::projection() const { return {ProjectionKind::Orthographic, camera_->size}; }

void Camera2DView::set_projection(ProjectionType projection) {
    // For a perspective the value is a field of view angle, not a width, so storing it as the size
    // would give a meaningless extent.
    if (projection.kind == ProjectionKind::Orthographic) camera_->size = projection.value;
}

Mat4 Camera2DView::view_matrix() const { return document::view_matrix(*camera_); }

Mat4 Camera2DView::projection_matrix(std::int32_t width, std::int32_t height) const {
    return document::projection_matrix(*camera_, width, height);
}

Vec3 Camera2DView::ray_origin(std::int32_t width, std::int32_t height, float px, float py) const {
    return document::ray_origin(*camera_, width, height, px, py);
}

CameraBasis Camera2DView::basis() const { return document::camera_basis(*camera_); }

// --- NavigableCamera ---------------------------------------------------------------

Ray NavigableCamera::pixel_ray(std::int32_t width, std::int32_t height, float px, float py) const {
    return {camera().ray_origin(width, height, px, py), camera().ray_direction(width, height, px, py)};
}

// The inverse of world-to-camera is camera-to-world: columns 0, 1 and 2 hold the camera's right,
// up and backward axes, column 3 its position. set_transform and rotate read columns by this
// layout.
Mat4 ViewportCamera3DNav::transform() const { return inverse(view_.view_matrix()); }

void ViewportCamera3DNav::set_transform(const Mat4& m) {
    const Vec3 position = column3(m, 3);
    // The test runs before the first write, so a refused matrix leaves the whole record as it was.
    if (has_nan(position)) {
        base::log_info("{}", kNanPositionWarning);
        return;
    }
    Camera& camera = record_->camera;
    camera.position = position;
    const Vec3 back = column3(m, 2);
    // Column 2 points backwards, hence the minus sign; dividing by its length removes any scale. A
    // back of (0, 0, 2) has the factor -0.5 and gives the forward (0, 0, -1).
    camera.forward = document::normalize_or_zero(back * (-1.0f / std::sqrt(base::dot(back, back))));
    const Vec3 up = column3(m, 1);
    camera.up = up * (1.0f / std::sqrt(base::dot(up, up)));
}

void ViewportCamera3DNav::rotate(Vec3 axis, float angle) {
    const Mat4 t = transform();
    // Mixing the three columns takes the axis from the camera's frame to the world. The axis (0,
    // 0, 1) becomes column 2, the line of sight, so turning about it rolls the view.
    const Vec3 world_axis = normalize(column3(t, 0) * axis.x + column3(t, 1) * axis.y + column3(t, 2) * axis.z);
    const Quat q = quat_from_axis_angle(world_axis, angle);
    const Vec3 pivot = record_->origin;
    // The position swings about the stored origin by the same rotation as the axes, so the pivot
    // keeps its place in the view.
    const Vec3 p = pivot + view::rotate(q, column3(t, 3) - pivot);
    if (has_nan(p)) {
        base::log_info("{}", kNanPositionWarning);
        return;
    }
    Camera& camera = record_->camera;
    camera.position = p;
    camera.up = normalize(view::rotate(q, column3(t, 1)));
    camera.forward = document::normalize_or_zero(normalize(view::rotate(q, column3(t, 2)) * -1.0f));
}

float ViewportCamera3DNav::enter_orthographic(Vec3 target, float value) {
    Camera& camera = record_->camera;
    // While a projection is saved, a second snap must not overwrite it, or the original
    // perspective would be lost.
    if (saved_->has_value() || camera.projection.kind != ProjectionKind::Perspective) return value;
    const float fov = camera.projection.value;
    *saved_ = camera.projection;
    // The depth is measured along the viewing direction, not as the straight distance to the
    // target. With a 90° field of view tan(45°) is 1, so a target 5 units deep gives a width of
    // 10.
    const float width = 2.0f * std::tan(fov / 2.0f) * base::dot(target - camera.position, camera.forward);
    camera.projection = {ProjectionKind::Orthographic, width};
    return width;
}

void ViewportCamera3DNav::restore_projection() {
    // The saved value is taken out whichever branch follows, so a second call finds nothing and
    // returns.
    const std::optional<ProjectionType> saved = std::exchange(*saved_, std::nullopt);
    if (!saved) return;
    Camera& camera = record_->camera;
    if (saved->kind == ProjectionKind::Orthographic) {
        camera.projection = *saved;
        return;
    }
    // The camera was given a perspective in the meantime; that one stays and the saved one is
    // dropped.
    if (camera.projection.kind != ProjectionKind::Orthographic) return;
    const float width = camera.projection.value;
    const float distance = base::dot(record_->origin - camera.position, camera.forward);
    // Slides the camera along its view until the perspective shows the current width at the
    // pivot's depth, which carries over any zoom made while orthographic. Width 10 at 90° needs a
    // distance of 5; with the pivot 8 deep the camera moves 3 forward.
    camera.position = camera.position + camera.forward * (distance - width / (2.0f * std::tan(saved->value / 2.0f)));
    camera.projection = *saved;
}

Mat4 ViewportCamera2DNav::transform() const {
    const Camera2D& camera = record_->camera;
    const Vec3 up = document::normalize_or_zero({camera.up.x, camera.up.y, 0.0f});
    // Each inner brace is a column. The right axis is up turned clockwise by a quarter: up (0, 1)
    // gives right (1, 0).
    return Mat4{{{up.y, -up.x, 0.0f, 0.0f},
                 {up.x, up.y, 0.0f, 0.0f},
                 {0.0f, 0.0f, 1.0f, 0.0f},
                 {camera.position.x, camera.position.y, 0.0f, 1.0f}}};
}

void ViewportCamera2DNav::set_transform(const Mat4& m) {
    Camera2D& camera = record_->camera;
    camera.position = {m[3][0], m[3][1]};
    // Only the up column is read, since transform() derives the right axis from it.
    const Vec3 up = document::normalize_or_zero({m[1][0], m[1][1], 0.0f});
    camera.up = {up.x, up.y};
}

void ViewportCamera2DNav::rotate(Vec3 axis, float angle) {
    // A flat view can only turn about z, so axes lying nearly in the plane are ignored. The
    // negated test also rejects a NaN.
    if (!(std::fabs(axis.z) > 0.1f)) return;
    // Only the sign of axis.z counts: 0.5 and 1 turn by the same angle.
    const float turn = axis.z > 0.0f ? angle : -angle;
    const float c = std::cos(turn), s = std::sin(turn);
    Vec2& up = record_->camera.up;
    // Both components are computed from the old up before the assignment. A quarter turn takes (0,
    // 1) to (-1, 0); the position stays.
    up = {c * up.x - s * up.y, s * up.x + c * up.y};
}

// --- ActiveCamera ------------------------------------------------------------------

namespace {

// Each scene camera is paired with its own saved projection, so a snap made in one is never
// restored into the other.
std::variant<ViewportCamera3DNav, ViewportCamera2DNav> choose(document::SharedCamera& shared, CameraRuntime& runtime,
                                                              std::uint8_t stage) {
    if (stage == 1) return ViewportCamera2DNav(shared.camera_view2d);
    if (shared.use_camera_scene_shared) {
        return ViewportCamera3DNav(shared.camera_scene_shared, runtime.saved_scene_shared);
    }
    return ViewportCamera3DNav(shared.camera_scene_split, runtime.saved_scene_split);
}

}  // namespace

// The choice is made once, here. A later change of the stage or of the sharing flag needs a new
// ActiveCamera, and both records must outlive it because the chosen camera points into them.
ActiveCamera::ActiveCamera(document::SharedCamera& shared, CameraRuntime& runtime, std::uint8_t stage)
    : camera_(choose(shared, runtime, stage)) {}

NavigableCamera& ActiveCamera::get() {
    // The visitor names its return type because std::visit needs the same one for both
    // alternatives. The reference points into this object's variant.
    return std::visit([](auto& camera) -> NavigableCamera& { return camera; }, camera_);
}

}  // namespace tv::view
