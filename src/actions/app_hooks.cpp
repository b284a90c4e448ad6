/*
 * Offers an incoming message to one handler after another, and the first that recognises it ends
 * the search. Controller messages such as open, save and quit come last and are followed by a
 * refresh of colours, meshes and view caches. The remaining functions build such messages from a
 * dropped file or a wish to quit, so those requests can take the same route.
 */
#include "actions/app_hooks.h"

#include <filesystem>
#include <optional>

#include "actions/targeted_message.h"
#include "actions/pack_with_settings.h"
#include "actions/task_cancel.h"
#include "appstate/dropped_files.h"
#include "base/log.h"
#include "view/viewport_state.h"

namespace tv::actions {

using appstate::DocumentControllerMessage;

namespace {

// Saving a document that never had a file asks where to put it, as "Save
// As" would: the controller alone would leave such a save undone.
std::optional<DocumentControllerMessage> save_to_chosen_file(appstate::AppState& state,
                                                             const DocumentControllerMessage& message) {
    // All four conditions must hold: a plain Save, no file yet, no request in progress, and a
    // chooser installed to ask with. Otherwise the message goes on as it came.
    const bool asks = message.kind == DocumentControllerMessage::Kind::Save && !state.controller.file &&
                      state.controller.request.kind == appstate::DocumentRequest::Kind::Idle &&
                      state.choose_document_file;
    if (!asks) return std::nullopt;
    std::optional<std::filesystem::path> chosen = state.choose_document_file();
    // With no file chosen, the caller passes the original Save to the controller.
    if (!chosen) return std::nullopt;
    return DocumentControllerMessage(DocumentControllerMessage::Kind::SaveAs,
                                     appstate::PersistentFile::file_system(std::move(*chosen)));
}

}  // namespace

// Returns true once the message is consumed and false when no branch knows its type, so the caller
// can offer it elsewhere. The tasks pointer is only handed on.
bool handle_document_side_message(appstate::AppState& state, const toolkit::Message& message,
                                  const TaskContext* tasks) {
    if (const auto* document_message = dynamic_cast<const DocumentMessage*>(&message)) {
        handle_document_message(state, *document_message, tasks);
        return true;
    }
    if (handle_targeted_message(state, message, tasks)) return true;
    if (dynamic_cast<const CancelImportTask*>(&message)) {
        // The message counts as handled even when no import was running; only the log line depends
        // on it.
        if (state.import_tasks.cancel_all()) base::log_info("[Import] Cancelled");
        return true;
    }
    if (dynamic_cast<const CancelTask*>(&message)) {
        handle_cancel_task(state, tasks);
        return true;
    }
    if (const auto* pack = dynamic_cast<const PackIslandsWithSettings*>(&message)) {
        handle_pack_with_settings(state, *pack, tasks);
        return true;
    }
    const auto* controller_message = dynamic_cast<const DocumentControllerMessage*>(&message);
    if (!controller_message) return false;
    const std::optional<DocumentControllerMessage> save_as = save_to_chosen_file(state, *controller_message);
    // The pointer now refers to the local optional, which therefore has to live until the
    // controller call is over.
    if (save_as) controller_message = &*save_as;
    appstate::handle_controller_message(state.controller, *controller_message, {state.model, state.history},
                                        state.document_side.pending_import, state.notifications);
    // This runs after every controller message, whatever its outcome, since one such as Open can
    // replace the model. The view caches are invalidated once the meshes have been updated.
    state.apply_theme_colors();
    state.update_object_meshes();
    view::invalidate_view_cache(state.viewports, "document_controller_message");
    return true;
}

// May return null, for an ignored file or a mesh without a file system path, so the caller must
// check before sending.
toolkit::MessagePtr dropped_file_message(const appstate::PersistentFile& file, std::string_view document_extension) {
    switch (appstate::classify_dropped_file(file, document_extension)) {
        case appstate::DroppedFileKind::Document:
            return std::make_unique<DocumentControllerMessage>(DocumentControllerMessage::Kind::Open, file);
        case appstate::DroppedFileKind::Mesh: {
            // An import message carries a path string, so a dropped mesh that has no path cannot
            // be turned into one.
            const auto* path = file.path();
            if (!path) return nullptr;
            ImportSceneFile import;
            import.path = std::make_shared<const std::string>(path->string());
            return std::make_unique<DocumentMessage>(std::move(import));
        }
        case appstate::DroppedFileKind::Ignored: break;
    }
    return nullptr;
}

// Only builds the request; nothing quits until the message reaches the controller, whose state
// is_quitting then reports.
toolkit::MessagePtr quit_request() {
    return std::make_unique<DocumentControllerMessage>(DocumentControllerMessage::Kind::Quit);
}

bool is_quitting(const appstate::AppState& state) { return state.controller.is_quitting(); }

}  // namespace tv::actions
