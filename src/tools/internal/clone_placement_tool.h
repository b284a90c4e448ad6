#pragma once

// The mesh clone placement tool: shows the floating mesh clone where
// "Write to Mesh" will put it and lets the user move and turn it with the
// 3D gizmo. It edits only the clone's placement, which is tool state and
// not part of the document, so it never records an undo step: undo after a
// placement drag undoes the document's previous step.

#include <optional>

#include "tools/tool.h"
#include "uv/unwrap_tasks/mesh_clone.h"
#include "view/symmetry_gizmo.h"

namespace tv::tools {

class ClonePlacementTool final : public Tool {
public:
    ClonePlacementTool();

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;

    bool dragging() const { return dragging_; }

private:
    void move_to(const ToolContext& context, uv::CloneTransform& placement, base::Vec2 pointer);

    view::SymmetryGizmo gizmo_;
    bool dragging_ = false;
    view::Frame start_placement_{};
};

}  // namespace tv::tools
