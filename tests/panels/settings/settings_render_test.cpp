// The settings pages and the navigation help drawn with the program's text
// drawer in the smallest window the program supports, in both themes and in
// Japanese and Chinese.

#include <string>

#include <gtest/gtest.h>

#include "panels/main_window/main_layout.h"
#include "panels/settings/settings_screen.h"
#include "panels/support/program_text.h"
#include "support/png_image.h"

namespace tv::panels::settings_render_test {
namespace {

constexpr std::uint32_t kWidth = 900;
constexpr std::uint32_t kHeight = 600;

struct RenderScene {
    testing::ProgramText text;
    settings_screen::SettingsScreen screen;

    RenderScene(bool dark, settings::UiLanguage language)
        : screen({.width = static_cast<int>(kWidth),
                  .height = static_cast<int>(kHeight),
                  .dark = dark,
                  .measurer = &text.drawer}) {
        screen.settings().system.language.value = language;
        screen.device.state().apply_ui_language();
    }

    test_support::Image render() {
        screen.device.rebuild();
        screen.device.wait(2.0);
        return text.frame(screen.device.app(), kWidth, kHeight);
    }
};

test_support::Image settings_page(std::uint64_t page, bool dark, settings::UiLanguage language) {
    RenderScene scene(dark, language);
    scene.screen.open(page);
    return scene.render();
}

// The main screen's help button and its popover with the Maya preset.
test_support::Image navigation_help(bool dark, settings::UiLanguage language) {
    RenderScene scene(dark, language);
    scene.screen.settings().camera_control.keymap_preset.value = settings::KeymapPreset::Maya;
    scene.screen.device.open("Main Layout", std::make_unique<MainLayout>());
    scene.screen.device.tap("navigation_help");
    return scene.render();
}

std::string reference(std::string_view name) {
    return std::string(TV_SETTINGS_REFERENCES "/") + std::string(name) + ".png";
}

// The Keymap page is left out: its content is the keymap page's own.
constexpr const char* kPageNames[] = {"system", "theme", "navigation", "interface", "tools"};

TEST(SettingsRender, EveryPageInBothThemesLooksLikeTheReference) {
    for (std::uint64_t page = 0; page < std::size(kPageNames); ++page) {
        SCOPED_TRACE(kPageNames[page]);
        const std::string name = kPageNames[page];
        test_support::expect_matches_reference(settings_page(page, true, settings::UiLanguage::English),
                                               reference(name + "_dark"));
        test_support::expect_matches_reference(settings_page(page, false, settings::UiLanguage::English),
                                               reference(name + "_light"));
    }
}

// The modal reads the user's language whole: every page in Japanese (dark)
// and in Chinese (light).
TEST(SettingsRender, InJapaneseAndChineseEveryPageLooksLikeTheReference) {
    for (std::uint64_t page = 0; page < std::size(kPageNames); ++page) {
        SCOPED_TRACE(kPageNames[page]);
        const std::string name = kPageNames[page];
        test_support::expect_matches_reference(settings_page(page, true, settings::UiLanguage::Japanese),
                                               reference(name + "_japanese"));
        test_support::expect_matches_reference(settings_page(page, false, settings::UiLanguage::Chinese),
                                               reference(name + "_chinese"));
    }
}

TEST(SettingsRender, TheNavigationHelpLooksLikeTheReference) {
    test_support::expect_matches_reference(navigation_help(true, settings::UiLanguage::English),
                                           reference("navigation_help_dark"));
    test_support::expect_matches_reference(navigation_help(false, settings::UiLanguage::Japanese),
                                           reference("navigation_help_japanese_light"));
}

}  // namespace
}  // namespace tv::panels::settings_render_test
