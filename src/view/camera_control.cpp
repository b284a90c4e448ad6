// The navigation state machine of a viewport (see camera_control.h).
//
// Inertia decays exponentially: v(t) = v0·2e-5^(t·rate), so the speed falls
// to 2e-5 of itself per second at rate 1; it ends below 5 pixels per second
// or after the configured duration. Travel eases with smoothstep
// s = w²(3 − 2w) and interpolates rotation along the shorter arc, scale,
// translation and pivot linearly; its last step lands exactly on the end
// transform.

#include "view/camera_control.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/assert.h"
#include "base/log.h"
#include "base/normalize.h"
#include "base/vec_length.h"
#include "view/transform.h"

namespace tv::view {

namespace {

using document::ProjectionKind;

// Whole nanoseconds as fractional seconds: 250 ms gives 0.25.
float seconds(std::chrono::nanoseconds duration) { return std::chrono::duration<float>(duration).count(); }


// Clamped into ±kMaxInertiaSpeed; a NaN speed gives no motion.
float cap_speed(float v) {
    // std::clamp would hand a NaN back unchanged, since its comparisons are all false, so NaN is
    // caught first.
    if (std::isnan(v)) return 0.0f;
    return std::clamp(v, -kMaxInertiaSpeed, kMaxInertiaSpeed);
}

Vec3 lerp(Vec3 a, Vec3 b, float s) { return a + (b - a) * s; }

// Replaces the fourth column, where these matrices keep the translation; rotation, scale and the
// corner element m[3][3] stay as they are.
Mat4 with_translation(Mat4 m, Vec3 t) {
    m[3] = {t.x, t.y, t.z, m[3][3]};
    return m;
}

Vec3 abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// Boxes out to the float range (a document may hold a far vertex) must not
// make the camera infinite: the centre is taken by halves, the radius in
// doubles, and places, distances and widths are kept within kCameraReach,
// so that the view matrix and the travels between places stay finite.
// Ordinary boxes give the same floats as the plain formulas.
constexpr float kCameraReach = 4e37f;

// An infinite value becomes the nearest bound and a NaN becomes 0, so the result is finite for any
// input.
float within_reach(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -kCameraReach, kCameraReach); }
Vec3 within_reach(Vec3 p) { return {within_reach(p.x), within_reach(p.y), within_reach(p.z)}; }

// With min and max both at 3e38 the plain sum would overflow to infinity; the halves add up to
// 3e38, which is then limited to kCameraReach.
Vec3 box_centre(const BoundingBox& box) { return within_reach(box.min * 0.5f + box.max * 0.5f); }

// Half the box's diagonal.
float box_radius(const BoundingBox& box) {
    // The float result is used whenever it is finite. Corners at ±3e38 overflow already in the
    // subtraction, and the sum of squares is then redone in doubles, whose range holds it, and
    // capped.
    const float r = base::vector_length(box.max - box.min) * 0.5f;
    if (std::isfinite(r)) return std::fmin(r, kCameraReach);
    const double x = double{box.max.x} - box.min.x, y = double{box.max.y} - box.min.y,
                 z = double{box.max.z} - box.min.z;
    return static_cast<float>(std::fmin(0.5 * std::sqrt(x * x + y * y + z * z), double{kCameraReach}));
}

// Width over height, with a side of 0 counted as 1, so a viewport without a size yet gives 1
// instead of dividing by zero.
float viewport_aspect(const CameraContext& context) {
    const ViewportSize size = context.viewport_size();
    const float aspect = static_cast<float>(std::max<std::uint32_t>(size.width, 1)) /
                         static_cast<float>(std::max<std::uint32_t>(size.height, 1));
    return std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
}

}  // namespace

