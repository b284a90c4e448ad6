/*
 * Collects the pointer path of one pencil drag and, on release, turns it into a mesh edit with an
 * undo step. The press starts the point list and moves extend it, while outside the retopology
 * view the edge marking follows the same pointer. The release tries three things in order: the
 * seam loop, if the stroke stayed on the anchor; a recognised gesture; and the edges found by
 * tracking. The step is opened before the edit and handed on only if the edit mesh contents then
 * differ.
 */
#include "tools/internal/stroke_marking_pencil.h"

#include <cmath>

#include "base/log.h"
#include "base/vec_length.h"
#include "tools/build_gestures.h"
#include "tools/edge_marker_tool.h"
#include "tools/edit_steps.h"
#include "tools/internal/edit_gestures.h"
#include "tools/internal/tweak_tool.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;

constexpr std::uint8_t kUnwrapViewport = 0;
constexpr std::uint8_t kRetopologyViewport = 2;
// The checks use >=, so each kind from 4 up is treated as a bake view.
constexpr std::uint8_t kFirstBakeViewport = 4;
constexpr std::uint32_t kStrokeLineWidth = 2;
// The viewport's word that a press follows a tap.
constexpr std::uint32_t kTapThenPress = 2;

// The order matters: when several gestures accept a stroke at the same pick setting and
// simplification, the earliest entry wins. Moving an entry can change what a familiar stroke does.
GestureList retopology_gestures() {
    GestureList list;
    list.push_back(std::make_unique<SplitFace>());
    list.push_back(std::make_unique<BuildTri1>());
    list.push_back(std::make_unique<TraceEdge>(&tag_traced_edge));
    list.push_back(std::make_unique<BuildQuad1>());
    list.push_back(std::make_unique<BuildTri2>());
    list.push_back(std::make_unique<BuildQuad2>());
    list.push_back(std::make_unique<MergeCollapse>());
    list.push_back(std::make_unique<BuildTri3>());
    list.push_back(std::make_unique<BuildQuad3>());
    list.push_back(std::make_unique<BuildQuad4>());
    list.push_back(std::make_unique<RotateEdge>());
    list.push_back(std::make_unique<DeleteFaceX>());
    list.push_back(std::make_unique<InsertLoop>());
    list.push_back(std::make_unique<DissolveLoop>());
    list.push_back(std::make_unique<BuildGrid2>());
    list.push_back(std::make_unique<BuildQuadStripN>());
    list.push_back(std::make_unique<BuildQuadCornerN>());
    list.push_back(std::make_unique<Contours>());
    return list;
}

// Each inner point becomes the mean of itself and its two neighbours.
std::vector<Vec2> smoothed(std::span<const Vec2> points) {
    std::vector<Vec2> out(points.begin(), points.end());
    // Written as i + 1 < size because size - 1 would wrap around for an empty line, which draw can
    // pass in.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        // Reads the input and not out, so the smoothing does not pile up along the line. The x
        // values 0, 3, 9 become 0, 4, 9.
        out[i] = (points[i - 1] + points[i] + points[i + 1]) * (1.0f / 3.0f);
    }
    return out;
}

}  // namespace

GestureList gesture_list_for_viewport(std::uint8_t viewport_kind, const MarkingActions& actions) {
    if (viewport_kind == kRetopologyViewport) return retopology_gestures();
    GestureList list;
    if (viewport_kind == kUnwrapViewport) {
        list.push_back(std::make_unique<GestureGlobalActionX>(actions.start_island_unwrap));
    }
    const bool bake = viewport_kind >= kFirstBakeViewport;
    list.push_back(
        std::make_unique<ExtendEdge>(bake ? actions.mark_sharp_path : actions.mark_seam_path, actions.has_edge_anchor));
    return list;
}

