// Pointer and tool input to the active tool: opening an interaction on a
// press, feeding it every later event, and acting on the tool's answers.

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "actions/internal/nav_actions.h"
#include "actions/internal/tool_actions.h"
#include "base/property_cell.h"
#include "document/update/camera_math.h"
#include "document/update/target_build.h"
#include "toolkit/input.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using appstate::AppState;
using tools::ToolContext;
using tools::ToolResponse;

// Camera navigation of viewport 0 or 1 owns the pointer while a navigation
// mode runs or its hold key is down.
bool navigation_holds(const AppState& state, std::uint64_t viewport) {
    if (viewport > 1) return false;
    const view::CameraControl& control = state.camera_controls[viewport];
    if (const auto* dragging = std::get_if<view::DraggingState>(&control.state); dragging && dragging->mode) {
        return true;
    }
    return control.held_navigation_key.has_value();
}

std::vector<tools::ToolOption> snapshot_options(const appstate::ToolSettings& settings) {
    std::vector<tools::ToolOption> options;
    appstate::for_each_field(settings, [&](const auto& cell) {
        options.push_back({.value = cell.value, .identity = base::next_unique_id()});
    });
    return options;
}

std::shared_ptr<view::ViewCache> cached_view(AppState& state, std::uint64_t viewport) {
    return view::view_cache(state.viewports[viewport], state.model, state.view_runtimes[viewport].objects, {});
}

// A view of the camera as it is this moment, without pick data.
std::shared_ptr<view::ViewCache> fresh_view(const view::ViewportState& viewport) {
    constexpr float kFreshDepthThreshold = 0.01f;
    auto view = std::make_shared<view::ViewCache>();
    view::ViewKey& key = view->key;
    key.width = viewport.width;
    key.height = viewport.height;
    key.camera = viewport.frame_camera;
    key.stage = viewport.stage;
    key.depth_threshold = kFreshDepthThreshold;
    key.key = view::view_cache_key(key.camera, key.width, key.height, key.stage, key.depth_threshold);
    return view;
}

// The point of the UV plane (z = 0) under a pixel of a flat UV view.
std::optional<base::Vec3> uv_plane_point(const view::ViewportState& uv_view, float px, float py) {
    const document::Ray ray = document::pixel_ray(uv_view.frame_camera, static_cast<std::int32_t>(uv_view.width),
                                                  static_cast<std::int32_t>(uv_view.height), px, py);
    constexpr float kParallel = 1e-6f;
    if (!(std::abs(ray.direction.z) >= kParallel)) return std::nullopt;
    return ray.origin + ray.direction * (-ray.origin.z / ray.direction.z);
}

// Drags in the unwrap 3D view move UV coordinates. A pixel there stands for
// as much of the UV plane as a pixel of the flat UV view beside it, so the
// UVs move at the pace that view draws them; without a UV view on screen
// the unwrap view's height spans one UV unit. Screen y runs down, v up.
tools::PlaneMapping unwrap_plane_mapping(const AppState& state, std::uint64_t viewport) {
    const std::uint8_t flat_uv = document::stage_byte(document::Stage::Pack);
    for (const view::ViewportState& uv_view : state.viewports) {
        if (uv_view.stage != flat_uv) continue;
        const auto origin = uv_plane_point(uv_view, 0.0f, 0.0f);
        const auto right = uv_plane_point(uv_view, 1.0f, 0.0f);
        const auto down = uv_plane_point(uv_view, 0.0f, 1.0f);
        if (origin && right && down) return {*origin, *right - *origin, *down - *origin};
    }
    const float per_pixel = 1.0f / static_cast<float>(std::max<std::uint32_t>(state.viewports[viewport].height, 1));
    return {{0.0f, 0.0f, 0.0f}, {per_pixel, 0.0f, 0.0f}, {0.0f, -per_pixel, 0.0f}};
}

// The active object's learned prediction no longer matches the mesh the
// tool just changed.
void make_inference_stale(AppState& state) {
    if (!document::active_object(state.model)) return;
    document::ObjectInferenceState& inference = state.model.objects[*state.model.active_object].inference;
    ++inference.generation;
    inference.preview = std::monostate{};
    inference.seam_request_sent = 0;
    inference.seam_unanswered = 0;
    inference.result_changed = 1;
    for (document::PreviewDrawCache& cache : inference.preview_draw_caches) {
        if (!cache.in_use) cache.data.reset();
    }
    state.document_side.open_changes.inference_due = true;
}

