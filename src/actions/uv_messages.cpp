#include "actions/internal/uv_messages.h"

#include "actions/internal/tool_actions.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "uv/pack_tasks/pack_task.h"
#include "uv/unwrap_tasks/mesh_clone.h"
#include "uv/unwrap_tasks/unwrap_islands_task.h"
#include "uv/unwrap_tasks/uv_distribute.h"
#include "uv/unwrap_tasks/uv_island_actions.h"
#include "view/framing.h"

namespace tv::actions::internal {

uv::UvActionContext uv_action_context(AppState& state) {
    return {.model = state.model,
            .history = state.history,
            .notifications = state.notifications,
            .translate = state.controller.translate};
}

namespace {

// The UV actions edit every object of the active texture set together.
std::vector<std::uint64_t> editing(const AppState& state) { return view::editing_object_indices(state.model, true); }

std::optional<settings::UvPackerBackend> packer_backend(const AppState& state) {
    auto settings = state.settings.settings().try_borrow();
    if (!settings) return std::nullopt;
    return (**settings).tool.uv_packer_backend.value;
}

std::vector<std::size_t> as_sizes(const std::vector<std::uint64_t>& indices) {
    return {indices.begin(), indices.end()};
}

bool active_view_shows_pack_stage(const AppState& state) {
    return state.active_viewport < state.viewports.size() &&
           document::stage_of_byte(state.viewports[state.active_viewport].stage) == document::Stage::Pack;
}

}  // namespace

// The history must outlive the task; the application state owns both.
uv::pack_tasks::PackContext pack_context(AppState& state, const TaskContext& tasks) {
    return {.tasks = tasks.tasks,
            .notifications = state.notifications,
            .history = {.store = document::SnapshotStore::process_store(),
                        .push = [&history = state.history](auto recorder) { history.push(std::move(recorder)); }},
            .backend = packer_backend(state),
            .translate = state.controller.translate};
}

// --- Background tasks ------------------------------------------------------------

void handle_uv(AppState& state, const TaskContext* tasks, const UnwrapObjectIslands& m) {
    if (!tasks) return;
    auto ctx = uv_action_context(state);
    uv::start_unwrap_object_islands(ctx, tasks->tasks, m.object);
}

void handle_uv(AppState& state, const TaskContext* tasks, const UnwrapSelectedIslands&) {
    if (!tasks) return;
    auto ctx = uv_action_context(state);
    uv::start_unwrap_selected_islands(ctx, tasks->tasks, editing(state));
}

void handle_uv(AppState& state, const TaskContext* tasks, const PackTextureSetIslands& m) {
    if (!tasks) return;
    auto context = pack_context(state, *tasks);
    const std::size_t objects[] = {m.object};
    uv::pack_tasks::pack_texture_set_islands(state.model, objects, context);
}

// In the UV view itself the islands are packed by the pack tool, not here.
void handle_uv(AppState& state, const TaskContext* tasks, const PackSelectedIslands&) {
    if (!tasks || active_view_shows_pack_stage(state)) return;
    auto context = pack_context(state, *tasks);
    uv::pack_tasks::pack_selected_islands(state.model, as_sizes(editing(state)), std::nullopt, context);
}

// --- Island and packing-area actions ------------------------------------------

void handle_uv(AppState& state, const TaskContext*, const ClearUvMapping& m) {
    auto ctx = uv_action_context(state);
    uv::clear_uv_mapping(ctx, m.object);
}

void handle_uv(AppState& state, const TaskContext*, const ClearUvSeams& m) {
    auto ctx = uv_action_context(state);
    uv::clear_uv_seams(ctx, m.object);
}

void handle_uv(AppState& state, const TaskContext*, const AlignUvIslands& m) {
    auto ctx = uv_action_context(state);
    uv::align_uv_islands(ctx, editing(state), m.value != 0);
}

void handle_uv(AppState& state, const TaskContext*, const MakeGrid&) {
    auto ctx = uv_action_context(state);
    uv::make_grid(ctx, editing(state));
}

void handle_uv(AppState& state, const TaskContext*, const OverlapUvIslands&) {
    auto ctx = uv_action_context(state);
    uv::overlap_uv_islands(ctx, editing(state));
}

void handle_uv(AppState& state, const TaskContext*, const ResetPackingArea& m) {
    auto ctx = uv_action_context(state);
    uv::reset_packing_area(ctx, m.texture_set);
}

void handle_uv(AppState& state, const TaskContext*, const MovePackingAreaToNextUdim& m) {
    auto ctx = uv_action_context(state);
    uv::move_packing_area_to_next_udim(ctx, m.texture_set);
}

void handle_uv(AppState& state, const TaskContext*, const HalfPackingArea& m) {
    auto ctx = uv_action_context(state);
    uv::half_packing_area(ctx, m.texture_set, m.direction);
}

// --- Mesh clone -------------------------------------------------------------------

// Modes: 0 create from the selection, 1 write back, 2 mirror, 3 discard.
void handle_uv(AppState& state, const TaskContext*, const MeshClone& m) {
    auto& slot = state.document_side.mesh_clone;
    switch (m.value) {
        case 0: uv::create_mesh_clone(state.model, slot); break;
        case 1: {
            auto ctx = uv_action_context(state);
            uv::merge_mesh_clone(ctx, slot);
            break;
        }
        case 2: uv::mirror_mesh_clone(slot); break;
        case 3: uv::discard_mesh_clone(slot); break;
        default: break;
    }
}

// A clone made from the selection is placed with the clone placement tool.
void handle_uv(AppState& state, const TaskContext*, const StartMeshClone&) {
    constexpr std::uint8_t kClonePlacementTool = 15;
    if (!uv::create_mesh_clone(state.model, state.document_side.mesh_clone)) return;
    state.tool_selection.override_stage = static_cast<std::uint8_t>(document::Stage::Retopology);
    state.tool_selection.override_tool = kClonePlacementTool;
}

// --- UV Distribute --------------------------------------------------------------

// The preview writes its layout into the edit meshes until it is applied or
// cancelled: it is the history's open change, applied as its step before
// anything else is recorded, undone or redone. A preview that shows no
// layout (none run yet, or the last one failed) is ended instead: the
// user would get a step for a layout never seen.
// The preview is shaped with the Distribute tool, so starting one enters it:
// its region or line shows in the UV view and its options in the panel.
void handle_uv(AppState& state, const TaskContext*, const StartUvDistribute&) {
    auto ctx = uv_action_context(state);
    if (!uv::start_uv_distribute(ctx, state.document_side.distribute, editing(state))) return;
    state.history.set_open_change([&state] {
        uv::DistributeState& distribute = state.document_side.distribute;
        if (!distribute.snapshot || !distribute.snapshot->shown) {
            uv::cancel_uv_distribute(state.model, distribute);
            return;
        }
        auto finishing = uv_action_context(state);
        uv::apply_uv_distribute(finishing, distribute);
    });
    state.tool_selection.override_stage = static_cast<std::uint8_t>(tools::ToolStage::Pack);
    state.tool_selection.override_tool = kDistributeTool;
}

void handle_uv(AppState& state, const TaskContext*, const ApplyUvDistribute&) {
    // A running preview is the open change; without one, another change
    // (a drag) may be open and stays so.
    if (state.document_side.distribute.snapshot) state.history.set_open_change(nullptr);
    auto ctx = uv_action_context(state);
    uv::apply_uv_distribute(ctx, state.document_side.distribute);
}

void handle_uv(AppState& state, const TaskContext*, const SetDistributeLayout& m) {
    uv::set_distribute_layout(state.model, state.document_side.distribute, m.value);
}

void handle_uv(AppState& state, const TaskContext*, const SetDistributeKeepScale& m) {
    uv::set_distribute_keep_scale(state.model, state.document_side.distribute, m.value);
}

void handle_uv(AppState& state, const TaskContext*, const SetDistributeKeepRotation& m) {
    uv::set_distribute_keep_rotation(state.model, state.document_side.distribute, m.value);
}

}  // namespace tv::actions::internal
