/*
 * Runs real windows, cursors and the clipboard on the SDL video driver at hand, and checks sizes
 * in points, window units and pixels against SDL's own answers. Most tests share a fixture that
 * starts SDL and then video, and that shuts them down in the opposite order. The final test does
 * without the fixture: it runs the whole callback loop, where a global pointer hands the test's
 * record to the init callback and the log in that record shows the order of calls.
 */
#include "platform/sdl/window.h"

#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl/app_model.h"
#include "platform/sdl/services.h"

namespace tv::platform::sdl {
namespace {

class WindowTest : public ::testing::Test {
protected:
    // Each start() can fail, so its result is checked first and then moved into the optional that
    // keeps the service in use until TearDown. A failed ASSERT here makes gtest skip the test
    // body.
    void SetUp() override {
        auto started = SdlUse::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        sdl_.emplace(std::move(*started));
        auto video = VideoUse::start();
        ASSERT_TRUE(video.has_value()) << video.error();
        video_.emplace(std::move(*video));
    }
    void TearDown() override {
        // Video goes before the SDL use it was started under. Windows are locals of the test
        // bodies, so they are already gone by now.
        video_.reset();
        sdl_.reset();
    }

    // The window stays hidden, so the tests put nothing on the screen.
    static Window make_window() {
        auto window = Window::create(WindowOptions{
            .title = "Tavrilo Pro",
            .width = 640,
            .height = 480,
            .flags = kWindowHidden | kWindowResizable | kWindowHighPixelDensity,
        });
        EXPECT_TRUE(window.has_value()) << window.error();
        return std::move(*window);
    }

    std::optional<SdlUse> sdl_;
    std::optional<VideoUse> video_;
};

TEST_F(WindowTest, IsMadeForOpenGlWithTheAskedFlagsAndSize) {
    Window window = make_window();
    ASSERT_NE(window.sdl_window(), nullptr);
    const Uint32 flags = SDL_GetWindowFlags(window.sdl_window());
    // None of the flags passed in asks for OpenGL, so Window has to add this one itself.
    EXPECT_TRUE(flags & SDL_WINDOW_OPENGL);
    EXPECT_TRUE(flags & SDL_WINDOW_HIDDEN);
    EXPECT_TRUE(flags & SDL_WINDOW_RESIZABLE);
    EXPECT_NE(window.id(), 0u);
    EXPECT_EQ(window.size(), (Size{640, 480}));
    // Equal to the size in points only because one point is one pixel here, which the next check
    // confirms.
    EXPECT_EQ(window.size_in_pixels(), (Size{640, 480}));
    EXPECT_EQ(window.display_scale(), 1.0f);
    EXPECT_EQ(window.title(), "Tavrilo Pro");

    window.set_minimum_size(300, 200);
    int width = 0, height = 0;
    SDL_GetWindowMinimumSize(window.sdl_window(), &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
}

// Where the program scales (X11), a window of 320 x 240 points at 2 pixels
// a point is 640 x 480 window units and pixels, and its minimum size is
// in points too.
TEST_F(WindowTest, ADesktopScaleMakesPointsOfSeveralPixels) {
    auto window = Window::create(WindowOptions{.title = "Tavrilo Pro",
                                               .width = 320,
                                               .height = 240,
                                               .flags = kWindowHidden,
                                               .desktop_scale = 2.0f});
    ASSERT_TRUE(window.has_value()) << window.error();
    int width = 0, height = 0;
    SDL_GetWindowSize(window->sdl_window(), &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(window->size(), (Size{320, 240}));
    EXPECT_EQ(window->size_in_pixels(), (Size{640, 480}));
    EXPECT_EQ(window->display_scale(), 2.0f);
    EXPECT_EQ(window->desktop_scale(), 2.0f);

    // Given in points: 300 x 200 becomes 600 x 400 window units, still below the present 640 x
    // 480.
    window->set_minimum_size(300, 200);
    SDL_GetWindowMinimumSize(window->sdl_window(), &width, &height);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 400);
}

TEST(WindowSize, FitsTheUsableAreaOfTheDisplay) {
    struct Case {
        Size requested, usable, expected;
    };
    // Each side is limited by itself and the proportions are not kept: 1920 x 1080 in 1280 x 1200
    // loses width only. A usable area of 0 x 0 means unknown, so the request stands.
    const Case cases[] = {
        {{1920, 1080}, {2560, 1400}, {1920, 1080}},  // room to spare
        {{1920, 1080}, {1280, 800}, {1280, 800}},    // smaller screen
        {{1920, 1080}, {1280, 1200}, {1280, 1080}},  // one side only
        {{1920, 1080}, {0, 0}, {1920, 1080}},        // area unknown
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fit_to_usable_area(c.requested, c.usable), c.expected) << c.usable.width << "x" << c.usable.height;
    }
}

TEST_F(WindowTest, ANewWindowLargerThanTheDisplayOpensWithinIt) {
    // The display differs between machines, so the oversized request is built from its measured
    // area, with both sides too large.
    SDL_Rect area{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &area), 0) << SDL_GetError();
    auto window = Window::create(WindowOptions{.title = "Tavrilo Pro",
                                               .width = area.w + 500,
                                               .height = area.h + 300,
                                               .flags = kWindowHidden | kWindowResizable});
    ASSERT_TRUE(window.has_value()) << window.error();
    EXPECT_LE(window->size().width, area.w);
    EXPECT_LE(window->size().height, area.h);
}

TEST_F(WindowTest, TitleWithNulIsRefused) {
    Window window = make_window();
    EXPECT_TRUE(window.set_title("Model — Tavrilo Pro"));
    EXPECT_EQ(window.title(), "Model — Tavrilo Pro");
    // The length 9 is given because a view made from the bare literal would end at the NUL, after
    // "bad". A refused title leaves the former one in place, as the next check shows.
    EXPECT_FALSE(window.set_title(std::string_view("bad\0title", 9)));
    EXPECT_EQ(window.title(), "Model — Tavrilo Pro");
    EXPECT_FALSE(Window::create(WindowOptions{.title = std::string("a\0b", 3), .width = 10, .height = 10}));
}

TEST_F(WindowTest, TextInputStartsAndStops) {
    Window window = make_window();
    window.start_text_input();
    window.set_text_input_area(10, 20, 100, 16, 2);
    EXPECT_TRUE(window.is_text_input_active());
    window.stop_text_input();
    EXPECT_FALSE(window.is_text_input_active());
}

TEST_F(WindowTest, Clipboard) {
    Window window = make_window();
    ASSERT_TRUE(set_clipboard_text("copied ✓"));
    EXPECT_TRUE(has_clipboard_text());
    EXPECT_EQ(clipboard_text(), "copied ✓");
    // A refused text must not clear or cut what the clipboard already holds.
    EXPECT_FALSE(set_clipboard_text(std::string_view("a\0b", 3)));
    EXPECT_EQ(clipboard_text(), "copied ✓");
    // An empty clipboard gives nothing rather than an empty text.
    ASSERT_TRUE(set_clipboard_text(""));
    EXPECT_EQ(clipboard_text(), std::nullopt);
}

TEST_F(WindowTest, EverySystemCursorIsAvailable) {
    for (SystemCursor kind : {SystemCursor::Default, SystemCursor::Pointer, SystemCursor::Text, SystemCursor::Crosshair,
                              SystemCursor::EwResize, SystemCursor::NsResize, SystemCursor::NotAllowed}) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::optional<Cursor> cursor = Cursor::create_system(kind);
        ASSERT_TRUE(cursor.has_value());
        cursor->set_active();
    }
}