// The inertia a pointer leaves behind, or none without input, with a slot that is no longer live
// or without a last position; callers then end the motion. The factor is applied before the cap,
// and each component is capped by itself, so a diagonal speed may exceed kMaxInertiaSpeed by up to
// √2.
std::optional<InertiaState> inertia_from_track(CameraContext& context, PointerSlot slot, float factor) {
    base::log_info("Trying to start inertia for track_id: {}", slot);
    const PointerTracks* input = context.input_state();
    if (input == nullptr) return std::nullopt;
    base::log_info("Got track parser");
    if (!input->is_live(slot)) return std::nullopt;
    base::log_info("Got track state for track_id: {}", slot);
    const std::optional<Vec2> position = input->last_position(slot);
    if (!position) return std::nullopt;
    base::log_info("Got last active pointer track for track_id: {}, position: ({}, {})", slot, position->x,
                   position->y);
    const Vec2 velocity = input->velocity(slot) * factor;
    base::log_info("Creating inertia with velocity: ({}, {})", velocity.x, velocity.y);
    return InertiaState{.velocity = {cap_speed(velocity.x), cap_speed(velocity.y)}};
}

// Puts the near and far planes around the eight corners of the scene box, measured in view space.
// The camera looks along -z there, so the nearest corner has the largest z and a distance is -z.
// It may also move an orthographic camera backwards.
bool fit_clip_planes(CameraContext& context) {
    const BoundingBox b = context.scene_bounds();
    NavigableCamera& camera = context.active_camera();
    const Mat4 v = camera.camera().view_matrix();
    float zmax = -INFINITY, zmin = INFINITY;
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) ? b.max.x : b.min.x, (corner & 2) ? b.max.y : b.min.y,
                     (corner & 4) ? b.max.z : b.min.z};
        // Only the z row of the view transform is needed, as the planes depend on depth alone.
        float z = v[0][2] * p.x + v[1][2] * p.y + v[2][2] * p.z + v[3][2];
        // A corner out at the float range overflows the float sum.
        if (!std::isfinite(z))
            z = static_cast<float>(
                std::clamp(double{v[0][2]} * p.x + double{v[1][2]} * p.y + double{v[2][2]} * p.z + double{v[3][2]},
                           -double{kCameraReach}, double{kCameraReach}));
        zmax = std::fmax(zmax, z);
        zmin = std::fmin(zmin, z);
    }
    float near_distance = -zmax, far_distance = -zmin;
    if (zmax > -1.0f && camera.projection().kind == ProjectionKind::Orthographic) {
        // An orthographic camera sees the same at any distance: move it back
        // so that the nearest point of the scene is one unit ahead.
        const float shift = zmax + 1.0f;
        // With zmax 4 and zmin -6 the shift is 5: the camera backs off by 5, and the nearest
        // corner is then 1 ahead and the farthest 11, which is what the two distances are set to.
        camera.set_position(camera.position() - camera.forward() * shift);
        near_distance = 1.0f;
        far_distance = shift - zmin;
    }
    // A scene out to the float range gives infinite depths: the planes stay
    // finite, within reach of the camera.
    near_distance = std::fmin(near_distance, kCameraReach * 0.5f);
    // The near distance has half this limit because at such sizes near + 1 rounds back to near,
    // and equal caps would let the two planes coincide.
    far_distance = std::fmin(far_distance, kCameraReach);
    // Near is kept positive and at least a ten-thousandth of far, which bounds the depth ratio.
    // For a perspective camera inside the scene with distances -2 and 50, near becomes 0.005. If
    // the whole scene lies behind it, both distances are negative and the planes fall back to
    // 0.0001 and 1.0001.
    const float near = std::fmax(std::fmax(near_distance, 1e-4f * far_distance), 1e-4f);
    const float far = std::fmax(far_distance, near + 1.0f);
    const bool changed = camera.camera().set_clip_planes(near, far);
    if (changed) context.invalidate_view();
    return changed;
}

// Sends Ended while `state` still holds the motion, then goes idle. Assigning `state` destroys the
// old alternative, so a pointer from std::get_if must not be used after this call.
void CameraControl::end_motion(CameraContext& context) {
    context.notify_camera_event(CameraEvent::Ended);
    state = IdleState{};
}

// Ends a pointer drag; false means that there was none, or that it is a touch drag, which
// update_touch_tracks handles. When inertia takes over, Ended is not sent here but when the
// inertia stops.
bool CameraControl::release(PointerSlot slot, CameraContext& context) {
    auto* dragging = std::get_if<DraggingState>(&state);
    if (dragging == nullptr || dragging->touch != TouchMode::None) return false;
    if (!dragging->inertia_disabled) {
        if (auto inertia = inertia_from_track(context, slot, config.pointer_inertia_factor)) {
            state = *inertia;
            return true;
        }
    }
    end_motion(context);
    return true;
}

