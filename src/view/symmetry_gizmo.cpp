/*
 * Turns presses and pointer moves into translations and rotations of a 3D frame, and draws the
 * handles for it. Highlighting and picking walk one ordered candidate list, so the handle that
 * lights up is the first one a press tries. A press stores what its handle needs, such as a grab
 * offset, a start angle or the whole frame; each drag step then advances a virtual pointer and
 * derives the new frame from those values. drag does nothing until pick_handle has succeeded, and
 * release ends the grab. Drawing and hovering share the visibility tests, so a hidden arrow or
 * ring cannot be grabbed.
 */
#include "view/symmetry_gizmo.h"

#include <algorithm>
#include <cmath>

#include "base/vec_length.h"

namespace tv::view {
namespace {

using base::Vec2;
using base::Vec3;

constexpr float kCentrePickPixels = 12.0f;
constexpr float kArrowStartPixels = 20.0f;
constexpr float kArrowEndPixels = 100.0f;
constexpr float kRingPixels = 120.0f;
// Equal to the trackball radius, so the view ring runs along the rim of the disc.
constexpr float kViewRingPixels = 140.0f;
constexpr float kTrackballPixels = 140.0f;
constexpr float kPickPixels = 15.0f;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// Index i here and in kRings is also the frame column and the index into axis_colours_, so the
// order must stay X, Y, Z.
constexpr std::array<SymmetryHandle, 3> kArrows = {SymmetryHandle::ArrowX, SymmetryHandle::ArrowY,
                                                   SymmetryHandle::ArrowZ};
constexpr std::array<SymmetryHandle, 3> kRings = {SymmetryHandle::RingX, SymmetryHandle::RingY, SymmetryHandle::RingZ};

Vec3 axis(const Frame& frame, int i) { return {frame[i][0], frame[i][1], frame[i][2]}; }
Vec3 origin(const Frame& frame) { return axis(frame, 3); }

// World length that covers the given pixel size at that point, after the view's size scale is
// applied.
float pixels(const GizmoView& view, Vec3 at, float size) { return view.pixel_size_at(at, size * view.size_scale); }

// Meant for arrows and axis rings only: the default covers both Z handles, but would also give 2
// for a handle that has no axis.
int axis_of(SymmetryHandle handle) {
    switch (handle) {
        case SymmetryHandle::ArrowX:
        case SymmetryHandle::RingX: return 0;
        case SymmetryHandle::ArrowY:
        case SymmetryHandle::RingY: return 1;
        default: return 2;
    }
}

// n must have unit length, or the result is not a unit quaternion and rotate would distort the
// axes.
Quaternion axis_angle(Vec3 n, float angle) {
    const float s = std::sin(angle / 2.0f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle / 2.0f)};
}

// The Hamilton product a ⊗ b.
Quaternion operator*(const Quaternion& a, const Quaternion& b) {
    // Passed to rotate, the product turns by b first and then by a; the trackball relies on this
    // order.
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y), a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x), a.w * b.w - (a.x * b.x + a.y * b.y + a.z * b.z)};
}

// Applies the rotation matrix of q written out by rows, which is a pure rotation only for a unit
// q. Both q and −q give the same result, since each term is a product of two components.
Vec3 rotate(const Quaternion& q, Vec3 v) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return {(1 - 2 * (yy + zz)) * v.x + 2 * (xy - wz) * v.y + 2 * (xz + wy) * v.z,
            2 * (xy + wz) * v.x + (1 - 2 * (xx + zz)) * v.y + 2 * (yz - wx) * v.z,
            2 * (xz - wy) * v.x + 2 * (yz + wx) * v.y + (1 - 2 * (xx + yy)) * v.z};
}

// T(o0) · M(q) · T(−o0) · F0 with o0 the origin of F0: the axes turn, the
// origin stays where it was.
Frame rotated_about_origin(const Frame& f0, const Quaternion& q) {
    Frame out = f0;
    for (int i = 0; i < 3; ++i) {
        const Vec3 a = rotate(q, axis(f0, i));
        // Only the three axis columns are replaced; column 3, the origin, and the fourth element
        // of each axis come from f0.
        out[i] = {a.x, a.y, a.z, f0[i][3]};
    }
    return out;
}

}  // namespace

