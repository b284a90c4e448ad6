#include "tools/tool_context.h"

namespace tv::tools {

float ToolContext::brush_radius() const {
    if (options.size() <= kBrushRadiusOption) return 0.0f;
    const float* radius = std::get_if<float>(&options[kBrushRadiusOption].value);
    return radius != nullptr ? *radius : 0.0f;
}

}  // namespace tv::tools
