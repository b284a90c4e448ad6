/*
 * Answers an interaction's brush radius and drawing style, with a fallback for each when the
 * context has none.
 */
#include "tools/tool_context.h"

namespace tv::tools {

float ToolContext::brush_radius() const { return option_or<float>(*this, ToolOptionSlot::BrushRadius, 0.0f); }

const DrawStyle& ToolContext::draw_style() const {
    if (style) return *style;
    static const std::shared_ptr<const DrawStyle> shared = shared_draw_style();
    return *shared;
}

}  // namespace tv::tools
