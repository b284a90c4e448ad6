/*
 * Runs the callback main loop with scripted callbacks and compares the order of the calls with an
 * expected log. A run installs its Script as the global that the callbacks write to, and the test
 * then looks at the log and the exit status. Pushed events, hints, environment variables and SDL's
 * own state outlive a run, so the tests clear or restore what they touch. Argument passing through
 * run_app is checked separately, with a main function that records what it gets.
 */
#include "platform/sdl/app_model.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

// What the callbacks of one run saw and how they answer. The callbacks are
// plain function pointers, so they reach it through one global.
struct Script {
    AppResult init_result = AppResult::Continue;
    int iterations_before_end = 3;  // iterate answers `end_result` on this call
    AppResult end_result = AppResult::Success;
    std::optional<EventType> ending_event;     // the event callback ends the run on this kind
    std::vector<Event> pushed_during_iterate;  // pushed on the first iterate
    std::function<void()> on_first_iterate;    // also run on the first iterate
    std::vector<std::string> log;
    void* state_seen_by_quit = nullptr;
    // Not reset between runs, and neither is the log, so each run needs a fresh Script.
    int iterations = 0;
};
// Set by run() and cleared in TearDown. The callbacks dereference it unchecked, so they must not
// be called outside a run.
Script* g_script = nullptr;

// The quit event is logged as "quit-event" to keep it apart from the "quit N" line of the quit
// callback.
std::string name_of(EventType type) {
    switch (type) {
        case EventType::Quit: return "quit-event";
        case EventType::KeyDown: return "key";
        case EventType::PenDown: return "pen";
        case EventType::SystemThemeChanged: return "theme";
        default: return "other";
    }
}

// Hands the script back as the application state, so the other callbacks can check that the same
// pointer reaches them. It is stored even when the result is a failure, because quit receives it
// then too.
AppResult init(void** state, int argc, char** argv) {
    g_script->log.push_back("init " + std::to_string(argc) + " " + (argc > 0 ? argv[0] : ""));
    *state = g_script;
    return g_script->init_result;
}

AppResult iterate(void* state) {
    EXPECT_EQ(state, g_script);
    g_script->log.push_back("iterate");
    // Counting before the comparison makes the first call number 1. Events are pushed from inside
    // the iteration, so they can arrive no earlier than between this call and the next.
    if (++g_script->iterations == 1) {
        for (const Event& event : g_script->pushed_during_iterate) push_event(event);
        if (g_script->on_first_iterate) g_script->on_first_iterate();
    }
    // Tests for equality, so the end value must be at least 1; with 3, the first two calls
    // continue and the third ends the run.
    return g_script->iterations == g_script->iterations_before_end ? g_script->end_result : AppResult::Continue;
}

AppResult on_event(void* state, const Event& event) {
    EXPECT_EQ(state, g_script);
    g_script->log.push_back(name_of(event.type));
    // An empty `ending_event` equals no event type, so by default events never end a run.
    return event.type == g_script->ending_event ? AppResult::Success : AppResult::Continue;
}

void quit(void* state, AppResult result) {
    g_script->state_seen_by_quit = state;
    // The expected logs show the numbers: 1 for success and 2 for failure.
    g_script->log.push_back("quit " + std::to_string(static_cast<int>(result)));
}

class AppModel : public ::testing::Test {
protected:
    // A run that ends early can leave events in the queue, and they would otherwise turn up in the
    // next test's log.
    void SetUp() override { clear_pushed_events(); }
    void TearDown() override {
        clear_pushed_events();
        g_script = nullptr;
    }

    int run(Script& script) {
        g_script = &script;
        // Writable arrays, because argv is not const, with the closing null pointer that a main
        // function expects.
        static char name[] = "tavrilo";
        static char* argv[] = {name, nullptr};
        return enter_app_main_callbacks(1, argv, init, iterate, on_event, quit);
    }
};

TEST_F(AppModel, CallbackOrderAndResults) {
    struct Row {
        const char* name;
        Script script;
        std::vector<std::string> log;
        int status;
    };
    // An empty Script keeps the defaults: three iterations, then success. The last column is the
    // exit status, 0 for success and 1 for failure, while the log holds the AppResult value.
    Row rows[] = {
        {"iterate ends with success", {}, {"init 1 tavrilo", "iterate", "iterate", "iterate", "quit 1"}, 0},
        {"iterate ends with failure",
         {.iterations_before_end = 2, .end_result = AppResult::Failure},
         {"init 1 tavrilo", "iterate", "iterate", "quit 2"},
         1},
        {"failed init still quits", {.init_result = AppResult::Failure}, {"init 1 tavrilo", "quit 2"}, 1},
        {"init may end the run at once", {.init_result = AppResult::Success}, {"init 1 tavrilo", "quit 1"}, 0},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row.script), row.status);
        EXPECT_EQ(row.script.log, row.log);
        // Holds for the rows that end in init as well, since init stores the state before it
        // answers.
        EXPECT_EQ(row.script.state_seen_by_quit, &row.script);
    }
}

TEST_F(AppModel, PushedEventsArriveInOrderBeforeTheNextIteration) {
    Script script;
    script.pushed_during_iterate = {Event{EventType::KeyDown}, Event{EventType::PenDown}};
    // Pushed before the run: delivered before the first iteration.
    push_event(Event{EventType::Other});
    EXPECT_EQ(run(script), 0);
    // The two events pushed in the first iteration both come before the second one, in the order
    // they were pushed.
    const std::vector<std::string> expected = {"init 1 tavrilo", "other",   "iterate", "key", "pen",
                                               "iterate",        "iterate", "quit 1"};
    EXPECT_EQ(script.log, expected);
}

