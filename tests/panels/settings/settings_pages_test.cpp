// The pages of the settings modal: every row posts one change for its own
// cell, and the application state stores it in settings.toml; the texts
// of each page, translated or fixed.

#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "appstate/messages.h"
#include "panels/settings/settings_screen.h"

namespace tv::panels {
namespace settings_pages_test {

using settings_screen::SettingsScreen;

// Taps the option `text` inside the labelled row `row`.
void tap_option(SettingsScreen& screen, std::string_view row, std::string_view text) {
    for (const testing::ElementInfo& e : screen.device.subtree(row)) {
        if (e.text != text) continue;
        screen.click_at(e.x() + e.w() / 2, e.y() + e.h() / 2);
        return;
    }
    ADD_FAILURE() << "no option '" << text << "' in row '" << row << "'";
}

// `text` with the line of the same key as `line` replaced by `line`.
std::string with_line(std::string text, std::string_view line) {
    const std::string key = "\n" + std::string(line.substr(0, line.find(" = ") + 3));
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return text;
    const std::size_t end = text.find('\n', at + 1);
    return text.replace(at + 1, end - at - 1, line);
}

std::vector<const appstate::PropertyChange*> changes(const SettingsScreen& screen) {
    return screen.device.posted_of<appstate::PropertyChange>();
}

TEST(SettingsPages, EveryRowPostsOneEndChangeForItsOwnCellAndTheStoreWritesIt) {
    struct Case {
        std::uint64_t page;
        const char* row;     // the labelled row of an option; null: `target` is a toggle
        const char* target;  // the option's text or the toggle's id
        const char* key;     // the cell the change is for
        const char* line;    // the line settings.toml holds afterwards
        float scroll = 0;    // how far to drag the page up first, to bring the row into view
    };
    const Case kCases[] = {
        {0, "Language", "Chinese", "system_settings.language", "language = \"Chinese\""},
        {0, "Layout", "Left-Handed", "system_settings.layout_handeness", "layout_handeness = \"Left\""},
        {1, "Theme", "Light", "theme_settings.theme_variant", "theme_variant = \"Light\""},
        {1, "Theme", "System", "theme_settings.theme_variant", "theme_variant = \"System\""},
        {1, "Spacing", "Spacious", "theme_settings.theme_spacing", "theme_spacing = \"Spacious\""},
        {2, "Control Keymap", "Blender", "camera_control_settings.keymap_preset", "keymap_preset = \"Blender\""},
        {2, "Movement", "Turntable", "camera_control_settings.movement", "movement = \"Turntable\""},
        {2, nullptr, "camera_control_settings.pointer_inertia", "camera_control_settings.pointer_inertia",
         "pointer_inertia = true"},
        {2, nullptr, "camera_control_settings.use_touch_input", "camera_control_settings.use_touch_input",
         "use_touch_input = false"},
        {2, nullptr, "camera_control_settings.touch_inertia", "camera_control_settings.touch_inertia",
         "touch_inertia = false"},
        {2, nullptr, "camera_control_settings.show_navigation_help", "camera_control_settings.show_navigation_help",
         "show_navigation_help = false"},
        {3, nullptr, "velkaro_interface_settings.keep_inspectors_open",
         "velkaro_interface_settings.keep_inspectors_open", "keep_inspectors_open = true"},
        {3, nullptr, "velkaro_interface_settings.use_touch_gesture_undo",
         "velkaro_interface_settings.use_touch_gesture_undo", "use_touch_gesture_undo = false"},
        {3, nullptr, "velkaro_interface_settings.use_touch_gesture_selection",
         "velkaro_interface_settings.use_touch_gesture_selection", "use_touch_gesture_selection = false"},
        {3, nullptr, "velkaro_interface_settings.tap_active_object_to_navigate",
         "velkaro_interface_settings.tap_active_object_to_navigate", "tap_active_object_to_navigate = true"},
        {4, "Patch thinking effort", "Low", "velkaro_tool_settings.inference_model_effort",
         "inference_model_effort = \"Low\""},
        // Both effort rows use one selector type; each still names its cell.
        {4, "Seam thinking effort", "High", "velkaro_tool_settings.seam_inference_model_effort",
         "seam_inference_model_effort = \"High\""},
        {4, nullptr, "velkaro_tool_settings.inference_predict_ahead", "velkaro_tool_settings.inference_predict_ahead",
         "inference_predict_ahead = true"},
        {4, nullptr, "velkaro_tool_settings.inference_generate_complex_patches",
         "velkaro_tool_settings.inference_generate_complex_patches", "inference_generate_complex_patches = true"},
        {4, "UV Packer Backend", "Prefer CPU", "velkaro_tool_settings.uv_packer_backend",
         "uv_packer_backend = \"PreferCpu\"", 300},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.target);
        SettingsScreen screen;
        screen.open(c.page);
        const std::string before = screen.stored();
        ASSERT_EQ(before.find(std::string("\n") + c.line + "\n"), std::string::npos);
        if (c.scroll > 0) {
            screen.device.drag("settings_page_content", 0, -c.scroll, 8);
            screen.device.wait(2.0);
            screen.device.clear_posted();
        }
        if (c.row) {
            tap_option(screen, c.row, c.target);
        } else {
            screen.device.tap(c.target);
        }
        screen.device.frame();

        const auto posted = changes(screen);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0]->phase, 2);
        EXPECT_EQ(settings::property_key(screen.settings(), posted[0]->id), std::optional<std::string_view>(c.key));
        EXPECT_TRUE(screen.stores(c.line)) << screen.stored();
        // That line changed, nothing else.
        EXPECT_EQ(screen.stored(), with_line(before, c.line));
    }
}