// The interaction stops being the history's open change: the change that
// was open before it is open again, unless someone took the interaction's
// place meanwhile (that change is then over).
void release_open_change(AppState& state) {
    tools::ToolSelection& selection = state.tool_selection;
    std::function<void()> earlier = std::exchange(selection.earlier_open_change, nullptr);
    const std::uint64_t token = std::exchange(selection.open_interaction, 0);
    if (token != 0 && state.history.open_change_owner() == token) state.history.set_open_change(std::move(earlier));
}

// Whether the interaction changed what the active object's prediction is
// made from (a Poly Build click that placed a build point did not); without
// the inputs taken at its open it is taken to have.
bool changed_inference_inputs(const AppState& state, const ToolContext& tool_context) {
    const document::Object* object = document::active_object(state.model);
    return object == nullptr || !tool_context.inference_inputs ||
           !document::same_inference_inputs(*object, *tool_context.inference_inputs);
}

void finish(ActionContext& ctx, ToolContext& tool_context, std::unique_ptr<document::Recorder> undo,
            bool reset_inference) {
    // Before the push, which would otherwise end this interaction again.
    release_open_change(ctx.state);
    if (reset_inference && tool_context.tool->resets_inference_on_commit() &&
        changed_inference_inputs(ctx.state, tool_context)) {
        make_inference_stale(ctx.state);
    }
    ctx.push(std::move(undo));
    tool_context.phase = ToolContext::Phase::Finished;
}

// Tells the user what the tool refused (a step whose undo could not be
// recorded, a predicted patch that would not join the mesh) and why a
// gesture built nothing.
void post_tool_failures(AppState& state, ToolContext& tool_context) {
    for (std::string& text : tool_context.failures) state.notifications.add_failure(std::move(text));
    tool_context.failures.clear();
    for (const base::TranslatableText text : tool_context.failure_texts) {
        state.notifications.add_failure(base::translated_or_english(state.controller.translate, text));
    }
    tool_context.failure_texts.clear();
    for (const base::TranslatableText text : tool_context.notices) {
        state.notifications.add_info(base::translated_or_english(state.controller.translate, text));
    }
    tool_context.notices.clear();
}

void close_interaction(AppState& state) {
    state.active_tool.reset();
    view::invalidate_view_cache(state.viewports, "tool_finished");
}

void store_sample_hint(AppState& state, ToolContext& tool_context) {
    const std::optional<std::uint32_t> hint = tool_context.tool->sample_hint();
    if (!hint) return;
    const std::uint32_t count = tools::clamp_vertex_count(*hint);
    if (tool_context.options.size() > tools::slot_index(tools::ToolOptionSlot::VertexCount)) {
        auto& option = tool_context.options[tools::slot_index(tools::ToolOptionSlot::VertexCount)].value;
        const auto* stored = std::get_if<std::uint32_t>(&option);
        if (!stored || *stored != count) option = count;
    }
    auto& setting = state.tool_settings.polycontour_vertex_count;
    if (setting.value != count) setting.value = count;
}

void apply_pointer_response(ActionContext& ctx, ToolContext& tool_context, ToolResponse response,
                            const tools::PointerEvent& event) {
    if (auto* finished = response.as_finish()) {
        finish(ctx, tool_context, std::move(finished->undo), true);
        return;
    }
    auto* replaced = response.as_replace();
    if (!replaced || !replaced->tool) return;
    tool_context.tool = std::move(replaced->tool);
    // The successor sees the event that brought it in. Its answer counts: a
    // successor that finishes at once has made a change, and its undo step
    // is the only record of it.
    ToolResponse second = tool_context.tool->handle_pointer(tool_context, ctx.state.model, event);
    if (auto* finished = second.as_finish()) {
        finish(ctx, tool_context, std::move(finished->undo), true);
    } else if (auto* again = second.as_replace(); again && again->tool) {
        tool_context.tool = std::move(again->tool);
    }
}

