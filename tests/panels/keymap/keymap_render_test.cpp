// The keymap page in the settings modal, the keymap editor with the key
// picker open, and the about view, laid out with the program's text drawer
// and drawn by the toolkit renderer in the smallest window the program
// supports: in the dark and the light theme, and in Japanese and Chinese
// (the about view reads English whole there: the catalog has no Japanese or
// Chinese text for its notice button).

#include <gtest/gtest.h>

#include <string>

#include "base/product.h"
#include "panels/about/internal/about_view.h"
#include "panels/keymap/keymap_editor.h"
#include "panels/settings/settings_modal.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "shell/i18n.h"
#include "support/png_image.h"

namespace tv::panels::keymap_render_test {
namespace {

struct Look {
    std::string_view name;
    bool dark;
    std::string_view locale;
};

constexpr Look kLooks[] = {
    {"dark", true, "en"},
    {"light", false, "en"},
    {"japanese", true, "ja"},
    {"chinese", false, "zh"},
};

struct Scene {
    testing::ProgramText text;
    testing::PanelDevice device;
    int width;
    int height;

    Scene(const Look& look, int width, int height)
        : device({.width = width, .height = height, .dark = look.dark, .measurer = &text.drawer}),
          width(width),
          height(height) {
        device.state().controller.translate = [locale = look.locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
    }

    test_support::Image render() {
        device.wait(2.0);
        return text.frame(device.app(), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    }
};

std::string reference(std::string_view scene, const Look& look) {
    return std::string(TV_KEYMAP_REFERENCES "/") + std::string(scene) + "_" + std::string(look.name) + ".png";
}

// The smallest window the program supports.
constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 600;

// The settings modal on its Keymap page, with Move bound to Ctrl+S, so that
// both markers show.
test_support::Image keymap_page(const Look& look) {
    Scene scene(look, kWindowWidth, kWindowHeight);
    {
        auto settings_ref = scene.device.state().settings.settings().try_borrow_mut();
        (**settings_ref).keymap.find("tool_move")->binding = settings::KeyBinding::keyboard(22, false, true);
    }
    scene.device.open_layer(settings_modal_layer(scene.device.state().settings.shared_settings(), 5));
    return scene.render();
}

// The editor of Save Document (Ctrl+S), and with its key picker open,
// which covers it.
test_support::Image editor(const Look& look, bool picker_open) {
    Scene scene(look, kWindowWidth, kWindowHeight);
    scene.device.open_layer(keymap_editor_layer("document_save", settings::KeyBinding::keyboard(22, false, true),
                                                settings::KeyBinding::keyboard(22, false, true)));
    scene.device.frame();
    if (picker_open) scene.device.tap("keymap_key_button");
    return scene.render();
}

test_support::Image about_view(const Look& look) {
    // A fixed build date keeps the picture the same from build to build.
    (void)testing::test_product();
    Scene scene(look, kWindowWidth, kWindowHeight);
    scene.device.open_layer(about_modal_layer());
    return scene.render();
}

TEST(KeymapRender, TheKeymapPageLooksLikeTheReference) {
    for (const Look& look : kLooks) test_support::expect_matches_reference(keymap_page(look), reference("page", look));
}

TEST(KeymapRender, TheEditorAndItsKeyPickerLookLikeTheReferences) {
    for (const Look& look : kLooks) {
        test_support::expect_matches_reference(editor(look, false), reference("editor", look));
        test_support::expect_matches_reference(editor(look, true), reference("picker", look));
    }
}

TEST(KeymapRender, TheAboutViewLooksLikeTheReference) {
    for (const Look& look : kLooks) test_support::expect_matches_reference(about_view(look), reference("about", look));
}

}  // namespace
}  // namespace tv::panels::keymap_render_test
