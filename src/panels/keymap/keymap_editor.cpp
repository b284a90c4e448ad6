/*
 * Edits one command's binding in a modal layer and sends a change to the application only when an
 * action button is pressed. The constructor splits the current binding into property cells; the
 * controls and the key picker send PropertyChange messages back to the editor, and take_value()
 * stores them in the cell with the same id. view() then builds the body for the chosen category,
 * and action_buttons() turns the cells back into a binding through chosen_binding(). Until the
 * editor has learned its layer key in notify(), its controls cannot be given their final address,
 * hence the message it sends to itself. finish() closes the layer for all three actions.
 */
#include "panels/keymap/keymap_editor.h"

#include <any>
#include <array>
#include <functional>
#include <utility>

#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/property_binding.h"
#include "panels/blocks/internal/rows.h"
#include "panels/keymap/internal/keymap_texts.h"
#include "panels/keymap/key_picker.h"
#include "toolkit/app.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;
namespace kt = keymap_texts;
using settings::KeyBinding;
using toolkit::Element;
using Change = appstate::KeymapBindingChange;

constexpr w::LengthPair kKeymapEditorUnit{0, 256};
constexpr toolkit::Length kEditorWidth = 340 * toolkit::kPixel;

// The mouse button index of each mouse choice, and back.
constexpr std::array<std::uint32_t, 3> kMouseIndexOfChoice{0, 2, 1};

// Must stay the inverse of kMouseIndexOfChoice, or opening a binding and applying it untouched
// would change it. For example, index 2 opens as MiddleClick, and the array turns that choice back
// into 2.
MouseChoice choice_of_mouse_index(std::uint32_t index) {
    if (index == 1) return MouseChoice::RightClick;
    if (index == 2) return MouseChoice::MiddleClick;
    return MouseChoice::LeftClick;  // also the scroll buttons, which have no choice
}

// The cells' starting values for a binding.
struct StartValues {
    // Shared by the keyboard category and the button category's keyboard device; empty means that
    // no key has been picked.
    SelectedKey key;
    BindingCategory category = BindingCategory::Keyboard;
    ButtonDevice device = ButtonDevice::Mouse;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    MouseChoice mouse = MouseChoice::LeftClick;
};

// A binding that is neither Keyboard nor Button keeps the defaults: the keyboard category with no
// key and no modifiers, for which chosen_binding() has no result until a key is picked.
StartValues start_values(const KeyBinding& binding) {
    StartValues v;
    if (const auto* k = std::get_if<KeyBinding::Keyboard>(&binding.value)) {
        v.key = k->key;
        v.ctrl = k->ctrl;
        v.shift = k->shift;
        v.alt = k->alt;
    } else if (const auto* b = std::get_if<KeyBinding::Button>(&binding.value)) {
        v.category = BindingCategory::Button;
        // The same code field holds a key code or a mouse button index, and is_key tells which.
        // The wrong branch would show a mouse index as a key.
        if (b->is_key) {
            v.key = b->code;
            v.device = ButtonDevice::Keyboard;
        } else {
            v.mouse = choice_of_mouse_index(b->code);
        }
    }
    return v;
}

// Tells whether the change was meant for this cell, not whether it altered anything. A matching id
// with a value of another type still returns true and leaves the cell as it was, which ends the
// search in take_value().
template <class T>
bool store_into(base::PropertyCell<T>& cell, const appstate::PropertyChange& change) {
    if (change.id != cell.id) return false;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing. The type
    // must match exactly: for a bool cell, a double is not converted.
    if (const T* value = std::any_cast<T>(&change.value); value && *value != cell.value) cell.value = *value;
    return true;
}

// The cell is only read here. A selection comes back to `target` as a message and is stored by
// take_value(), so T has to be the very type the cell holds.
template <class T>
Element selector(toolkit::ContainerKind layout, std::vector<OptionItem<T>> items, const base::PropertyCell<T>& cell,
                 std::string_view key, toolkit::ElementAddress target, toolkit::SurfaceRole marker,
                 std::optional<toolkit::SurfaceRole> frame) {
    PropertyDescriptor<T> descriptor{.key = key, .cell = cell};
    auto list = std::make_unique<OptionSelector<T>>(layout, std::move(items), LayerBinding<T>{descriptor, target});
    list->marker_role = marker;
    list->frame_role = frame;
    Element e(std::move(list));
    e.expand[0] = true;
    return e;
}

// Sent by the editor to itself once it knows its layer.
struct LayerKeyLearned final : toolkit::Message {
    // Carries no data, because its delivery is the whole point: take_value() finds that it is not
    // a PropertyChange and leaves the cells alone.
    std::unique_ptr<Message> clone() const override { return std::make_unique<LayerKeyLearned>(); }
};

