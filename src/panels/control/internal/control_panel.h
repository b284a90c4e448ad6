#pragma once

// The main control panel: the options of the tool that is active in the
// current stage or, while a background task (a bake, an unwrap, a pack)
// runs, only the task form with the task's live progress and "Cancel". It
// keeps nothing of its own: every rebuild reads the application state,
// and every control edits a tool setting or posts a message.
//
// Which block a tool shows is one table from the tool the stage builds
// (tools::ToolImpl, and the element edit mode) to the block's builder; a
// tool without an entry, like the tools this build does not have yet,
// shows no block.

#include <cstdint>
#include <optional>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// The active object; null when none is set or its index lies outside the
// object list.
const document::Object* active_object(const appstate::AppState& app);

// Whether a background task runs now.
bool task_running(const appstate::AppState& app);

// The task form while a task runs, else the active tool's block; each
// followed by a spacer at least 10 px tall. Nothing when neither applies.
std::optional<toolkit::Element> build_main_control_panel(const appstate::AppState& app);

// The blocks the panel builds itself; each is nothing where the tool shows
// none in the current state.
std::optional<toolkit::Element> task_form(const appstate::AppState& app);
std::optional<toolkit::Element> tweak_block(const appstate::AppState& app);
std::optional<toolkit::Element> visibility_block(const appstate::AppState& app);
std::optional<toolkit::Element> island_edit_block(const appstate::AppState& app);
std::optional<toolkit::Element> uv_vertex_edit_block(const appstate::AppState& app);

// The number of selected UV islands over the editing objects.
std::uint64_t selected_island_count(const appstate::AppState& app);

}  // namespace tv::panels::control