SymmetryGizmo::SymmetryGizmo(bool translate_enabled, bool rotate_enabled, std::array<std::uint32_t, 3> axis_colours)
    : translate_enabled_(translate_enabled), rotate_enabled_(rotate_enabled), axis_colours_(axis_colours) {}

// Candidates in the order used for highlighting and picking.
std::vector<SymmetryHandle> SymmetryGizmo::candidates() const {
    std::vector<SymmetryHandle> order;
    if (translate_enabled_) {
        order.push_back(SymmetryHandle::Centre);
        order.insert(order.end(), kArrows.begin(), kArrows.end());
    }
    if (rotate_enabled_) {
        order.insert(order.end(), kRings.begin(), kRings.end());
        order.push_back(SymmetryHandle::ViewRing);
    }
    // The disc reaches over the handles listed before it, so it has to come last or it would take
    // their presses. It is offered even when both flags are off.
    order.push_back(SymmetryHandle::Trackball);
    return order;
}

// An arrow that points almost along the view shrinks to a few pixels and gives no usable drag
// direction. For unit vectors the limit 0.95 hides it within about 18 degrees of the view
// direction.
bool SymmetryGizmo::arrow_visible(const GizmoView& view, const Frame& frame, int i) const {
    return std::fabs(base::dot(axis(frame, i), view.camera.forward)) <= 0.95f;
}

// The opposite case to the arrows: a ring is hidden when seen nearly edge on, where the pointer
// ray barely crosses its plane. The test amounts to |dot| >= 0.3, so for unit vectors the axis may
// lean up to about 72 degrees from the view direction.
bool SymmetryGizmo::ring_visible(const GizmoView& view, const Frame& frame, int i) const {
    return 1.0f - std::fabs(base::dot(axis(frame, i), view.camera.forward)) <= 0.7f;
}

// The segment starts 20 pixels out, which leaves room around the origin for the centre handle.
std::array<Vec2, 2> SymmetryGizmo::arrow_segment(const GizmoView& view, const Frame& frame, int i) const {
    const Vec3 o = origin(frame), a = axis(frame, i);
    return {view.world_to_pixel(o + a * pixels(view, o, kArrowStartPixels)),
            view.world_to_pixel(o + a * pixels(view, o, kArrowEndPixels))};
}

bool SymmetryGizmo::hovered(const GizmoView& view, const Frame& frame, SymmetryHandle handle) const {
    if (!view.pointer) return false;
    const Vec2 pointer = *view.pointer;
    const Vec3 o = origin(frame);
    const float pick = kPickPixels * view.size_scale * view.pick_scale;
    switch (handle) {
        case SymmetryHandle::Centre: return view.point_hovered(o, kCentrePickPixels);
        case SymmetryHandle::ArrowX:
        case SymmetryHandle::ArrowY:
        case SymmetryHandle::ArrowZ: {
            const int i = axis_of(handle);
            if (!arrow_visible(view, frame, i)) return false;
            const auto [s, e] = arrow_segment(view, frame, i);
            return distance_to_segment(pointer, s, e) < kPickPixels * view.size_scale;
        }
        case SymmetryHandle::RingX:
        case SymmetryHandle::RingY:
        case SymmetryHandle::RingZ: {
            const int i = axis_of(handle);
            if (!ring_visible(view, frame, i)) return false;
            // The ring is tested in its own plane: the pointer ray hits the plane, the hit is
            // pushed radially onto the ring, and the two points are compared in pixels. With both
            // scales 1 and the ring seen face on, a hit 110 pixels from the centre is 10 from the
            // ring and counts, while one at 100 is 20 away and does not.
            const auto hit = ray_plane_hit(view.pointer_ray(), o, document::normalize_or_zero(axis(frame, i)));
            if (!hit) return false;
            const Vec3 d = document::normalize_or_zero(*hit - o);
            // A hit on the origin itself has no radial direction, so no ring point can be derived
            // from it.
            if (base::squared_length(d) < 1e-6f) return false;
            const Vec3 q = o + d * pixels(view, o, kRingPixels);
            return base::vector_length(view.world_to_pixel(q) - view.world_to_pixel(*hit)) < pick;
        }
        case SymmetryHandle::ViewRing:
            // With both scales 1 this accepts distances strictly between 125 and 155 pixels. A
            // face-on axis ring reaches out to 135, and in the shared band it wins because it
            // comes earlier in the candidates.
            return std::fabs(base::vector_length(pointer - view.world_to_pixel(o)) - kViewRingPixels * view.size_scale) < pick;
        case SymmetryHandle::Trackball:
            return base::vector_length(pointer - view.world_to_pixel(o)) < kTrackballPixels * view.size_scale;
    }
    return false;
}

