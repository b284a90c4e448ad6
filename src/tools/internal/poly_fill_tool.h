#pragma once

// The Poly Fill tool: a click near an open boundary loop of the active
// object's edit mesh fills it as a preview (poly_fill.h) in the current fill
// mode, which stays after the click; in the modes that span the fill from
// control vertices the user drags their handles along the loop. The preview
// becomes mesh only through the "Poly Fill" apply action, so the tool itself
// never records a step.

#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "editmesh/preview_patch.h"
#include "tools/tool.h"
#include "view/custom_draw.h"
#include "view/viewport_state.h"

namespace tv::tools {

class PolyFillTool final : public Tool {
public:
    // How far from a boundary edge a click still picks its loop, and from a
    // control vertex a press still grabs its handle (pixels).
    static constexpr float kLoopPickPixels = 60.0f;
    static constexpr float kHandlePixels = 18.0f;

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    CursorKind cursor(const ToolContext& context, const document::Model& model) const override;

    bool dragging() const { return dragging_; }

private:
    void press(ToolContext& context, const document::Model& model, std::uint64_t object);
    void drag_to(ToolContext& context, const document::Model& model, std::uint64_t object);

    bool dragging_ = false;
    std::uint8_t dragged_control_ = 0;  // 0 the first control vertex, 1 the second
};

// The boundary half-edge near `pointer` whose loop can be filled: three or
// more half-edges around a loop that is not flat to a line. The half-edge
// found may be the face side of the boundary edge.
std::optional<editmesh::HalfEdgeId> pick_fill_boundary(const view::ViewCache& view, const document::Model& model,
                                                       std::uint64_t object, base::Vec2 pointer);

// Draws every face of `patch` as a closed line 2 pixels wide in `colour`;
// false at the first vertex without a position or corner out of range
// (faces drawn before it stay).
bool draw_preview_patch(view::CustomDraw& draw, const editmesh::Mesh& mesh, const editmesh::PreviewPatch& patch,
                        std::uint32_t colour);

}  // namespace tv::tools
