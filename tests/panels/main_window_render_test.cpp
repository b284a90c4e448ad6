// The main screen's two layers (toolbar and main layout) laid out by the
// panel device with the program's text drawer and drawn by the toolkit
// renderer: the dark and the light theme, and a Japanese notice.

#include <gtest/gtest.h>

#include "actions/app_hooks.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/support/panel_device.h"
#include "shell/i18n.h"
#include "support/png_image.h"
#include "toolkit/draw/app_frame_render.h"
#include "toolkit/draw/atlas_text_drawer.h"

namespace tv::panels::main_window_render_test {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

struct Screen {
    toolkit::draw::ToolkitResources resources{1.0f};
    toolkit::draw::AtlasTextDrawer drawer{toolkit::text::default_style_table(1.0f), resources};
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    testing::PanelDevice device;

    Screen(bool dark, const char* locale)
        : device({.width = static_cast<int>(kWidth),
                  .height = static_cast<int>(kHeight),
                  .dark = dark,
                  .route = [this](appstate::AppState& state, toolkit::MessagePtr& message) {
                      return actions::handle_document_side_message(state, *message, &task_context);
                  },
                  .measurer = &drawer}) {
        device.state().controller.translate = [locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
        device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
        device.open("Main Layout", std::make_unique<MainLayout>());
        // One step to undo, and a tool that is not built yet: its notice.
        device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
        device.frame();
        device.tap("Knife Cut");
        // Long enough for the notice list's check and every shape to settle.
        device.wait(4.0);
    }
};

test_support::Image render(bool dark, const char* locale) {
    Screen screen(dark, locale);
    return toolkit::draw::testing::render_app_frame(screen.device.app(), screen.resources, kWidth, kHeight);
}

TEST(MainWindowRender, TheDarkThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "en"), TV_PANEL_REFERENCES "/main_window_dark.png");
}

TEST(MainWindowRender, TheLightThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(false, "en"), TV_PANEL_REFERENCES "/main_window_light.png");
}

TEST(MainWindowRender, AJapaneseNoticeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "ja"), TV_PANEL_REFERENCES "/main_window_japanese.png");
}

}  // namespace
}  // namespace tv::panels::main_window_render_test