std::optional<SymmetryHandle> SymmetryGizmo::hovered_handle(const GizmoView& view, const Frame& frame) const {
    for (const SymmetryHandle handle : candidates()) {
        if (hovered(view, frame, handle)) return handle;
    }
    return std::nullopt;
}

void SymmetryGizmo::build_shapes(const GizmoView& view, CustomDraw& draw_list, const Frame& frame) const {
    const auto highlighted = hovered_handle(view, frame);
    // The active_ part keeps a grabbed handle lit after the pointer has left it. An empty optional
    // compares unequal to every handle, so without hover or grab nothing is lit.
    const auto lit = [&](SymmetryHandle h) { return highlighted == h || active_ == h; };
    const Vec3 o = origin(frame);
    const std::array<std::array<float, 4>, 1> centre = {{{o.x, o.y, o.z, 1.0f}}};

    // The disc is pushed on every call, but with colour 0 unless it is lit. Its point size is the
    // diameter, 280 pixels.
    const std::uint32_t disc = lit(SymmetryHandle::Trackball) ? pack_rgba(10, 10, 10, 10) : 0;
    draw_list.push_points(centre, kIdentityModel, static_cast<std::uint32_t>(std::round(2 * kTrackballPixels)), 0,
                          -1.0f, disc);
    if (translate_enabled_) {
        draw_list.push_points(centre, kIdentityModel, lit(SymmetryHandle::Centre) ? 8 : 6, 2, -1.0f, kWhite);
        for (int i = 0; i < 3; ++i) {
            if (!arrow_visible(view, frame, i)) continue;
            const auto segment = arrow_segment(view, frame, i);
            draw_list.push_screen_rect(segment, highlighted == kArrows[i] ? 6 : 4, 2, axis_colours_[i]);
        }
    }
    if (rotate_enabled_) {
        for (int i = 0; i < 3; ++i) {
            if (!ring_visible(view, frame, i)) continue;
            draw_list.push_arc(o, axis(frame, i), pixels(view, o, kRingPixels), lit(kRings[i]) ? 6 : 4, 2, -1.0f,
                               axis_colours_[i]);
        }
        // With the camera's forward direction as its normal, this circle faces the viewer whatever
        // way the frame is turned.
        draw_list.push_arc(o, view.camera.forward, pixels(view, o, kViewRingPixels),
                           lit(SymmetryHandle::ViewRing) ? 6 : 4, 2, -1.0f, kWhite);
    }
}

