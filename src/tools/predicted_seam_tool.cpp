/*
 * Lets a click accept a predicted seam loop, while other pointer input goes on to an optional
 * pencil tool. A press stores the loop under the pointer with the prediction handle and generation
 * it came from; later events update the largest drag distance and whether the pointer has stayed
 * on the anchor. The release looks the loop up again and accepts it only if it still matches what
 * was stored, so a gesture has to begin with a press for anything to be accepted.
 */
#include "tools/internal/predicted_seam_tool.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "tools/edit_steps.h"
#include "tools/internal/edge_marks.h"
#include "tools/internal/picking.h"
#include "tools/seam_predictions.h"

namespace tv::tools {

namespace {

constexpr std::string_view kSeamStepName = "Accept Predicted Seam Loop";
// Compared with a squared distance, so no root is needed; a drag of (12, 16) gives 144 + 256 = 400
// and still counts as a click.
constexpr float kMaxClickDragSquared = 400.0f;  // 20 px

bool on_anchor(const view::ViewCache& view, const document::Object& object, base::Vec2 pixel) {
    const auto anchor = anchor_pixel(view, object);
    return anchor && std::hypot(anchor->x - pixel.x, anchor->y - pixel.y) <= view.key.vertex_pick_radius;
}

}  // namespace

std::optional<std::uint32_t> predicted_loop_at(const view::ViewCache& view, const document::Model& model,
                                               base::Vec2 pixel, bool yield_to_anchor) {
    const document::Object* object = document::active_object(model);
    if (!object || (yield_to_anchor && on_anchor(view, *object, pixel))) return std::nullopt;
    const auto h = pick_nearest_edge(view, model, *model.active_object, pixel.x, pixel.y, view.key.element_pick_radius);
    const SeamPredictionEntries* entries = seam_prediction_entries(*object);
    if (!h || !entries) return std::nullopt;
    const editmesh::EdgeId e = editmesh::edge_of(*h);
    // Only an unmarked edge whose flags equal kSeamPredicted exactly qualifies. The size tests
    // come first because they guard the reads that follow them.
    if (e >= object->editmesh.source_mesh.edata.flags.size() || is_edge_marked(*object, EdgeMarkerMode::Seam, e) ||
        e >= entries->size() || (*entries)[e].flags != kSeamPredicted) {
        return std::nullopt;
    }
    return (*entries)[e].loop_id;
}

ToolResponse PredictedSeamTool::handle_pointer(ToolContext& context, document::Model& model,
                                               const PointerEvent& event) {
    const base::Vec2 at{event.x, event.y};
    const document::Object* object = document::active_object(model);
    if (event.phase == kPhasePressed) {
        max_drag_squared_ = 0.0f;
        pressed_ = true;
        press_position_ = at;
        remembered_.reset();
        stayed_on_anchor_ = true;
        const auto loop = context.view ? predicted_loop_at(*context.view, model, at, true) : std::nullopt;
        // A loop is found only when there is an active object, so object is not null here.
        if (loop) remembered_ = RememberedLoop{seam_prediction_handle(*object), object->inference.generation, *loop};
    }
    // Runs for the press too, where the drag is 0. The maximum is kept, so dragging far away and
    // coming back does not turn into a click.
    if (pressed_) {
        const float dx = at.x - press_position_.x, dy = at.y - press_position_.y;
        max_drag_squared_ = std::fmax(max_drag_squared_, dx * dx + dy * dy);
        if (!object || !context.view || !on_anchor(*context.view, *object, at)) stayed_on_anchor_ = false;
    }
    if (event.phase >= kPhaseReleased) {
        if (auto accepted = accept_on_release(context, model, event)) return std::move(*accepted);
    }
    return forward(context, model, event);
}

std::optional<ToolResponse> PredictedSeamTool::accept_on_release(ToolContext& context, document::Model& model,
                                                                 const PointerEvent& event) {
    const bool anchor_click = context.viewport_kind == 0 && pressed_ && stayed_on_anchor_;
    // Both are cleared before any early return, so a rejected release can't leave a loop behind
    // for the next gesture.
    pressed_ = false;
    const std::optional<RememberedLoop> loop = std::exchange(remembered_, std::nullopt);
    if (anchor_click || !loop || !context.view || !document::active_object(model)) return std::nullopt;
    document::Object* object = &model.objects[*model.active_object];
    const bool same_prediction =
        seam_prediction_handle(*object) == loop->prediction && object->inference.generation == loop->generation;
    // An empty lookup also differs from the stored loop, so releasing off the loop ends here and
    // the event goes to forward.
    if (!same_prediction || max_drag_squared_ > kMaxClickDragSquared ||
        predicted_loop_at(*context.view, model, {event.x, event.y}, false) != loop->loop) {
        return std::nullopt;
    }
    auto step = begin_edit_step(context, model, kSeamStepName);
    if (!step) return ToolResponse::go_on();
    // Loop 7 gives end 8; the largest value stays as it is because adding one would wrap to 0.
    const std::uint32_t end =
        loop->loop == std::numeric_limits<std::uint32_t>::max() ? loop->loop : loop->loop + 1;
    if (!accept_predicted_seam_loops(*object, loop->loop, end)) return ToolResponse::go_on();
    return ToolResponse::finish(std::move(step));
}

ToolResponse PredictedSeamTool::forward(ToolContext& context, document::Model& model, const PointerEvent& event) {
    if (pencil_) return pencil_->handle_pointer(context, model, event);
    // Without a pencil the tool itself has to end the gesture on release.
    return event.phase >= kPhaseReleased ? ToolResponse::finish() : ToolResponse::go_on();
}

ToolResponse PredictedSeamTool::handle_event(ToolContext& context, document::Model& model, const ToolEvent& event) {
    return pencil_ ? pencil_->handle_event(context, model, event) : ToolResponse::go_on();
}

bool PredictedSeamTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                             const document::Model& model) {
    if (pencil_) pencil_->draw(draw, context, phase, model);
    return true;
}

DisplayFlags PredictedSeamTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    for (const std::size_t position : {5, 8, 18}) flags[position] = true;
    return flags;
}

}  // namespace tv::tools
