#pragma once

// The dispatcher of document messages: applies one DocumentMessage to the
// application state, then runs the fixed post-message updates so that the
// views, the theme accent and the edit-mesh previews follow the change.
//
// Order of work for one message:
//   1. the message is handled by its alternative (a handler, an inline
//      handling, or the "not handled yet" path, which logs once per
//      alternative that has no handler in this build);
//   2. unless the alternative only touches the view, both view caches are
//      invalidated ("post_message_view_cache_updates") and
//      "[Message] Cleared view caches after processing message:
//      Discriminant(N)" goes to standard output;
//   3. the theme colours are refreshed;
//   4. the edit-mesh previews are re-evaluated.
// Steps 2 to 4 run after failed handlings too.
//
// Main thread only; background work is started through the task context
// and never waited for.

#include <cstddef>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "document/task_service.h"

namespace tv::actions {

// How handlers start background work; absent for start-up code, where the
// alternatives that start tasks do nothing.
struct TaskContext {
    document::TaskService& tasks;
};

void handle_document_message(appstate::AppState& state, const DocumentMessage& message, const TaskContext* tasks);

// Alternatives after which the view caches stay: tool input, camera
// events, tool selection and the drags that redraw on their own.
bool is_view_only(std::size_t alternative);

// Whether this build handles the alternative (false: the "not handled yet"
// path).
bool is_handled(std::size_t alternative);

}  // namespace tv::actions