// Records the start values that the drag of this handle will read. False means the press gives no
// usable start value, and nothing has been stored then.
bool SymmetryGizmo::accepts(const GizmoView& view, const Frame& frame, SymmetryHandle handle, Vec2 press) {
    const Vec3 o = origin(frame);
    const document::Ray ray = view.pointer_ray(press);
    switch (handle) {
        case SymmetryHandle::Centre: centre_ = {.active = true, .grab_point = o}; return true;
        case SymmetryHandle::ArrowX:
        case SymmetryHandle::ArrowY:
        case SymmetryHandle::ArrowZ: {
            const Vec3 n = document::normalize_or_zero(axis(frame, axis_of(handle)));
            origin_at_press_ = o;
            // Signed distance along the axis from the origin to the grabbed point. drag subtracts
            // it, so the origin does not jump to the pointer: grabbed at 5 and dragged to 7, the
            // origin moves by 2.
            grab_offset_ = base::dot(closest_point_on_line(o, n, ray) - o, n);
            return true;
        }
        case SymmetryHandle::RingX:
        case SymmetryHandle::RingY:
        case SymmetryHandle::RingZ: {
            const auto hit = ray_plane_hit(ray, o, document::normalize_or_zero(axis(frame, axis_of(handle))));
            // Written as a negated comparison so that a NaN length is rejected along with a hit
            // too close to the origin.
            if (!hit || !(base::squared_length(*hit - o) > 1e-6f)) return false;
            frame_at_press_ = frame;
            start_vector_ = *hit - o;
            return true;
        }
        case SymmetryHandle::ViewRing: {
            const Vec2 c = view.world_to_pixel(o);
            frame_at_press_ = frame;
            start_angle_ = std::atan2(press.y - c.y, press.x - c.x);
            return true;
        }
        case SymmetryHandle::Trackball:
            frame_at_press_ = frame;
            // Back to the identity: the trackball sums its turns in rotation_ and applies the
            // total to the frame at the press.
            rotation_ = {};
            trackball_last_ = press;
            return true;
    }
    return false;
}

bool SymmetryGizmo::pick_handle(const GizmoView& view, const Frame& frame, Vec2 press_position) {
    // Picked into a copy: a press that grabs nothing leaves the handle
    // grabbed before, and its drag, as they were.
    SymmetryGizmo picked = *this;
    // Clears the start values of an earlier grab in the copy, so they cannot mix with those of the
    // new handle.
    picked.release();
    GizmoView at_press = view;
    // Hover must be judged where the press happened, not where the view's pointer is now.
    at_press.pointer = press_position;
    // A hovered ring whose plane the press ray misses does not accept; the
    // next candidate is tried.
    for (const SymmetryHandle handle : candidates()) {
        if (hovered(at_press, frame, handle) && picked.accepts(at_press, frame, handle, press_position)) {
            picked.active_ = handle;
            // All three start at the press, so the first drag step covers the whole way from
            // there.
            picked.pointer_at_press_ = picked.last_pointer_ = picked.virtual_pointer_ = press_position;
            *this = picked;
            return true;
        }
    }
    return false;
}

void SymmetryGizmo::drag_trackball(Vec2 v, const GizmoView& view, Frame& frame) {
    // The lower bound avoids a division by zero when the size scale is 0. Moving by one radius
    // turns by one radian: at scale 1, 70 pixels give 0.5.
    const float radius = std::max(kTrackballPixels * view.size_scale, 1.1920929e-7f);
    const float theta_x = (v.x - trackball_last_.x) / radius;
    const float theta_y = (v.y - trackball_last_.y) / radius;
    // Updated before the early return below, so movement made while the camera axes are unusable
    // is dropped instead of arriving later as a jump.
    trackball_last_ = v;
    const Vec3 fn = document::normalize_or_zero(view.camera.forward);
    const Vec3 un = document::normalize_or_zero(view.camera.up);
    // Right and up are rebuilt from cross products so that they are perpendicular to the view. An
    // up vector parallel to forward makes r zero, and the step then leaves the frame alone.
    const Vec3 r = document::normalize_or_zero(base::cross(fn, un));
    const Vec3 u = document::normalize_or_zero(base::cross(r, fn));
    if (base::squared_length(r) == 0.0f || base::squared_length(u) == 0.0f) return;
    // The new step multiplies from the left, so it turns about the camera's current axes after all
    // the earlier turns.
    rotation_ = (axis_angle(u, theta_x) * axis_angle(r, theta_y)) * rotation_;
    frame = rotated_about_origin(frame_at_press_, rotation_);
}

