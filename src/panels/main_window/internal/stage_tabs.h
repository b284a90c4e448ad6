#pragma once

// The top bar's stage tabs and the inspector bar. A tab shows its stage in
// both viewports; an inspector button opens its inspector, or closes it
// when it is the open one.

#include <cstdint>

#include "appstate/app_state.h"
#include "document/stage.h"
#include "toolkit/element.h"
#include "toolkit/theme.h"

namespace tv::panels {

// Inspector indices; the open one is DocumentPanelState::panel_choice.
inline constexpr std::uint8_t kInspectorEditMesh = 0;
inline constexpr std::uint8_t kInspectorViewport = 1;
inline constexpr std::uint8_t kInspectorScene = 2;
inline constexpr std::uint8_t kInspectorDocument = 3;
inline constexpr std::uint8_t kInspectorCount = 4;
inline constexpr std::uint8_t kNoInspector = 255;
// The width of the open inspector's panel, in pixels.
inline constexpr int kInspectorWidth = 380;

// The element id of an inspector ("EditMesh", "Viewport", "Scene",
// "Document").
const char* inspector_id(std::uint8_t index);

// The builders take the theme in force for their highlights (none without
// a theme).

// The tab of Retopology, Unwrap or Bake, id and label "Retopo", "Unwrap"
// or "Bake"; the Unwrap tab is not selected in the Pack stage.
toolkit::Element stage_tab(const appstate::AppState& app, const toolkit::Theme* theme, document::Stage stage);
// The framed row of the three tabs, id "stagesel".
toolkit::Element stage_selector(const appstate::AppState& app, const toolkit::Theme* theme);

// The button of inspector `index` (0 to 3), id `inspector_id(index)`, at
// least 30 x 30 px, showing the inspector's icon; a click toggles the
// inspector. The open one's button carries a mark in the theme's accent.
toolkit::Element inspector_button(const appstate::AppState& app, const toolkit::Theme* theme, std::uint8_t index);
// The framed row of the four inspector buttons, id "inspectorbar".
toolkit::Element inspector_bar(const appstate::AppState& app, const toolkit::Theme* theme);

}  // namespace tv::panels
