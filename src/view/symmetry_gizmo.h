#pragma once

// A gizmo that moves and turns a 3D frame (columns: x, y, z axes and the
// origin) in the viewport: a centre point and three axis arrows move it, three
// axis rings, a view ring and a trackball disc turn it. Sizes are pixels
// turned into world lengths at the origin, so the gizmo keeps its size on
// screen. Every drag step is computed from the state at the press, so a drag
// never accumulates error beyond the trackball's own accumulated rotation.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "view/custom_draw.h"
#include "view/gizmo_view.h"

namespace tv::view {

using Frame = document::Mat4;

// The handle a press picked, in candidate order.
enum class SymmetryHandle : std::uint8_t {
    Centre,
    ArrowX,
    ArrowY,
    ArrowZ,
    RingX,
    RingY,
    RingZ,
    ViewRing,
    Trackball,
};

struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};

class SymmetryGizmo {
public:
    SymmetryGizmo(bool translate_enabled, bool rotate_enabled, std::array<std::uint32_t, 3> axis_colours);

    // The first candidate under the pointer (the one drawn highlighted).
    std::optional<SymmetryHandle> hovered_handle(const GizmoView& view, const Frame& frame) const;
    void build_shapes(const GizmoView& view, CustomDraw& draw_list, const Frame& frame) const;
    // Grabs the first candidate the press accepts; a press that grabs
    // nothing keeps the handle grabbed before.
    bool pick_handle(const GizmoView& view, const Frame& frame, base::Vec2 press_position);
    // One drag step: `frame_in_out` comes in as the frame at the press.
    void drag(const GizmoView& view, base::Vec2 press_position, base::Vec2 pointer, Frame& frame_in_out);
    // Off when absent or not finite; else clamped to [0, 1].
    void set_precision(std::optional<float> factor);
    void release();

    std::optional<SymmetryHandle> active_handle() const { return active_; }

private:
    std::vector<SymmetryHandle> candidates() const;
    bool arrow_visible(const GizmoView& view, const Frame& frame, int axis) const;
    bool ring_visible(const GizmoView& view, const Frame& frame, int axis) const;
    std::array<base::Vec2, 2> arrow_segment(const GizmoView& view, const Frame& frame, int axis) const;
    bool hovered(const GizmoView& view, const Frame& frame, SymmetryHandle handle) const;
    bool accepts(const GizmoView& view, const Frame& frame, SymmetryHandle handle, base::Vec2 press);
    void drag_trackball(base::Vec2 v, const GizmoView& view, Frame& frame);
    void drag_rotation(const GizmoView& view, base::Vec2 v, Frame& frame) const;

    bool translate_enabled_;
    bool rotate_enabled_;
    std::array<std::uint32_t, 3> axis_colours_;
    std::optional<float> precision_;

    // Drag state.
    std::optional<SymmetryHandle> active_;
    std::optional<base::Vec2> pointer_at_press_, last_pointer_, virtual_pointer_;
    PointDrag centre_;
    base::Vec3 origin_at_press_;
    std::optional<float> grab_offset_;
    Frame frame_at_press_{};
    std::optional<base::Vec3> start_vector_;
    std::optional<float> start_angle_;
    Quaternion rotation_;
    base::Vec2 trackball_last_;
};

}  // namespace tv::view