void SymmetryGizmo::drag_rotation(const GizmoView& view, Vec2 v, Frame& frame) const {
    const Vec3 o0 = origin(frame_at_press_);
    if (active_ == SymmetryHandle::ViewRing) {
        if (!start_angle_) return;
        const Vec2 c = view.world_to_pixel(o0);
        // The difference can leap by a full turn where atan2 wraps, which is harmless: going from
        // 170 to −170 degrees gives −340, the same rotation as 20.
        const float angle = std::atan2(v.y - c.y, v.x - c.x) - *start_angle_;
        frame = rotated_about_origin(frame_at_press_, axis_angle(view.camera.forward, angle));
        return;
    }
    if (!start_vector_) return;
    const Vec3 n = document::normalize_or_zero(axis(frame_at_press_, axis_of(*active_)));
    const auto hit = ray_plane_hit(view.pointer_ray(v), o0, n);
    // When the ray misses the plane the frame is left as the caller passed it in.
    if (!hit) return;
    const Vec3 now = *hit - o0;
    if (base::squared_length(now) < 1e-6f) return;
    const Vec3 start = *start_vector_;
    // Rounding can push the cosine just past 1, for which acos returns NaN; hence the clamp.
    float angle = std::acos(std::clamp(base::dot(start, now) / std::sqrt(base::squared_length(start) * base::squared_length(now)), -1.0f, 1.0f));
    // acos only gives 0 to π, so the side comes from the cross product. With n = (0,0,1), start
    // (1,0,0) and now (0,−1,0), the cross product is (0,0,−1) and the angle becomes −π/2.
    if (std::signbit(base::dot(base::cross(start, now), n))) angle = -angle;
    frame = rotated_about_origin(frame_at_press_, axis_angle(n, angle));
}

void SymmetryGizmo::drag(const GizmoView& view, Vec2 press_position, Vec2 pointer, Frame& frame_in_out) {
    // last_pointer_ needs no test of its own, because it is set and cleared together with
    // virtual_pointer_.
    if (!active_ || !pointer_at_press_ || !virtual_pointer_) return;
    // Precision scales each movement, not the position: at 0.25, 40 pixels of pointer travel move
    // the virtual pointer by 10. Changing the factor during a drag therefore causes no jump.
    const float k = precision_.value_or(1.0f);
    *virtual_pointer_ = *virtual_pointer_ + (pointer - *last_pointer_) * k;
    last_pointer_ = pointer;
    const Vec2 v = *virtual_pointer_;
    switch (*active_) {
        case SymmetryHandle::Trackball: drag_trackball(v, view, frame_in_out); return;
        case SymmetryHandle::Centre: {
            if (const auto p = view.drag_point_in_view_plane(centre_, press_position, v)) {
                frame_in_out[3] = {p->x, p->y, p->z, frame_in_out[3][3]};
            }
            return;
        }
        case SymmetryHandle::ArrowX:
        case SymmetryHandle::ArrowY:
        case SymmetryHandle::ArrowZ: {
            if (!grab_offset_) return;
            // Taking the axis from the incoming frame is fine here, since an arrow drag changes
            // only the origin column.
            const Vec3 n = document::normalize_or_zero(axis(frame_in_out, axis_of(*active_)));
            const Vec3 c = closest_point_on_line(origin_at_press_, n, view.pointer_ray(v));
            const Vec3 p = origin_at_press_ + n * (base::dot(c - origin_at_press_, n) - *grab_offset_);
            frame_in_out[3] = {p.x, p.y, p.z, frame_in_out[3][3]};
            return;
        }
        default: drag_rotation(view, v, frame_in_out); return;
    }
}

void SymmetryGizmo::set_precision(std::optional<float> factor) {
    // A NaN would get through the clamp and then stay in the virtual pointer for the rest of the
    // drag.
    if (!factor || !std::isfinite(*factor)) {
        precision_.reset();
        return;
    }
    precision_ = std::clamp(*factor, 0.0f, 1.0f);
}

// Empties the optionals that drag tests before it works. The precision factor outlives the grab,
// and the plain press values may stay stale because accepts rewrites them for the handles that
// read them.
void SymmetryGizmo::release() {
    active_.reset();
    pointer_at_press_.reset();
    last_pointer_.reset();
    virtual_pointer_.reset();
    centre_ = {};
    grab_offset_.reset();
    start_vector_.reset();
    start_angle_.reset();
    rotation_ = {};
}

}  // namespace tv::view
