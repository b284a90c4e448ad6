#pragma once

// Where the application frame meets the document side: the routing of the
// two document message types, a dropped file and the quit request.

#include <optional>

#include "actions/dispatcher.h"
#include "appstate/persistent_file.h"
#include "toolkit/effects.h"

namespace tv::actions {

// Handles a DocumentMessage (through the dispatcher), a
// TargetedDocumentMessage (targeted_message.h) or a
// DocumentControllerMessage (the controller, then the theme, the previews
// and the view caches, reason "document_controller_message"; a Save of a
// document without a file first asks where, through the state's
// choose_document_file, and saves there as Save As). False for a message of
// any other type, which the caller routes on.
bool handle_document_side_message(appstate::AppState& state, const toolkit::Message& message, const TaskContext* tasks);

// What a dropped file posts: Open for a document, ImportSceneFile (without
// options) for a mesh, nothing for anything else.
toolkit::MessagePtr dropped_file_message(const appstate::PersistentFile& file, std::string_view document_extension);

// The message a close request of the window posts.
toolkit::MessagePtr quit_request();

// The frame loop ends once the controller's request is Quit, which it
// reaches only after any question about unsaved work was answered.
bool is_quitting(const appstate::AppState& state);

}  // namespace tv::actions
