#pragma once

// The element edit tool: selects vertices, edges, faces, UV islands or UV
// vertices of every object of the editing set by click, brush, lasso,
// connected flood, loop or ring (the kind's selection mode in the tool
// settings), one "Selection Change" step per press that changed the
// selection (a click on empty space over an empty selection, or a lasso
// around what alone is selected already, records none).
//
// A press clears the kind's selection first unless Shift is held or the
// accumulate setting is on. Loop and ring with nothing under the pointer
// draw a lasso instead. When the step cannot be recorded the selection is
// left as it was, so no change is ever made that undo cannot take back.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/internal/element_selection.h"
#include "tools/tool.h"

namespace tv::tools {

class ElementEditTool final : public Tool {
public:
    // `mode_word`: the element kind in the high byte, the UV flag in the low;
    // `selection_modes`: each kind's selection mode when the tool was made,
    // which decides whether the renderer shows the brush falloff.
    explicit ElementEditTool(std::uint16_t mode_word, const std::array<std::uint8_t, 5>& selection_modes = {});

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;

    ElementKind kind() const { return kind_; }
    const SelectionPress& press_state() const { return press_; }

private:
    ToolResponse press(ToolContext& context, document::Model& model, const PointerEvent& event);
    void run_step(ToolContext& context, document::Model& model);
    void select_inside_lasso(const ToolContext& context, document::Model& model);
    bool selection_changed(const document::Model& model, std::uint8_t viewport_kind) const;

    ElementKind kind_;
    std::uint8_t uv_flag_;
    bool brush_shown_;
    std::unique_ptr<SelectionKind> selection_;
    SelectionPress press_;
    std::unique_ptr<document::Recorder> recorder_;
    std::vector<SelectionBytes> before_;  // per object of the editing set, at the press
};

// The kind's selection mode as the interaction saw it (0 when missing).
SelectionOp selection_op_option(const ToolContext& context, ElementKind kind);

}  // namespace tv::tools
