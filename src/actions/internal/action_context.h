#pragma once

// What every document action works on, and the one rule all of them follow
// when undo cannot be recorded: the "before" snapshot is stored first; when
// that fails the action leaves the document untouched and tells the user
// "<step> was not done because undo could not be recorded." An action never
// goes on without a step, and never pushes a step that restores nothing.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "actions/dispatcher.h"
#include "appstate/app_state.h"
#include "base/translatable_text.h"
#include "document/history/history_entry.h"
#include "document/history/snapshot_store.h"
#include "document/object.h"

namespace tv::actions::internal {

struct ActionContext {
    appstate::AppState& state;
    // Absent for start-up code: actions that start background work do nothing.
    const TaskContext* tasks = nullptr;
    std::shared_ptr<document::SnapshotStore> store = document::SnapshotStore::process_store();

    document::HistoryEntry entry(std::string step_name) const {
        return document::HistoryEntry(std::move(step_name), store);
    }

    // The refusal of an action whose "before" snapshot could not be stored.
    void refuse_without_undo(std::string_view step_name);

    // Pushes `recorder` when it exists; answers whether a step was pushed.
    template <class R>
    bool push(std::unique_ptr<R> recorder) {
        if (!recorder) return false;
        state.history.push(std::move(recorder));
        return true;
    }
};

// The refusal of a message that names a value its setting does not have (a
// byte past the last variant of an enumeration): nothing changes, and the
// user is told, in the interface language.
void refuse_unknown_value(appstate::AppState& state);

// Tells the user of a failure or an outcome in the interface language,
// with the text's "%{name}" placeholders filled from `values`.
using NoticeValues = std::span<const std::pair<std::string_view, std::string>>;
void notify_failure(appstate::AppState& state, base::TranslatableText text, NoticeValues values = {});
void notify_info(appstate::AppState& state, base::TranslatableText text, NoticeValues values = {});

// A name a message asks for, as the document can store it: documents hold
// names as UTF-8 text, so each byte sequence that is not UTF-8 becomes
// U+FFFD (a file holding it could not be read back).
std::string storable_name(std::string_view name);

// The change marks of an edited object: its derived data and preview are
// rebuilt by the next update pass. Every mark also raises preview_stale and
// the render mark. A topology mark also marks the mesh's edit log whole
// (editmesh/mesh.h): actions write the arrays directly as often as they
// call the logging operations.
enum class MeshChange : std::uint8_t { Topology, Positions, Attributes };

void mark_changed(document::Object& object, MeshChange change);
inline void mark_attributes_changed(document::Object& object) { mark_changed(object, MeshChange::Attributes); }

}  // namespace tv::actions::internal
