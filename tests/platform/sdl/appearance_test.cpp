#include "platform/sdl/appearance.h"

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

TEST(SystemTheme, FromGtkThemeAndSettings) {
    struct Row {
        const char* name;
        const char* gtk_theme;
        const char* settings;
        SystemTheme expected;
    };
    const Row rows[] = {
        {"nothing known", nullptr, "", SystemTheme::Unknown},
        {"dark variant asked in GTK_THEME", "Adwaita:dark", "", SystemTheme::Dark},
        {"dark theme named in GTK_THEME", "Arc-dark", "", SystemTheme::Dark},
        {"GTK_THEME wins over the settings", "Adwaita", "[Settings]\ngtk-application-prefer-dark-theme=1\n",
         SystemTheme::Light},
        {"empty GTK_THEME is unset", "", "[Settings]\ngtk-application-prefer-dark-theme = true\n", SystemTheme::Dark},
        {"prefer dark off", nullptr, "[Settings]\ngtk-application-prefer-dark-theme=0\n", SystemTheme::Light},
        {"dark theme name", nullptr, "[Settings]\r\ngtk-theme-name=Adwaita-dark\r\n", SystemTheme::Dark},
        {"light theme name", nullptr, "[Settings]\ngtk-theme-name=Adwaita\n", SystemTheme::Light},
        {"keys outside the settings group", nullptr, "[Other]\ngtk-application-prefer-dark-theme=1\n",
         SystemTheme::Unknown},
        {"either source saying dark", nullptr,
         "[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme=1", SystemTheme::Dark},
        {"unreadable value", nullptr, "[Settings]\ngtk-application-prefer-dark-theme=maybe\n", SystemTheme::Unknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(system_theme_from(row.gtk_theme, row.settings), row.expected);
    }
}

TEST(SystemThemeWatcher, ReadsAtMostOncePerIntervalAndReportsEachChangeOnce) {
    using namespace std::chrono_literals;
    std::vector<SystemTheme> answers = {SystemTheme::Light, SystemTheme::Light, SystemTheme::Dark, SystemTheme::Dark,
                                        SystemTheme::Unknown};
    std::size_t reads = 0;
    const auto start = SystemThemeWatcher::Clock::time_point{} + 1h;
    SystemThemeWatcher watcher(
        start, [&] { return answers.at(reads++); }, 1s);
    EXPECT_EQ(reads, 1u);  // the preference at start

    EXPECT_FALSE(watcher.has_changed(start + 999ms));
    EXPECT_EQ(reads, 1u);
    EXPECT_FALSE(watcher.has_changed(start + 1s));  // Light again
    EXPECT_FALSE(watcher.has_changed(start + 1500ms));
    EXPECT_EQ(reads, 2u);
    EXPECT_TRUE(watcher.has_changed(start + 2s));   // Dark
    EXPECT_FALSE(watcher.has_changed(start + 3s));  // still Dark: reported once
    EXPECT_TRUE(watcher.has_changed(start + 4s));   // no longer known is a change too
    EXPECT_EQ(reads, 5u);
}

TEST(SharedFlags, WrittenValuesAreRead) {
    set_system_dark(true);
    EXPECT_TRUE(is_system_dark());
    set_system_dark(false);
    EXPECT_FALSE(is_system_dark());
    publish_pointer_buttons(0b101);
    EXPECT_EQ(published_pointer_buttons(), 0b101);
    publish_pointer_buttons(0);
}

}  // namespace
}  // namespace tv::platform::sdl
