/*
 * Hit-tests, drags and draws the handles of a rectangle lying in the plane z = 0. Hovering
 * projects the rectangle's corners to pixels and compares them with the view's pointer, so
 * tolerances are screen distances. A press runs the same hover search, then marks one handle
 * active and stores the rectangle as it was; each drag step reads that stored copy and writes the
 * result to the caller's rectangle. A press only sets flags, so release() has to run before the
 * next one, or two handles would be active and the later branch of drag() would overwrite the
 * earlier.
 */
#include "view/transform_gizmo.h"

#include "base/vec_length.h"

#include <cmath>

namespace tv::view {
namespace {

using base::Vec2;
using base::Vec3;
using document::Rect;

// Hover tolerance in pixels; deliberately not scaled, so handles stay as easy
// to hit on a dense display as on a plain one.
constexpr float kHoverPixels = 10.0f;

Vec2 corner_point(const Rect& r, int corner) {
    // Bit 0 of the number selects the far x side and bit 1 the far y side, so corner 2 (binary 10)
    // is (x, y + h).
    return {r.position.x + ((corner & 1) ? r.size.x : 0.0f), r.position.y + ((corner & 2) ? r.size.y : 0.0f)};
}

std::array<Vec2, 2> edge_points(const Rect& r, RectEdge edge) {
    const float x0 = r.position.x, y0 = r.position.y;
    const float x1 = x0 + r.size.x, y1 = y0 + r.size.y;
    switch (edge) {
        case RectEdge::MinY: return {{{x0, y0}, {x1, y0}}};
        case RectEdge::MaxY: return {{{x0, y1}, {x1, y1}}};
        case RectEdge::MinX: return {{{x0, y0}, {x0, y1}}};
        case RectEdge::MaxX: return {{{x1, y0}, {x1, y1}}};
    }
    // Reached only by a value outside the four enumerators; both ends are then the origin.
    return {};
}

Vec2 pixel(const GizmoView& view, Vec2 p) { return view.world_to_pixel({p.x, p.y, 0.0f}); }

// min and max that return the other operand when one is NaN.
float min_number(float a, float b) { return std::fmin(a, b); }
float max_number(float a, float b) { return std::fmax(a, b); }

Vec3 plane_point(const GizmoView& view, Vec2 pointer) {
    const document::Ray ray = view.pointer_ray(pointer);
    // Solves origin.z + t * direction.z = 0 for t, so the direction need not be unit length: from
    // z = 4 with direction z = -2, t is 2.
    return ray.origin + ray.direction * (-ray.origin.z / ray.direction.z);
}

std::array<float, 4> vertex(Vec2 p) { return {p.x, p.y, 0.0f, 1.0f}; }

}  // namespace

TransformGizmo2D::TransformGizmo2D(std::uint32_t line_colour, std::uint32_t fill) : fill_colour(fill) {
    // Array index and enumerator value are the same number here. pick_handle() and active_handle()
    // index the arrays by the handle number, so the two must stay equal.
    for (std::uint8_t i = 0; i < 4; ++i) {
        edges[i] = {.colour = line_colour, .width = 1, .edge = RectEdge(i)};
        corners[i] = {.colour = line_colour, .width = 3, .arm_length = 20.0f, .corner = RectCorner(i)};
    }
}

bool TransformGizmo2D::corner_hovered(RectCorner corner, const GizmoView& view, const Rect& rect) const {
    if (!view.pointer) return false;
    // Measured after projection, in pixels. A NaN distance compares false, so such a corner is not
    // hovered.
    return base::vector_length(*view.pointer - pixel(view, corner_point(rect, int(corner)))) < kHoverPixels;
}

bool TransformGizmo2D::edge_hovered(RectEdge edge, const GizmoView& view, const Rect& rect) const {
    if (!view.pointer) return false;
    const auto ends = edge_points(rect, edge);
    return distance_to_segment(*view.pointer, pixel(view, ends[0]), pixel(view, ends[1])) < kHoverPixels;
}

// Even-odd crossing test against the projected quadrilateral; a NaN corner
// makes its sides never cross.
bool TransformGizmo2D::body_hovered(const GizmoView& view, const Rect& rect) const {
    if (!view.pointer) return false;
    const Vec2 q = *view.pointer;
    // Corners go round the outline as 0, 1, 3, 2; in numeric order the sides would cross and form
    // a bow tie.
    const std::array<Vec2, 4> quad = {pixel(view, corner_point(rect, 0)), pixel(view, corner_point(rect, 1)),
                                      pixel(view, corner_point(rect, 3)), pixel(view, corner_point(rect, 2))};
    bool inside = false;
    for (std::size_t i = 0, j = 3; i < 4; j = i++) {
        const Vec2 a = quad[i], b = quad[j];
        // One strict comparison for both ends counts a vertex level with the pointer once, not
        // twice, and skips horizontal sides, so the divisor below is never zero.
        if ((a.y > q.y) != (b.y > q.y)) {
            const float x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (q.x < x) inside = !inside;
        }
    }
    return inside;
}

std::optional<RectHandle> TransformGizmo2D::hovered_handle(const GizmoView& view, const Rect& rect) const {
    // A corner is also the end of two edges, so a pointer within its tolerance is within theirs
    // too. With the edges tested first, no corner could be picked.
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (corner_hovered(RectCorner(i), view, rect)) return RectHandle{RectHandle::Kind::Corner, i};
    }
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (edge_hovered(RectEdge(i), view, rect)) return RectHandle{RectHandle::Kind::Edge, i};
    }
    if (body_hovered(view, rect)) return RectHandle{RectHandle::Kind::Body, 0};
    return std::nullopt;
}