void deliver_to_tool(ActionContext& ctx, ToolContext& tool_context, const tools::PointerEvent& event) {
    tool_context.phase = ToolContext::Phase::Receiving;
    ToolResponse response = tool_context.tool->handle_pointer(tool_context, ctx.state.model, event);
    store_sample_hint(ctx.state, tool_context);
    apply_pointer_response(ctx, tool_context, std::move(response), event);
    post_tool_failures(ctx.state, tool_context);
}

// Ends interaction `token` now, as if its button came up where the pointer
// last was: the tool finishes and its step goes to the history. The change
// that was open before the interaction is the older one and is finished
// first.
void end_interaction(AppState& state, std::uint64_t token) {
    if (auto earlier = std::exchange(state.tool_selection.earlier_open_change, nullptr)) earlier();
    if (!state.active_tool || state.tool_selection.open_interaction != token) return;
    ActionContext ctx{state};
    ToolContext& tool_context = *state.active_tool;
    state.tool_selection.held_move.reset();
    if (tool_context.phase != ToolContext::Phase::Finished) {
        const tools::PointerEvent release{.x = tool_context.pointer.x,
                                          .y = tool_context.pointer.y,
                                          .phase = tools::kPhaseReleased,
                                          .modifiers = state.held_modifiers()};
        deliver_to_tool(ctx, tool_context, release);
    }
    // A tool that goes on past a release (a tap waiting for the next one)
    // has handed out what it changed.
    if (tool_context.phase != ToolContext::Phase::Finished) release_open_change(state);
    close_interaction(state);
}

// The interaction being opened becomes the history's open change: an undo,
// a redo, another step or a message that changes the document ends it
// first, as a step of its own, so nothing replays under a tool that is
// still changing the meshes it measured at its press.
void hold_open_change(AppState& state) {
    document::History& history = state.history;
    tools::ToolSelection& selection = state.tool_selection;
    // Left by an interaction that was closed without a release.
    if (selection.open_interaction != 0 && history.open_change_owner() == selection.open_interaction) {
        history.finish_open_change();
    }
    selection.earlier_open_change = history.take_open_change();
    const std::uint64_t token = base::next_unique_id();
    selection.open_interaction = token;
    history.set_open_change([&state, token] { end_interaction(state, token); }, token);
}

}  // namespace

tools::ToolChoice current_tool_choice(const AppState& state, bool with_press) {
    return tools::choose_tool(state.tool_selection, active_stage(state), with_press);
}

std::unique_ptr<ToolContext> build_tool_context(AppState& state, tools::ToolChoice choice, std::uint64_t viewport,
                                                bool use_view_cache, base::Vec2 pointer) {
    if (viewport > 1 || !document::active_object(state.model)) return nullptr;
    std::shared_ptr<view::ViewCache> view =
        use_view_cache ? cached_view(state, viewport) : fresh_view(state.viewports[viewport]);
    if (!view) return nullptr;
    std::unique_ptr<tools::Tool> tool = make_stage_tool(state, choice.stage, choice.tool);
    if (!tool) return nullptr;
    auto context = std::make_unique<ToolContext>();
    context->options = snapshot_options(state.tool_settings);
    context->view = std::move(view);
    context->services = tools::ToolServices{.distribute = &state.document_side.distribute,
                                            .poly_fill = &state.document_side.poly_fill_preview,
                                            .mesh_clone = &state.document_side.mesh_clone,
                                            .brush_cursor = &state.document_side.brush_cursor,
                                            .hover_display = &state.document_side.hover_display};
    context->poly_fill_mode = state.document_side.poly_fill_mode;
    context->translate = state.controller.translate;
    context->viewport = viewport;
    context->pointer = pointer;
    context->start_pointer = pointer;
    context->viewport_kind = state.viewports[viewport].stage;
    if (context->viewport_kind == document::stage_byte(document::Stage::Unwrap)) {
        context->plane_mapping = unwrap_plane_mapping(state, viewport);
    }
    context->snapshot_store = state.tool_selection.snapshot_store;
    context->style = tools::shared_draw_style();
    context->hovered = find_hovered_element(state.model, context->view->key, pointer);
    context->status = context->hovered.found ? 1 : 0;
    context->tool = std::move(tool);
    return context;
}

