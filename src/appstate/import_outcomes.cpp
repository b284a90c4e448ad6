/*
 * Carries an import from file to document in two background tasks, one that reads and one that
 * builds, which both put their results in state.import_outbox. apply_import_outcomes empties that
 * outbox: a read file joins state.pending_imports, from where start_import_build takes the oldest
 * entry, and built objects are recorded in the current document or parked for a new one. Failures
 * end as notifications.
 */
#include "appstate/import_outcomes.h"

#include <utility>
#include <variant>

#include "appstate/app_state.h"
#include "base/log.h"
#include "formatio/import/mesh_placement.h"

namespace tv::appstate {
namespace {

void apply_confirmed(AppState& state, formatio::ConfirmedImport confirmed) {
    // An import that built nothing leaves no notice, no step and nothing parked.
    if (confirmed.objects.empty()) return;
    if (confirmed.far_out_vertices > 0)
        state.notifications.add_info(formatio::far_out_notice(confirmed.far_out_vertices, state.controller.translate));
    base::log_info("[Import] Adding {} imported objects", confirmed.objects.size());
    DocumentState document{state.model, state.history};
    if (!confirmed.new_document) {
        record_mesh_import(document, std::move(confirmed.objects), state.notifications, state.controller.translate);
        return;
    }
    // Parked for the new document, which may first ask about unsaved work.
    state.document_side.pending_import = std::move(confirmed.objects);
    // The objects must be parked before this message, since the controller is handed that slot in
    // this call.
    handle_controller_message(state.controller, DocumentControllerMessage(DocumentControllerMessage::Kind::New),
                              document, state.document_side.pending_import, state.notifications);
}

// The import tasks' texts in the UI language. The tasks read them on their
// own thread, so they get their own copy of the translation function.
formatio::TextLookup text_lookup(const AppState& state) {
    Translate translate = state.controller.translate;
    return [translate](std::string_view key) -> std::optional<std::string> {
        if (!translate) return std::nullopt;
        std::string text = translate(key);
        // A translation that equals its key counts as missing, so the task gets nullopt rather
        // than a bare key as text.
        if (text == key) return std::nullopt;
        return text;
    };
}

}  // namespace

void start_import_read(AppState& state, const std::filesystem::path& path,
                       std::optional<formatio::ImportOptions> options) {
    base::log_info("[Import] Reading {}", path.filename().string());
    state.import_tasks.submit(
        formatio::read_import_task(path, std::move(options), text_lookup(state), state.import_outbox));
}

bool start_import_build(AppState& state) {
    if (state.document_side.import_building || state.document_side.pending_import ||
        state.controller.request.kind != DocumentRequest::Kind::Idle) {
        return false;
    }
    std::optional<formatio::PendingImport> entry = formatio::take_oldest(state.pending_imports);
    // An empty queue returns before the building flag is raised, which would otherwise make later
    // calls refuse to build.
    if (!entry) return false;
    base::log_info("[Import] Building {}", entry->name);
    state.document_side.import_building = true;
    state.import_tasks.submit(formatio::build_import_task(std::move(*entry), text_lookup(state), state.import_outbox));
    return true;
}

void apply_import_outcomes(AppState& state) {
    // The outcomes move to a local list, so results added to the outbox meanwhile wait for the
    // next call; clear() then makes sure the moved-from vector is empty.
    std::vector<formatio::ImportOutcome> outcomes = std::move(*state.import_outbox);
    state.import_outbox->clear();
    for (formatio::ImportOutcome& outcome : outcomes) {
        if (auto* entry = std::get_if<formatio::PendingImport>(&outcome)) {
            formatio::queue_import(state.pending_imports, std::move(*entry));
        } else if (auto* confirmed = std::get_if<formatio::ConfirmedImport>(&outcome)) {
            apply_confirmed(state, std::move(*confirmed));
        } else {
            auto& failure = std::get<formatio::ImportFailure>(outcome);
            state.notifications.add_failure(std::move(failure.text), std::move(failure.detail));
        }
    }
}

}  // namespace tv::appstate
