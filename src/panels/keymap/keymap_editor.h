#pragma once

// The keymap editor: the panel in which the user sets the binding of one
// keymap command. Its working values (kind of binding, key, modifiers,
// device, mouse button) live in cells of the editor itself; the option
// selectors, switches and the key picker send their choices to the editor,
// and only Apply, Unbind and Reset to Default post a keymap change for the
// application state to apply and store. A change that would leave the
// binding as it is posts nothing, so the settings file is not rewritten.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/property_cell.h"
#include "panels/keymap/key_picker.h"
#include "settings/keymap.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"
#include "toolkit/widget.h"

namespace tv::panels {

// Each working value has a type of its own, so that a change meant for one
// cell is never stored into another.
enum class BindingCategory : std::uint8_t { Keyboard = 0, Button = 1 };
enum class ButtonDevice : std::uint8_t { Mouse = 0, Keyboard = 1 };
enum class MouseChoice : std::uint8_t { LeftClick = 0, MiddleClick = 1, RightClick = 2 };

class KeymapEditor final : public toolkit::Widget {
public:
    // An editor for `command_id` whose cells start from `current` (each with
    // a fresh identity); `original` is the command's default binding, none
    // when the keymap has no default for it.
    KeymapEditor(std::string command_id, const settings::KeyBinding& current,
                 std::optional<settings::KeyBinding> original);

    const std::string& command_id() const { return command_id_; }
    const base::PropertyCell<SelectedKey>& selected_key() const { return key_; }
    const base::PropertyCell<BindingCategory>& category() const { return category_; }
    const base::PropertyCell<ButtonDevice>& device() const { return device_; }
    const base::PropertyCell<bool>& ctrl() const { return ctrl_; }
    const base::PropertyCell<bool>& shift() const { return shift_; }
    const base::PropertyCell<bool>& alt() const { return alt_; }
    const base::PropertyCell<MouseChoice>& mouse_choice() const { return mouse_; }

    // The binding the cells describe, or none when they name no usable key.
    std::optional<settings::KeyBinding> chosen_binding() const;

    // Copies keep the identities of the cells: the layer's tree may be
    // copied between a choice being sent (by the key picker, from a layer
    // of its own) and its arrival, and the choice must still find its cell.
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<KeymapEditor>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    // Stores a PropertyChange into the cell with its id when the value is of
    // that cell's type and differs from it; ignores anything else.
    void take_value(const toolkit::Message& message) override;
    toolkit::Effects handle_message(toolkit::Message& message) override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Learns the key of its layer on the first frame and builds again: the
    // key picker lives in a layer of its own and has to name this one.
    void notify(toolkit::EventContext& ctx, toolkit::Element& self) override;

private:
    toolkit::ElementAddress own_element() const { return {layer_key_, {}}; }
    toolkit::Element category_selector(const toolkit::UpdateContext& ctx) const;
    toolkit::Element keyboard_body(const toolkit::UpdateContext& ctx) const;
    toolkit::Element button_body(const toolkit::UpdateContext& ctx) const;
    toolkit::Element modifier_row(const toolkit::UpdateContext& ctx, std::size_t which,
                                  const base::PropertyCell<bool>& cell) const;
    toolkit::Element key_row(const toolkit::UpdateContext& ctx) const;
    toolkit::Element action_buttons(const toolkit::UpdateContext& ctx) const;
    // The Effects of a button whose change leaves the binding at `result`:
    // the change unless it changes nothing, then closing the editor.
    toolkit::Effects finish(const settings::KeyBinding& result, toolkit::MessagePtr change) const;

    base::PropertyCell<SelectedKey> key_;
    base::PropertyCell<BindingCategory> category_;
    base::PropertyCell<ButtonDevice> device_;
    base::PropertyCell<bool> ctrl_;
    base::PropertyCell<bool> shift_;
    base::PropertyCell<bool> alt_;
    base::PropertyCell<MouseChoice> mouse_;
    std::string command_id_;
    settings::KeyBinding current_;
    std::optional<settings::KeyBinding> original_;
    std::uint64_t layer_key_ = 0;  // 0: this layer, until the first frame
};

// The layer "keymap_event_picker" holding an editor for `command_id`: no
// backdrop, centred, closed by a press outside it.
toolkit::LayerDesc keymap_editor_layer(std::string command_id, const settings::KeyBinding& current,
                                       std::optional<settings::KeyBinding> original);

}  // namespace tv::panels