TEST(SettingsPages, TheRotationSpeedSliderStoresOnlyTheValueAtReleaseWithinItsLimits) {
    struct Case {
        float dx;
        float stored;
    };
    const Case kCases[] = {{30, 0.8F}, {60, 1.0F}, {-60, 0.01F}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.dx);
        SettingsScreen screen;
        screen.open(2);
        screen.device.drag("camera_control_settings.rotation_speed", c.dx, 0, 6);
        screen.device.frame();
        const auto posted = changes(screen);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0]->phase, 2);
        EXPECT_NEAR(screen.settings().camera_control.rotation_speed.value, c.stored, 1e-4);
        EXPECT_NE(screen.stored().find("rotation_speed = "), std::string::npos);
    }
}

TEST(SettingsPages, ChoosingTheCurrentOptionPostsAgainButStoresAndWritesNothing) {
    SettingsScreen screen;
    screen.open(4);
    const auto file = screen.config / "settings.toml";
    const auto written = std::filesystem::last_write_time(file);
    const std::string before = screen.stored();
    tap_option(screen, "Patch thinking effort", "Mid");
    screen.device.frame();
    EXPECT_EQ(changes(screen).size(), 1u);
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    EXPECT_EQ(screen.stored(), before);
    EXPECT_EQ(screen.settings().tool.seam_inference_model_effort.value, settings::InferenceModelEffort::Mid);
}

TEST(SettingsPages, AChangeOnTheSystemPageKeepsTheTabletApiNoPageShows) {
    std::string file = SettingsScreen().stored();
    const std::string ink = "tablet_api = \"WindowsInk\"";
    ASSERT_NE(file.find(ink), std::string::npos);
    file.replace(file.find(ink), ink.size(), "tablet_api = \"WinTab\"");

    SettingsScreen screen({}, file);
    ASSERT_EQ(screen.settings().system.tablet_api.value, settings::TabletApi::WinTab);
    screen.open(0);
    tap_option(screen, "Layout", "Left-Handed");
    EXPECT_EQ(screen.stored(), with_line(file, "layout_handeness = \"Left\""));
    EXPECT_TRUE(screen.stores("tablet_api = \"WinTab\""));
}

