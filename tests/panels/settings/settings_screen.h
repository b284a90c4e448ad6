#pragma once

// The settings modal on a panel device whose application state keeps its
// settings in a private folder and speaks through the program's catalog:
// a change made on a page goes the whole way, to the cell, to settings.toml
// and, for the language, to the texts of the next rebuild.

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "appstate/app_state.h"
#include "panels/settings/settings_modal.h"
#include "panels/support/panel_device.h"
#include "shell/i18n.h"
#include "support/temp_folder.h"

namespace tv::panels::settings_screen {

inline std::unique_ptr<appstate::AppState> state_in(const std::filesystem::path& folder) {
    return appstate::AppState::create(
        {.config_dir = folder, .apply_ui_language = [](std::optional<settings::UiLanguage> language) {
             if (!language) return shell::apply_ui_language(std::nullopt);
             shell::apply_ui_language(static_cast<shell::UiLanguage>(*language));
         }});
}

struct SettingsScreen {
    test_support::TempFolder config;
    testing::PanelDevice device;

    // `file`: the settings.toml the program finds at start-up; empty: none.
    explicit SettingsScreen(testing::DeviceOptions options = {}, std::string file = {})
        : device(with_state(std::move(options), config.path(), std::move(file))) {
        device.state().controller.translate = [](std::string_view key) { return shell::I18n::text(key); };
    }
    ~SettingsScreen() { shell::I18n::set_active_locale("en"); }
    SettingsScreen(const SettingsScreen&) = delete;
    SettingsScreen& operator=(const SettingsScreen&) = delete;

    void open(std::uint64_t page) {
        device.open_layer(settings_modal_layer(device.state().settings.shared_settings(), page));
    }

    // A press and a release at a window position, then a frame.
    void click_at(int x, int y) {
        device.pointer(toolkit::PointerPhase::Down, static_cast<float>(x), static_cast<float>(y));
        device.pointer(toolkit::PointerPhase::Up, static_cast<float>(x), static_cast<float>(y));
        device.frame();
    }

    settings::Settings& settings() { return **device.state().settings.settings().try_borrow_mut(); }
    std::string stored() const { return test_support::read_text(config / "settings.toml"); }
    // Whether settings.toml holds the line `line`.
    bool stores(std::string_view line) const {
        return stored().find("\n" + std::string(line) + "\n") != std::string::npos;
    }

    // Whether an element around the element `id` inside `within` carries
    // a mark (the selection mark of an option).
    bool is_marked(std::string_view id, std::string_view within) const {
        const auto inner = device.find(id);
        if (!inner) return false;
        for (const testing::ElementInfo& e : device.subtree(within)) {
            const bool holds = e.rect.x <= inner->rect.x && e.rect.y <= inner->rect.y &&
                               e.rect.x + e.rect.w >= inner->rect.x + inner->rect.w &&
                               e.rect.y + e.rect.h >= inner->rect.y + inner->rect.h;
            if (holds && e.decorations > 0 && e.depth <= inner->depth) return true;
        }
        return false;
    }

    // The index of the page-list entry carrying the selection mark, or -1.
    int marked_page() const {
        for (int i = 0; i < 6; ++i) {
            if (is_marked("settings_page_" + std::to_string(i), "settings_page_list")) return i;
        }
        return -1;
    }

private:
    static testing::DeviceOptions with_state(testing::DeviceOptions options, std::filesystem::path folder,
                                             std::string file) {
        options.make_state = [folder, file] {
            if (!file.empty()) {
                test_support::write_file(folder / "settings.toml", std::vector<std::uint8_t>(file.begin(), file.end()));
            }
            return state_in(folder);
        };
        return options;
    }
};

}  // namespace tv::panels::settings_screen
