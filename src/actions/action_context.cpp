#include "actions/internal/action_context.h"

#include "document/update/object_edits.h"
#include "uv/unwrap_tasks/uv_island_actions.h"

namespace tv::actions::internal {

void ActionContext::refuse_without_undo(std::string_view step_name) {
    state.notifications.add_failure(uv::undo_not_recorded_text(step_name));
}

void mark_attributes_changed(document::Object& object) {
    object.changes.attributes_changed = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
}

void mark_topology_changed(document::Object& object) {
    object.changes.topology_changed = true;
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
}

}  // namespace tv::actions::internal