TEST(SettingsPages, InJapaneseEveryPageReadsJapanese) {
    SettingsScreen screen;
    screen.open(0);
    screen.device.tap("Japanese");
    screen.device.frame();

    struct Case {
        int page;
        const char* texts;  // every text of the page, in order
    };
    const Case kCases[] = {
        {1, "テーマ|ダーク|ライト|システム|間隔|コンパクト|デフォルト|ゆったり"},
        {3,
         "インスペクターを開いたままにする|2本指タップで元に戻す|ダブルタップでオブジェクトを切り替え|"
         "アクティブなオブジェクトをダブルタップして視点移動"},
        {4,
         "ペンの提案|パッチの推論の強さ|低|中|高|シームの推論の強さ|低|中|高|"
         "ペンのチュートリアルを開く|実験的な機能|先読みして予測|"
         "ガイドを待たずに、周囲の形状から提案します|複雑なパッチを生成|"
         "より多くの情報を使い、より複雑なトポロジーに|対応します。リソースを大幅に多く使います。|UV パッカー|"
         "UV パッカーのバックエンド|自動|CPU を優先|GPU を優先|"
         "自動：ソフトウェアラスタライザーでは CPU の|パッカー、それ以外では GPU のパッカー。"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.page);
        screen.device.tap("settings_page_" + std::to_string(c.page));
        screen.device.frame();
        EXPECT_EQ(screen.device.texts("settings_page_content"), c.texts);
    }
    // The Interface page's four rows are switches, the first apart from
    // the three touch rows.
    screen.device.tap("settings_page_3");
    int switches = 0;
    for (const testing::ElementInfo& e : screen.device.subtree("settings_page_content")) switches += e.kind == "Switch";
    EXPECT_EQ(switches, 4);
}

// With every setting at its stored default (a fresh install), each option
// list on every page marks one of its options: a default the page does not
// list would leave the row unmarked, and once another option is picked the
// default could not be chosen again.
TEST(SettingsPages, EveryOptionListMarksItsSettingsDefault) {
    SettingsScreen screen;
    screen.open(0);
    std::size_t lists = 0;
    for (int page = 0; page < 6; ++page) {
        SCOPED_TRACE(page);
        screen.device.tap("settings_page_" + std::to_string(page));
        screen.device.frame();
        const std::vector<testing::ElementInfo> content = screen.device.subtree("settings_page_content");
        for (std::size_t i = 0; i < content.size(); ++i) {
            // An option list's widget is a class template: its kind ends
            // in its value type's name and '>'.
            if (!content[i].kind.ends_with('>')) continue;
            std::size_t options = 0, marked = 0;
            std::string texts;
            for (std::size_t j = i + 1; j < content.size() && content[j].depth > content[i].depth; ++j) {
                if (!content[j].text.empty()) texts += (texts.empty() ? "" : "|") + content[j].text;
                if (content[j].kind != "ButtonBehavior") continue;
                ++options;
                marked += content[j].decorations > 0 ? 1 : 0;
            }
            if (options < 2) continue;
            ++lists;
            EXPECT_EQ(marked, 1u) << "the option list " << texts;
        }
    }
    EXPECT_GE(lists, 8u) << "the pages' option lists were not found";
}

TEST(SettingsPages, OpenPencilTutorialPostsTheTutorialAndLeavesTheModalOpen) {
    SettingsScreen screen;
    screen.open(4);
    screen.device.tap("Open Pencil Tutorial");
    screen.device.frame();
    const auto posted = screen.device.posted_of<actions::DocumentMessage>();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<actions::OpenInferenceTutorial>(posted[0]->payload));
    EXPECT_TRUE(screen.device.has("settings_modal"));
}

}  // namespace settings_pages_test
}  // namespace tv::panels
