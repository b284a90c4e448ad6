// The keymap page: categories and their order (also in Japanese), binding
// texts, conflict and modified markers, and the editor's changes reaching
// settings.toml through the application state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appstate/messages.h"
#include "panels/keymap/keymap_editor.h"
#include "panels/keymap/option_click.h"
#include "panels/settings/internal/keymap_page.h"
#include "panels/support/panel_device.h"
#include "shell/i18n.h"
#include "support/temp_folder.h"

namespace tv::panels::keymap_page_test {
namespace {

using settings::KeyBinding;
using shell::I18n;
using testing::PanelDevice;

constexpr std::uint32_t kS = 22;

std::vector<toolkit::Element> page_elements(appstate::AppState& state) {
    const toolkit::UpdateContext ctx{&state, nullptr, nullptr};
    std::vector<toolkit::Element> out;
    out.push_back(keymap_settings_page(ctx));
    return out;
}

void set_binding(appstate::AppState& state, std::string_view command_id, const KeyBinding& binding) {
    auto settings_ref = state.settings.settings().try_borrow_mut();
    ASSERT_TRUE(settings_ref);
    (**settings_ref).keymap.find(command_id)->binding = binding;
}

// The category headings, top to bottom.
std::vector<std::string> categories(const PanelDevice& device) {
    std::vector<std::string> out;
    for (const testing::ElementInfo& e : device.subtree("keymap_editor_flexbox")) {
        if (e.id != 0 && e.kind == "Label" && device.find("category:" + e.text) &&
            device.get("category:" + e.text).id == e.id) {
            out.push_back(e.text);
        }
    }
    return out;
}

bool has_marker(const PanelDevice& device, std::string_view command_id, std::string_view marker) {
    for (const testing::ElementInfo& e : device.subtree(command_id)) {
        if (e.id == toolkit::element_id(marker)) return true;
    }
    return false;
}

appstate::Translate catalog_of(std::string_view locale) {
    return [locale](std::string_view key) { return std::string(I18n::translate(locale, key).value_or(key)); };
}

class KeymapPageTest : public ::testing::Test {
protected:
    void SetUp() override { device.state().controller.translate = catalog_of("en"); }
    void open_page() { device.open_elements("settings_modal", page_elements); }
    std::string settings_text() const { return test_support::read_text(config.path() / "settings.toml"); }

