#pragma once

// What a viewport gizmo needs to project, size and pick its handles, handed
// to it by the tool on every call, and the picking geometry shared by the
// gizmos. Sizes and pick distances are in viewport pixels (origin top-left,
// y down) and are turned into world lengths at the handle's depth, so
// handles keep their size on screen while the camera zooms.

#include <array>
#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "document/update/camera_math.h"
#include "document/viewport_layout.h"

namespace tv::view {

// The state of one draggable point.
struct PointDrag {
    bool active = false;
    base::Vec3 grab_point;  // the point's position when the drag began
};

struct GizmoView {
    document::Camera camera;
    std::optional<base::Vec2> pointer;  // viewport pixels; absent when nothing is to be tested
    std::array<std::uint32_t, 2> viewport_size{};
    float size_scale = 1.0f;  // every handle size and pick distance
    float pick_scale = 1.0f;  // the pick distances the symmetry gizmo names

    // Pixel position of a world point; NaN when it cannot be projected.
    base::Vec2 world_to_pixel(base::Vec3 point) const;
    // The world length that `pixels` pixels cover at `point`.
    float pixel_size_at(base::Vec3 point, float pixels) const;
    // The pointer lies strictly within radius · size_scale · pick_scale.
    bool point_hovered(base::Vec3 point, float radius) const;
    // The ray through `pixel` (the pointer when absent; the origin pixel
    // without a pointer).
    document::Ray pointer_ray(std::optional<base::Vec2> pixel = std::nullopt) const;
    // The point under the grab pixel moved by the pointer's offset since the
    // grab, on the plane through the grab point facing the camera.
    std::optional<base::Vec3> drag_point_in_view_plane(const PointDrag& state, base::Vec2 pointer_at_grab,
                                                       base::Vec2 pointer_now) const;
    // The same record without a pointer, so that every hover test fails.
    GizmoView pointerless() const;

    std::int32_t width() const { return static_cast<std::int32_t>(viewport_size[0]); }
    std::int32_t height() const { return static_cast<std::int32_t>(viewport_size[1]); }
};

// Pixel distance from q to the segment a–b (to a for a degenerate segment);
// NaN with a NaN end point.
float distance_to_segment(base::Vec2 q, base::Vec2 a, base::Vec2 b);

// The ray's hit on the plane through `point` with unit `normal`; nothing when
// the ray runs along the plane or points away from it.
std::optional<base::Vec3> ray_plane_hit(const document::Ray& ray, base::Vec3 point, base::Vec3 normal);

// The point of the line point + s·direction nearest the ray's line.
base::Vec3 closest_point_on_line(base::Vec3 point, base::Vec3 direction, const document::Ray& ray);

}  // namespace tv::view
