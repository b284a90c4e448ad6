/*
 * Looks up objects and the active stage, and opens undo steps that store an object's edit mesh or
 * selection before the caller changes it.
 */
#include "actions/internal/nav_actions.h"

#include "document/update/object_edits.h"

namespace tv::actions::internal {

document::Object* object_at(appstate::AppState& state, std::uint64_t index) {
    return index < state.model.objects.size() ? &state.model.objects[index] : nullptr;
}

// The mesh is stored before the recorder is handed out, so the caller must edit afterwards. On
// null the refusal has already been made, and the caller just stops.
std::unique_ptr<document::EditMeshRecorder> open_edit_mesh_step(ActionContext& ctx, const std::string& name,
                                                                std::uint64_t object) {
    auto recorder = std::make_unique<document::EditMeshRecorder>(ctx.entry(name));
    if (!recorder->store_edit_mesh(ctx.state.model.objects, object)) {
        ctx.refuse_without_undo(name);
        return nullptr;
    }
    return recorder;
}

std::unique_ptr<document::SelectionRecorder> open_selection_step(ActionContext& ctx, const std::string& name,
                                                                 std::uint64_t object) {
    auto recorder = std::make_unique<document::SelectionRecorder>(ctx.entry(name));
    if (!recorder->store_selection(ctx.state.model.objects, object)) {
        ctx.refuse_without_undo(name);
        return nullptr;
    }
    return recorder;
}

std::uint8_t active_stage(const appstate::AppState& state) {
    // With no viewport at that index, Retopology stands in, so callers still get a valid stage
    // byte.
    if (state.active_viewport >= state.viewports.size()) return document::stage_byte(document::Stage::Retopology);
    return state.viewports[state.active_viewport].stage;
}

}  // namespace tv::actions::internal
