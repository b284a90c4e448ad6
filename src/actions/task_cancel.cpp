#include "actions/task_cancel.h"

#include "actions/internal/tool_actions.h"
#include "base/log.h"

namespace tv::actions {

void handle_cancel_task(appstate::AppState& state, const TaskContext* tasks) {
    document::TaskService& service = tasks ? tasks->tasks : *state.tasks;
    // The service lock is only ever taken on this thread, so it is free
    // here unless a holder failed.
    if (!service.try_cancel_current()) base::log_error("[TaskService] Could not cancel the running task.");
    const auto& selection = state.tool_selection;
    if (selection.override_stage == static_cast<std::uint8_t>(document::Stage::Pack) &&
        selection.override_tool == internal::kDistributeTool) {
        internal::cancel_uv_distribute_preview(state);
    }
}

}  // namespace tv::actions