// A close request from the window system reaches the event callback as its
// own kind, and the callback's answer ends the loop.
struct CloseRun {
    // Both are optional because they come into being only when the init callback runs.
    std::optional<Window> window;
    std::optional<VideoUse> video;
    std::vector<std::string> log;
};
// Needed because the init callback gets no argument of the test's own. It is set just before the
// loop is entered and cleared right after.
CloseRun* g_close_run = nullptr;

// Starts video before the window that depends on it and keeps both in the record, so that they
// outlive this call. The record then becomes the state passed to the other callbacks.
AppResult close_init(void** state, int, char**) {
    auto video = VideoUse::start();
    if (!video) return AppResult::Failure;
    g_close_run->video.emplace(std::move(*video));
    auto window = Window::create(WindowOptions{.title = "close", .width = 320, .height = 200});
    if (!window) return AppResult::Failure;
    g_close_run->window.emplace(std::move(*window));
    g_close_run->window->show();
    *state = g_close_run;
    return AppResult::Continue;
}

AppResult close_iterate(void* state) {
    auto* run = static_cast<CloseRun*>(state);
    run->log.push_back("iterate");
    // The log holds two entries only on the second iteration, so the close request is pushed once.
    // It carries the real window id for the event callback to compare.
    if (run->log.size() == 2) {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = run->window->id();
        SDL_PushEvent(&close);
    }
    // A run that never sees the close request ends with failure.
    return run->log.size() > 50 ? AppResult::Failure : AppResult::Continue;
}

AppResult close_event(void* state, const Event& event) {
    auto* run = static_cast<CloseRun*>(state);
    if (event.type != EventType::WindowCloseRequested) return AppResult::Continue;
    // The comparison yields a bool, so the entry reads "close 1" when the event names this window
    // and "close 0" otherwise.
    run->log.push_back("close " + std::to_string(event.as<WindowEvent>().window_id == run->window->id()));
    return AppResult::Success;
}

void close_quit(void* state, AppResult result) {
    auto* run = static_cast<CloseRun*>(state);
    run->log.push_back("quit " + std::to_string(static_cast<int>(result)));
    // The window has to go before video. Left to the destruction of the record it would be the
    // other way round, because members are destroyed in reverse order of declaration.
    run->window.reset();
    run->video.reset();
}

TEST(WindowLoop, CloseRequestEndsTheLoop) {
    CloseRun run;
    g_close_run = &run;
    EXPECT_EQ(enter_app_main_callbacks(0, nullptr, close_init, close_iterate, close_event, close_quit), 0);
    g_close_run = nullptr;
    // The second iteration pushes the request, which must arrive before a third one runs. "quit 1"
    // is AppResult::Success as a number, handed on from the event callback, and the loop returns 0
    // for it.
    const std::vector<std::string> expected = {"iterate", "iterate", "close 1", "quit 1"};
    EXPECT_EQ(run.log, expected);
}

}  // namespace
}  // namespace tv::platform::sdl
