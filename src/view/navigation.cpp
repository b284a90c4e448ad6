// Navigation actions on a viewport's active camera.
//
// Orbit composes one rotation R from a yaw and a pitch and turns the whole
// camera frame about the pivot with it: columns 0-2 become R·column and the
// position c + R·(position − c). Turntable yaws about the world's +Y and
// keeps the polar angle of the camera (seen from the pivot) inside
// [0.087, 3.054] radians so that it never passes over a pole; Trackball
// yaws and pitches about the camera's own axes without limit.
//
// Two-finger gestures keep the two surface points picked under the fingers
// (the anchors) under them: an orthographic view scales its width by the
// ratio of anchor to finger distance and slides; a perspective camera
// moves to where the two finger rays through the anchors come closest.

#include "view/navigation.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/normalize.h"
#include "base/vec_length.h"
#include "editmesh/geometry.h"
#include "view/transform.h"

namespace tv::view {

namespace {

using document::ProjectionKind;

// Polar angles are measured from +Y, so the limits lie about 5° from straight above and straight
// below the pivot.
constexpr float kTurntableMinPolar = 0.087f;
constexpr float kTurntableMaxPolar = 3.054f;
// About 0.37° per pixel: at a rotation speed of 1, a drag of 100 pixels turns by 0.65 radians,
// roughly 37°.
constexpr float kRadiansPerPixel = 0.0065f;


// The ray reflects the camera as it is now, so callers ask again after each change to the pose or
// the projection.
Ray ray_at(CameraContext& context, Vec2 pixel) {
    const ViewportSize size = context.viewport_size();
    return context.active_camera().pixel_ray(static_cast<std::int32_t>(size.width),
                                             static_cast<std::int32_t>(size.height), pixel.x, pixel.y);
}

bool is_orthographic(const NavigableCamera& camera) { return camera.projection().kind == ProjectionKind::Orthographic; }

// The camera frame turned by `rotation` about `pivot`.
Mat4 rotated_about(const Mat4& t, const Quat& rotation, Vec3 pivot) {
    Mat4 out = t;
    for (int c = 0; c < 3; ++c) {
        const Vec3 v = rotate(rotation, column3(t, c));
        out[c] = {v.x, v.y, v.z, t[c][3]};
    }
    const Vec3 p = pivot + rotate(rotation, column3(t, 3) - pivot);
    out[3] = {p.x, p.y, p.z, t[3][3]};
    return out;
}

void orbit(CameraContext& context, const NavigationInput& input, bool turntable) {
    const Vec2 delta = input.delta;
    // This return comes before restore_projection, so an event without movement does not leave a
    // snapped orthographic view.
    if (delta.x * delta.x + delta.y * delta.y < 1e-8f) return;
    NavigableCamera& camera = context.active_camera();
    const float k = input.config.rotation_speed * kRadiansPerPixel;
    // Orbiting leaves a snapped orthographic view.
    camera.restore_projection();
    // Read after restore_projection, which may have moved the camera along its view.
    const Mat4 t = camera.transform();
    const Vec3 c = camera.origin();
    const Vec3 right = base::normalize_by_division(column3(t, 0));
    Quat yaw, pitch;
    if (turntable) {
        // The camera turns against the drag, so the scene appears to follow the pointer.
        yaw = quat_from_axis_angle({0.0f, 1.0f, 0.0f}, -delta.x * k);
        // The angle between +Y and the line from pivot to camera: 0 straight above, about 1.571
        // level with the pivot.
        const float polar = std::acos(base::dot(base::normalize_by_division(column3(t, 3) - c), {0.0f, 1.0f, 0.0f}));
        // The limit applies to the resulting angle, and the pitch is only what is left of the
        // step. From a polar angle of 0.2, a step of 0.325 would reach -0.125; it stops at 0.087
        // and the pitch becomes -0.113.
        const float wanted = std::clamp(polar - delta.y * k, kTurntableMinPolar, kTurntableMaxPolar);
        pitch = quat_from_axis_angle(right, wanted - polar);
    } else {
        yaw = quat_from_axis_angle(base::normalize_by_division(column3(t, 1)), -delta.x * k);
        pitch = quat_from_axis_angle(right, -delta.y * k);
    }
    // The order of the product matters, because the pitch axis is the right axis from before the
    // yaw.
    camera.set_transform(rotated_about(t, quat_multiply(yaw, pitch), c));
}

void roll(CameraContext& context, const NavigationInput& input) {
    const ViewportSize size = context.viewport_size();
    const Vec2 r = input.position - Vec2{static_cast<float>(size.width) / 2.0f, static_cast<float>(size.height) / 2.0f};
    const float r2 = r.x * r.x + r.y * r.y;
    // At the centre of the viewport the pointer has no direction from which to measure a turn.
    if (r2 < 1e-6f) return;
    const float r_length = std::sqrt(r2);
    const Vec2 n = r * (1.0f / r_length);
    // The cross product keeps the part of the movement across the radius; moving straight towards
    // or away from the centre gives 0.
    const float c = n.x * input.delta.y - n.y * input.delta.x;
    if (std::fabs(c) < 1e-6f) return;
    // Arc length over radius is the angle: 100 pixels right of the centre, a delta of (0, 10)
    // rolls by 0.1 radians. The lower bound of 1 pixel keeps the angle small close to the centre.
    context.active_camera().rotate({0.0f, 0.0f, 1.0f}, c / std::max(r_length, 1.0f));
}

// The trackball's two-finger twist. `state` holds the twist angle of the
// gesture's first event as bits (0 = none yet). Returns false when the event
// only recorded the angle.
bool apply_twist(NavigableCamera& camera, Vec3 n, Vec3 anchors, Vec3 fingers, std::uint32_t& state) {
    const Vec3 a = document::normalize_or_zero(anchors);
    const Vec3 f = document::normalize_or_zero(fingers);
    // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
    const float theta = std::acos(std::clamp(base::dot(a, f), -1.0f, 1.0f));
    // acos gives only the size of the angle; the side on which the cross product lies relative to
    // n gives its direction.
    const float sign = base::dot(base::cross(a, f), n) < 0.0f ? -1.0f : 1.0f;
    const float angle = -theta * sign;
    if (state == 0) {
        // With sign 1, a theta of 0 yields -0.0, whose bits are not 0, so it still counts as
        // recorded.
        state = std::bit_cast<std::uint32_t>(angle);
        return false;
    }
    // The state stays at the first angle. With 0.1 recorded and 0.3 measured the camera turns by
    // 0.2, which brings the offset back to 0.1, so the next event again measures only new twist.
    camera.rotate({0.0f, 0.0f, 1.0f}, angle - std::bit_cast<float>(state));
    return true;
}

// A null `twist_state` turns twisting off. Without both anchors the gesture does nothing.
void two_pointer_move(CameraContext& context, const Finger& first, const Finger& second, std::uint32_t* twist_state) {
    if (!first.anchor || !second.anchor) return;
    NavigableCamera& camera = context.active_camera();
    const Vec3 A = *first.anchor, B = *second.anchor;
    const Vec3 n = base::normalize_by_division(column3(camera.transform(), 2));
    // Drops the part along the line of sight, so that differences in depth between anchors do not
    // count as distance on the screen.
    const auto in_plane = [&](Vec3 v) { return v - n * base::dot(n, v); };

    if (is_orthographic(camera)) {
        Ray r1 = ray_at(context, first.position), r2 = ray_at(context, second.position);
        // Orthographic rays differ in their origins, so the distance between those is the finger
        // distance in world units.
        const float finger_distance = base::vector_length(in_plane(r2.origin) - in_plane(r1.origin));
        // Fingers almost on one point would divide by nearly zero, so the width then stays. With a
        // width of 10, anchors 2 apart and fingers 4 apart, the new width is 5.
        if (finger_distance > 0.001f) {
            // Coincident anchors would give a zero width, which no later
            // step can recover from: the width keeps the common lower bound.
            const float width = camera.projection().value * base::vector_length(in_plane(B) - in_plane(A)) / finger_distance;
            camera.set_projection({ProjectionKind::Orthographic, std::fmax(width, kMinOrthographicWidth)});
            // The new width moved the ray origins, so the old rays no longer match the fingers.
            r1 = ray_at(context, first.position);
            r2 = ray_at(context, second.position);
        }
        if (twist_state != nullptr && apply_twist(camera, n, in_plane(B) - in_plane(A),
                                                  in_plane(r2.origin) - in_plane(r1.origin), *twist_state)) {
            r1 = ray_at(context, first.position);
            r2 = ray_at(context, second.position);
        }
        // The mean of the two finger-to-anchor offsets, so a remaining mismatch is split evenly.
        // If both fingers are 1 unit right of their anchors, the camera moves 1 unit left; its
        // depth does not change.
        const Vec3 shift = ((in_plane(r1.origin) - in_plane(A)) + (in_plane(r2.origin) - in_plane(B))) * 0.5f;
        Mat4 t = camera.transform();
        t[3] = {t[3][0] - shift.x, t[3][1] - shift.y, t[3][2] - shift.z, t[3][3]};
        camera.set_transform(t);
    } else {
        if (twist_state != nullptr) {
            const Ray r1 = ray_at(context, first.position), r2 = ray_at(context, second.position);
            // Perspective rays fan out from the camera, so the twist is read from their
            // directions. The first event only records its angle and ends here, with position and
            // origin unchanged.
            if (!apply_twist(camera, n, in_plane(B) - in_plane(A), in_plane(r2.direction) - in_plane(r1.direction),
                             *twist_state)) {
                return;
            }
        }
        const Ray r1 = ray_at(context, first.position), r2 = ray_at(context, second.position);
        // With the orientation fixed, a camera that sees A under the first finger lies on the line
        // from A back along that ray, and likewise for B. For A (-1, 0, 0) and B (1, 0, 0) with
        // directions (-0.6, 0, -0.8) and (0.6, 0, -0.8), the lines meet at (0, 0, 1.33).
        const auto closest =
            editmesh::segment_segment_closest_points(A, A - r1.direction * 10000.0f, B, B - r2.direction * 10000.0f);
        // The two lines need not cross; the midpoint of their closest points favours neither
        // finger.
        const Vec3 position = (closest.on_first + closest.on_second) * 0.5f;
        Mat4 t = camera.transform();
        t[3] = {position.x, position.y, position.z, t[3][3]};
        camera.set_transform(t);
    }
    // The next orbit then turns about the point midway between the anchors.
    camera.set_origin((A + B) * 0.5f);
}

class Turntable final : public NavigationMode {
public:
    // This mode keeps nothing between events, so there is nothing to clear.
    void reset() override {}
    void drag(CameraContext& context, NavigationAction action, NavigationInput& input) override;
    void two_pointer(CameraContext& context, const Finger& first, const Finger& second) override {
        two_pointer_move(context, first, second, nullptr);
    }
};

class Trackball final : public NavigationMode {
public:
    // Needed between gestures: otherwise the next twist would be measured from the angle at which
    // an earlier one began.
    void reset() override { twist_ = 0; }
    void drag(CameraContext& context, NavigationAction action, NavigationInput& input) override;
    void two_pointer(CameraContext& context, const Finger& first, const Finger& second) override {
        two_pointer_move(context, first, second, &twist_);
    }

private:
    std::uint32_t twist_ = 0;
};

// The actions both modes share; false for the ones the mode handles itself.
bool common_drag(CameraContext& context, NavigationAction action, NavigationInput& input) {
    switch (action) {
        case NavigationAction::Pan: grab_pan(context, input); return true;
        case NavigationAction::Zoom: zoom(context, input); return true;
        case NavigationAction::Orbit:
            // The UV camera has no orbit, so the same drag pans it instead.
            if (context.active_camera().is_3d()) return false;
            grab_pan(context, input);
            return true;
        case NavigationAction::Roll: return false;
    }
    // Reached only by a value outside the listed actions; it counts as handled, so the modes do
    // nothing with it.
    return true;
}

void Turntable::drag(CameraContext& context, NavigationAction action, NavigationInput& input) {
    if (common_drag(context, action, input)) return;
    // Roll also gets past common_drag and is dropped here, which keeps the horizon level.
    if (action == NavigationAction::Orbit) orbit(context, input, true);
}

void Trackball::drag(CameraContext& context, NavigationAction action, NavigationInput& input) {
    if (common_drag(context, action, input)) return;
    if (action == NavigationAction::Orbit) orbit(context, input, false);
    if (action == NavigationAction::Roll) roll(context, input);
}

// Where the ray meets the plane through `point` facing along n, if ahead.
std::optional<Vec3> plane_hit(const Ray& ray, Vec3 n, Vec3 point, float nd) {
    // `nd` is the dot product of n and the ray direction; the caller has already refused values
    // near zero, so the division is defined.
    const float t = base::dot(n, point - ray.origin) / nd;
    if (!(t >= 0.0f)) return std::nullopt;
    return ray.origin + ray.direction * t;
}

}  // namespace

std::unique_ptr<NavigationMode> make_navigation_mode(bool turntable) {
    if (turntable) return std::make_unique<Turntable>();
    return std::make_unique<Trackball>();
}

void pick_pivot(NavigationInput& input, CameraContext& context) {
    // A pivot found earlier stays, so it does not jump to another surface while the pointer moves.
    if (input.pivot->has_value()) return;
    if (auto hit = context.pick_surface(input.position.x, input.position.y)) {
        *input.pivot = *hit;
        return;
    }
    NavigableCamera& camera = context.active_camera();
    const Vec3 n = base::normalize_by_division(column3(camera.transform(), 2) * -1.0f);
    const Ray ray = ray_at(context, input.position);
    const float nd = base::dot(n, ray.direction);
    // The ray runs almost parallel to the plane, or the value is NaN; the pivot stays empty.
    if (!(std::fabs(nd) >= 1e-6f)) return;
    if (auto p = plane_hit(ray, n, camera.origin(), nd)) {
        // A hit on the plane through the old origin counts only in front of the camera. The 2D
        // camera's origin is its own position, so this product is 0 there and the plane below is
        // used.
        if (base::dot(*p - camera.position(), camera.forward()) > 0.0f) {
            *input.pivot = *p;
            return;
        }
    }
    // The last resort is a plane one forward vector ahead of the camera.
    if (auto p = plane_hit(ray, n, camera.position() + camera.forward(), nd)) *input.pivot = *p;
}

void grab_pan(CameraContext& context, const NavigationInput& input) {
    if (!input.pivot->has_value()) return;
    const Vec3 pivot = **input.pivot;
    NavigableCamera& camera = context.active_camera();
    const Vec3 f = base::normalize_by_division(camera.forward());
    const Ray ray = ray_at(context, input.position);
    const float den = base::dot(f, ray.direction);
    if (!(std::fabs(den) >= 1e-6f)) return;
    const float t = base::dot(f, pivot - ray.origin) / den;
    if (!(t >= 0.0f)) return;
    const Vec3 hit = ray.origin + ray.direction * t;
    // Moves the camera by the gap between pivot and pointer in the plane through the pivot: a hit
    // at x = 3 with the pivot at x = 1 moves it by -2. Working from the position rather than the
    // delta keeps errors from adding up over a drag.
    camera.set_position(camera.position() - (hit - pivot));
    camera.set_origin(pivot);
}

void zoom(CameraContext& context, const NavigationInput& input) {
    NavigableCamera& camera = context.active_camera();
    const float a = input.delta.y;
    const float s = input.config.zoom_speed;
    const std::optional<Vec3> pivot = *input.pivot;
    if (is_orthographic(camera)) {
        const float width = camera.projection().value * (1.0f - 0.01f * s * a);
        // At a speed of 1, a delta of 10 scales the width by 0.9. A large delta can make the
        // factor zero or negative, which the lower bound catches.
        camera.set_projection({ProjectionKind::Orthographic, std::fmax(width, kMinOrthographicWidth)});
        if (pivot) camera.set_origin(*pivot);
        return;
    }
    float distance = 1.0f;
    if (pivot) {
        // Steps shrink as the camera nears the pivot; the minimum of 0.1 keeps them from dying
        // out.
        distance = std::fmax(base::vector_length(*pivot - camera.position()), 0.1f);
        camera.set_origin(*pivot);
    }
    camera.set_position(camera.position() + camera.forward() * (distance * s * a * 0.01f));
}

void dolly(CameraContext& context, float amount, float scale) {
    NavigableCamera& camera = context.active_camera();
    // `k` is a fraction: 0.1 narrows an orthographic width by a tenth, or moves a perspective
    // camera forward by a tenth of its distance to the origin.
    const float k = amount * scale;
    if (is_orthographic(camera)) {
        const float width = (1.0f - k) * camera.projection().value;
        camera.set_projection({ProjectionKind::Orthographic, std::fmax(width, kMinOrthographicWidth)});
        return;
    }
    camera.set_position(camera.position() + camera.forward() * (k * base::vector_length(camera.origin() - camera.position())));
}

}  // namespace tv::view
