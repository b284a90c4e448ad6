// The main action of each stage: unwrap in the Unwrap stage, pack in the
// Pack stage, bake in the Bake stage. Each starts a background job; the
// jobs make their own steps and reports. Nothing starts without a task
// context.

#include <cstdint>
#include <vector>

#include "actions/internal/nav_actions.h"
#include "actions/internal/stage_view_actions.h"
#include "actions/internal/uv_messages.h"
#include "appstate/bake_requests.h"
#include "tools/tool_context.h"
#include "uv/unwrap_tasks/unwrap_islands_task.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::actions::internal {

namespace {

// The Pack stage's packing-area tool.
constexpr std::uint8_t kPackingAreaTool = 7;

void run_unwrap(ActionContext& ctx, bool all_objects) {
    if (!ctx.tasks) return;
    AppState& state = ctx.state;
    uv::UvActionContext uv_ctx{
        .model = state.model, .history = state.history, .notifications = state.notifications,
        .translate = state.controller.translate};
    if (all_objects) {
        uv::start_unwrap_all_islands(uv_ctx, ctx.tasks->tasks, false);
    } else if (state.model.active_object) {
        uv::start_unwrap_object_islands(uv_ctx, ctx.tasks->tasks, *state.model.active_object);
    }
}

// Every object with the flag; otherwise the active object and the objects
// that share its texture set, in model order.
std::vector<std::size_t> objects_to_pack(const AppState& state, bool all_objects) {
    const auto& objects = state.model.objects;
    std::vector<std::size_t> indices;
    if (all_objects) {
        for (std::size_t i = 0; i < objects.size(); ++i) indices.push_back(i);
        return indices;
    }
    const auto active = state.model.active_object;
    if (!active || *active >= objects.size()) return indices;
    const auto set = objects[*active].texture_set_index;
    if (!set) return {static_cast<std::size_t>(*active)};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].texture_set_index == set) indices.push_back(i);
    }
    return indices;
}

void run_pack(ActionContext& ctx, bool all_objects) {
    if (!ctx.tasks) return;
    show_stage_value(ctx.state, document::stage_byte(document::Stage::Pack));
    const auto objects = objects_to_pack(ctx.state, all_objects);
    if (objects.empty()) return;
    auto pack = pack_context(ctx.state, *ctx.tasks);
    uv::pack_tasks::pack_texture_set_islands(ctx.state.model, objects, pack);
}

void run_bake(ActionContext& ctx, bool all_objects) {
    if (!ctx.tasks) return;
    AppState& state = ctx.state;
    const appstate::BakeServices services{ctx.tasks->tasks, state.notifications, state.controller.translate};
    if (all_objects) {
        appstate::bake_all_texture_sets(state.model, services);
    } else if (state.model.active_object) {
        appstate::bake_object(state.model, *state.model.active_object, services);
    }
}

// Ends an interactive packing: this build keeps no packing session between
// frames, so only the packing-area tool's override remains to end.
void clear_packing_session(AppState& state) {
    auto& selection = state.tool_selection;
    if (selection.override_stage == static_cast<std::uint8_t>(tools::ToolStage::Pack) &&
        selection.override_tool == kPackingAreaTool) {
        selection.override_stage = tools::kNoOverride;
    }
}

}  // namespace

void handle_action(ActionContext& ctx, const RunStageAction& m) {
    if (!ctx.tasks || ctx.state.active_viewport > 1) return;
    switch (document::stage_of_byte(active_stage(ctx.state))) {
        case document::Stage::Unwrap: run_unwrap(ctx, m.all_objects); break;
        case document::Stage::Pack: run_pack(ctx, m.all_objects); break;
        case document::Stage::Bake: run_bake(ctx, m.all_objects); break;
        case document::Stage::Retopology: break;
    }
}

void handle_action(ActionContext& ctx, const RunUnwrapStageAction& m) { run_unwrap(ctx, m.all_objects); }
void handle_action(ActionContext& ctx, const PackIslands& m) { run_pack(ctx, m.all_objects); }
void handle_action(ActionContext& ctx, const BakeObjects& m) { run_bake(ctx, m.all_objects); }

// The stage panel's unwrap: every island of every object.
void handle_action(ActionContext& ctx, const UnwrapIslands&) {
    if (ctx.tasks) {
        uv::UvActionContext uv_ctx{.model = ctx.state.model,
                                   .history = ctx.state.history,
                                   .notifications = ctx.state.notifications,
                                   .translate = ctx.state.controller.translate};
        uv::start_unwrap_all_islands(uv_ctx, ctx.tasks->tasks, false);
    }
    clear_packing_session(ctx.state);
}

}  // namespace tv::actions::internal
