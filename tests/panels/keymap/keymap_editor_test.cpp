// The keymap editor's cells (start values, copies, property messages), the
// binding it builds, and the key picker's keyboard and grid.

#include <gtest/gtest.h>

#include <any>
#include <string>

#include "appstate/messages.h"
#include "panels/keymap/key_picker.h"
#include "panels/keymap/keymap_editor.h"
#include "panels/keymap/option_click.h"
#include "panels/support/panel_device.h"

namespace tv::panels::keymap_editor_test {
namespace {

using settings::KeyBinding;
using testing::PanelDevice;

constexpr std::uint32_t kQ = 20, kS = 22, kOne = 30, kEscape = 41;
constexpr std::uint32_t kCtrl = 224, kShift = 225, kAlt = 226, kRightCtrl = 228, kRightShift = 229;

appstate::PropertyChange change(std::uint64_t id, std::any value) {
    return appstate::PropertyChange(id, std::move(value), 2);
}

TEST(KeymapEditorTest, CellsStartFromTheBinding) {
    const struct {
        KeyBinding binding;
        SelectedKey key;
        BindingCategory category;
        ButtonDevice device;
        bool ctrl, shift, alt;
        MouseChoice mouse;
    } cases[] = {
        {KeyBinding::keyboard(kS, true, true, false), kS, BindingCategory::Keyboard, ButtonDevice::Mouse, true, true,
         false, MouseChoice::LeftClick},
        {KeyBinding::key_button(kQ), kQ, BindingCategory::Button, ButtonDevice::Keyboard, false, false, false,
         MouseChoice::LeftClick},
        {KeyBinding::mouse_button(1),
         {},
         BindingCategory::Button,
         ButtonDevice::Mouse,
         false,
         false,
         false,
         MouseChoice::RightClick},
        {KeyBinding::mouse_button(2),
         {},
         BindingCategory::Button,
         ButtonDevice::Mouse,
         false,
         false,
         false,
         MouseChoice::MiddleClick},
        {KeyBinding::mouse_button(3),
         {},
         BindingCategory::Button,
         ButtonDevice::Mouse,
         false,
         false,
         false,
         MouseChoice::LeftClick},
        {KeyBinding::disabled(),
         {},
         BindingCategory::Keyboard,
         ButtonDevice::Mouse,
         false,
         false,
         false,
         MouseChoice::LeftClick},
    };
    for (const auto& c : cases) {
        const KeymapEditor editor("tool_move", c.binding, std::nullopt);
        SCOPED_TRACE(c.binding.display_text());
        EXPECT_EQ(editor.selected_key().value, c.key);
        EXPECT_EQ(editor.category().value, c.category);
        EXPECT_EQ(editor.device().value, c.device);
        EXPECT_EQ(editor.ctrl().value, c.ctrl);
        EXPECT_EQ(editor.shift().value, c.shift);
        EXPECT_EQ(editor.alt().value, c.alt);
        EXPECT_EQ(editor.mouse_choice().value, c.mouse);
    }
    // Every cell of every editor has an identity of its own.
    const KeymapEditor a("a", KeyBinding::disabled(), std::nullopt);
    const KeymapEditor b("b", KeyBinding::disabled(), std::nullopt);
    EXPECT_NE(a.selected_key().id, b.selected_key().id);
    EXPECT_NE(a.category().id, a.device().id);
}

// The layer's tree may be copied between a choice being sent and its
// arrival; the copy must still take the choice.
TEST(KeymapEditorTest, ACopyKeepsTheCellIdsSoAPendingChoiceStillLands) {
    const KeymapEditor editor("tool_move", KeyBinding::key_button(kQ), std::nullopt);
    std::unique_ptr<toolkit::Widget> copy_box = editor.clone_box();
    auto& copy = static_cast<KeymapEditor&>(*copy_box);
    EXPECT_EQ(copy.selected_key().id, editor.selected_key().id);
    EXPECT_EQ(copy.category().id, editor.category().id);
    EXPECT_EQ(copy.command_id(), "tool_move");

    auto pick = change(editor.selected_key().id, SelectedKey{kS});
    copy.handle_message(pick);
    EXPECT_EQ(copy.selected_key().value, SelectedKey{kS});
}

TEST(KeymapEditorTest, AValueIsStoredOnlyIntoTheCellOfItsIdAndType) {
    KeymapEditor editor("tool_move", KeyBinding::disabled(), std::nullopt);
    // A boolean for the category cell, an unknown id, and a plain number for
    // the key cell change nothing.
    auto wrong_type = change(editor.category().id, true);
    auto unknown_id = change(editor.alt().id + 1000, true);
    auto raw_number = change(editor.selected_key().id, std::uint32_t{kS});
    for (auto* m : {&wrong_type, &unknown_id, &raw_number}) editor.handle_message(*m);
    EXPECT_EQ(editor.category().value, BindingCategory::Keyboard);
    EXPECT_FALSE(editor.alt().value);
    EXPECT_FALSE(editor.selected_key().value);

    auto alt = change(editor.alt().id, true);
    auto button = change(editor.category().id, BindingCategory::Button);
    editor.handle_message(alt);
    editor.handle_message(button);
    EXPECT_TRUE(editor.alt().value);
    EXPECT_FALSE(editor.ctrl().value);
    EXPECT_EQ(editor.category().value, BindingCategory::Button);
}

TEST(KeymapEditorTest, TheCellsGiveTheBindingApplySets) {
    const struct {
        BindingCategory category;
        ButtonDevice device;
        SelectedKey key;
        MouseChoice mouse;
        std::optional<KeyBinding> binding;
    } cases[] = {
        {BindingCategory::Keyboard, ButtonDevice::Mouse, kS, MouseChoice::LeftClick, KeyBinding::keyboard(kS, true)},
        {BindingCategory::Keyboard, ButtonDevice::Mouse, {}, MouseChoice::LeftClick, std::nullopt},
        {BindingCategory::Button, ButtonDevice::Keyboard, kQ, MouseChoice::LeftClick, KeyBinding::key_button(kQ)},
        {BindingCategory::Button, ButtonDevice::Keyboard, 2u, MouseChoice::LeftClick, std::nullopt},
        {BindingCategory::Button, ButtonDevice::Mouse, {}, MouseChoice::LeftClick, KeyBinding::mouse_button(0)},
        {BindingCategory::Button, ButtonDevice::Mouse, {}, MouseChoice::MiddleClick, KeyBinding::mouse_button(2)},
        {BindingCategory::Button, ButtonDevice::Mouse, kQ, MouseChoice::RightClick, KeyBinding::mouse_button(1)},
    };
    for (const auto& c : cases) {
        KeymapEditor editor("tool_move", KeyBinding::keyboard(kOne, true), std::nullopt);
        auto category = change(editor.category().id, c.category);
        auto device = change(editor.device().id, c.device);
        auto key = change(editor.selected_key().id, c.key);
        auto mouse = change(editor.mouse_choice().id, c.mouse);
        for (auto* m : {&category, &device, &key, &mouse}) editor.handle_message(*m);
        EXPECT_EQ(editor.chosen_binding(), c.binding);
    }
}

// ---- the editor and the picker on the device ---------------------------------

// What the keymap posts for a command in these tests.
struct FiredCommand final : toolkit::Message {
    std::unique_ptr<Message> clone() const override { return std::make_unique<FiredCommand>(); }
};

class KeyPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        device.state().command_message = [](settings::KeymapCommand, settings::FirePhase,
                                            double) -> toolkit::MessagePtr { return std::make_unique<FiredCommand>(); };
        device.open_layer(
            keymap_editor_layer("tool_move", KeyBinding::keyboard(kQ, false, true), KeyBinding::key_button(21)));
        device.frame();
        device.tap("keymap_key_button");
        ASSERT_TRUE(device.has("key_grid")) << device.dump();
        device.clear_posted();
    }
    std::string key_text() const { return device.texts("keymap_key_button"); }

