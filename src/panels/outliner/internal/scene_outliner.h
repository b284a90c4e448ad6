#pragma once

// The scene outliner, the Scene inspector's content: a selector between the
// objects list and the texture-set list. The objects tab offers "Import
// Mesh", warns when objects are hidden (with "Show All") and lists the
// object rows; the texture-set tab offers "New Texture Set" and lists the
// texture-set rows. It keeps nothing: every rebuild reads the state.

#include <string_view>

#include "appstate/app_state.h"
#include "panels/panel_texts.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels::outliner {

// The value of the selector that shows the texture sets; any other value
// shows the objects.
inline constexpr std::uint8_t kTextureSetsTab = 1;

toolkit::Element build_scene_outliner(const appstate::AppState& app);

// A big button filling the width: the icon above the label in the UI
// language; named by the label's English.
toolkit::Element icon_label_button(std::string_view icon, PanelText label, const appstate::Translate& translate,
                                   toolkit::Effects click);

// "1 object in the scene is hidden", "3 objects in the scene are hidden",
// in the UI language.
std::string hidden_objects_text(const appstate::Translate& translate, std::uint64_t hidden);

}  // namespace tv::panels::outliner