    test_support::TempFolder config;
    // Tall enough to show every row without scrolling.
    PanelDevice device{
        {.height = 1800, .make_state = [this] { return appstate::AppState::create({.config_dir = config.path()}); }}};
};

TEST_F(KeymapPageTest, DefaultKeymapListsTheCategoriesInByteOrderWithoutMarkers) {
    open_page();
    EXPECT_EQ(categories(device),
              (std::vector<std::string>{"Action", "Document", "Inspector", "Selection", "Stage", "Tool", "Viewport"}));
    for (const settings::KeymapEntry& entry : settings::default_keymap().entries) {
        EXPECT_FALSE(has_marker(device, entry.command_id, "conflict_marker")) << entry.command_id;
        EXPECT_FALSE(has_marker(device, entry.command_id, "modified_marker")) << entry.command_id;
    }
    EXPECT_EQ(device.texts("document_save"), "Save Document|Ctrl+S");
    EXPECT_EQ(device.texts("document_save_version.binding"), "Ctrl+Shift+S");
    EXPECT_EQ(device.texts("tool_pencil.binding"), "Q");
    EXPECT_EQ(device.texts("tool_retopo_knife.binding"), "Not bound");
}

// In Japanese the page reads Japanese whole: the catalog-keyed labels, the
// literal labels and categories (looked up by command id and category) and
// the binding texts; the categories sort by the bytes of their Japanese
// names.
TEST_F(KeymapPageTest, InJapaneseThePageReadsJapaneseWhole) {
    device.state().controller.translate = catalog_of("ja");
    open_page();
    EXPECT_EQ(categories(device), (std::vector<std::string>{"アクション", "インスペクター", "ステージ", "ツール",
                                                            "ドキュメント", "ビューポート", "選択"}));
    EXPECT_EQ(device.texts("document_save"), "ドキュメントを保存|Ctrl+S");
    EXPECT_EQ(device.texts("document_undo"), "元に戻す|Ctrl+Z");
    EXPECT_EQ(device.texts("tool_retopo_knife.binding"), "未割り当て");
    EXPECT_EQ(device.texts("inspector_editmesh"), "編集メッシュインスペクター|1");
    EXPECT_EQ(device.texts("tool_pencil"), "ペンツール|Q");
}

TEST(KeymapBindingTextTest, EveryBindingKindHasItsText) {
    const toolkit::UpdateContext ctx{};
    const struct {
        KeyBinding binding;
        std::string shown;
    } cases[] = {
        {KeyBinding::keyboard(kS, true, true, true), "Ctrl+Shift+Alt+S"},
        {KeyBinding::keyboard(2, false, true), "Ctrl+Unknown"},
        {KeyBinding::key_button(kS), "S"},
        {KeyBinding::key_button(2), "Unknown"},
        {KeyBinding::mouse_button(0), "Left Click"},
        {KeyBinding::mouse_button(1), "Right Click"},
        {KeyBinding::mouse_button(2), "Middle Click"},
        {KeyBinding::mouse_button(3), "Scroll Up"},
        {KeyBinding::mouse_button(4), "Scroll Down"},
        {KeyBinding::mouse_button(5), "Mouse Button"},
        {KeyBinding::disabled(), "Not bound"},
    };
    for (const auto& c : cases) EXPECT_EQ(keymap_binding_text(ctx, c.binding), c.shown) << c.shown;
}

TEST_F(KeymapPageTest, MarkersFollowSharedAndChangedBindings) {
    set_binding(device.state(), "tool_move", KeyBinding::keyboard(kS, false, true));
    set_binding(device.state(), "tool_retopo_polybuild", KeyBinding::disabled());
    set_binding(device.state(), "tool_unwrap_seam_tool", KeyBinding::disabled());
    open_page();
    const struct {
        std::string_view command;
        bool conflict;
        bool modified;
    } rows[] = {
        {"tool_move", true, true},
        {"document_save", true, false},
        // Key:S is a key button, not the keyboard binding Ctrl+S.
        {"tool_relax", false, false},
        // Unbound twice, yet no conflict.
        {"tool_retopo_polybuild", false, true},
        {"tool_unwrap_seam_tool", false, true},
        {"tool_retopo_knife", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(has_marker(device, row.command, "conflict_marker"), row.conflict) << row.command;
        EXPECT_EQ(has_marker(device, row.command, "modified_marker"), row.modified) << row.command;
    }
}

// Picking Ctrl+S for the Move tool through the editor and the key picker,
// then resetting it, as a user would.
TEST_F(KeymapPageTest, PickingCtrlSForAToolStoresItAndResetRemovesTheLine) {
    open_page();
    device.tap("tool_move.binding");
    ASSERT_TRUE(device.has("keymap_editor")) << device.dump();
    // The Move tool's default is the key button G: the editor shows the
    // Button category; choose Keyboard, Ctrl, then S in the picker.
    keymap_tests::click_option(device, "keymap_category", "Keyboard");
    ASSERT_TRUE(device.has("keyboard_body")) << device.dump();
    device.tap("toggle.Ctrl");
    device.tap("keymap_key_button");
    ASSERT_TRUE(device.has("key_grid"));
    device.key(kS);
    EXPECT_FALSE(device.has("key_grid"));
    EXPECT_EQ(device.texts("keymap_key_button"), "S");
    device.tap("keymap_apply");
    EXPECT_FALSE(device.has("keymap_editor"));
    device.frame();

    EXPECT_NE(settings_text().find("tool_move = \"Ctrl+S\""), std::string::npos) << settings_text();
    EXPECT_EQ(device.texts("tool_move.binding"), "Ctrl+S");
    EXPECT_TRUE(has_marker(device, "tool_move", "conflict_marker"));
    EXPECT_TRUE(has_marker(device, "document_save", "conflict_marker"));
    EXPECT_TRUE(has_marker(device, "tool_move", "modified_marker"));

    device.tap("tool_move.binding");
    device.tap("keymap_reset");
    device.frame();
    EXPECT_EQ(settings_text().find("tool_move"), std::string::npos) << settings_text();
    EXPECT_EQ(device.texts("tool_move.binding"), "G");
    EXPECT_FALSE(has_marker(device, "document_save", "conflict_marker"));
}

// Applying the binding a command already has, unbinding an unbound one or
// resetting a default one closes the editor without a change, so the
// settings file is not written again.
TEST_F(KeymapPageTest, ChoosingTheCurrentBindingWritesNothing) {
    open_page();
    const std::filesystem::path file = config.path() / "settings.toml";
    for (const auto& [command, button] :
         std::vector<std::pair<std::string, std::string>>{{"document_save", "keymap_apply"},
                                                          {"document_save", "keymap_reset"},
                                                          {"tool_retopo_knife", "keymap_unbind"},
                                                          {"tool_retopo_knife", "keymap_reset"}}) {
        std::filesystem::remove(file);
        device.clear_posted();
        device.tap(command + ".binding");
        device.tap(button);
        device.frame();
        EXPECT_FALSE(device.has("keymap_editor")) << command << " " << button;
        EXPECT_TRUE(device.posted_of<appstate::KeymapBindingChange>().empty()) << command << " " << button;
        EXPECT_FALSE(std::filesystem::exists(file)) << command << " " << button;
    }
    device.tap("document_save.binding");
    device.tap("keymap_unbind");
    device.frame();
    ASSERT_EQ(device.posted_of<appstate::KeymapBindingChange>().size(), 1u);
    EXPECT_NE(settings_text().find("document_save = \"Disabled\""), std::string::npos) << settings_text();
    EXPECT_EQ(device.texts("document_save.binding"), "Not bound");
}

}  // namespace
}  // namespace tv::panels::keymap_page_test
