#pragma once

// The two brushes of the bake views.
//
// The cage relax brush smooths the cage offsets under the brush towards
// those of their ring neighbours, weighted by the brush falloff; each
// stroke that changed an offset is one undoable step, "Bake Cage Relax".
//
// The offset drag holds a two-component offset in the brush cursor record
// while the pointer is pressed (the bake views shift what they show by it)
// and puts it back to zero at the release. It records no history.

#include <vector>

#include "base/vec.h"
#include "tools/vertex_brushes.h"

namespace tv::tools {

// One pass of the cage relax brush: every offset within `radius` of
// `centre` moves a fifth of its falloff weight towards the mean offset of
// its ring neighbours. Offsets are read and written in vertex order in
// place, so a vertex sees the offsets its earlier neighbours already got.
// The list is first extended with zeros to the vertex count.
void relax_cage_offsets(const editmesh::Mesh& mesh, std::vector<float>& offsets, base::Vec3 centre, float radius,
                        float strength);

class BakeCageRelaxTool final : public VertexBrushTool {
public:
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;

protected:
    const char* step_name() const override { return "Bake Cage Relax"; }
    void begin(const ToolContext&, const document::Model&) override {}
    void stroke(const ToolContext& context, document::Model& model) override;
};

class BakeOffsetDragTool final : public Tool {
public:
    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool blocks_navigation() const override { return false; }
    bool wants_inference_cancel() const override { return false; }

private:
    base::Vec2 press_offset_;
    bool pressed_ = false;  // the drag's press came
};

}  // namespace tv::tools
