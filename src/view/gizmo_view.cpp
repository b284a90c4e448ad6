/*
 * Converts between world points and viewport pixels for gizmo handles, and answers the hover, drag
 * and ray questions built on that. The methods only read the record, so its camera and viewport
 * size must be filled in first. Hovering and dragging both start from world_to_pixel; dragging
 * then goes back to world space at the grab point's depth.
 */
#include "view/gizmo_view.h"

#include "base/vec_length.h"
#include "editmesh/geometry.h"

#include <algorithm>
#include <cmath>

namespace tv::view {

using base::Vec2;
using base::Vec3;

Vec2 GizmoView::world_to_pixel(Vec3 point) const {
    const auto pixel =
        document::project_to_pixel(point, width(), height(), document::view_projection(camera, width(), height()));
    return {pixel.x, pixel.y};
}

float GizmoView::pixel_size_at(Vec3 point, float pixels) const {
    if (width() < 1) return 0.0f;
    const float w = static_cast<float>(width());
    if (camera.projection.kind == document::ProjectionKind::Orthographic) {
        // The projection value is the view's world width here: at 10 units over 1000 pixels, 20
        // pixels cover 0.2.
        return pixels * camera.projection.value / w;
    }
    const Vec3 forward = document::camera_basis(camera).forward;
    if (base::dot(forward, forward) < 1e-6f) return 0.0f;
    const float depth = base::dot(forward, point - camera.position);
    if (depth <= 0.0f) return 0.0f;
    const float aspect = height() == 0 ? 1.0f : w / static_cast<float>(height());
    // The value is now the vertical angle of view, and aspect turns the visible height into a
    // width. At 90 degrees, depth 5 and 1000 x 500 pixels, 10 pixels cover 10 * 5 * 2 * 2 * 1 /
    // 1000 = 0.2.
    return pixels * depth * aspect * 2.0f * std::tan(camera.projection.value / 2.0f) / w;
}

bool GizmoView::point_hovered(Vec3 point, float radius) const {
    if (!pointer) return false;
    return base::vector_length(*pointer - world_to_pixel(point)) < radius * size_scale * pick_scale;
}

document::Ray GizmoView::pointer_ray(std::optional<Vec2> pixel) const {
    const Vec2 at = pixel.value_or(pointer.value_or(Vec2{}));
    return document::pixel_ray(camera, width(), height(), at.x, at.y);
}

std::optional<Vec3> GizmoView::drag_point_in_view_plane(const PointDrag& state, Vec2 pointer_at_grab,
                                                        Vec2 pointer_now) const {
    if (!state.active) return std::nullopt;
    // Adding the offset keeps the gap between pointer and handle: a handle at x = 100 grabbed at
    // 103 goes to 110 when the pointer reaches 113.
    const Vec2 target = world_to_pixel(state.grab_point) + (pointer_now - pointer_at_grab);
    return document::unproject_at_depth(camera, state.grab_point, width(), height(), target.x, target.y);
}

GizmoView GizmoView::pointerless() const {
    GizmoView copy = *this;
    copy.pointer.reset();
    return copy;
}

float distance_to_segment(Vec2 q, Vec2 a, Vec2 b) {
    return base::vector_length(q - editmesh::closest_point_on_segment_2d(a, b, q).point);
}

std::optional<Vec3> ray_plane_hit(const document::Ray& ray, Vec3 point, Vec3 normal) {
    const float den = base::dot(normal, ray.direction);
    // Written as a negated comparison so that NaN is rejected too.
    if (!(std::fabs(den) >= 1e-6f)) return std::nullopt;
    const float t = base::dot(normal, point - ray.origin) / den;
    if (!(t >= 0.0f)) return std::nullopt;
    return ray.origin + ray.direction * t;
}

Vec3 closest_point_on_line(Vec3 c, Vec3 a, const document::Ray& ray) {
    const float aa = base::dot(a, a);
    if (aa <= 1e-8f) return c;
    const Vec3 d = ray.direction;
    const Vec3 co = c - ray.origin;
    const float bb = base::dot(d, d);
    const float m = base::dot(a, co);
    float s = 0.0f;
    if (bb <= 1e-8f) {
        s = -m / aa;
    } else {
        const float n = base::dot(a, d);
        const float den = aa * bb - n * n;
        // Minimises the distance between the two lines. For near-parallel lines den vanishes and
        // no point is nearest, so s = 0 keeps c.
        s = std::fabs(den) > 1e-8f ? (n * base::dot(d, co) - bb * m) / den : 0.0f;
    }
    return c + a * s;
}

}  // namespace tv::view
