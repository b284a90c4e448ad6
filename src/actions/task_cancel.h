#pragma once

// The request to stop the running background task (a bake, an unwrap, a
// pack), posted by the Cancel button of the task form.

#include "actions/dispatcher.h"
#include "appstate/app_state.h"
#include "appstate/messages.h"

namespace tv::actions {

struct CancelTask final : appstate::CopyableMessage<CancelTask> {};

// The request to stop the running import (reading a file or building its
// objects) and the imports waiting behind it; the document stays as it was.
struct CancelImportTask final : appstate::CopyableMessage<CancelImportTask> {};

// Cancels the running task of `tasks` (the state's own service without
// one) and drops any result it finished meanwhile; then ends a UV
// Distribute tool override, putting its preview back. A service whose lock
// was poisoned keeps running; the log says so.
void handle_cancel_task(appstate::AppState& state, const TaskContext* tasks);

}  // namespace tv::actions
