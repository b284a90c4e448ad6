#pragma once

// The handle set the UV tools put around an axis-aligned rectangle in the
// plane z = 0: a translucent fill, four edge lines and four L-shaped corner
// marks. The rectangle belongs to the tool; the gizmo only picks a handle on
// a press and turns pointer motion into a new rectangle, always computed
// from the rectangle at the press so drag steps never accumulate rounding.
// The result is always axis-aligned with a non-negative size.

#include <array>
#include <cstdint>
#include <optional>

#include "document/texture_set.h"
#include "view/custom_draw.h"
#include "view/gizmo_view.h"

namespace tv::view {

enum class RectEdge : std::uint8_t { MinY = 0, MaxY = 1, MinX = 2, MaxX = 3 };
// 0 at (x, y), 1 at (x + w, y), 2 at (x, y + h), 3 at (x + w, y + h).
enum class RectCorner : std::uint8_t { C0 = 0, C1 = 1, C2 = 2, C3 = 3 };

struct GizmoEdgeHandle {
    bool active = false;
    document::Rect grab_rect;
    std::uint32_t colour = 0;
    std::uint32_t width = 1;
    RectEdge edge = RectEdge::MinY;
};

struct GizmoCornerHandle {
    bool active = false;
    document::Rect grab_rect;
    std::uint32_t colour = 0;
    std::uint32_t width = 3;
    float arm_length = 20.0f;
    RectCorner corner = RectCorner::C0;
};

// The handle a press picked (or a hover found).
struct RectHandle {
    enum class Kind : std::uint8_t { Corner, Edge, Body } kind = Kind::Body;
    std::uint8_t index = 0;  // the corner or edge number
    friend bool operator==(const RectHandle&, const RectHandle&) = default;
};

class TransformGizmo2D {
public:
    // Edge and corner colour and the premultiplied fill (RGBA8, red lowest).
    TransformGizmo2D(std::uint32_t line_colour, std::uint32_t fill_colour);

    bool corner_hovered(RectCorner corner, const GizmoView& view, const document::Rect& rect) const;
    bool edge_hovered(RectEdge edge, const GizmoView& view, const document::Rect& rect) const;
    bool body_hovered(const GizmoView& view, const document::Rect& rect) const;
    // The first hovered handle: corners 0..3, edges 0..3, then the body.
    std::optional<RectHandle> hovered_handle(const GizmoView& view, const document::Rect& rect) const;
    bool hit_test(const GizmoView& view, const document::Rect& rect) const;

    // On a press: activates the handle under `pointer`; false when none.
    bool pick_handle(const GizmoView& view, const document::Rect& rect, base::Vec2 pointer);
    // On a pointer move: overwrites `rect_out` from the active handle.
    void drag(const GizmoView& view, document::Rect& rect_out, base::Vec2 pointer) const;
    void release();
    void build_shapes(const GizmoView& view, CustomDraw& draw_list, const document::Rect& rect) const;

    std::optional<RectHandle> active_handle() const;

    bool active = false;
    document::Rect grab_rect;
    std::optional<base::Vec2> grab_pointer;
    std::uint32_t fill_colour = 0;
    std::array<GizmoEdgeHandle, 4> edges;
    std::array<GizmoCornerHandle, 4> corners;
};

}  // namespace tv::view
