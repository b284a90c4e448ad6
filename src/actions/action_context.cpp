/*
 * Turns refused or failed edits into notices for the user and records on an object what an edit
 * touched. The notice functions take their text through the controller's translator and add it to
 * the state's notifications. Marking a change only sets flags and stale marks; no mesh is rebuilt
 * here.
 */
#include "actions/internal/action_context.h"

#include <span>

#include "codec/texts.h"
#include "document/update/object_edits.h"
#include "document/history/history.h"

namespace tv::actions::internal {

void ActionContext::refuse_without_undo(std::string_view step_name) {
    state.notifications.add_failure(document::undo_not_recorded_text(step_name, state.controller.translate));
}

void refuse_unknown_value(appstate::AppState& state) {
    constexpr std::string_view kKey = "actions.unknown_value";
    const auto& translate = state.controller.translate;
    std::string text = translate ? translate(kKey) : std::string(kKey);
    // Getting the key back means there is no translator or it has no entry for the key; both cases
    // end in this English sentence.
    if (text == kKey) text = "The change was refused: it asks for a setting value that does not exist.";
    state.notifications.add_failure(std::move(text));
}

void notify_failure(appstate::AppState& state, base::TranslatableText text, NoticeValues values) {
    state.notifications.add_failure(base::translated_or_english(state.controller.translate, text, values));
}

void notify_info(appstate::AppState& state, base::TranslatableText text, NoticeValues values) {
    state.notifications.add_info(base::translated_or_english(state.controller.translate, text, values));
}

// Valid UTF-8 comes back unchanged. A true result from check_utf8 reports a fault, and only then
// is the name rebuilt by the lossy conversion.
std::string storable_name(std::string_view name) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    return codec::check_utf8(bytes) ? codec::utf8_lossy(bytes) : std::string(name);
}

void mark_changed(document::Object& object, MeshChange change) {
    switch (change) {
        case MeshChange::Topology:
            // A topology change is also noted on the source mesh itself, which the other two kinds
            // leave alone.
            object.changes.topology_changed = true;
            object.editmesh.source_mesh.note_change();
            break;
        case MeshChange::Positions: object.changes.positions_changed = true; break;
        case MeshChange::Attributes: object.changes.attributes_changed = true; break;
    }
    // Whatever the kind of change, the preview and the render data are out of date.
    object.changes.preview_stale = true;
    document::mark_render_data_stale(object);
}

}  // namespace tv::actions::internal
