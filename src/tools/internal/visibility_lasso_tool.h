#pragma once

// The Visibility Lasso: hides the faces of the active object's edit mesh
// with a corner inside a free-hand lasso and, in the retopology and bake
// views, the target triangles whose centroid lies inside. With symmetry on,
// the mirror images count too, so a lasso around one side hides both. One
// undoable step restores the whole object (face flags and target
// visibility); a lasso that hides nothing that was visible records none.
// The tool only hides.

#include <vector>

#include "base/vec.h"
#include "tools/tool.h"

namespace tv::tools {

class VisibilityLassoTool final : public Tool {
public:
    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;

    const std::vector<base::Vec2>& lasso() const { return lasso_; }

private:
    std::vector<base::Vec2> lasso_;
};

}  // namespace tv::tools
