#pragma once

// The layout the element-editing blocks share: a bar of icon-and-label
// action buttons above a selection panel. The panel chooses how clicks
// select elements of one kind (single, brush, loop, component, lasso,
// ring), whether selections accumulate, the brush radius in brush mode,
// and offers Clear, Select All and Invert for that kind.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "appstate/app_state.h"
#include "panels/panel_texts.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// The kinds of element a selection panel selects; the byte travels in the
// selection messages.
enum class ElementKind : std::uint8_t { Vertices = 0, Edges = 1, Faces = 2, Islands = 3, UvVertices = 4 };

// The selection mode value that selects with a brush.
inline constexpr std::uint8_t kBrushSelection = 1;

struct SelectionModeOption {
    PanelText label;
    std::uint8_t value = 0;
};
// The selection modes offered for `kind`, in display order.
std::span<const SelectionModeOption> selection_modes(ElementKind kind);

// A button 80 px wide: the icon `id` over `label` (shown as given),
// identity `id`. Without
// effects it has the disabled look and does nothing.
toolkit::Element action_button(std::string_view label, std::string_view id, std::optional<toolkit::Effects> effects);

// The framed row "actions" of `buttons`, centred; nothing for no buttons.
std::optional<toolkit::Element> actions_bar(std::vector<toolkit::Element> buttons);

// The framed, centred selection panel for `kind`.
toolkit::Element selection_panel(const appstate::AppState& app, ElementKind kind);

}  // namespace tv::panels::control
