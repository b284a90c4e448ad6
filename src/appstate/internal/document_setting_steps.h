#pragma once

// Changes of the document's own settings cells (an object's edit-mesh and
// snap settings, a texture set's bake settings) are history steps like any
// other change of the document.

#include <any>
#include <cstdint>

namespace tv::appstate {
class AppState;
}  // namespace tv::appstate

namespace tv::appstate::internal {

// Stores `value` into the document settings cell `id` as one named step:
// "Change Edit Mesh Settings", "Change Snap Settings" or "Change Bake
// Settings". The begin and update phases of a drag open one step, which
// its end (or whatever the history does first) closes; an end alone is a
// step of its own. A step that changed nothing is not pushed; when the
// "before" snapshot cannot be stored nothing changes and the user is told.
// False when `id` names none of these cells.
bool store_document_setting(AppState& state, std::uint64_t id, const std::any& value, std::uint8_t phase);

}  // namespace tv::appstate::internal