Element filled(Element row) {
    row.expand[0] = true;
    return row;
}

}  // namespace

// Each cell gets its value from the current binding; `original` is kept only for the reset button.
// Messages are matched to cells by id, so the cells must not share one.
KeymapEditor::KeymapEditor(std::string command_id, const KeyBinding& current, std::optional<KeyBinding> original)
    : command_id_(std::move(command_id)), current_(current), original_(std::move(original)) {
    const StartValues v = start_values(current);
    key_ = base::PropertyCell<SelectedKey>::fresh(v.key);
    category_ = base::PropertyCell<BindingCategory>::fresh(v.category);
    device_ = base::PropertyCell<ButtonDevice>::fresh(v.device);
    ctrl_ = base::PropertyCell<bool>::fresh(v.ctrl);
    shift_ = base::PropertyCell<bool>::fresh(v.shift);
    alt_ = base::PropertyCell<bool>::fresh(v.alt);
    mouse_ = base::PropertyCell<MouseChoice>::fresh(v.mouse);
}

// Reads only the cells that the chosen category and device use; the others keep their values, so
// switching the category and back loses nothing. An empty result means the choice is incomplete,
// and action_buttons() then disables Apply.
std::optional<KeyBinding> KeymapEditor::chosen_binding() const {
    if (category_.value == BindingCategory::Keyboard) {
        if (!key_.value) return std::nullopt;
        // The arguments go shift, ctrl, alt, while the rows on screen go ctrl, shift, alt. All
        // three are bools, so the compiler would not notice a swap.
        return KeyBinding::keyboard(*key_.value, shift_.value, ctrl_.value, alt_.value);
    }
    if (device_.value == ButtonDevice::Mouse) {
        // The choice's numeric value is the position in the array, so the enum order and the array
        // must change together. Position 2 gives button index 1, which choice_of_mouse_index()
        // reads as RightClick. A value past the end throws.
        return KeyBinding::mouse_button(kMouseIndexOfChoice.at(static_cast<std::size_t>(mouse_.value)));
    }
    if (!key_.value || settings::KeyCode::from_raw(*key_.value) == settings::kNoKey) return std::nullopt;
    return KeyBinding::key_button(*key_.value);
}

std::optional<toolkit::ElementSettings> KeymapEditor::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings settings = w::modal_settings();
    // Turns on notify(), the place where the editor learns its layer key.
    settings.notify = true;
    return settings;
}

void KeymapEditor::notify(toolkit::EventContext& ctx, toolkit::Element&) {
    // Stops the cycle: the message sent below causes a rebuild, and without this check each
    // further notify() would send another one.
    if (layer_key_ == ctx.address().layer_key) return;
    // Stored before the effects are built, so that the message goes out with the new key already
    // in place and the next call returns at the check above.
    layer_key_ = ctx.address().layer_key;
    // The layer's flags are cleared at the end of this frame; a message to
    // the editor itself rebuilds it in the next one.
    toolkit::Effects rebuild;
    rebuild.element_messages.emplace_back(std::make_unique<LayerKeyLearned>(), own_element());
    ctx.apply_effects(std::move(rebuild));
}

// The || chain stops at the first cell whose id matches. A message of another type, or a change
// with an unknown id, alters nothing.
void KeymapEditor::take_value(const toolkit::Message& message) {
    const auto* change = dynamic_cast<const appstate::PropertyChange*>(&message);
    if (!change) return;
    (void)(store_into(category_, *change) || store_into(device_, *change) || store_into(mouse_, *change) ||
           store_into(ctrl_, *change) || store_into(shift_, *change) || store_into(alt_, *change) ||
           store_into(key_, *change));
}

// Returns no effects because a changed cell is only a draft. The application hears of it when
// Apply is pressed, and the rebuilt view shows it until then.
toolkit::Effects KeymapEditor::handle_message(toolkit::Message& message) {
    take_value(message);
    return {};
}

Element KeymapEditor::category_selector(const toolkit::UpdateContext& ctx) const {
    using Item = OptionItem<BindingCategory>;
    std::vector<Item> items;
    items.reserve(2);
    items.emplace_back(kt::text(ctx, kt::kCategoryKeyboard), BindingCategory::Keyboard);
    items.emplace_back(kt::text(ctx, kt::kCategoryButton), BindingCategory::Button);
    return selector(toolkit::ContainerKind::Row, std::move(items), category_, "keymap_event_picker_modal.category_prop",
                    own_element(), {4, 1, {}}, std::nullopt)
        .with_id("keymap_category");
}

