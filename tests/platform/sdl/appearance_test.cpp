/*
 * Exercises the light or dark preference of the desktop at three levels: the decision from a
 * GTK_THEME value and settings text, the watcher that polls it, and the real reader working on the
 * environment and a settings path. The watcher is driven by hand-made time points and a scripted
 * reader, so nothing sleeps. The FIFO test changes process-wide environment variables and puts
 * them back at its end. The last test stores a dark flag and a button mask and reads them back.
 */
#include "platform/sdl/appearance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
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
    // A nullptr theme stands for an unset variable. A non-empty one decides alone: "Adwaita" gives
    // Light although the settings beside it prefer dark.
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
    // One answer for each expected read, the first taken by the constructor. A sixth read would
    // throw from at() and fail the test.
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
    // Half a second after the read at 1 s is too early for another, so the count stays at 2.
    EXPECT_FALSE(watcher.has_changed(start + 1500ms));
    EXPECT_EQ(reads, 2u);
    EXPECT_TRUE(watcher.has_changed(start + 2s));   // Dark
    EXPECT_FALSE(watcher.has_changed(start + 3s));  // still Dark: reported once
    EXPECT_TRUE(watcher.has_changed(start + 4s));   // no longer known is a change too
    EXPECT_EQ(reads, 5u);
}

// The theme is read at start-up and every second after: a FIFO without
// writer in place of the GTK settings file must not stop either.
TEST(SystemTheme, AFifoInPlaceOfTheSettingsFileIsNotWaitedFor) {
    // The values are copied because later setenv and unsetenv calls may invalidate what getenv
    // returned. Afterwards the pointer serves only to tell unset from empty.
    const char* saved_theme = std::getenv("GTK_THEME");
    const std::string saved_theme_value = saved_theme ? saved_theme : "";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config_value = saved_config ? saved_config : "";
    const auto config = std::filesystem::path(::testing::TempDir()) / "theme_fifo_config";
    // A FIFO left by an earlier run would make mkfifo fail.
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config / "gtk-3.0");
    const auto fifo = config / "gtk-3.0" / "settings.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::unsetenv("GTK_THEME");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    // launch::async forces a thread of its own; a deferred call would never become ready in
    // wait_for.
    auto theme = std::async(std::launch::async, read_system_theme);
    if (theme.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Free the blocked open so that the test ends.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails at once if no reader is there. Closing the writer gives a
        // reader end of file.
        if (writer >= 0) ::close(writer);
        ADD_FAILURE() << "reading the theme waited for a writer of the FIFO";
    }
    // Waiting for the result here keeps the reader's look at the environment ahead of the changes
    // below.
    EXPECT_EQ(theme.get(), SystemTheme::Unknown);

    // No else branch is needed, as the variable was already unset above.
    if (saved_theme) ::setenv("GTK_THEME", saved_theme_value.c_str(), 1);
    if (saved_config) {
        ::setenv("XDG_CONFIG_HOME", saved_config_value.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(config);
}

TEST(SharedFlags, WrittenValuesAreRead) {
    set_system_dark(true);
    EXPECT_TRUE(is_system_dark());
    set_system_dark(false);
    EXPECT_FALSE(is_system_dark());
    publish_pointer_buttons(0b101);
    EXPECT_EQ(published_pointer_buttons(), 0b101);
    // Leaves no button marked as held for tests that run later in the same process.
    publish_pointer_buttons(0);
}

}  // namespace
}  // namespace tv::platform::sdl