namespace {

// One pointer event, past the pacing, to the active tool (opening one on a
// press).
void deliver_pointer(ActionContext& ctx, std::uint64_t viewport, const tools::PointerEvent& event) {
    AppState& state = ctx.state;
    const tools::ToolChoice choice = current_tool_choice(state);
    if (viewport <= 1) state.active_viewport = viewport;
    const base::Vec2 position{event.x, event.y};
    state.tool_selection.last_pointer = tools::LastPointer{viewport, position};

    const bool release = event.phase >= tools::kPhaseReleased;
    if (navigation_holds(state, viewport) && !(release && state.active_tool)) return;
    if (!state.active_tool && event.phase != tools::kPhasePressed) return;
    // A press, and what follows it, meets the target as a build on the spot
    // would have made it: it waits for hierarchies still being built.
    // Hovering does not wait.
    if (document::collect_target_builds(state.model, true)) state.update_object_meshes();

    if (!state.active_tool) {
        std::unique_ptr<ToolContext> opened = build_tool_context(state, choice, viewport, true, position);
        if (!opened) return;
        // A request in flight answers for the mesh before the edit. A ready
        // prediction stays until the commit tells whether the edit changed
        // what it was made from.
        if (opened->tool->wants_inference_cancel() && state.document_side.inference.in_flight()) {
            state.cancel_inference_request();
        }
        opened->inference_inputs = document::inference_inputs(*document::active_object(state.model));
        opened->drag_pointer = tools::DragPointer{event.pointer_kind, event.button};
        hold_open_change(state);
        state.active_tool = std::move(opened);
    } else {
        state.active_tool->viewport = viewport;
        state.active_tool->pointer = position;
        if (viewport <= 1) {
            if (auto view = cached_view(state, viewport)) state.active_tool->view = std::move(view);
        }
    }

    ToolContext& tool_context = *state.active_tool;
    if (tool_context.phase != ToolContext::Phase::Finished) deliver_to_tool(ctx, tool_context, event);
    if (tool_context.phase == ToolContext::Phase::Finished) close_interaction(state);
}

// A tap or hold of another button or finger during a drag is not the
// drag's (a long press of the right button must not act on a left drag).
// Taps name their pointer slot, plus one, in their fourth value.
bool tap_reaches_drag(const ToolContext& tool_context, const tools::ToolEvent& event) {
    const float tap_slot = event.values[3];
    if (!tool_context.drag_pointer || !(tap_slot > 0.0f)) return true;
    const tools::DragPointer& drag = *tool_context.drag_pointer;
    const std::size_t slot = toolkit::pointer_slot(static_cast<toolkit::PointerDevice>(drag.pointer_kind), drag.button);
    return tap_slot == static_cast<float>(slot + 1);
}

}  // namespace

void handle_action(ActionContext& ctx, const ToolPointerInput& m) {
    AppState& state = ctx.state;
    tools::PointerEvent event = m.event;
    event.modifiers |= state.held_modifiers();
    // Before the pacing: another button's moves must not take the place of
    // the drag's held-back move.
    if (state.active_tool && !tools::reaches_drag(state.active_tool->drag_pointer, event)) return;
    if (auto held = tools::take_held_move(state.tool_selection, event)) deliver_pointer(ctx, held->viewport, held->event);
    if (tools::pace_out(state.tool_selection, event, m.viewport)) return;
    deliver_pointer(ctx, m.viewport, event);
}

void handle_action(ActionContext& ctx, const ToolEventInput& m) {
    AppState& state = ctx.state;
    if (!state.active_tool) return;
    ToolContext& tool_context = *state.active_tool;
    if (!tap_reaches_drag(tool_context, m.event)) return;
    ToolResponse response = tool_context.tool->handle_event(tool_context, state.model, m.event);
    if (auto* replaced = response.as_replace(); replaced && replaced->tool) {
        tool_context.tool = std::move(replaced->tool);
    } else if (auto* finished = response.as_finish()) {
        finish(ctx, tool_context, std::move(finished->undo), false);
    }
    post_tool_failures(state, tool_context);
    if (tool_context.phase == ToolContext::Phase::Finished) close_interaction(state);
}

}  // namespace tv::actions::internal
