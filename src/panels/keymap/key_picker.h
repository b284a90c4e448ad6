#pragma once

// The key picker: a small modal over the keymap editor that takes the next
// key pressed on the keyboard, or a click on its on-screen key grid, and
// sends it to the editor's selected-key cell. Modifier keys alone (Control,
// Shift) are not keys to bind; Alt is. Escape closes the picker without
// choosing (the grid's "Esc" key chooses Escape). While it is open the
// picker takes every key, so no keymap command fires.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels {

// The value of the editor's selected-key cell: a key code, or none.
using SelectedKey = std::optional<std::uint32_t>;

// Where the picker sends its choice: the editor's selected-key cell.
struct KeyPickerTarget {
    std::uint64_t cell_id = 0;
    toolkit::ElementAddress editor;
};

class KeyPicker final : public toolkit::Widget {
public:
    explicit KeyPicker(KeyPickerTarget target) : target_(target) {}

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<KeyPicker>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Consumes every key event.
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;

private:
    KeyPickerTarget target_;
};

// One cell of the on-screen grid: a key code and its short label, or empty.
struct KeyGridCell {
    std::uint32_t code = 0;
    std::string_view label;
};
inline constexpr std::size_t kKeyGridRows = 5;
inline constexpr std::size_t kKeyGridColumns = 13;
const KeyGridCell& key_grid_cell(std::size_t row, std::size_t column);

// The Effects that open the picker's layer, "keymap_key_picker".
toolkit::Effects open_key_picker(KeyPickerTarget target);

}  // namespace tv::panels