bool TransformGizmo2D::hit_test(const GizmoView& view, const Rect& rect) const {
    return hovered_handle(view, rect).has_value();
}

bool TransformGizmo2D::pick_handle(const GizmoView& view, const Rect& rect, Vec2 pointer) {
    // Hovering reads the view's own pointer, which may be empty or elsewhere, so a copy carries
    // the press position instead.
    GizmoView at_press = view;
    at_press.pointer = pointer;
    const auto handle = hovered_handle(at_press, rect);
    if (!handle) return false;
    switch (handle->kind) {
        case RectHandle::Kind::Corner:
            corners[handle->index].active = true, corners[handle->index].grab_rect = rect;
            break;
        case RectHandle::Kind::Edge: edges[handle->index].active = true, edges[handle->index].grab_rect = rect; break;
        case RectHandle::Kind::Body:
            active = true;
            grab_rect = rect;
            grab_pointer = pointer;
            break;
    }
    return true;
}

void TransformGizmo2D::drag(const GizmoView& view, Rect& rect_out, Vec2 pointer) const {
    const Vec3 p = plane_point(view, pointer);
    for (const GizmoCornerHandle& handle : corners) {
        if (!handle.active) continue;
        // 3 - corner flips both bits and gives the diagonally opposite corner, which stays fixed
        // during the drag.
        const Vec2 q = corner_point(handle.grab_rect, 3 - int(handle.corner));
        // Taking min and max lets the pointer cross the fixed corner. With that corner at (3, 3)
        // and the pointer at (4, 2), the position is (3, 2) and the size (1, 1). A NaN pointer
        // coordinate yields the fixed corner's, with size zero on that axis.
        rect_out.position = {min_number(q.x, p.x), min_number(q.y, p.y)};
        rect_out.size = Vec2{max_number(q.x, p.x), max_number(q.y, p.y)} - rect_out.position;
    }
    for (const GizmoEdgeHandle& handle : edges) {
        if (!handle.active) continue;
        const Rect& g = handle.grab_rect;
        Rect r = g;
        switch (handle.edge) {
            case RectEdge::MinY: r.position.y = p.y, r.size.y = g.position.y + g.size.y - p.y; break;
            case RectEdge::MaxY: r.size.y = p.y - g.position.y; break;
            case RectEdge::MinX: r.position.x = p.x, r.size.x = g.position.x + g.size.x - p.x; break;
            case RectEdge::MaxX: r.size.x = p.x - g.position.x; break;
        }
        // An edge dragged past its opposite gives a negative size, which is turned round. Dragging
        // MinX of a rectangle from x = 1 to 3 to p.x = 5 gives x = 5 and width -2, then x = 3 and
        // width 2.
        if (r.size.x < 0.0f) r.position.x += r.size.x, r.size.x = -r.size.x;
        if (r.size.y < 0.0f) r.position.y += r.size.y, r.size.y = -r.size.y;
        rect_out = r;
    }
    if (active && grab_pointer) {
        const Vec3 centre{grab_rect.position.x + grab_rect.size.x / 2, grab_rect.position.y + grab_rect.size.y / 2, 0};
        // Both pointer positions are unprojected at the depth of the grabbed centre with the
        // current camera. Only their difference is applied, so the rectangle keeps its offset from
        // the pointer and does not jump to it.
        const Vec3 a = document::unproject_at_depth(view.camera, centre, view.width(), view.height(), grab_pointer->x,
                                                    grab_pointer->y);
        const Vec3 b =
            document::unproject_at_depth(view.camera, centre, view.width(), view.height(), pointer.x, pointer.y);
        rect_out.position = grab_rect.position + Vec2{b.x - a.x, b.y - a.y};
        rect_out.size = grab_rect.size;
    }
}

