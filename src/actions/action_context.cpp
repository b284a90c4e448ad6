#include "actions/internal/action_context.h"

#include "uv/unwrap_tasks/uv_island_actions.h"

namespace tv::actions::internal {

void ActionContext::refuse_without_undo(std::string_view step_name) {
    state.notifications.add_failure(uv::undo_not_recorded_text(step_name));
}

}  // namespace tv::actions::internal
