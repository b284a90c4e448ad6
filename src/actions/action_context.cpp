#include "actions/internal/action_context.h"

#include "document/update/object_edits.h"
#include "uv/unwrap_tasks/uv_island_actions.h"

namespace tv::actions::internal {

void ActionContext::refuse_without_undo(std::string_view step_name) {
    state.notifications.add_failure(uv::undo_not_recorded_text(step_name));
}

void mark_changed(document::Object& object, MeshChange change) {
    switch (change) {
        case MeshChange::Topology: object.changes.topology_changed = true; break;
        case MeshChange::Positions: object.changes.positions_changed = true; break;
        case MeshChange::Attributes: object.changes.attributes_changed = true; break;
    }
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
}

}  // namespace tv::actions::internal
