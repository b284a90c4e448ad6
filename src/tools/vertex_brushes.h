#pragma once

// The vertex brushes: Relax smooths the vertices under the brush towards
// their neighbours, Move drags them along with the pointer, both weighted
// by a smooth falloff from the brush centre. In the unwrap and UV views
// (viewport kinds 0 and 1) they edit UV vertices, elsewhere mesh vertices.
// Each stroke that moved something is one undoable step.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "base/vec.h"
#include "tools/edit_steps.h"
#include "tools/tool.h"

namespace tv::tools {

// One minus the smoothstep of d / radius, times the strength; 0 from the
// radius on.
float brush_falloff(float distance, float radius, float strength);

// The weight factors of the relax passes after the first one: strength
// above 0.5 adds up to 15 passes, the last one partial.
std::vector<float> extra_relax_passes(float strength);

class VertexBrushTool : public Tool {
public:
    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;

protected:
    virtual const char* step_name() const = 0;
    virtual void begin(const ToolContext& context, const document::Model& model) = 0;
    virtual void stroke(const ToolContext& context, document::Model& model) = 0;

private:
    std::unique_ptr<document::Recorder> recorder_;
    // At the press that opened the step: a stroke that leaves them as they
    // were records none.
    std::vector<MovableValues> before_;
};

class BrushVertexRelaxTool final : public VertexBrushTool {
protected:
    const char* step_name() const override { return "Brush Vertex Relax"; }
    void begin(const ToolContext& context, const document::Model& model) override;
    void stroke(const ToolContext& context, document::Model& model) override;

private:
    // Mesh vertex positions at the press, per object index: the borders
    // that the stroke's border vertices slide along.
    std::unordered_map<std::uint64_t, std::vector<base::Vec3>> borders_;
};

class BrushVertexMoveTool final : public VertexBrushTool {
protected:
    const char* step_name() const override { return "Brush Vertex Move"; }
    void begin(const ToolContext& context, const document::Model& model) override;
    void stroke(const ToolContext& context, document::Model& model) override;

private:
    // Element positions at the press, per object index.
    std::unordered_map<std::uint64_t, std::vector<base::Vec3>> snapshots_;
};

}  // namespace tv::tools
