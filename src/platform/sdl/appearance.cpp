// The desktop's appearance preference, read from GTK's own sources of it:
// the GTK_THEME override ("Adwaita:dark") and the user's GTK 3 settings file.
// Desktops that keep the preference elsewhere (the settings portal) answer
// Unknown here, and the program keeps its own choice.

#include "platform/sdl/appearance.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/regular_file.h"

namespace tv::platform::sdl {
namespace {

std::atomic<bool> g_system_dark{false};
std::atomic<std::uint8_t> g_pointer_buttons{0};

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool ends_with_dark(std::string_view theme_name) { return theme_name.ends_with("-dark"); }

// A settings file is a few hundred bytes; anything far beyond is not one.
constexpr std::uint64_t kMaxGtkSettingsSize = 1 << 20;

std::string read_gtk_settings() {
    std::string path;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/') {
        path = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        path = std::string(home) + "/.config";
    } else {
        return {};
    }
    // Read at start-up and every second after: a FIFO or device in the
    // file's place is refused rather than waited on.
    auto text = base::read_small_regular_file(path + "/gtk-3.0/settings.ini", kMaxGtkSettingsSize);
    return text ? std::move(*text) : std::string();
}

}  // namespace

SystemTheme system_theme_from(const char* gtk_theme, std::string_view gtk_settings) {
    if (gtk_theme != nullptr && *gtk_theme != '\0') {
        const std::string_view theme(gtk_theme);
        return theme.ends_with(":dark") || ends_with_dark(theme) ? SystemTheme::Dark : SystemTheme::Light;
    }
    std::optional<bool> prefers_dark;
    std::optional<bool> theme_is_dark;
    bool is_in_settings_group = false;
    while (!gtk_settings.empty()) {
        const std::size_t end = gtk_settings.find('\n');
        const std::string_view line = trim(gtk_settings.substr(0, end));
        gtk_settings = end == std::string_view::npos ? std::string_view() : gtk_settings.substr(end + 1);
        if (line.starts_with('[')) {
            is_in_settings_group = line == "[Settings]";
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!is_in_settings_group || equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key == "gtk-application-prefer-dark-theme") {
            if (value == "1" || value == "true") prefers_dark = true;
            if (value == "0" || value == "false") prefers_dark = false;
        } else if (key == "gtk-theme-name") {
            theme_is_dark = ends_with_dark(value);
        }
    }
    if (prefers_dark == true || theme_is_dark == true) return SystemTheme::Dark;
    if (prefers_dark.has_value() || theme_is_dark.has_value()) return SystemTheme::Light;
    return SystemTheme::Unknown;
}

SystemTheme read_system_theme() { return system_theme_from(std::getenv("GTK_THEME"), read_gtk_settings()); }

SystemThemeWatcher::SystemThemeWatcher(Clock::time_point now, Reader reader, Clock::duration interval)
    : reader_(std::move(reader)), interval_(interval), last_read_(now), theme_(reader_()) {}

bool SystemThemeWatcher::has_changed(Clock::time_point now) {
    if (now - last_read_ < interval_) return false;
    last_read_ = now;
    const SystemTheme theme = reader_();
    if (theme == theme_) return false;
    theme_ = theme;
    return true;
}

bool is_system_dark() { return g_system_dark.load(std::memory_order_relaxed); }

void set_system_dark(bool is_dark) { g_system_dark.store(is_dark, std::memory_order_relaxed); }

std::uint8_t published_pointer_buttons() { return g_pointer_buttons.load(std::memory_order_relaxed); }

void publish_pointer_buttons(std::uint8_t mask) { g_pointer_buttons.store(mask, std::memory_order_relaxed); }

}  // namespace tv::platform::sdl
