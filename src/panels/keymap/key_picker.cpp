/*
 * Builds a modal key grid and turns one key press or one click into a value for the editor's
 * selected-key cell. open_key_picker() puts the target into a new KeyPicker, view() lays out kGrid
 * with a button for each labelled cell, and key() handles the physical keyboard. Both routes to a
 * choice meet in choose(), which pairs the message to the editor with the closing of the picker's
 * own layer. The widget keeps no state besides the target, so the editor alone holds the result.
 */
#include "panels/keymap/key_picker.h"

#include <any>
#include <array>

#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/property_binding.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/chooser_layer.h"
#include "panels/keymap/internal/keymap_texts.h"
#include "settings/keymap.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;
using toolkit::Element;

// The same code as the grid's "Esc" cell. Only key() compares against it, so a click on that cell
// goes through choose() and selects the key instead of cancelling.
constexpr std::uint32_t kKeyPickerEscapeKey = 41;
constexpr toolkit::Length kCellSide = 40 * toolkit::kPixel;
constexpr w::LengthPair kKeyPickerUnit{0, 256};

// A gap in the grid. grid_cell() recognises it by its empty label, so its code 0 is not sent
// anywhere.
constexpr KeyGridCell kNone{};
// clang-format off
constexpr std::array<std::array<KeyGridCell, kKeyGridColumns>, kKeyGridRows> kGrid{{
    {{{41, "Esc"}, {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"}, {34, "5"}, {35, "6"}, {36, "7"}, {37, "8"},
      {38, "9"}, {39, "0"}, {45, "-"}, {42, "Bsp"}}},
    {{{43, "Tab"}, {20, "Q"}, {26, "W"}, {8, "E"}, {21, "R"}, {23, "T"}, {28, "Y"}, {24, "U"}, {12, "I"},
      {18, "O"}, {19, "P"}, {47, "["}, {48, "]"}}},
    {{kNone, {4, "A"}, {22, "S"}, {7, "D"}, {9, "F"}, {10, "G"}, {11, "H"}, {13, "J"}, {14, "K"}, {15, "L"},
      kNone, kNone, {40, "Enter"}}},
    {{kNone, kNone, {29, "Z"}, {27, "X"}, {6, "C"}, {25, "V"}, {5, "B"}, {17, "N"}, {16, "M"}, {54, ","},
      {55, "."}, kNone, kNone}},
    {{{76, "Del"}, {74, "Home"}, {77, "End"}, kNone, {44, "Spc"}, kNone, kNone, kNone, {80, "Left"},
      {82, "Up"}, {81, "Down"}, {79, "Right"}, kNone}},
}};
// clang-format on

// Control and Shift, left and right: held with a key, never the key.
bool is_ignored_modifier(std::uint32_t code) { return code == 224 || code == 225 || code == 228 || code == 229; }

// The value is wrapped as SelectedKey, not as a bare integer, because the editor reads it back
// with an any_cast to exactly that type and would ignore another one. The message is addressed to
// the editor, since the picker sits in a different layer.
toolkit::Effects choose(const KeyPickerTarget& target, std::uint32_t code) {
    toolkit::Effects out;
    out.element_messages.emplace_back(
        std::make_unique<appstate::PropertyChange>(target.cell_id, std::any(SelectedKey{code}),
                                                   static_cast<std::uint8_t>(ChangePhase::End)),
        target.editor);
    out.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    return out;
}

Element grid_cell(const KeyPickerTarget& target, const KeyGridCell& cell) {
    Element label = text_label(cell.label, {.align_h = 1});
    label.expand[0] = label.expand[1] = true;
    Element e = cell.label.empty() ? Element(std::make_unique<toolkit::EmptyWidget>())
                                   : w::button(std::move(label), choose(target, cell.code))
                                         .with_id(std::string("key.") + std::string(cell.label));
    // Gaps get the same fixed size as buttons, so the keys after them stay in their columns.
    e.min_size = e.preferred_size = toolkit::Size{kCellSide, kCellSide};
    return e;
}

// Cells are appended row by row and the container wraps them after kKeyGridColumns. With 13
// columns, "A" at row 2, column 1 is child 2 * 13 + 1 = 27, which holds only because gaps are
// added as children too.
Element key_grid(const KeyPickerTarget& target) {
    Element grid = Element::container(toolkit::ContainerKind::GridColumns, kKeyGridColumns);
    for (const auto& row : kGrid) {
        for (const KeyGridCell& cell : row) grid.children.push_back(grid_cell(target, cell));
    }
    return std::move(grid).with_id("key_grid");
}

}  // namespace

// Both indices are checked by at(), so one outside the 5 x 13 grid throws std::out_of_range.
const KeyGridCell& key_grid_cell(std::size_t row, std::size_t column) { return kGrid.at(row).at(column); }

std::optional<toolkit::ElementSettings> KeyPicker::element_settings(const toolkit::UpdateContext&) const {
    // Focused, the picker also takes the key presses that reach only the
    // focused element, so none of them reaches the keymap's bindings.
    toolkit::ElementSettings settings = w::modal_settings();
    settings.focusable = true;
    settings.auto_focus = true;
    return settings;
}

std::optional<std::vector<Element>> KeyPicker::view(const toolkit::UpdateContext& ctx) {
    Element column = stack_of(toolkit::ContainerKind::Column, kKeyPickerUnit);
    Element title = text_label(keymap_texts::text(ctx, keymap_texts::kPickKey), {.align_h = 1});
    title.expand[0] = true;
    column.children.push_back(std::move(title));
    column.children.push_back(key_grid(target_));
    std::vector<Element> children;
    children.push_back(std::move(column));
    std::vector<Element> out;
    out.push_back(w::frame({2, 0, {}}, kKeyPickerUnit, std::move(children)));
    return out;
}

bool KeyPicker::key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) {
    // Every copy of the press is consumed; only the walk acts, so one press
    // acts once.
    if (k.released || k.delivery != toolkit::KeyEvent::Delivery::Walk) return true;
    if (k.code == kKeyPickerEscapeKey) {
        ctx.apply_effects(toolkit::Effects::close_own_layer());
        return true;
    }
    // An unusable key or a lone Control or Shift is consumed but leaves the picker open, so the
    // user can go on to press another key. Codes 224, 225, 228 and 229 are held back here; 226 is
    // not in that list and can be chosen.
    const std::uint32_t code = settings::KeyCode::from_raw(k.code);
    if (code == settings::kNoKey || is_ignored_modifier(code)) return true;
    ctx.apply_effects(choose(target_, code));
    return true;
}

toolkit::Effects open_key_picker(KeyPickerTarget target) {
    return toolkit::Effects::push_layer(chooser_layer("keymap_key_picker", std::make_unique<KeyPicker>(target)));
}

}  // namespace tv::panels
