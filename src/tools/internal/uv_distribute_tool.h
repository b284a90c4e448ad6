#pragma once

// The UV Distribute tool of the UV view: the user shapes the running
// Distribute preview by dragging its grid region (a rectangle: a corner
// resizes it, the inside moves it) or the endpoints of its array line (a
// press on the line body grabs the nearer endpoint at that point). Every
// change re-runs the layout from the preview's snapshot.
//
// The tool makes no undo step: the preview becomes one when it is applied.
// Without a running preview it claims no pointer and ignores input; a
// release ends the interaction. Holding Shift while an endpoint is dragged
// snaps the line's direction to multiples of 45°.

#include <array>
#include <cstdint>

#include "base/vec.h"
#include "tools/tool.h"

namespace tv::tools {

class UvDistributeTool final : public Tool {
public:
    enum class Drag : std::uint8_t { None, Region, Start, End };

    // Pick distance of the endpoint handles and of the line, in pixels.
    static constexpr float kPickPixels = 10.0f;
    // Held while an endpoint is dragged, turns the line to a multiple of 45°.
    static constexpr std::uint8_t kAngleSnapModifier = kModifierShift;

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    CursorKind cursor(const ToolContext& context, const document::Model& model) const override;

    Drag drag() const { return drag_; }

private:
    void press(const ToolContext& context, base::Vec2 pointer);
    void move(ToolContext& context, document::Model& model, base::Vec2 pointer, bool snap);

    Drag drag_ = Drag::None;
    float grab_t_ = 1.0f;                     // along the line, from the fixed endpoint
    std::array<float, 4> region_at_start_{};  // the region when a rectangle drag began
    std::array<float, 4> region_offset_{};    // pointer UV minus the dragged corner or origin
    bool moving_region_ = false;              // the inside was pressed: move, do not resize
    std::uint8_t corner_ = 0;                 // bit 0: the u side moves, bit 1: the v side
};

// Where a press at `pointer` lands on the line from `a` to `b` (pixels):
// the endpoint dragged (none beyond `pick` pixels) and the parameter of the
// pressed point measured from the other endpoint.
struct LineGrab {
    UvDistributeTool::Drag drag = UvDistributeTool::Drag::None;
    float t = 1.0f;
};
LineGrab grab_array_line(base::Vec2 a, base::Vec2 b, base::Vec2 pointer, float pick);

}  // namespace tv::tools