TEST_F(AppModel, EventCallbackEndsTheRunBeforeTheIteration) {
    Script script;
    script.ending_event = EventType::Quit;
    script.pushed_during_iterate = {Event{EventType::KeyDown}, Event{EventType::Quit}, Event{EventType::PenDown}};
    EXPECT_EQ(run(script), 0);
    // The pen event after the ending one is not delivered in this run.
    const std::vector<std::string> expected = {"init 1 tavrilo", "iterate", "key", "quit-event", "quit 1"};
    EXPECT_EQ(script.log, expected);
}

TEST_F(AppModel, CallbackRateHintDoesNotChangeTheOrder) {
    // Covers zero, a number, text that is no number, and the waiting mode; the expected log is the
    // same for all four.
    for (const char* rate : {"0", "1000", "not a number", "waitevent"}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(set_hint(kHintMainCallbackRate, rate));
        Script script;
        script.pushed_during_iterate = {Event{EventType::KeyDown}};
        EXPECT_EQ(run(script), 0);
        const std::vector<std::string> expected = {"init 1 tavrilo", "iterate", "key", "iterate", "iterate", "quit 1"};
        EXPECT_EQ(script.log, expected);
    }
    // The hint belongs to the process, so it is put back for the tests that follow.
    set_hint(kHintMainCallbackRate, "0");
}

// SDL2 has no theme-change event: the loop notices a changed GTK setting on
// its own, also while it waits for events, within about a second.
TEST_F(AppModel, ChangedDesktopThemeArrivesAsAnEvent) {
    const char* saved_theme = std::getenv("GTK_THEME");
    // The text is copied because changing the environment can invalidate the pointer from getenv.
    // Later the pointer is only compared with null.
    const std::string saved_theme_value = saved_theme ? saved_theme : "";
    const char* saved_config = std::getenv("XDG_CONFIG_HOME");
    const std::string saved_config_value = saved_config ? saved_config : "";
    const auto config = std::filesystem::path(::testing::TempDir()) / "theme_watch_config";
    std::filesystem::create_directories(config / "gtk-3.0");
    const auto settings = config / "gtk-3.0" / "settings.ini";
    // Gives GTK a light setting to start from. GTK_THEME is removed next because it would override
    // the file.
    std::ofstream(settings) << "[Settings]\ngtk-application-prefer-dark-theme=0\n";
    ::unsetenv("GTK_THEME");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();

    for (const char* rate : {"200", "waitevent"}) {
        SCOPED_TRACE(rate);
        ASSERT_TRUE(set_hint(kHintMainCallbackRate, rate));
        // The previous round left the file dark, so without this reset the second round's write
        // would change nothing.
        std::ofstream(settings) << "[Settings]\ngtk-application-prefer-dark-theme=0\n";
        Script script;
        script.iterations_before_end = 2000;  // ten seconds at 200 Hz: the change must come first
        script.ending_event = EventType::SystemThemeChanged;
        // The change is made from within the run, so the loop has already started with the light
        // setting. The temporary stream closes at the end of the statement, which puts the text on
        // disk before the iteration returns.
        script.on_first_iterate = [&] {
            std::ofstream(settings) << "[Settings]\ngtk-application-prefer-dark-theme=1\n";
        };
        EXPECT_EQ(run(script), 0);
        // Guards the index below: with fewer than two entries, size() - 2 would wrap around.
        ASSERT_GE(script.log.size(), 2u);
        EXPECT_EQ(script.log[script.log.size() - 2], "theme");
        EXPECT_EQ(script.log.back(), "quit 1");
        if (std::string_view(rate) == "waitevent") {
            // Waiting ends for the change alone: one iteration came before it.
            EXPECT_EQ(script.iterations, 1);
        }
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();  // the run ends with SDL_Quit
    }
    // Balances the SDL_Init at the end of the last round.
    SDL_Quit();
    set_hint(kHintMainCallbackRate, "0");
    // Needs no else branch, since the variable was already removed above.
    if (saved_theme) ::setenv("GTK_THEME", saved_theme_value.c_str(), 1);
    if (saved_config) {
        ::setenv("XDG_CONFIG_HOME", saved_config_value.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// Starts at -1, a count no real call passes, so a main that was never called shows up.
int g_main_argc = -1;
std::string g_main_first;
// Returns a distinctive 42 so the test can tell that run_app passes the result through unchanged.
// The name is copied into a string and does not depend on argv afterwards.
int record_main(int argc, char** argv) {
    g_main_argc = argc;
    g_main_first = argv[0] != nullptr ? argv[0] : "(null)";
    return 42;
}

TEST(RunApp, HandsTheArgumentsToMain) {
    static char name[] = "tavrilo";
    static char file[] = "model.tv3";
    char* argv[] = {name, file, nullptr};
    EXPECT_EQ(run_app(2, argv, record_main, nullptr), 42);
    EXPECT_EQ(g_main_argc, 2);
    EXPECT_EQ(g_main_first, "tavrilo");

    // Without a vector, the program gets a name of its own.
    EXPECT_EQ(run_app(0, nullptr, record_main, nullptr), 42);
    // A count of 0 and a null vector reach main as one argument, so argv[0] can be read there.
    EXPECT_EQ(g_main_argc, 1);
    EXPECT_EQ(g_main_first, "SDL_app");
}

}  // namespace
}  // namespace tv::platform::sdl
