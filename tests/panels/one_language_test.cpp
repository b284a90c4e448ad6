// One language per view: in Japanese and in Chinese, every panel, dialog,
// page and card of the program shows its texts either all in the user's
// language (the catalog holds each of them) or all in English. A view that
// mixes the two (an English title over translated buttons, a row of
// translated labels beside English ones) is a fault. So is a screen as the
// user sees it composed, a dialog over the window or a card over a panel,
// whose layers read in different languages.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "actions/app_hooks.h"
#include "actions/document_message.h"
#include "base/notifications.h"
#include "base/product.h"
#include "panels/about/internal/about_view.h"
#include "panels/editors/text_input_modal.h"
#include "panels/editors/resolution_selector.h"
#include "panels/import_modal.h"
#include "panels/keymap/keymap_editor.h"
#include "panels/main_window/main_layout.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/toolbar.h"
#include "panels/outliner/internal/new_texture_set_dialog.h"
#include "panels/settings/internal/settings_page.h"
#include "panels/settings/settings_modal.h"
#include "panels/internal/stats_panel.h"
#include "panels/support/panel_device.h"
#include "shell/i18n.h"
#include "support/mesh_builders.h"

namespace tv::panels::one_language_test {
namespace {

using testing::ElementInfo;
using testing::PanelDevice;

enum class Language { Neutral, English, Translated };

// Japanese and Chinese texts carry at least one CJK character (kana,
// ideographs, full-width forms).
bool has_cjk(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        std::size_t n = 1;
        if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if ((cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) return true;
        i += n;
    }
    return false;
}

// Words no catalog translates: names of formats, axes, units, keys and
// programs, which read the same in every language, and the fixture's own
// data.
bool is_neutral_word(std::string_view word) {
    static const char* const kWords[] = {"X",    "Y",    "Z",    "UV",   "UVs",  "UDIM", "OBJ", "GLB", "glTF",
                                         "STL",  "FBX",  "PNG",  "JPEG", "EXR",  "TIFF", "px",  "K",   "Sphere",
                                         "sphere", "obj", "zip", "MTL", "GPU", "CPU", "Wavefront", "JPG", "Tavrilo", "Pro",
                                         // key names, the same in every catalog
                                         "Ctrl", "Shift", "Alt",
                                         // key caps, named as printed on the keys
                                         "Tab", "Enter", "Backspace", "Escape", "Space", "Home", "End", "Delete",
                                         // the programs whose navigation a preset copies
                                         "Maya", "Blender"};
    for (const char* w : kWords) {
        if (word == w) return true;
    }
    return false;
}

Language language_of(std::string_view text) {
    if (has_cjk(text)) return Language::Translated;
    std::string word;
    bool english = false;
    const auto flush = [&] {
        if (word.size() >= 2 && !is_neutral_word(word)) english = true;
        word.clear();
    };
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) word.push_back(c);
        else flush();
    }
    flush();
    return english ? Language::English : Language::Neutral;
}

// The texts of the view, and whether they are of one language.
std::string mixed_texts(const std::vector<ElementInfo>& view) {
    std::vector<std::string> english, translated;
    for (const ElementInfo& e : view) {
        if (e.text.empty() || e.kind == "Icon") continue;
        switch (language_of(e.text)) {
            case Language::English: english.push_back(e.text); break;
            case Language::Translated: translated.push_back(e.text); break;
            case Language::Neutral: break;
        }
    }
    if (english.empty() || translated.empty()) return {};
    return fmt::format("English: '{}'; translated: '{}'", fmt::join(english, "', '"), fmt::join(translated, "', '"));
}

struct Screen {
    document::TaskService tasks;
    actions::TaskContext task_context{tasks};
    PanelDevice device;

    explicit Screen(const char* locale)
        : device({.width = 1920,
                  .height = 1080,
                  .route =
                      [this](appstate::AppState& state, toolkit::MessagePtr& message) {
                          return actions::handle_document_side_message(state, *message, &task_context);
                      }}) {
        const std::string language = locale;
        device.state().controller.translate = [language](std::string_view key) {
            return std::string(shell::I18n::translate(language, key).value_or(key));
        };
    }
};