// Brings a touch drag into line with the fingers still down: none left ends it or starts inertia,
// one left of two goes on as a one-finger drag, and a second finger turns it into a two-finger
// one. Returns false outside a touch drag.
bool CameraControl::update_touch_tracks(CameraContext& context) {
    auto* dragging = std::get_if<DraggingState>(&state);
    if (dragging == nullptr || dragging->touch == TouchMode::None) return false;
    const PointerTracks* input = context.input_state();
    std::erase_if(touch_tracks,
                  [&](const TouchTrack& track) { return input == nullptr || !input->is_live(track.slot); });
    if (touch_tracks.empty()) {
        std::optional<InertiaState> inertia;
        // Only a one-finger drag asks for inertia. If both fingers of a two-finger gesture are
        // gone in the same update, the motion simply ends.
        if (dragging->touch == TouchMode::OneFinger) {
            inertia = inertia_from_track(context, dragging->finger_slot, config.touch_inertia_factor);
        }
        if (inertia) {
            state = *inertia;
        } else {
            end_motion(context);
        }
    } else if (touch_tracks.size() == 1 && dragging->touch == TouchMode::TwoFingers) {
        // The drag goes on from the remaining finger's own slot and position; measuring from the
        // lifted finger would make the view jump. The distance counts from zero again.
        dragging->touch = TouchMode::OneFinger;
        dragging->finger_slot = touch_tracks[0].slot;
        dragging->finger_position = touch_tracks[0].position;
        dragging->distance = 0.0f;
    } else if (touch_tracks.size() >= 2 && dragging->touch == TouchMode::OneFinger) {
        dragging->touch = TouchMode::TwoFingers;
        if (dragging->mode) dragging->mode->reset();
    }
    return true;
}

// Advances the control by one frame and returns whether anything changed. The order matters: lost
// pointers are dealt with first, so that inertia started by a lifted finger already moves in this
// tick, and the clip planes are fitted last, to the camera's final place.
bool CameraControl::tick(CameraContext& context, std::chrono::nanoseconds elapsed) {
    bool changed = false;
    const PointerTracks* input = context.input_state();
    if (auto* pressed = std::get_if<PressedState>(&state)) {
        if (input == nullptr || !input->is_live(pressed->slot)) {
            end_motion(context);
            changed = true;
        }
    }
    const std::size_t tracks = touch_tracks.size();
    std::erase_if(touch_tracks,
                  [&](const TouchTrack& track) { return input == nullptr || !input->is_live(track.slot); });
    // Called only when a track was dropped here; an added finger does not go through this path.
    if (touch_tracks.size() != tracks) changed |= update_touch_tracks(context);
    if (std::holds_alternative<TravelState>(state)) {
        tick_travel(context, elapsed);
        changed = true;
    } else if (std::holds_alternative<InertiaState>(state)) {
        tick_inertia(context, elapsed);
        changed = true;
    }
    changed |= fit_clip_planes(context);
    return changed;
}

