#pragma once

// The shared look of the main control panel's blocks: a captioned option
// row, a centring column, the framed panel every block sits in, and the
// titled frame of the modal tools whose close button ends the tool
// override. None of them reads or changes anything; the callers fill them.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "appstate/app_state.h"
#include "base/property_cell.h"
#include "panels/panel_texts.h"
#include "toolkit/element.h"
#include "toolkit/path.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels::control {

// Gaps and paddings in theme units (base, multiple of the unit in 1/256).
inline constexpr toolkit::widgets::LengthPair kOneUnit{0, 256};
inline constexpr toolkit::widgets::LengthPair kHalfUnit{0, 128};

// The element id of every block's frame.
inline constexpr std::string_view kPanelId = "main_control_panel";

// The least width of an option row and of an option column, in pixels.
inline constexpr int kOptionRowWidth = 160;

// `caption` (first line, in the UI language) above `control`, at least
// 160 px wide; the row's identity is made from the whole English caption.
toolkit::Element tool_option_row(const appstate::Translate& translate, PanelText caption, toolkit::Element control);
// The room an option row takes at the least, empty: it keeps the place of
// a row that a setting leaves out, so that the rest stays where it was.
toolkit::Element tool_option_room();

// At least 160 px wide, filling the height, `content` in its vertical
// middle between two empty fillers.
toolkit::Element tool_option_column(toolkit::Element content);

// The framed panel (surface 1, 0, one unit of padding) named
// "main_control_panel" around `content`.
toolkit::Element main_control_panel_frame(toolkit::Element content);

// The same frame with a 2 px outline in the theme's border colour, holding
// `title` (first line) with a close button ("close") that ends the tool
// override, an inset divider, then `content`.
toolkit::Element tool_panel_frame(const appstate::AppState& app, PanelText title, toolkit::Element content);

// Adds the 2 px outline in the theme's border colour and corner radius,
// read when painting, so a theme change restyles it without a rebuild.
void add_panel_outline(toolkit::Element& frame);

// A row or column with a gap of one theme unit.
toolkit::Element unit_row();
toolkit::Element unit_column();
// The line a block's groups of options sit in, one theme unit apart: side
// by side where the panel has the room, on more lines where it has not (the
// panel takes only the width left beside the tool palette and the open
// inspector), so that every option stays in sight.
toolkit::Element option_groups();
// A divider across the parent's height.
toolkit::Element vertical_divider();

// An on/off switch showing `on`; a flip hands `message(new state)` to the
// application queue, or to the element at `target` when there is one. The
// switch itself is named `id` when one is given.
toolkit::Element switch_element(bool on, std::function<toolkit::MessagePtr(bool)> message,
                                std::optional<toolkit::ElementAddress> target = std::nullopt, std::string_view id = {});
// A switch bound to a boolean setting of the application state, named `id`
// when one is given.
toolkit::Element setting_switch(const base::PropertyCell<bool>& cell, std::string_view id = {});

// A one-byte setting of the application state with its key and default.
struct SettingChoice {
    const base::PropertyCell<std::uint8_t>& cell;
    std::string_view key;
    std::uint8_t default_value = 0;
};
// The options `labels` (values 0, 1, ...) side by side, the current one
// marked, on more rows where the width is too narrow for them; a pick
// stores it into the setting.
toolkit::Element setting_option_list(const appstate::AppState& app, const SettingChoice& setting,
                                     std::span<const PanelText> labels);
// The same with the value of each label given, in `columns` columns.
toolkit::Element setting_option_list(const appstate::AppState& app, const SettingChoice& setting,
                                     std::span<const PanelText> labels, std::span<const std::uint8_t> values,
                                     std::size_t columns);

// A number field for an unsigned setting of the application state, kept
// within [minimum, maximum]; it stores the value when an edit ends.
toolkit::Element setting_count_field(const base::PropertyCell<std::uint32_t>& cell, std::string_view key,
                                     std::uint32_t minimum, std::uint32_t maximum);

// Both size constraints of `e` in whole pixels.
toolkit::Element& at_least(toolkit::Element& e, int width, int height);
// `width` px wide where there is the room; narrower, as narrow as its
// content can be.
toolkit::Element& preferably_wide(toolkit::Element& e, int width);

}  // namespace tv::panels::control