// The views of one layer: the layer itself, and the panels within it that
// are views of their own.
void check_layer(const PanelDevice& device, std::size_t layer, const std::string& name,
                 const std::vector<const char*>& panels, std::vector<std::string>& faults) {
    std::vector<ElementInfo> all;
    for (const ElementInfo& e : device.elements()) {
        if (e.layer == layer) all.push_back(e);
    }
    if (panels.empty()) {
        if (std::string mixed = mixed_texts(all); !mixed.empty()) faults.push_back(name + ": " + mixed);
        return;
    }
    for (const char* panel : panels) {
        if (!device.has(panel)) continue;
        if (std::string mixed = mixed_texts(device.subtree(panel)); !mixed.empty())
            faults.push_back(fmt::format("{} {}: {}", name, panel, mixed));
    }
}

std::size_t top_layer(PanelDevice& device) { return device.app().layers().size() - 1; }

// The whole screen: the texts of every layer together.
void check_screen(const PanelDevice& device, const std::string& name, std::vector<std::string>& faults) {
    if (std::string mixed = mixed_texts(device.elements()); !mixed.empty()) faults.push_back(name + ": " + mixed);
}

// The binding of the command at the top of the Keymap page, where the
// categories sort by the bytes of their names in the language.
std::string first_binding(std::string_view locale) {
    return locale == "zh" ? "tool_pencil.binding" : "action_default_stage.binding";
}

// The main window with an object and a failure notice: the toolbar layer
// with its card beside the tools, the main layout over it.
void open_main_window(Screen& screen) {
    PanelDevice& device = screen.device;
    document::Object object;
    object.name = "Sphere";
    object.editmesh.source_mesh = test_support::vertices_only(8);
    device.state().model.objects.push_back(std::move(object));
    device.state().model.active_object = 0;
    base::Notification failure;
    failure.text = device.state().controller.translate("document.notifications.save_failed");
    failure.kind = base::NotificationKind::Failure;
    device.state().notifications.add(std::move(failure));
    device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
    device.open("Main Layout", std::make_unique<MainLayout>());
    device.frame();
}

