// The main screen's two layers (toolbar and main layout) laid out by the
// panel device with the program's text drawer and drawn by the toolkit
// renderer: the dark and the light theme, the whole screen in Japanese and
// in Chinese (another stage, some statistics shown), and the import modal
// in Japanese.

#include <gtest/gtest.h>

#include "actions/app_hooks.h"
#include "panels/import_modal.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "shell/i18n.h"
#include "support/png_image.h"

namespace tv::panels::main_window_render_test {
namespace {

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;

struct Screen {
    testing::ProgramText text;
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    testing::PanelDevice device;

    Screen(bool dark, const char* locale, std::string_view stage_tab = "Retopo")
        : device({.width = static_cast<int>(kWidth),
                  .height = static_cast<int>(kHeight),
                  .dark = dark,
                  .route =
                      [this](appstate::AppState& state, toolkit::MessagePtr& message) {
                          return actions::handle_document_side_message(state, *message, &task_context);
                      },
                  .measurer = &text.drawer}) {
        device.state().controller.translate = [locale](std::string_view key) {
            return std::string(shell::I18n::translate(locale, key).value_or(key));
        };
        device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
        device.open("Main Layout", std::make_unique<MainLayout>());
        // One step to undo, the Knife chosen, and a notice card: the one a
        // tool that is not built yet shows.
        device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
        device.frame();
        device.tap("Knife Cut");
        const std::string notice = device.state().controller.translate("tools.notices.not_available");
        base::Notification card{.text = notice == "tools.notices.not_available" ? "This tool is not available yet."
                                                                                : notice,
                                .kind = base::NotificationKind::Info};
        card.title = "Knife Cut";
        device.state().notifications.add(std::move(card));
        if (stage_tab != "Retopo") {
            device.tap(stage_tab);
            for (std::uint16_t shown : {1u << 0, 1u << 2, 1u << 10}) {
                device.app().queue().post(
                    std::make_unique<actions::DocumentMessage>(actions::ToggleStatistic{.mask = shown}));
            }
            device.frame();
        }
        // Long enough for the notice list's check and every shape to settle.
        device.wait(4.0);
    }
};

test_support::Image render(bool dark, const char* locale, std::string_view stage_tab = "Retopo") {
    Screen screen(dark, locale, stage_tab);
    return screen.text.frame(screen.device.app(), kWidth, kHeight);
}

formatio::PendingImport mwr_scanned_file() {
    formatio::MeshArrays mesh;
    mesh.positions.resize(48'213);
    mesh.face_sizes.assign(96'004, 3);
    formatio::PendingImport pending{"dragon_scan.obj", {}, formatio::ImportOptions::defaults()};
    pending.meshes.push_back(std::move(mesh));
    return pending;
}

test_support::Image render_import_modal(const char* locale) {
    Screen screen(true, locale);
    (**screen.device.state().pending_imports->write()).push_back(mwr_scanned_file());
    screen.device.open_layer(import_modal_layer());
    screen.device.wait(1.0);
    return screen.text.frame(screen.device.app(), kWidth, kHeight);
}

TEST(MainWindowRender, TheDarkThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "en"), TV_PANEL_REFERENCES "/main_window_dark.png");
}

TEST(MainWindowRender, TheLightThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(false, "en"), TV_PANEL_REFERENCES "/main_window_light.png");
}

TEST(MainWindowRender, TheJapaneseScreenLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "ja"), TV_PANEL_REFERENCES "/main_window_japanese.png");
}

TEST(MainWindowRender, TheChineseUnwrapStageWithStatisticsLooksLikeTheReference) {
    test_support::expect_matches_reference(render(true, "zh", "Unwrap"),
                                           TV_PANEL_REFERENCES "/main_window_chinese_unwrap.png");
}

TEST(MainWindowRender, TheJapaneseImportModalLooksLikeTheReference) {
    test_support::expect_matches_reference(render_import_modal("ja"),
                                           TV_PANEL_REFERENCES "/main_window_japanese_import.png");
}

}  // namespace
}  // namespace tv::panels::main_window_render_test
