// The main screen's two layers (toolbar and main layout) laid out by the
// panel device with the program's text drawer and drawn by the toolkit
// renderer at window sizes the program runs at: the dark and the light
// theme on a laptop's 1366x768, the whole screen in Japanese in the
// smallest window (900x600) and in Chinese (another stage, some statistics
// shown) at 1366x768, the import modal in Japanese at 900x600, a long
// failure beside the toolbar there, its card's bar in the failure colour,
// and the settings over the window: the Tools page in Japanese, the keymap
// editor over the Keymap page in Chinese.

#include <array>

#include <gtest/gtest.h>

#include "actions/app_hooks.h"
#include "base/notifications.h"
#include "panels/import_modal.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/toolbar.h"
#include "panels/settings/internal/settings_page.h"
#include "panels/settings/settings_modal.h"
#include "panels/support/panel_device.h"
#include "panels/support/program_text.h"
#include "shell/i18n.h"
#include "support/png_image.h"

namespace tv::panels::main_window_render_test {
namespace {

struct FrameSize {
    std::uint32_t width;
    std::uint32_t height;
};
constexpr FrameSize kLaptop{1366, 768};
constexpr FrameSize kSmallest{900, 600};

struct Screen {
    testing::ProgramText text;
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    testing::PanelDevice device;

    Screen(FrameSize size, bool dark, const char* locale, std::string_view stage_tab = "Retopo")
        : device({.width = static_cast<int>(size.width),
                  .height = static_cast<int>(size.height),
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
        // One step to undo and the Knife chosen.
        device.app().queue().post(std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
        device.frame();
        device.tap("Knife Cut");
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

test_support::Image render(FrameSize size, bool dark, const char* locale, std::string_view stage_tab = "Retopo") {
    Screen screen(size, dark, locale, stage_tab);
    return screen.text.frame(screen.device.app(), size.width, size.height);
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
    Screen screen(kSmallest, true, locale);
    (**screen.device.state().pending_imports->write()).push_back(mwr_scanned_file());
    screen.device.open_layer(import_modal_layer());
    screen.device.wait(1.0);
    return screen.text.frame(screen.device.app(), kSmallest.width, kSmallest.height);
}

// The settings modal over the window on `page`; with `editing`, the
// keymap editor of the Pencil opened from the Keymap page.
test_support::Image render_settings(const char* locale, std::uint64_t page, bool editing) {
    Screen screen(kSmallest, true, locale);
    screen.device.open_layer(settings_modal_layer(screen.device.state().settings.shared_settings(), page));
    if (editing) {
        // Pencil's binding: the Tool category comes first in Chinese.
        screen.device.frame();
        screen.device.tap("tool_pencil.binding");
        EXPECT_TRUE(screen.device.has("button_body"));
    }
    screen.device.wait(2.0);
    return screen.text.frame(screen.device.app(), kSmallest.width, kSmallest.height);
}

// A failure that says more than one line of the notice column holds: the
// screen, and where the card's kind bar lies in it.
struct FailureScreen {
    test_support::Image image;
    testing::ElementInfo bar;
};

FailureScreen render_failure(const char* locale) {
    Screen screen(kSmallest, true, locale);
    base::Notification failure;
    failure.text = screen.device.state().controller.translate("settings.notifications.store_failed");
    failure.text.replace(failure.text.find("%{reason}"), 9,
                         "/home/artist/.config/tavrilo/settings.toml: No space left on device");
    failure.kind = base::NotificationKind::Failure;
    const std::string id = std::to_string(base::notification_id(failure.text, std::nullopt, failure.kind));
    screen.device.state().notifications.add(std::move(failure));
    screen.device.wait(2.0);
    FailureScreen out{screen.text.frame(screen.device.app(), kSmallest.width, kSmallest.height), {}};
    for (const testing::ElementInfo& e : screen.device.subtree(id)) {
        if (e.kind == "SeparatorLine") {
            out.bar = e;
            break;
        }
    }
    return out;
}

TEST(MainWindowRender, TheDarkThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(kLaptop, true, "en"), TV_PANEL_REFERENCES "/main_window_dark.png");
}

TEST(MainWindowRender, TheLightThemeLooksLikeTheReference) {
    test_support::expect_matches_reference(render(kLaptop, false, "en"), TV_PANEL_REFERENCES "/main_window_light.png");
}

TEST(MainWindowRender, TheJapaneseScreenLooksLikeTheReference) {
    test_support::expect_matches_reference(render(kSmallest, true, "ja"), TV_PANEL_REFERENCES "/main_window_japanese.png");
}

TEST(MainWindowRender, TheChineseUnwrapStageWithStatisticsLooksLikeTheReference) {
    test_support::expect_matches_reference(render(kLaptop, true, "zh", "Unwrap"),
                                           TV_PANEL_REFERENCES "/main_window_chinese_unwrap.png");
}

TEST(MainWindowRender, TheJapaneseImportModalLooksLikeTheReference) {
    test_support::expect_matches_reference(render_import_modal("ja"),
                                           TV_PANEL_REFERENCES "/main_window_japanese_import.png");
}

TEST(MainWindowRender, AFailureCardWrapsBesideTheToolbarWithItsBarInTheFailureColour) {
    const FailureScreen screen = render_failure("ja");
    test_support::expect_matches_reference(screen.image, TV_PANEL_REFERENCES "/main_window_japanese_failure.png");
    // The bar is drawn in the theme's outline colour of a failure, opaque
    // (100, 100, 255), halfway down its length.
    ASSERT_GT(screen.bar.h(), 0);
    ASSERT_EQ(screen.image.channels, 4u);
    const auto x = static_cast<std::size_t>(screen.bar.x() + screen.bar.w() / 2);
    const auto y = static_cast<std::size_t>(screen.bar.y() + screen.bar.h() / 2);
    const std::uint8_t* pixel = &screen.image.data[(y * screen.image.width + x) * 4];
    EXPECT_EQ((std::array<int, 3>{pixel[0], pixel[1], pixel[2]}), (std::array<int, 3>{100, 100, 255}));
}

TEST(MainWindowRender, TheJapaneseToolsSettingsOverTheWindowLookLikeTheReference) {
    test_support::expect_matches_reference(render_settings("ja", kToolsSettingsPage, false),
                                           TV_PANEL_REFERENCES "/main_window_japanese_tools_settings.png");
}

TEST(MainWindowRender, TheChineseKeymapEditorOverItsPageLooksLikeTheReference) {
    test_support::expect_matches_reference(render_settings("zh", kKeymapSettingsPage, true),
                                           TV_PANEL_REFERENCES "/main_window_chinese_keymap_editor.png");
}

}  // namespace
}  // namespace tv::panels::main_window_render_test
