// The navigation help: the main screen's button, the popover it opens with
// the preset's texts, and the popover's three ways on.

#include <string>

#include <gtest/gtest.h>

#include "panels/main_window/main_layout.h"
#include "panels/settings/internal/navigation_help.h"
#include "panels/settings/settings_screen.h"

namespace tv::panels {
namespace navigation_help_test {

using settings::KeymapPreset;
using settings_screen::SettingsScreen;

// A settings device with the main layout opened on it, so the help button is tapped where the
// program shows it. The base class keeps settings.toml in a temporary folder and puts the locale
// back to "en" on destruction, so a Japanese or Chinese case does not colour the next one.
struct HelpScreen : SettingsScreen {
    HelpScreen() { device.open("Main Layout", std::make_unique<MainLayout>()); }

    // Writes the cells directly instead of tapping through a page. The language has to be applied
    // before the rebuild, because the rebuild is what looks the texts up again.
    void use(KeymapPreset preset, settings::UiLanguage language = settings::UiLanguage::English) {
        settings().camera_control.keymap_preset.value = preset;
        settings().system.language.value = language;
        device.state().apply_ui_language();
        device.rebuild();
        device.frame();
    }

    void open_help() {
        device.tap("navigation_help");
        device.frame();
    }
};

TEST(NavigationHelp, EachPresetShowsItsHintOnTheButtonAndItsLinesInThePopover) {
    struct Case {
        KeymapPreset preset;
        settings::UiLanguage language;
        // The hint is the part the preset's three popover lines share: Maya's "Alt + Left Click",
        // "Alt + Middle Click" and "Alt + Right Click" give "Alt".
        const char* button;
        // The popover's texts in order, joined by '|': the title, then rotate, pan and zoom.
        const char* popover;
    };
    const Case kCases[] = {
        {KeymapPreset::Default, settings::UiLanguage::English, "View Navigation : Spacebar",
         "View Navigation|Rotate: Spacebar|Pan: Spacebar + Shift|Zoom: Spacebar + Ctrl"},
        {KeymapPreset::Maya, settings::UiLanguage::English, "View Navigation : Alt",
         "View Navigation|Rotate: Alt + Left Click|Pan: Alt + Middle Click|Zoom: Alt + Right Click"},
        {KeymapPreset::Blender, settings::UiLanguage::English, "View Navigation : Middle Click",
         "View Navigation|Rotate: Middle Click|Pan: Middle Click + Shift|Zoom: Middle Click + Ctrl"},
        // A preset past the known ones reads as Blender.
        {static_cast<KeymapPreset>(7), settings::UiLanguage::English, "View Navigation : Middle Click",
         "View Navigation|Rotate: Middle Click|Pan: Middle Click + Shift|Zoom: Middle Click + Ctrl"},
        {KeymapPreset::Maya, settings::UiLanguage::Japanese, "ビューのナビゲーション : Alt",
         "ビューのナビゲーション|回転：Alt + 左クリック|パン：Alt + 中クリック|ズーム：Alt + 右クリック"},
        {KeymapPreset::Default, settings::UiLanguage::Chinese, "视图导航 : 空格键",
         "视图导航|旋转：空格键|平移：空格键 + Shift|缩放：空格键 + Ctrl"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.button);
        HelpScreen screen;
        screen.use(c.preset, c.language);
        EXPECT_EQ(screen.device.texts("navigation_help"), c.button);
        screen.open_help();
        ASSERT_TRUE(screen.device.has("popover"));
        EXPECT_EQ(screen.device.texts("navigation_help_texts"), c.popover);
        EXPECT_EQ(screen.device.get("popover").w(), 300);
    }
}

TEST(NavigationHelp, BothSettingsButtonsOpenTheirPageAndDismissThePopoverInOneClick) {
    struct Case {
        const char* button;
        // Zero-based place in the modal's page list: 2 is Navigation, 5 is Keymap.
        int page;
    };
    for (const Case& c : {Case{"Open Navigation Settings", 2}, Case{"Show Keymap", 5}}) {
        SCOPED_TRACE(c.button);
        HelpScreen screen;
        screen.open_help();
        screen.device.tap(c.button);
        screen.device.frame();
        EXPECT_FALSE(screen.device.has("popover"));
        ASSERT_TRUE(screen.device.has("settings_modal"));
        // marked_page() gives -1 when no entry is marked, so a modal opened on an unknown page
        // fails here too.
        EXPECT_EQ(screen.marked_page(), c.page);
    }
}

TEST(NavigationHelp, HideSwitchesTheHelpOffAndTheButtonGoesWhileNothingElseChanges) {
    HelpScreen screen;
    // Read before the tap, as the file on disk is compared whole at the end.
    const std::string before = screen.stored();
    screen.open_help();
    screen.device.tap("Hide Navigation Help");
    screen.device.frame();
    EXPECT_FALSE(screen.device.has("popover"));
    EXPECT_FALSE(screen.device.has("navigation_help"));
    EXPECT_FALSE(screen.settings().camera_control.show_navigation_help.value);
    std::string expected = before;
    const std::string on = "show_navigation_help = true";
    // Needs the switch to be stored as on at the start: if the line is missing, find gives npos
    // and replace throws, which fails the test.
    expected.replace(expected.find(on), on.size(), "show_navigation_help = false");
    EXPECT_EQ(screen.stored(), expected);
}

TEST(NavigationHelp, APressOutsideThePopoverClosesItAndOneOnItsTextsDoesNot) {
    HelpScreen screen;
    screen.open_help();
    const testing::ElementInfo title = screen.device.get("navigation_help_texts");
    // Two pixels in from the corner lands on the texts themselves, not on one of the popover's
    // buttons.
    screen.click_at(title.x() + 2, title.y() + 2);
    ASSERT_TRUE(screen.device.has("popover"));

    screen.click_at(900, 300);
    screen.device.frame();
    EXPECT_FALSE(screen.device.has("popover"));
    // The button staying tells a plain close from Hide, which removes the button as well.
    EXPECT_TRUE(screen.device.has("navigation_help"));
}

}  // namespace navigation_help_test
}  // namespace tv::panels
