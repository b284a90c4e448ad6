#pragma once

// One row of the outliner's objects list: the name, the Mute and Solo
// toggles, the contextual menu of object actions, and the edit-mesh,
// target and texture-set lines. Pressing the row selects the object. Every
// message and dialog of the row names the object by its token, so an
// answer that comes after an import, a removal or an undo reaches that
// object or is refused, never the object that took its place.

#include <cstdint>
#include <string>
#include <vector>

#include "appstate/app_state.h"
#include "toolkit/element.h"
#include "toolkit/widgets/menu.h"

namespace tv::panels::outliner {

// "Target: None", "Target: Gauss Splat" or "Target: 1,234 triangles", in
// the UI language.
std::string target_line(const appstate::Translate& translate, const document::Object& object);
// "Texture Set: None", "Texture Set: Invalid" or "Texture Set: <name>".
std::string texture_set_line(const appstate::Translate& translate, const document::Model& model,
                             const document::Object& object);

// The entries of object k's contextual menu.
std::vector<toolkit::widgets::MenuList::Entry> object_menu_entries(const appstate::AppState& app, std::uint64_t k);

// The row of object k (k must be inside the object list).
toolkit::Element object_row(const appstate::AppState& app, std::uint64_t k);

}  // namespace tv::panels::outliner