void CameraControl::tick_travel(CameraContext& context, std::chrono::nanoseconds elapsed) {
    auto* travel = std::get_if<TravelState>(&state);
    TV_ASSERT(travel != nullptr && "tick_travel called but control state is not Travel");
    const PointerTracks* input = context.input_state();
    // Either source counts: the key recorded as held by the control itself, or the configured key
    // as reported by the input.
    const bool key_held =
        held_navigation_key.has_value() || (navigation_key && input != nullptr && input->is_key_held(*navigation_key));
    if (key_held) {
        // Abandoned where it stands, without jumping to the end.
        end_motion(context);
        return;
    }
    NavigableCamera& camera = context.active_camera();
    // The time is added before the test, so a travel duration of 0 ends on the first tick and
    // never reaches the division by it below.
    travel->elapsed += elapsed;
    if (travel->elapsed >= config.travel_duration) {
        camera.set_transform(travel->end_transform);
        camera.set_origin(travel->end_pivot);
        end_motion(context);
        return;
    }
    const float w = seconds(travel->elapsed) / seconds(config.travel_duration);
    // Starts and ends with zero speed: a quarter of the way through the time, s is 0.0625 · 2.5 =
    // 0.156.
    const float s = w * w * (3.0f - 2.0f * w);
    // Each step mixes the stored start and end poses, not the camera's current one, so rounding
    // does not build up. Mixing the separate parts keeps the rotation a rotation, which blending
    // the matrices directly would not.
    const DecomposedTransform a = decompose_transform(travel->start_transform);
    const DecomposedTransform b = decompose_transform(travel->end_transform);
    const DecomposedTransform mixed{lerp(a.scale, b.scale, s), slerp_shorter(a.rotation, b.rotation, s),
                                    lerp(a.translation, b.translation, s)};
    camera.set_transform(compose_transform(mixed));
    camera.set_origin(lerp(travel->start_pivot, travel->end_pivot, s));
}

void CameraControl::tick_inertia(CameraContext& context, std::chrono::nanoseconds elapsed) {
    auto* inertia = std::get_if<InertiaState>(&state);
    TV_ASSERT(inertia != nullptr && "tick_inertia called but control state is not Inertia");
    // A rate of 0 or less would never slow down, so it ends the motion at once.
    if (inertia->elapsed >= config.inertia_duration || inertia->rate <= 0.0f) {
        end_motion(context);
        return;
    }
    const float t = seconds(elapsed);
    // Without time passed nothing is stored, and the inertia waits for the next tick.
    if (!(t > 0.0f)) return;
    // The factors of successive ticks multiply, so the decay depends on the time passed and not on
    // the frame rate. At rate 1 a 16 ms tick keeps about 84 %: 1000 pixels per second become 841,
    // a motion of 13.5 pixels, and the limit of 5 is reached after about half a second.
    const Vec2 velocity = inertia->velocity * std::pow(2e-5f, t * inertia->rate);
    // Written as a negation so that a NaN length ends the motion too.
    if (!(base::vector_length(velocity) >= 5.0f)) {
        end_motion(context);
        return;
    }
    const Vec2 motion = velocity * t;
    // A snapped orthographic view stays put until the gesture has moved far
    // enough to mean an orbit.
    if (!(context.active_camera().has_saved_projection() && inertia->distance < 12.0f)) {
        // The motion is handed to a fresh navigation mode as an orbit drag from (0, 0), so inertia
        // orbits by the same code as that mode's drag.
        NavigationInput drag_input{.config = config, .position = {0.0f, 0.0f}, .delta = motion};
        make_navigation_mode(config.turntable)->drag(context, NavigationAction::Orbit, drag_input);
        context.invalidate_view();
    }
    // Stored even when the orbit was held back: the distance must keep growing, or a snapped view
    // would never reach the 12 pixels that release it.
    inertia->velocity = velocity;
    inertia->elapsed += elapsed;
    inertia->distance += base::vector_length(motion);
}

// Records the camera's present transform and pivot as the start; the camera itself first moves in
// tick_travel. Started is sent only from idle: a travel that replaces another motion continues
// that one's event pair, and a single Ended closes both.
void CameraControl::start_travel(CameraContext& context, const Mat4& end, Vec3 pivot) {
    NavigableCamera& camera = context.active_camera();
    TravelState travel{.start_transform = camera.transform(),
                       .end_transform = end,
                       .start_pivot = camera.origin(),
                       .end_pivot = pivot};
    if (is_idle()) context.notify_camera_event(CameraEvent::Started);
    state = travel;
}

void CameraControl::travel_to(CameraContext& context, const Mat4& pose, Vec3 pivot) {
    start_travel(context, pose, pivot);
}