// The stored rectangles stay as they are; drag() reads one only while its handle is active, and
// pick_handle() rewrites it before that.
void TransformGizmo2D::release() {
    active = false;
    grab_pointer.reset();
    for (auto& e : edges) e.active = false;
    for (auto& c : corners) c.active = false;
}

std::optional<RectHandle> TransformGizmo2D::active_handle() const {
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (corners[i].active) return RectHandle{RectHandle::Kind::Corner, i};
    }
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (edges[i].active) return RectHandle{RectHandle::Kind::Edge, i};
    }
    if (active) return RectHandle{RectHandle::Kind::Body, 0};
    return std::nullopt;
}

void TransformGizmo2D::build_shapes(const GizmoView& view, CustomDraw& draw_list, const Rect& rect) const {
    auto highlighted = hovered_handle(view, rect);
    if (highlighted && highlighted->kind == RectHandle::Kind::Body) highlighted.reset();
    const auto is_highlighted = [&](RectHandle::Kind kind, std::uint8_t i) {
        return highlighted && highlighted->kind == kind && highlighted->index == i;
    };

    const float x = rect.position.x, y = rect.position.y, w = rect.size.x, h = rect.size.y;
    // Two triangles that share the diagonal from corner 0 to corner 3.
    const std::array<std::array<float, 4>, 6> fill = {
        {{x, y, 0, 1}, {x + w, y, 0, 1}, {x + w, y + h, 0, 1}, {x, y, 0, 1}, {x + w, y + h, 0, 1}, {x, y + h, 0, 1}}};
    draw_list.push_triangles(fill, kIdentityModel, -2.0f, fill_colour);

    for (std::uint8_t i = 0; i < 4; ++i) {
        const GizmoEdgeHandle& e = edges[i];
        const auto ends = edge_points(rect, e.edge);
        const std::array<std::array<float, 4>, 2> line = {vertex(ends[0]), vertex(ends[1])};
        const std::uint32_t width = is_highlighted(RectHandle::Kind::Edge, i) ? e.width + 2 : e.width;
        draw_list.push_lines(kIdentityModel, line, width, 2, -1.0f, e.colour, false, true);
    }
    for (std::uint8_t i = 0; i < 4; ++i) {
        const GizmoCornerHandle& c = corners[i];
        const Vec2 at = corner_point(rect, int(c.corner));
        // Signs that point both arms into the rectangle: corner 1 at (1, 0) with an arm of 0.1
        // gives the tips (0.9, 0) and (1, 0.1).
        const float sx = (int(c.corner) & 1) ? -1.0f : 1.0f;
        const float sy = (int(c.corner) & 2) ? -1.0f : 1.0f;
        const float arm = view.pixel_size_at({at.x, at.y, 0.0f}, c.arm_length);
        const std::array<std::array<float, 4>, 3> mark = {vertex({at.x + sx * arm, at.y}), vertex(at),
                                                          vertex({at.x, at.y + sy * arm})};
        const std::uint32_t width = is_highlighted(RectHandle::Kind::Corner, i) ? c.width + 2 : c.width;
        draw_list.push_lines(kIdentityModel, mark, width, 2, -1.0f, c.colour, false, true);
    }
}

}  // namespace tv::view