    PanelDevice device;
};

TEST_F(KeyPickerTest, EscapeCancelsWithoutChoosing) {
    device.key(kEscape);
    EXPECT_FALSE(device.has("key_grid"));
    EXPECT_EQ(key_text(), "Q");
    // The grid's Esc key does choose Escape.
    device.tap("keymap_key_button");
    device.tap("key.Esc");
    EXPECT_FALSE(device.has("key_grid"));
    EXPECT_EQ(key_text(), "Escape");
}

TEST_F(KeyPickerTest, ModifiersAloneAreNotKeysExceptAlt) {
    for (std::uint32_t code : {kCtrl, kShift, kRightCtrl, kRightShift, 3u}) {
        device.key(code);
        EXPECT_TRUE(device.has("key_grid")) << code;
    }
    device.key(kAlt);
    EXPECT_FALSE(device.has("key_grid"));
    EXPECT_EQ(key_text(), "Alt");
}

TEST_F(KeyPickerTest, AKeyIsTakenWithoutItsModifiersAndFiresNoCommand) {
    // 1 with Shift held is Shift+1 in the keymap (the Retopology stage):
    // the picker takes the key alone and no command fires.
    device.key(kOne, true);
    EXPECT_FALSE(device.has("key_grid"));
    EXPECT_EQ(key_text(), "1");
    EXPECT_TRUE(device.posted_of<FiredCommand>().empty());
    // The editor under the picker is modal too: still no command.
    device.key(kOne, true);
    EXPECT_TRUE(device.posted_of<FiredCommand>().empty());
    // With the editor closed (a press outside it) the same key fires its
    // command.
    device.pointer(toolkit::PointerPhase::Down, 1, 1);
    device.pointer(toolkit::PointerPhase::Up, 1, 1);
    device.wait(0.5);
    ASSERT_FALSE(device.has("keymap_editor"));
    device.key(kOne, true);
    EXPECT_EQ(device.posted_of<FiredCommand>().size(), 1u);
}