TEST(OneLanguage, EveryViewShowsTextsOfOneLanguage) {
    std::vector<std::string> faults;
    for (const char* locale : {"ja", "zh"}) {
        for (const char* stage : {"Retopo", "Unwrap", "Bake"}) {
            for (std::uint8_t inspector = 0; inspector <= kInspectorCount; ++inspector) {
              for (bool with_object : {false, true}) {
                Screen screen(locale);
                PanelDevice& device = screen.device;
                if (with_object) {
                    // An object without target or texture set: the
                    // outliner's row and the stages' notices about it.
                    document::Object object;
                    object.name = "Sphere";
                    object.editmesh.source_mesh = test_support::vertices_only(8);
                    device.state().model.objects.push_back(std::move(object));
                    device.state().model.active_object = 0;
                }
                device.open("Toolbar Layer", std::make_unique<ToolbarLayerWidget>());
                device.open("Main Layout", std::make_unique<MainLayout>());
                device.app().queue().post(
                    std::make_unique<actions::DocumentMessage>(actions::CreateTextureSet{}));
                device.frame();
                device.tap(stage);
                device.state().document_side.panels.panel_choice = inspector < kInspectorCount ? inspector : 255;
                device.rebuild();
                device.frame();
                const std::string name = fmt::format("{} {} {}{}", locale, stage,
                                                     inspector < kInspectorCount ? inspector_id(inspector) : "-",
                                                     with_object ? " with an object" : "");
                check_layer(device, 0, name + " toolbar layer",
                            {"toolbar", "main_control_panel", "warnings_container"}, faults);
                check_layer(device, 1, name + " main layout",
                            {"topbar", "stats_panel", "insp_panel", "navigation_help"}, faults);
              }
            }
        }
        const auto layer_case = [&](const std::string& name, const toolkit::LayerDesc& layer) {
            Screen screen(locale);
            screen.device.open_layer(layer);
            check_layer(screen.device, top_layer(screen.device), fmt::format("{} {}", locale, name), {}, faults);
        };
        {
            Screen screen(locale);
            screen.device.open("Stats", std::make_unique<StatsLayerWidget>());
            check_layer(screen.device, 0, fmt::format("{} stats layer", locale), {}, faults);
        }
        {
            Screen screen(locale);
            formatio::PendingImport pending{"sphere.obj", {}, formatio::ImportOptions::defaults()};
            pending.meshes.emplace_back();
            (**screen.device.state().pending_imports->write()).push_back(std::move(pending));
            screen.device.open_layer(import_modal_layer());
            check_layer(screen.device, top_layer(screen.device), fmt::format("{} import modal", locale), {}, faults);
        }
        (void)testing::test_product();
        layer_case("about", about_modal_layer());
        const std::string language = locale;
        const appstate::Translate translate = [language](std::string_view key) {
            return std::string(shell::I18n::translate(language, key).value_or(key));
        };
        layer_case("rename", text_input_modal_layer(translate("outliner.dialogs.object_name"), "Sphere", {}));
        layer_case("new texture set", outliner::new_texture_set_layer(translate));
        layer_case("resolution selector", resolution_selector_layer({.current = {1024, 1024}, .maximum = {4096, 4096}}));
        layer_case("keymap editor", keymap_editor_layer("document_save", settings::KeyBinding::keyboard(22, false, true),
                                                        settings::KeyBinding::keyboard(22, false, true)));
        // The settings modal is one dialog: its page list with each page.
        for (std::uint64_t page = 0; page < kSettingsPageCount; ++page) {
            Screen screen(locale);
            screen.device.open_layer(settings_modal_layer(screen.device.state().settings.shared_settings(), page));
            check_layer(screen.device, top_layer(screen.device), fmt::format("{} settings page {}", locale, page), {},
                        faults);
        }
    }
    EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
}

// Each layer may read in one language and the screen still mix them: a
// dialog opened over the translated window, an editor over its page.
TEST(OneLanguage, EveryComposedScreenShowsTextsOfOneLanguage) {
    std::vector<std::string> faults;
    for (const char* locale : {"ja", "zh"}) {
        {
            Screen screen(locale);
            open_main_window(screen);
            check_screen(screen.device, fmt::format("{} main window with a notice", locale), faults);
        }
        for (std::uint64_t page = 0; page < kSettingsPageCount; ++page) {
            Screen screen(locale);
            open_main_window(screen);
            screen.device.open_layer(settings_modal_layer(screen.device.state().settings.shared_settings(), page));
            check_screen(screen.device, fmt::format("{} settings page {} over the window", locale, page), faults);
        }
        {
            // The keymap editor over the Keymap page it was opened from.
            Screen screen(locale);
            open_main_window(screen);
            screen.device.open_layer(
                settings_modal_layer(screen.device.state().settings.shared_settings(), kKeymapSettingsPage));
            screen.device.frame();
            screen.device.tap(first_binding(locale));
            EXPECT_TRUE(screen.device.has("keyboard_body") || screen.device.has("button_body")) << locale;
            check_screen(screen.device, fmt::format("{} keymap editor over its page", locale), faults);
        }
        {
            // The navigation help over the window, and the settings it opens.
            Screen screen(locale);
            open_main_window(screen);
            screen.device.tap("navigation_help");
            check_screen(screen.device, fmt::format("{} navigation help over the window", locale), faults);
            screen.device.tap("Open Navigation Settings");
            check_screen(screen.device, fmt::format("{} navigation settings over the window", locale), faults);
        }
    }
    EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
}

}  // namespace
}  // namespace tv::panels::one_language_test
