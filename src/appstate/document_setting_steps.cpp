/*
 * Records changes to edit mesh, snap and bake settings cells as undoable history steps. A cell id
 * is first matched to the object or texture set that holds it; then a recorder stores that owner's
 * state and its settings are kept, both before the new value goes in. A lone end phase finishes
 * its step at once, while a drag parks the step in document_side.open_changes.setting_step and
 * registers a callback as the history's open change. Closing compares the settings with the kept
 * ones and pushes the recorder only if they differ.
 */
#include "appstate/internal/document_setting_steps.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include "appstate/app_state.h"
#include "appstate/internal/property_store.h"
#include "document/history/recorders.h"
#include "document/history/snapshot_store.h"
#include "document/update/object_edits.h"
#include "document/history/history.h"

namespace tv::appstate::internal {

namespace {

// Only this phase closes a step; a call with any other phase opens a step or continues the running
// one.
constexpr std::uint8_t kEndPhase = 2;

enum class Owner : std::uint8_t { EditMesh, Snap, Bake };

// The record that holds a cell: its kind and the object's or texture
// set's position.
struct CellOwner {
    Owner owner;
    std::size_t index;
};

// The owner's setting values, to tell whether a step changed anything.
using SettingValues = std::variant<document::EditmeshSettings, document::SnapSettings, document::BakeSettings>;

template <class... Cells>
bool any_id(std::uint64_t id, const Cells&... cells) {
    return ((cells.id() == id) || ...);
}

bool holds(const document::EditmeshSettings& s, std::uint64_t id) {
    return any_id(id, s.rt_occlusion_mode, s.rt_depth_threshold, s.rt_subdiv_enabled, s.rt_subdiv_count,
                  s.rt_subdiv_scheme, s.rt_subdiv_target_snap, s.uv_rectangular_grids);
}
bool holds(const document::SnapSettings& s, std::uint64_t id) {
    return any_id(id, s.rt_target, s.rt_symmetry, s.rt_target_geometry, s.uv2d_grid, s.uv2d_pixel, s.uv2d_pixel_mode);
}
bool holds(const document::BakeSettings& s, std::uint64_t id) {
    return any_id(id, s.bake_normal, s.bake_color, s.bake_occlusion, s.occlusion_samples, s.occlusion_denoise,
                  s.sharp_edge_threshold);
}

// Scans objects first, then texture sets, and returns at the first match. An id that belongs to
// another kind of record gives nullopt, which store_document_setting answers with false.
std::optional<CellOwner> owner_of(const document::Model& model, std::uint64_t id) {
    for (std::size_t i = 0; i < model.objects.size(); ++i) {
        if (holds(model.objects[i].editmesh.settings, id)) return CellOwner{Owner::EditMesh, i};
        if (holds(model.objects[i].snap_settings, id)) return CellOwner{Owner::Snap, i};
    }
    for (std::size_t i = 0; i < model.texture_sets.size(); ++i) {
        if (holds(model.texture_sets[i].bake_settings, id)) return CellOwner{Owner::Bake, i};
    }
    return std::nullopt;
}

const char* step_name(Owner owner) {
    switch (owner) {
        case Owner::EditMesh: return "Change Edit Mesh Settings";
        case Owner::Snap: return "Change Snap Settings";
        case Owner::Bake: return "Change Bake Settings";
    }
    return "";
}

SettingValues values_of(const document::Model& model, CellOwner at) {
    switch (at.owner) {
        case Owner::EditMesh: return model.objects[at.index].editmesh.settings;
        case Owner::Snap: return model.objects[at.index].snap_settings;
        case Owner::Bake: return model.texture_sets[at.index].bake_settings;
    }
    return document::EditmeshSettings{};
}

// The step with the owner's "before" snapshot stored: the edit mesh (which
// holds its settings), the object (its snap settings), or the model (a
// texture set's bake settings). Null when the store failed.
std::unique_ptr<document::Recorder> open_step(const document::Model& model, CellOwner at) {
    document::HistoryEntry entry(step_name(at.owner), document::SnapshotStore::process_store());
    switch (at.owner) {
        case Owner::EditMesh: {
            auto recorder = std::make_unique<document::EditMeshRecorder>(std::move(entry));
            if (!recorder->store_edit_mesh(model.objects, at.index)) return nullptr;
            return recorder;
        }
        case Owner::Snap:
            return document::ObjectRecorder::store_or_discard(std::make_unique<document::ObjectRecorder>(
                                                                  std::move(entry)),
                                                              model.objects, at.index);
        case Owner::Bake: {
            auto recorder = document::ModelRecorder::store_or_discard(std::move(entry), model);
            if (!recorder) return nullptr;
            return std::move(*recorder);
        }
    }
    return nullptr;
}

void store_value(document::Model& model, CellOwner at, std::uint64_t id, const std::any& value) {
    switch (at.owner) {
        case Owner::EditMesh: {
            document::Object& object = model.objects[at.index];
            // Only an edit mesh change that really altered a value marks the preview and render
            // data stale; a drag that repeats a value leaves the flags alone.
            if (store_editmesh_settings(object.editmesh.settings, id, value)) {
                object.update_flags.preview_dirty = true;
                object.changes.preview_stale = true;
                document::mark_render_data_stale(object);
            }
            break;
        }
        case Owner::Snap: store_snap_settings(model.objects[at.index].snap_settings, id, value); break;
        case Owner::Bake: store_bake_settings(model.texture_sets[at.index].bake_settings, id, value); break;
    }
}

}  // namespace
}  // namespace tv::appstate::internal