// Distance is taken from the last kept point, so small moves add up. With spacing 5 and x at 0, 3,
// 6, 10, the result is 0, 6, 10: 3 is too close to 0, and 10 is kept only because it is the end.
// The last gap can thus be shorter than the spacing.
std::vector<Vec2> resample_stroke(std::span<const Vec2> points, float spacing) {
    std::vector<Vec2> out;
    if (points.empty()) return out;
    out.push_back(points.front());
    for (const Vec2 p : points.subspan(1)) {
        if (base::squared_distance(p, out.back()) >= spacing * spacing) out.push_back(p);
    }
    if (!(points.back() == out.back())) out.push_back(points.back());
    return out;
}

// The edge marking may be null; the tool then only recognises gestures, and each use of edges_ is
// guarded for that.
StrokeMarkingPencilTool::StrokeMarkingPencilTool(MarkingActions actions, std::unique_ptr<PencilEdgeMarking> edges,
                                                 RecogniserOptions recogniser)
    : actions_(std::move(actions)), edges_(std::move(edges)), recogniser_(recogniser) {}

ToolResponse StrokeMarkingPencilTool::handle_pointer(ToolContext& context, document::Model& model,
                                                     const PointerEvent& event) {
    const Vec2 pointer{event.x, event.y};
    // A press while the stroke is held (the button's release was lost) is
    // no new stroke: the one being drawn goes on.
    if (event.phase == kPhasePressed && pressed_) return ToolResponse::go_on();
    // Runs ahead of the switch so that the release position is tracked before release asks for the
    // found edges. It does not depend on pressed_, so moves without a held button are tracked too.
    if (event.phase != 2 && edges_ && context.view && context.viewport_kind != kRetopologyViewport &&
        document::active_object(model)) {
        edges_->track(model, *context.view, pointer);
    }
    switch (event.phase) {
        case kPhasePressed:
            // A press after a release that kept the interaction open
            // starts a fresh stroke.
            pressed_ = true;
            points_.assign(1, pointer);
            last_point_ = pointer;
            return ToolResponse::go_on();
        case kPhaseMoved:
            if (pressed_ && base::squared_distance(pointer, last_point_) > kMinMove * kMinMove) {
                points_.push_back(pointer);
                last_point_ = pointer;
            }
            return ToolResponse::go_on();
        case 2: return ToolResponse::go_on();
        // Any phase not named above ends the stroke, not just one particular release value.
        default: return release(context, model, pointer);
    }
}

// The release position and each collected point must lie within the vertex pick radius of the
// anchor, so a stroke that leaves it and comes back does not count. The empty check is needed
// because all_of accepts an empty list.
bool StrokeMarkingPencilTool::stays_on_anchor(const ToolContext& context, const document::Model& model,
                                              Vec2 pointer) const {
    if (context.viewport_kind != kUnwrapViewport || points_.empty() || !edges_ || !context.view ||
        !document::active_object(model)) {
        return false;
    }
    const auto anchor = edges_->anchor_pixel(model, *context.view);
    if (!anchor) return false;
    const float radius = context.view->key.vertex_pick_radius;
    const auto near_anchor = [&](Vec2 p) { return base::squared_distance(p, *anchor) <= radius * radius; };
    return near_anchor(pointer) && std::ranges::all_of(points_, near_anchor);
}

// An empty result means the release is not meant for the seam loop and goes on as an ordinary
// stroke; a response, even go_on, ends the release.
std::optional<ToolResponse> StrokeMarkingPencilTool::extend_seam_loop(ToolContext& context, document::Model& model,
                                                                      Vec2 pointer) {
    if (!stays_on_anchor(context, model, pointer)) return std::nullopt;
    auto step = begin_edit_step(context, model, "Extend Seam Loop");
    if (!step) return ToolResponse::go_on();
    const auto before = edit_mesh_contents(model, context.viewport_kind);
    if (!edges_->extend_seam_loop(model)) return ToolResponse::go_on();
    points_.clear();
    // A loop whose edges carried the seam already moved only the anchor,
    // which no step keeps.
    if (same_edit_mesh_contents(edit_mesh_contents(model, context.viewport_kind), before)) return ToolResponse::finish();
    return ToolResponse::finish(std::move(step));
}