// `which` picks the label (0 Ctrl, 1 Shift, 2 Alt) and `cell` the value behind it. Nothing ties
// the two together, so callers must pass a matching pair; an index above 2 throws.
Element KeymapEditor::modifier_row(const toolkit::UpdateContext& ctx, std::size_t which,
                                   const base::PropertyCell<bool>& cell) const {
    static constexpr std::array<PanelText, 3> kNames{kt::kCtrl, kt::kShift, kt::kAlt};
    w::ValueSettings settings;
    settings.target = own_element();
    settings.record.id = cell.id;
    // The callback captures nothing and takes the cell id from the record, so it holds no pointer
    // to an editor that may be cloned or destroyed before the switch is used.
    settings.callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [](const w::ValueRecord& record) -> toolkit::MessagePtr {
            // The switch reports a number, and the comparison turns it into the bool that
            // store_into() expects; passing record.value itself would leave the cell unchanged.
            return std::make_unique<appstate::PropertyChange>(record.id, std::any(record.value != 0.0),
                                                              static_cast<std::uint8_t>(ChangePhase::End));
        });
    Element toggle(std::make_unique<w::Switch>(std::move(settings), cell.value));
    toggle.with_id(std::string("toggle.") + std::string(kNames.at(which).english));
    Element holder = Element::container(toolkit::ContainerKind::Row);
    holder.children.push_back(std::move(toggle));
    return filled(labeled_value_row(kt::text(ctx, kNames.at(which)), std::move(holder)));
}

// Used by both bodies with the same key_ cell, so a key picked for a keyboard binding is still
// there when the user changes to a button binding on the keyboard device.
Element KeymapEditor::key_row(const toolkit::UpdateContext& ctx) const {
    std::optional<std::string_view> name;
    // The code is tested before its name is looked up; with no usable key the button shows the
    // prompt to pick one.
    if (key_.value && settings::KeyCode::from_raw(*key_.value) != settings::kNoKey) {
        name = settings::KeyCode::name(*key_.value);
    }
    // The picker gets the id of key_ and the editor's address, the two things choose() needs to
    // send its result back here.
    toolkit::Effects pick = open_key_picker({key_.id, own_element()});
    Element button = Button::make(name ? std::string(*name) : kt::text(ctx, kt::kPickKey), std::move(pick));
    // The cast is unchecked and relies on Button::make() creating a ButtonBehavior widget. The
    // same holds for the Apply button below.
    static_cast<w::ButtonBehavior&>(*button.widget).surface.level = 1;
    return filled(labeled_value_row(kt::text(ctx, kt::kKey), std::move(button).with_id("keymap_key_button")));
}

// The indices 0, 1 and 2 have to follow the order of the names in modifier_row(), with the cell of
// the same modifier beside each.
Element KeymapEditor::keyboard_body(const toolkit::UpdateContext& ctx) const {
    Element body = stack_of(toolkit::ContainerKind::Column, kKeymapEditorUnit);
    body.expand[0] = true;
    body.children.push_back(modifier_row(ctx, 0, ctrl_));
    body.children.push_back(modifier_row(ctx, 1, shift_));
    body.children.push_back(modifier_row(ctx, 2, alt_));
    body.children.push_back(key_row(ctx));
    return std::move(body).with_id("keyboard_body");
}

Element KeymapEditor::button_body(const toolkit::UpdateContext& ctx) const {
    Element body = stack_of(toolkit::ContainerKind::Column, kKeymapEditorUnit);
    body.expand[0] = true;
    {
        using Item = OptionItem<ButtonDevice>;
        std::vector<Item> items;
        items.reserve(2);
        items.emplace_back(kt::text(ctx, kt::kDeviceMouse), ButtonDevice::Mouse);
        items.emplace_back(kt::text(ctx, kt::kDeviceKeyboard), ButtonDevice::Keyboard);
        body.children.push_back(
            filled(labeled_value_row(kt::text(ctx, kt::kDevice),
                                     selector(toolkit::ContainerKind::Column, std::move(items), device_,
                                              "keymap_event_picker_modal.device_prop", own_element(), {3, 2, {}},
                                              toolkit::SurfaceRole{3, 0, {}})
                                         .with_id("keymap_device"))));
    }
    // Only the row for the chosen device is built. The device selector above is always present, so
    // the user can switch back.
    if (device_.value == ButtonDevice::Keyboard) {
        body.children.push_back(key_row(ctx));
    } else {
        using Item = OptionItem<MouseChoice>;
        std::vector<Item> items;
        items.reserve(3);
        items.emplace_back(kt::text(ctx, kt::kLeftClick), MouseChoice::LeftClick);
        items.emplace_back(kt::text(ctx, kt::kMiddleClick), MouseChoice::MiddleClick);
        items.emplace_back(kt::text(ctx, kt::kRightClick), MouseChoice::RightClick);
        body.children.push_back(
            filled(labeled_value_row(kt::text(ctx, kt::kMouseButton),
                                     selector(toolkit::ContainerKind::Column, std::move(items), mouse_,
                                              "keymap_event_picker_modal.mouse_button", own_element(), {3, 2, {}},
                                              toolkit::SurfaceRole{3, 0, {}})
                                         .with_id("keymap_mouse_choice"))));
    }
    return std::move(body).with_id("button_body");
}