// The camera's pose in the world, not a view matrix: the columns are right, up, backward and the
// eye. The eye and target must differ, and `up` must not be parallel to the line between them, as
// the normalizing is unguarded. Eye (0, 0, 5) looking at the origin with up (0, 1, 0) gives no
// rotation.
Mat4 look_at_pose(Vec3 eye, Vec3 target, Vec3 up) {
    const Vec3 forward = base::normalize_unguarded(target - eye);
    const Vec3 right = base::normalize_unguarded(cross(forward, up));
    const Vec3 square_up = cross(right, forward);
    return Mat4{{{right.x, right.y, right.z, 0.0f},
                 {square_up.x, square_up.y, square_up.z, 0.0f},
                 {-forward.x, -forward.y, -forward.z, 0.0f},
                 {eye.x, eye.y, eye.z, 1.0f}}};
}

// Travels to a place from which the whole box is seen, keeping the present orientation; the box
// centre becomes the pivot.
void CameraControl::frame_bounds(CameraContext& context, const BoundingBox& box) {
    NavigableCamera& camera = context.active_camera();
    const Vec3 c = box_centre(box);
    const Vec3 extent = within_reach(box.max - box.min);
    const float r = box_radius(box);
    const Mat4 t = camera.transform();
    const Vec3 n = base::normalize_unguarded(column3(t, 2) * -1.0f);
    const ProjectionType projection = camera.projection();
    Vec3 end_position;
    if (projection.kind == ProjectionKind::Orthographic) {
        // Distance does not change the size of an orthographic picture, so one radius back is
        // enough to have the whole box ahead.
        end_position = c - n * r;
        const Vec3 right = abs(base::normalize_unguarded(column3(t, 0)));
        const Vec3 up = abs(base::normalize_unguarded(column3(t, 1)));
        const Vec3 e = abs(extent);
        // The box's extent along the screen's right axis: for an axis-aligned box, the sum of each
        // side times the absolute share of that axis. A side of 2 in x and z seen at 45° measures
        // 2.83 across.
        const float across = e.x * right.x + e.y * right.y + e.z * right.z;
        const float high = e.x * up.x + e.y * up.y + e.z * up.z;
        // The projection stores a width, so the height is turned into one through the aspect, and
        // 1.2 leaves a margin. With 2 across, 3 high and aspect 2 the width is 1.2 · 6 = 7.2.
        const float width = within_reach(1.2f * std::fmax(across, viewport_aspect(context) * high));
        // The new width applies at once, while the transform and the pivot are eased by the
        // travel. The minimum keeps a box without extent from giving width 0.
        camera.set_projection({ProjectionKind::Orthographic, std::fmax(width, kMinOrthographicWidth)});
    } else {
        // For a perspective camera `value` is the full view angle, so half of it is used: at 90°
        // and radius 1 the camera stands 1.2 from the centre.
        end_position = c - n * within_reach(1.2f * r / std::tan(projection.value / 2.0f));
    }
    start_travel(context, with_translation(t, within_reach(end_position)), c);
}

// Like frame_bounds, but it also turns the camera to the front view, whatever its present
// orientation. The screen axes are then the world's x and y, so the box sides are used without
// projecting them.
void CameraControl::frame_scene(CameraContext& context, const BoundingBox& box) {
    NavigableCamera& camera = context.active_camera();
    const Vec3 c = box_centre(box);
    const Vec3 extent = within_reach(box.max - box.min);
    const float r = box_radius(box);
    const ProjectionType projection = camera.projection();
    float d;
    if (projection.kind == ProjectionKind::Orthographic) {
        d = r;
        const float width =
            within_reach(1.2f * std::fmax(std::fabs(extent.x), viewport_aspect(context) * std::fabs(extent.y)));
        camera.set_projection({ProjectionKind::Orthographic, std::fmax(width, kMinOrthographicWidth)});
    } else {
        d = within_reach(1.2f * r / std::tan(projection.value / 2.0f));
    }
    // Looking from c + (0, 0, d) towards c with the world's up.
    const Mat4 front{{{1.0f, 0.0f, 0.0f, 0.0f},
                      {0.0f, 1.0f, 0.0f, 0.0f},
                      {0.0f, 0.0f, 1.0f, 0.0f},
                      {c.x, c.y, within_reach(c.z + d), 1.0f}}};
    // The transform is passed whole, so the travel eases the turn to the front together with the
    // move.
    start_travel(context, front, c);
}

}  // namespace tv::view
