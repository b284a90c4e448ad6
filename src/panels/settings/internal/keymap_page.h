#pragma once

// The Keymap page of the settings modal: every command by category with
// its binding, conflict and modified markers; a binding opens the editor.
// The page only reads the keymap; the editor posts the changes.

#include <string>

#include "settings/keymap.h"
#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels {

// The page in the UI language of the state behind `ctx`: the keymap's
// literal labels and categories are looked up under keys made from the
// command id and the category, and shown as they are where the catalog has
// none.
toolkit::Element keymap_settings_page(const toolkit::UpdateContext& ctx);

// A binding's text in the UI language of the state behind `ctx`:
// "Ctrl+Shift+S", "Q" for a key button, "Middle Click",
// "Not bound".
std::string keymap_binding_text(const toolkit::UpdateContext& ctx, const settings::KeyBinding& binding);

}  // namespace tv::panels
