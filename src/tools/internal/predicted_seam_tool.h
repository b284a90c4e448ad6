#pragma once

// The unwrap set's pencil: the stroke-marking pencil plus one gesture. A
// click on an edge of a predicted seam loop that is not yet a seam turns
// the whole loop into seams as one undo step, "Accept Predicted Seam Loop".
// Everything else goes to the pencil unchanged.
//
// A click is a press and a release on the same loop with the pointer
// never more than 20 px from the press (the largest drag counts, not the
// final distance). The loop is remembered with the prediction it came
// from: when the inference replaces the prediction before the release, the
// remembered loop is stale and nothing is accepted.

#include <cstdint>
#include <memory>
#include <optional>

#include "tools/tool.h"
#include "tools/tool_context.h"

namespace tv::tools {

// The id of the predicted loop whose edge is nearest `pixel` on the active
// object, when that edge is predicted and not yet a seam. With
// `yield_to_anchor`, none near the Edge Marker's anchor vertex (a click
// there belongs to the pencil's anchor gesture).
std::optional<std::uint32_t> predicted_loop_at(const view::ViewCache& view, const document::Model& model,
                                               base::Vec2 pixel, bool yield_to_anchor);

class PredictedSeamTool : public Tool {
public:
    // `pencil` receives every event the gesture does not take; null: none
    // (a release then just ends the interaction).
    explicit PredictedSeamTool(std::unique_ptr<Tool> pencil) : pencil_(std::move(pencil)) {}

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    ToolResponse handle_event(ToolContext& context, document::Model& model, const ToolEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;
    bool wants_inference_cancel() const override { return false; }
    bool resets_inference_on_commit() const override { return false; }

private:
    struct RememberedLoop {
        std::shared_ptr<const void> prediction;  // kept alive: its identity names the generation
        std::uint64_t generation = 0;
        std::uint32_t loop = 0;
    };

    std::optional<ToolResponse> accept_on_release(ToolContext& context, document::Model& model,
                                                  const PointerEvent& event);
    ToolResponse forward(ToolContext& context, document::Model& model, const PointerEvent& event);

    std::unique_ptr<Tool> pencil_;
    std::optional<RememberedLoop> remembered_;
    bool pressed_ = false;
    base::Vec2 press_position_;
    float max_drag_squared_ = 0.0f;
    bool stayed_on_anchor_ = false;  // every position since the press lay on the anchor vertex
};

}  // namespace tv::tools
