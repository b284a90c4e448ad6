#pragma once

// One page of the settings modal, offered by one settings record: its
// title in the page list and its content, built from the record's cells as
// they are now. The modal builds the six pages afresh at every rebuild from
// the settings it has borrowed for reading, so a page never outlives that
// borrow and keeps no state of its own.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "appstate/document_controller.h"
#include "settings/settings.h"
#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels {

class SettingsPage {
public:
    virtual ~SettingsPage() = default;
    // The title in the page list, in the UI language.
    virtual std::string view_name(const appstate::Translate& translate) const = 0;
    // The page's content.
    virtual toolkit::Element view(const appstate::Translate& translate, const toolkit::UpdateContext& ctx) const = 0;
};

// Page indices, in list order; openers name their page by these.
inline constexpr std::uint64_t kSystemSettingsPage = 0;
inline constexpr std::uint64_t kThemeSettingsPage = 1;
inline constexpr std::uint64_t kNavigationSettingsPage = 2;
inline constexpr std::uint64_t kInterfaceSettingsPage = 3;
inline constexpr std::uint64_t kToolsSettingsPage = 4;
inline constexpr std::uint64_t kKeymapSettingsPage = 5;
inline constexpr std::size_t kSettingsPageCount = 6;

std::unique_ptr<SettingsPage> system_settings_page(const settings::SystemSettings& record);
std::unique_ptr<SettingsPage> theme_settings_page(const settings::ThemeSettings& record);
std::unique_ptr<SettingsPage> navigation_settings_page(const settings::CameraControlSettings& record);
std::unique_ptr<SettingsPage> interface_settings_page(const settings::VelkaroInterfaceSettings& record);
std::unique_ptr<SettingsPage> tools_settings_page(const settings::VelkaroToolSettings& record);
// The keymap page reads the keymap itself (through the application state).
std::unique_ptr<SettingsPage> keymap_page_entry();

// The six pages of `settings` in list order. The pages refer to the
// records: they must not outlive the borrow `settings` comes from.
std::array<std::unique_ptr<SettingsPage>, kSettingsPageCount> settings_pages(const settings::Settings& settings);

}  // namespace tv::panels