// Drops `change` when `result` equals the current binding, so pressing Apply on an unedited
// binding just closes the editor. `result` must therefore be what the command would have after
// `change`. A reset without a default passes current_ itself, compares equal and sends nothing.
toolkit::Effects KeymapEditor::finish(const KeyBinding& result, toolkit::MessagePtr change) const {
    toolkit::Effects out;
    if (!(result == current_)) out.messages.push_back(std::move(change));
    out.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    return out;
}

// The effects are fixed when the view is built, not when a button is clicked: Apply carries the
// binding the cells describe at that moment. It stays correct because a message that changes a
// cell also rebuilds the view.
Element KeymapEditor::action_buttons(const toolkit::UpdateContext& ctx) const {
    const std::optional<KeyBinding> chosen = chosen_binding();
    toolkit::Effects apply;
    if (chosen) apply = finish(*chosen, std::make_unique<Change>(Change::Kind::Set, command_id_, *chosen));
    Element apply_button = Button::make(kt::text(ctx, kt::kApply), std::move(apply)).with_id("keymap_apply");
    auto& apply_behaviour = static_cast<w::ButtonBehavior&>(*apply_button.widget);
    apply_behaviour.surface.level = chosen ? 1 : 0;
    // Without a complete binding `apply` is empty, and removing the click handler makes the button
    // inert, to match its lower surface level. Unbind and Reset need no such step, as finish()
    // gives them at least the closing of the layer.
    if (!chosen) apply_behaviour.on_click.reset();

    // If the command is already unbound, the disabled binding equals current_ and the click only
    // closes the layer.
    toolkit::Effects unbind =
        finish(KeyBinding::disabled(), std::make_unique<Change>(Change::Kind::Clear, command_id_));
    // Without a default the application state leaves the binding as it is.
    toolkit::Effects reset =
        finish(original_.value_or(current_), std::make_unique<Change>(Change::Kind::Reset, command_id_));

    Element row = stack_of(toolkit::ContainerKind::Row, kKeymapEditorUnit);
    row.expand[0] = true;
    row.children.push_back(std::move(apply_button));
    row.children.push_back(Button::make(kt::text(ctx, kt::kUnbind), std::move(unbind)).with_id("keymap_unbind"));
    row.children.push_back(Button::make(kt::text(ctx, kt::kReset), std::move(reset)).with_id("keymap_reset"));
    return row;
}

std::optional<std::vector<Element>> KeymapEditor::view(const toolkit::UpdateContext& ctx) {
    Element column = stack_of(toolkit::ContainerKind::Column, kKeymapEditorUnit);
    column.expand[0] = true;
    column.children.push_back(category_selector(ctx));
    // Any category other than Keyboard gets the button body, the same split that chosen_binding()
    // makes. The two must agree, or Apply would use cells the user cannot see.
    column.children.push_back(category_.value == BindingCategory::Keyboard ? keyboard_body(ctx) : button_body(ctx));
    column.children.push_back(action_buttons(ctx));
    std::vector<Element> children;
    children.push_back(std::move(column));
    Element frame = w::frame({2, 0, {}}, kKeymapEditorUnit, std::move(children));
    frame.min_size = frame.preferred_size = toolkit::Size{kEditorWidth, 0};
    std::vector<Element> out;
    out.push_back(std::move(frame).with_id("keymap_editor"));
    return out;
}

// The caller passes the binding now in force and the default, if there is one. A press outside
// closes the layer without going through finish(), so unapplied edits are dropped.
toolkit::LayerDesc keymap_editor_layer(std::string command_id, const KeyBinding& current,
                                       std::optional<KeyBinding> original) {
    toolkit::LayerDesc desc;
    desc.name = "keymap_event_picker";
    desc.root = std::make_unique<KeymapEditor>(std::move(command_id), current, std::move(original));
    desc.placement = toolkit::Placement::Centred;
    desc.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return desc;
}

}  // namespace tv::panels
