#pragma once

// The desktop's light or dark preference, and the process-wide flags that
// the event handling writes and the UI toolkit reads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace tv::platform::sdl {

enum class SystemTheme : std::uint8_t { Unknown, Light, Dark };

// The desktop's preference. Read from GTK_THEME (a theme name ending in
// ":dark" asks for the dark variant) and then from the user's GTK 3
// settings file (gtk-application-prefer-dark-theme, or a theme name ending
// in "-dark"). Unknown when neither says anything. Any thread.
SystemTheme read_system_theme();

// The decision above from the texts it reads: the value of GTK_THEME (null
// when unset) and the contents of the GTK settings file (empty when absent).
SystemTheme system_theme_from(const char* gtk_theme, std::string_view gtk_settings);

// Notices changes of the desktop's preference. SDL2 has no theme-change
// event, so the platform loop asks this on its own: the preference is read
// again at most once per interval, and a change is reported once.
class SystemThemeWatcher {
public:
    using Clock = std::chrono::steady_clock;
    using Reader = std::function<SystemTheme()>;

    explicit SystemThemeWatcher(Clock::time_point now, Reader reader = read_system_theme,
                                Clock::duration interval = std::chrono::seconds(1));

    // True when the preference read now differs from the one read before.
    // Before the interval has passed since the last read, false without
    // reading.
    bool has_changed(Clock::time_point now);

    Clock::duration interval() const { return interval_; }

private:
    Reader reader_;
    Clock::duration interval_;
    Clock::time_point last_read_;
    SystemTheme theme_;
};

// Whether the system prefers dark; written at platform start and when the
// system theme changes, read by the theme colours that follow the system.
bool is_system_dark();
void set_system_dark(bool is_dark);

// Pointer buttons held on behalf of the pen (bit b for button index b),
// published for the toolkit's "is this button held" queries.
std::uint8_t published_pointer_buttons();
void publish_pointer_buttons(std::uint8_t mask);

}  // namespace tv::platform::sdl
