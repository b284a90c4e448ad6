#pragma once

// The Keymap page of the settings modal: every command by category with
// its binding, conflict and modified markers; a binding opens the editor.

#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels {

toolkit::Element keymap_settings_page(const toolkit::UpdateContext& ctx);

}  // namespace tv::panels