ToolResponse StrokeMarkingPencilTool::release(ToolContext& context, document::Model& model, Vec2 pointer) {
    // Has to come first: the anchor test reads points_, which is emptied below.
    if (auto extended = extend_seam_loop(context, model, pointer)) return std::move(*extended);
    pressed_ = false;
    // The release position is added even when it is nearer than kMinMove to the last point, so the
    // stroke ends where the pointer did.
    if (points_.empty() || !(points_.back() == pointer)) points_.push_back(pointer);
    const std::vector<Vec2> stroke = resample_stroke(std::exchange(points_, {}), kResampleSpacing);
    // A press and release on the same pixel leaves one point and ends here, before any gesture is
    // tried.
    if (stroke.size() < 2 || !context.view) return ToolResponse::finish();

    auto won = recognise_gesture(model, stroke, gesture_list_for_viewport(context.viewport_kind, actions_),
                                 context.view, recogniser_);
    const bool edge_stroke = !won && edges_ && edges_->found_edges(model, *context.view);
    if (!won && !edge_stroke) return ToolResponse::finish();

    if (!document::active_object(model)) return ToolResponse::go_on();
    // Opened only once something has been recognised, so a stroke without meaning never begins a
    // step.
    auto step = begin_edit_step(context, model, won ? "Pencil" : "Edge Marker");
    if (!step) return ToolResponse::go_on();
    const auto before = edit_mesh_contents(model, context.viewport_kind);
    if (won) {
        if (recogniser_.trace) base::log_info("Executing gesture: {}", won->gesture->name());
        // On failure execute_gesture has already put the source mesh back, so the step is dropped
        // with nothing to record.
        if (!execute_gesture(model, *won->gesture, won->stroke)) return ToolResponse::finish();
    } else {
        edges_->mark_found_edges(model, *context.view, context.viewport_kind);
    }
    // A gesture or stroke that changed nothing (it found its edges marked
    // already, say) leaves no undo step.
    if (same_edit_mesh_contents(edit_mesh_contents(model, context.viewport_kind), before)) return ToolResponse::finish();
    return ToolResponse::finish(std::move(step));
}

ToolResponse StrokeMarkingPencilTool::handle_event(ToolContext& context, document::Model& model,
                                                   const ToolEvent& event) {
    if (event.kind != kTapThenPress) return ToolResponse::go_on();
    // A tap on the anchor belongs to the seam loop the release extends.
    if (stays_on_anchor(context, model, {event.values[0], event.values[1]})) return ToolResponse::go_on();
    // Kinds 0 and 2 give Default and 4 or more gives Bake, which leaves 1 and 3 for Island.
    const TweakMode mode = context.viewport_kind >= kFirstBakeViewport ? TweakMode::Bake
                           : context.viewport_kind == kUnwrapViewport || context.viewport_kind == kRetopologyViewport
                               ? TweakMode::Default
                               : TweakMode::Island;
    auto tweak = make_tweak_tool(static_cast<std::uint16_t>(mode));
    tweak->begin_drag(context, model);
    return ToolResponse::replace(std::move(tweak));
}

bool StrokeMarkingPencilTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                                   const document::Model& model) {
    // The smoothing is for display only; release works on the points as collected.
    const std::vector<Vec2> line = smoothed(points_);
    draw.push_screen_shape(line, kStrokeLineWidth, 0, viewport_accent_colour(context.viewport_kind), false, false);
    // The anchor shows in the unwrap view until the pointer has moved far
    // enough to make a stroke.
    const auto active = document::valid_active_object(model);
    if (phase != static_cast<std::uint8_t>(ToolContext::Phase::Finished) && context.viewport_kind == kUnwrapViewport &&
        edges_ && edges_->stroke_length() < kStrokeMinLength && active && context.view) {
        draw_edge_anchor(draw, *context.view, model.objects[*active]);
    }
    return true;
}

}  // namespace tv::tools
