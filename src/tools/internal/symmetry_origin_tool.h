#pragma once

// The Modify Symmetry Origin tool: moves and turns the symmetry frame of
// the active object's edit mesh, either with the 3D gizmo drawn at the
// frame (translation arrows or rotation rings, as the "Gizmo Mode" setting
// says) or by grabbing a symmetry plane where it crosses the target and
// sliding the frame along that plane's axis. Each drag is one undo step,
// "Modify Symmetry Origin"; a drag that moved nothing records none.
//
// A frame that cannot be inverted is never stored: the mirror transforms
// need its inverse, so a drag starting from (or arriving at) one leaves
// the frame as it was.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/mat4.h"
#include "document/history/recorders.h"
#include "tools/tool.h"
#include "view/symmetry_gizmo.h"
#include "view/viewport_state.h"

namespace tv::tools {

// A plane closer than this on the surface under the pointer is grabbed.
inline constexpr float kSymmetryPlaneGrabPixels = 20.0f;
// Length of the axis lines drawn during a drag.
inline constexpr float kSymmetryAxisPixels = 20.0f;

// The enabled symmetry plane (0 x, 1 y, 2 z; the first in that order)
// that crosses the target less than kSymmetryPlaneGrabPixels from the
// surface point under pixel (x, y) of `view`; none without a target or
// when the rays miss it.
std::optional<std::uint8_t> symmetry_plane_under_pointer(const document::Object& object, const view::ViewCache& view,
                                                         float x, float y);

// The inverse of a symmetry frame; none when the frame is singular or not
// finite.
std::optional<base::Mat4> invertible_frame_inverse(const base::Mat4& frame);

class SymmetryOriginTool final : public Tool {
public:
    enum class Grab : std::uint8_t { Gizmo, Plane, Nothing };

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;

    Grab grab() const { return grab_; }

private:
    ToolResponse press(ToolContext& context, document::Model& model, base::Vec2 pointer);
    void drag(ToolContext& context, document::Model& model, base::Vec2 pointer);
    view::SymmetryGizmo& gizmo_for(const ToolContext& context);

    std::optional<view::SymmetryGizmo> gizmo_;  // made in the interaction's gizmo mode
    Grab grab_ = Grab::Nothing;
    std::uint8_t plane_axis_ = 0;
    base::Mat4 start_frame_ = base::kIdentity4;
    base::Mat4 step_frame_ = base::kIdentity4;  // the frame when the step opened
    bool changed_ = false;
    std::unique_ptr<document::EditMeshRecorder> pending_;
};

// The colours of the x, y and z axes in the gizmos of the 3D view.
std::array<std::uint32_t, 3> gizmo_axis_colours();

}  // namespace tv::tools