namespace tv::appstate {

// The step a drag keeps open between its begin and its end.
struct OpenSettingStep {
    std::uint64_t id = 0;
    internal::CellOwner at;
    internal::SettingValues before;
    std::unique_ptr<document::Recorder> recorder;
};

}  // namespace tv::appstate

namespace tv::appstate::internal {
namespace {

// Pushes the step when the owner's values differ from those before it.
void close_step(AppState& state, OpenSettingStep step) {
    // An owner position past the end of its list leaves nothing to compare, so the step is dropped
    // unpushed before values_of would index out of range.
    if (step.at.index >= (step.at.owner == Owner::Bake ? state.model.texture_sets.size() : state.model.objects.size()))
        return;
    // A drag from 4 to 7 and back to 4 ends with equal values, so its recorder is destroyed here
    // and no step appears.
    if (values_of(state.model, step.at) == step.before) return;
    state.history.push(std::move(step.recorder));
}

}  // namespace

bool store_document_setting(AppState& state, std::uint64_t id, const std::any& value, std::uint8_t phase) {
    const std::optional<CellOwner> at = owner_of(state.model, id);
    if (!at) return false;
    std::shared_ptr<OpenSettingStep>& open = state.document_side.open_changes.setting_step;
    // The same cell must still have its step parked and the history must still hold an open
    // change; a different id therefore ends the running step and starts its own.
    const bool continues = open && open->id == id && state.history.has_open_change();
    if (!continues) {
        // Must come before the snapshot, so that a change still running is closed into its own
        // step ahead of this one.
        state.history.finish_open_change();
        OpenSettingStep step{id, *at, values_of(state.model, *at), open_step(state.model, *at)};
        // Without a snapshot the change could not be undone, so the value is not stored; true
        // still tells the caller that the id was found.
        if (!step.recorder) {
            state.notifications.add_failure(
                document::undo_not_recorded_text(step_name(at->owner), state.controller.translate));
            return true;
        }
        if (phase == kEndPhase) {
            store_value(state.model, *at, id, value);
            close_step(state, std::move(step));
            return true;
        }
        // A shared_ptr can be destroyed where OpenSettingStep is only declared, as in
        // document_side.h, because its deleter is fixed here; a unique_ptr with the default
        // deleter could not.
        open = std::make_shared<OpenSettingStep>(std::move(step));
        state.history.set_open_change([&state] {
            std::shared_ptr<OpenSettingStep> running =
                std::exchange(state.document_side.open_changes.setting_step, nullptr);
            if (running) close_step(state, std::move(*running));
        });
    }
    // Begin with 3, update with 5 and end with 8 store three values but open one step, from the
    // value before the drag to 8.
    store_value(state.model, *at, id, value);
    // The last value has to be in the model before the close compares it with the old settings.
    if (phase == kEndPhase) state.history.finish_open_change();
    return true;
}

}  // namespace tv::appstate::internal