TEST_F(KeyPickerTest, AChoiceReachesTheEditorAcrossARebuild) {
    device.rebuild();
    device.frame();
    device.tap("key.S");
    EXPECT_FALSE(device.has("key_grid"));
    EXPECT_EQ(key_text(), "S");
    device.tap("keymap_apply");
    const auto changes = device.posted_of<appstate::KeymapBindingChange>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->command_id, "tool_move");
    EXPECT_EQ(changes[0]->binding, KeyBinding::keyboard(kS, false, true));
}

TEST(KeymapEditorDeviceTest, ApplyWithoutAKeyDoesNothingAndTheKeySurvivesACategorySwitch) {
    PanelDevice device;
    device.open_layer(keymap_editor_layer("tool_retopo_knife", KeyBinding::disabled(), KeyBinding::disabled()));
    device.frame();
    device.tap("keymap_apply");
    EXPECT_TRUE(device.has("keymap_editor"));
    EXPECT_TRUE(device.posted_of<appstate::KeymapBindingChange>().empty());

    // A key chosen under Keyboard is the key of a Button binding too.
    device.tap("keymap_key_button");
    device.tap("key.Q");
    keymap_tests::click_option(device, "keymap_category", "Button");
    ASSERT_TRUE(device.has("button_body"));
    EXPECT_FALSE(device.has("keymap_key_button"));
    keymap_tests::click_option(device, "keymap_device", "Keyboard");
    EXPECT_EQ(device.texts("keymap_key_button"), "Q");
    device.tap("keymap_apply");
    EXPECT_FALSE(device.has("keymap_editor"));
    const auto changes = device.posted_of<appstate::KeymapBindingChange>();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->binding, KeyBinding::key_button(kQ));
}

TEST(KeyGridTest, GridHoldsTheKeysInTheirRows) {
    EXPECT_EQ(key_grid_cell(0, 0).code, kEscape);
    EXPECT_EQ(key_grid_cell(0, 12).label, "Bsp");
    EXPECT_EQ(key_grid_cell(2, 0).label, "");
    EXPECT_EQ(key_grid_cell(2, 12).code, 40u);
    EXPECT_EQ(key_grid_cell(4, 4).label, "Spc");
    int keys = 0;
    for (std::size_t r = 0; r < kKeyGridRows; ++r) {
        for (std::size_t c = 0; c < kKeyGridColumns; ++c) {
            const KeyGridCell& cell = key_grid_cell(r, c);
            if (cell.label.empty()) continue;
            ++keys;
            EXPECT_NE(settings::KeyCode::from_raw(cell.code), settings::kNoKey) << cell.label;
        }
    }
    EXPECT_EQ(keys, 53);
}

}  // namespace
}  // namespace tv::panels::keymap_editor_test
