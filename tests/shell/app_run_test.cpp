// Whole runs of the application callbacks with a real window (a display is
// needed; Xvfb is enough).

#include "shell/internal/app.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/sdl/app_model.h"
#include "shell/internal/platform_start.h"
#include "shell/internal/window_frame.h"
#include "shell/internal/window_gpu.h"
#include "shell/recording_app.h"
#include "support/temp_folder.h"

namespace tv::shell {
namespace {

using namespace test_support;

constexpr int kFrameLimit = 200;  // a run that never ends fails instead of hanging

// A mouse button press at a window position, as SDL reports it.
void push_mouse_press(Uint8 button, Sint32 x, Sint32 y) {
    // Zeroed first, so the fields not set below hold zero instead of stack contents. SDL_PushEvent
    // copies the event into its queue, so the local may go out of scope before the run loop reads
    // it.
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = button;
    press.button.state = SDL_PRESSED;
    press.button.x = x;
    press.button.y = y;
    SDL_PushEvent(&press);
}

// One complete run and all it leaves behind. A test adjusts the public fields first, then calls
// run() once, then reads status, out, err, boxes and the log. The app, the GPU hooks and the frame
// callback write to the same log, so its order is the order of the callbacks.
struct TestRun {
    RecordingApp::Shared shared;
    std::vector<std::string> arguments = {"tavrilo"};
    WindowGpuHooks gpu;
    std::vector<std::string> boxes;  // "title: message" of each error box shown
    // Neither of the results the tests expect (0 or 1), so a run that never stored its status
    // cannot pass for one that did.
    int status = -1;
    std::string out;
    std::string err;

    // The default hooks stand in for the GPU and only write log lines. They capture this, so a
    // TestRun must stay where it was built: a copy would carry hooks that still log to the first
    // object.
    TestRun() {
        gpu.init_gpu = [this](sdl::Window& window) -> std::expected<void, std::string> {
            // The flags are read inside the hook because the window's state at that moment is what
            // counts; by the first frame it may already be shown.
            const Uint32 flags = SDL_GetWindowFlags(window.sdl_window());
            shared.log.push_back(fmt::format("init gpu '{}' opengl={} hidden={}", window.title(),
                                             (flags & SDL_WINDOW_OPENGL) != 0, (flags & SDL_WINDOW_HIDDEN) != 0));
            return {};
        };
        gpu.ensure_resources = [this](Platform&) { shared.log.push_back("ensure"); };
        gpu.render_frame = [this](Platform&) {
            shared.log.push_back("render");
            // True reports the frame as drawn, which settles the redraw request. A hook that
            // returns false leaves the request pending for the next frame.
            return true;
        };
    }

    void run(const std::function<void(int frame, PlatformServices&)>& on_frame) {
        // Wraps the test's callback with the frame limit. Frames count from 1, so the failure is
        // added at frame 200 and the quit goes through the services, which works even if the app
        // never confirms one. The test's callback still runs for that frame.
        shared.on_frame = [this, on_frame](int frame, PlatformServices& services) {
            if (frame >= kFrameLimit) {
                ADD_FAILURE() << "the run did not end";
                services.request_quit();
            }
            on_frame(frame, services);
        };
        // The hooks are copied into the setup, so run.gpu stays usable after the run and a test
        // can compare its state with what the app was given.
        AppSetup setup{
            .make_app = [this] { return std::make_unique<RecordingApp>(shared); },
            .gpu = gpu,
            .show_error_box = [this](const std::string& title,
                                     const std::string& message) { boxes.push_back(title + ": " + message); },
        };
        // A run's start removes the folders that ended runs left in the
        // temporary folder and says so on standard output; test programs
        // running side by side leave such folders in the shared one.
        const tv::test_support::TemporaryFolderOverride own_temporary_folder;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Capture starts just before this call and ends just after it, so out and err hold the
        // text of the run itself, including what start and shutdown print. The temporary folder
        // override lasts until run() returns and so covers the whole run.
        status = run_application(arguments, std::move(setup));
        out = ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }

    // The log without the lines whose order depends on the window system.
    std::vector<std::string> steps() const {
        // Display lines and mouse hover lines are left out because a real window system may send
        // them at any point, which would break comparisons of whole lists.
        std::vector<std::string> lines;
        for (const std::string& line : shared.log) {
            if (!line.starts_with("display ") && !line.starts_with("input pointer mouse hover")) lines.push_back(line);
        }
        return lines;
    }

    // Counts entries equal to "frame", one for each frame the app was given, including the frame
    // in which it quits.
    int frames() const { return static_cast<int>(std::count(shared.log.begin(), shared.log.end(), "frame")); }
};

TEST(AppRun, CallbackOrderUntilTheAppQuits) {
    TestRun run;
    // Frames 1 and 2 are each followed by a render and an ensure. Frame 3 confirms the quit, so
    // the run ends before its redraw request is served, and "frame" is the last step.
    run.run([&run](int frame, PlatformServices& services) {
        services.request_redraw();
        if (frame == 3) run.shared.is_quit_confirmed = true;
    });
    EXPECT_EQ(run.status, 0);
    // The window is made for OpenGL and stays hidden until the GPU is set up;
    // the platform start produces the first frame.
    const std::vector<std::string> expected = {
        "init gpu 'Tavrilo Pro' opengl=true hidden=true",
        "frame",
        "render",
        "ensure",
        "frame",
        "render",
        "ensure",
        "frame",
    };
    EXPECT_EQ(run.steps(), expected);
    ASSERT_FALSE(run.shared.log.empty());
    // Entry 0 is the GPU set-up, so the display size reaches the app straight after it and before
    // the first frame. The check reads the full log because steps() drops display lines.
    EXPECT_TRUE(run.shared.log[1].starts_with("display ")) << run.shared.log[1];
    EXPECT_EQ(run.out, "SDL3Application quit\n");
    EXPECT_EQ(run.err, "");
}

TEST(AppRun, RedrawStaysPendingUntilDrawn) {
    TestRun run;
    int attempts = 0;
    // Replaces the default hook. Attempt 1 returns false and attempt 2 returns true, so one
    // request made in frame 1 leads to two renders.
    run.gpu.render_frame = [&](Platform&) {
        run.shared.log.push_back("render");
        return ++attempts >= 2;  // the first attempt finds the resources busy
    };
    // Nothing asks for a redraw after frame 1. Frame 2 renders because the request is still
    // pending, frame 3 has nothing left to draw and goes straight to ensure, and frame 4 ends the
    // run.
    run.run([&run](int frame, PlatformServices& services) {
        if (frame == 1) services.request_redraw();
        if (frame == 4) run.shared.is_quit_confirmed = true;
    });
    const std::vector<std::string> expected = {
        "init gpu 'Tavrilo Pro' opengl=true hidden=true",
        "frame",
        "render",  // busy
        "ensure",
        "frame",
        "render",  // drawn
        "ensure",
        "frame",
        "ensure",
        "frame",
    };
    EXPECT_EQ(run.steps(), expected);
}

TEST(AppRun, ChangedAppearanceIsRedrawn) {
    TestRun run;
    // The callback never calls request_redraw, so the render after frame 3 has to come from the
    // changed appearance. Quitting at frame 5 leaves frame 3 time to be drawn.
    run.run([&run](int frame, PlatformServices&) {
        if (frame == 3) run.shared.prefers_dark = true;
        if (frame == 5) run.shared.is_quit_confirmed = true;
    });
    // Whether earlier frames draw depends on when the window system exposes
    // the window; the frame that turns dark draws either way.
    const std::vector<std::string> steps = run.steps();
    // The break comes before the increment, so the iterator rests on the third "frame" entry
    // itself. With fewer than three frames it reaches the end, which the checks below catch before
    // it is dereferenced.
    auto third_frame = steps.begin();
    for (int frames = 0; third_frame != steps.end(); ++third_frame) {
        if (*third_frame == "frame" && ++frames == 3) break;
    }
    ASSERT_NE(third_frame, steps.end());
    ASSERT_NE(third_frame + 1, steps.end());
    EXPECT_EQ(*(third_frame + 1), "render");
}

TEST(AppRun, CloseRequestEndsTheRunCleanly) {
    TestRun run;
    run.shared.confirms_quit_requests = true;
    run.run([](int frame, PlatformServices&) {
        if (frame != 2) return;
        // Both events enter the queue during frame 2 and are handled before a third frame could
        // start, so they fall into the same frame for the once-per-frame rule.
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&close);
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.frames(), 2);
    // The close request and the quit event of the same frame ask once.
    EXPECT_EQ(std::count(run.shared.log.begin(), run.shared.log.end(), "request quit"), 1);
    // The request is the last entry: once the app has confirmed, no further frame, render or
    // ensure follows.
    EXPECT_EQ(run.shared.log.back(), "request quit");
    EXPECT_EQ(run.out, "SDL3Application quit\n");
}

TEST(AppRun, QuitThroughServicesEndsTheRunWithoutTheApp) {
    TestRun run;
    run.run([](int frame, PlatformServices& services) {
        // The app's own is_quit_confirmed stays false here, so the services alone end the run,
        // after the frame that asked.
        if (frame == 2) services.request_quit();
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.frames(), 2);
}

TEST(AppRun, FailedStartReportsAndFails) {
    TestRun run;
    // The error text travels unchanged to two places: standard error with a prefix, and the error
    // box under its title. The status is 1 and no frame runs, yet the quit line is still printed.
    run.gpu.init_gpu = [](sdl::Window&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("Required GPU features not supported."));
    };
    run.run([](int, PlatformServices&) {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "Failed to initialize SDL3 platform: Required GPU features not supported.\n");
    EXPECT_EQ(run.out, "SDL3Application quit\n");
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Initialization Error: Required GPU features not supported."});
    EXPECT_EQ(run.frames(), 0);
}

TEST(AppRun, ProgramWiringWithAFailingGpuSetUpShowsTheBoxAndFails) {
    TestRun run;
    // The program's own set-up, made to fail by withholding the window.
    run.gpu = make_window_gpu_hooks(
        [](SDL_Window*, const render::GpuSetupOptions& options) { return render::init_gpu(nullptr, options); });
    // The failure inside the callback turns any frame that does run into a test failure, whatever
    // the final status says.
    run.run([](int, PlatformServices&) { ADD_FAILURE() << "no frame runs after a failed start"; });
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.boxes, std::vector<std::string>{"Initialization Error: No window to create a surface for"});
    EXPECT_EQ(run.err,
              "Initializing GPU with backends: GL\n"
              "Failed to initialize SDL3 platform: No window to create a surface for\n");
}

TEST(AppRun, ProgramWiringGivesTheAppTheWindowsGpuContext) {
    TestRun run;
    run.gpu = make_window_gpu_hooks();
    // An ASSERT inside the callback returns from the callback and not from the test. This flag
    // shows that every check was reached. If one stops early, the quit is not confirmed either,
    // and the frame limit ends the run.
    bool is_checked = false;
    run.run([&](int frame, PlatformServices& services) {
        if (frame != 1) return;
        const std::shared_ptr<WindowGpuState> state = services.window_gpu_state();
        // Compares the pointers: the app must get the very holder the hooks filled, not another
        // one with equal contents.
        ASSERT_EQ(state, run.gpu.state);
        auto resources = state->resources.read();
        // Two things can be absent: the read itself may give nothing, and the slot it reads may
        // still be empty. Both are ruled out before the context is used.
        ASSERT_TRUE(resources && resources.value()->has_value()) << "set up before the first frame";
        const render::GpuContext& context = resources.value()->value();
        // The cast to a reference throws std::bad_cast if the services are some other type. The
        // size is taken in pixels because the context counts pixels, which differ from points on a
        // scaled display.
        const sdl::Size pixels = dynamic_cast<PlatformContext&>(services).window().size_in_pixels();
        EXPECT_EQ(context.window_size, (std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(pixels.width),
                                                                     static_cast<std::uint32_t>(pixels.height)}));
        is_checked = true;
        run.shared.is_quit_confirmed = true;
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(is_checked);
    EXPECT_TRUE(run.boxes.empty());
    // Position 0 means the text starts with this line. What follows is left open, so further
    // output does not fail the test.
    EXPECT_EQ(run.err.find("Initializing GPU with backends: GL\n"), 0u) << run.err;
}

// A name that is not a regular file is not opened: standard error says
// why, and the application is handed the refusal to tell the user.
TEST(AppRun, FirstArgumentOpensAnExistingFile) {
    const tv::test_support::TempFolder temp;
    const std::filesystem::path& folder = temp.path();
    const std::string file = (folder / "model.tv3").string();
    std::ofstream(file) << "x";
    const std::string link = (folder / "link.tv3").string();
    std::filesystem::create_symlink(file, link);
    const std::string missing = (folder / "missing").string();
    const std::string fifo = (folder / "pipe.obj").string();
    // Nothing ever writes to this FIFO, and opening one for reading normally blocks until a writer
    // comes. Code that opened it before looking at its type would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Builds the line expected in the log for a refusal: the path, then the reason as its enum
    // number.
    const auto refused = [](const std::string& path, FileRefusal why) {
        return fmt::format("refuse {} {}", path, static_cast<int>(why));
    };

    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> opened;
    };
    // The link is opened under the path it was given, not under its target. With a missing first
    // argument the existing second one is not tried instead. An empty argument counts as none: the
    // app is told neither to open nor to refuse anything.
    const Row rows[] = {
        {"existing file", {"tavrilo", file}, {"open " + file}},
        {"through a symbolic link", {"tavrilo", link}, {"open " + link}},
        {"only the first argument", {"tavrilo", missing, file}, {refused(missing, FileRefusal::Missing)}},
        {"a folder", {"tavrilo", folder.string()}, {refused(folder.string(), FileRefusal::Folder)}},
        {"a FIFO", {"tavrilo", fifo}, {refused(fifo, FileRefusal::Fifo)}},
        {"a device", {"tavrilo", "/dev/null"}, {refused("/dev/null", FileRefusal::Device)}},
        {"an empty argument", {"tavrilo", ""}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestRun run;
        run.arguments = row.arguments;
        run.run([&run](int frame, PlatformServices&) {
            if (frame == 2) run.shared.is_quit_confirmed = true;
        });
        std::vector<std::string> opened;
        for (const std::string& line : run.shared.log) {
            if (line.starts_with("open ") || line.starts_with("refuse ")) opened.push_back(line);
        }
        EXPECT_EQ(opened, row.opened) << run.err;
        // The message is looked for only after a logged refusal. arguments[1] is the path, since
        // arguments[0] is the program name.
        if (!opened.empty() && opened[0].starts_with("refuse ")) {
            EXPECT_NE(run.err.find("Not opening " + row.arguments[1] + ": "), std::string::npos) << run.err;
        }
        // It is opened during the start, before the first frame.
        if (!row.opened.empty() && row.opened[0].starts_with("open ")) {
            const std::vector<std::string> steps = run.steps();
            // Step 0 is the GPU set-up, so the open line must be step 1, ahead of the first
            // "frame".
            ASSERT_GE(steps.size(), 2u) << run.err;
            EXPECT_EQ(steps[1], row.opened[0]);
        }
    }
}

TEST(AppRun, SecondEntryIsRefusedAndALaterRunEntersAgain) {
    int nested_status = -1;
    TestRun first;
    first.run([&](int frame, PlatformServices&) {
        // Enters the program again from inside a running frame. The nested call returns 0 without
        // starting a run, and its one line lands in the outer run's captured standard error.
        if (frame == 1) nested_status = sdl_main(0, nullptr);
        if (frame == 2) first.shared.is_quit_confirmed = true;
    });
    EXPECT_EQ(nested_status, 0);
    EXPECT_EQ(first.err, "Ignoring duplicate SDL_main invocation.\n");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.frames(), 2);

    TestRun second;
    // Shows that the mark of a run in progress is cleared when the run ends; if it stayed set,
    // this run would be refused and see no frames.
    second.run([&](int frame, PlatformServices&) {
        if (frame == 2) second.shared.is_quit_confirmed = true;
    });
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.frames(), 2);
}

TEST(AppRun, PlatformServices) {
    TestRun run;
    run.run([&run](int frame, PlatformServices& services) {
        if (frame != 1) return;
        auto& context = dynamic_cast<PlatformContext&>(services);
        // Without GPU hooks the holder exists and stays empty.
        ASSERT_NE(services.window_gpu_state(), nullptr);
        // Repeated calls hand out the same holder, so state kept in it is shared by all who ask.
        EXPECT_EQ(services.window_gpu_state(), services.window_gpu_state());
        EXPECT_EQ(context.current_cursor, 0);
        // Valid cursors run from 0 to kCursorCount - 1. The first value past the end is ignored
        // and the current cursor stays.
        services.set_cursor(kCursorCount);
        EXPECT_EQ(context.current_cursor, 0);
        services.set_cursor(2);
        EXPECT_EQ(context.current_cursor, 2);
        services.set_cursor(0);
        EXPECT_EQ(context.current_cursor, 0);

        services.set_window_title("model.tv3 - Tavrilo Pro");
        // The explicit length of 4 keeps the NUL inside the view; built from the bare literal, the
        // view would stop at "bad". A title with a NUL is refused as a whole and the one before it
        // stays.
        services.set_window_title(std::string_view("bad\0", 4));
        EXPECT_EQ(context.window().title(), "model.tv3 - Tavrilo Pro");

        // An area of 100 by 20 points, given in 1/256 point.
        services.start_text_input(TextInputArea{0, 0, 256 * 100, 256 * 20});
        EXPECT_TRUE(services.is_text_input_active());
        services.stop_text_input();
        EXPECT_FALSE(services.is_text_input_active());

        EXPECT_TRUE(services.set_clipboard_text("vertex"));
        EXPECT_TRUE(services.has_clipboard_text());
        EXPECT_EQ(services.clipboard_text(), "vertex");
        // The same rule as for the title: text with an embedded NUL is refused, not cut short, and
        // the caller learns of it from the result.
        EXPECT_FALSE(services.set_clipboard_text(std::string_view("a\0", 2)));
        run.shared.is_quit_confirmed = true;
    });
    EXPECT_EQ(run.status, 0);
}

TEST(AppRun, InputReachesTheAppAndIsReleasedAtQuit) {
    TestRun run;
    run.run([&run](int frame, PlatformServices&) {
        if (frame == 1) {
            // The events are pushed in frame 1 and the quit is confirmed in frame 3, which leaves
            // time for them to reach the app. No release is pushed, so the pen's up and release
            // entries come from the end of the run.
            push_mouse_press(SDL_BUTTON_RIGHT, 3, 4);
            sdl::push_event(pen_touch(true, 1, 10, 20));
        }
        if (frame == 3) run.shared.is_quit_confirmed = true;
    });
    std::vector<std::string> inputs;
    // Goes through steps() so that hover lines from the real mouse do not mix with the pushed
    // input.
    for (const std::string& line : run.steps()) {
        if (line.starts_with("input ")) inputs.push_back(line);
    }
    // The pen still touching at quit is lifted and its button released.
    const std::vector<std::string> expected = {
        "input button pointer 1 pressed",
        "input pointer mouse down id=1 at 3,4 tilt 0,0 pressure 1 distance 0",
        "input button pointer 0 pressed",
        "input pointer pen down id=0 at 10,20 tilt 0,0 pressure 1 distance 0",
        "input pointer pen up id=0 at 10,20 tilt 0,0 pressure 0 distance 0",
        "input button pointer 0 released",
    };
    EXPECT_EQ(inputs, expected);
}

// GDK_SCALE=2 on X11: the window opens at 1920 x 1080 points of two
// pixels (within the screen), its size reaches the application in logical
// points with the scale, and a press at window position (30, 40) lands at
// the point (15, 20), where the drawing puts what is there.
TEST(AppRun, TheDesktopScaleGivesPointsOfTwoPixelsToLayoutAndPointer) {
    const char* before = std::getenv("GDK_SCALE");
    // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
    // optional remembers that the variable was not set at all, which differs from being set to
    // nothing.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("GDK_SCALE", "2", 1);
    TestRun run;
    SDL_Rect usable{};
    run.run([&run, &usable](int frame, PlatformServices&) {
        if (frame == 1) {
            // Asked during a frame because SDL can tell the display bounds only while its video
            // part is running.
            SDL_GetDisplayUsableBounds(0, &usable);
            push_mouse_press(SDL_BUTTON_LEFT, 30, 40);
        }
        if (frame == 3) run.shared.is_quit_confirmed = true;
    });
    // The environment belongs to the whole process, so it is put back before any ASSERT can leave
    // the test; otherwise later tests would run with scale 2.
    if (saved) {
        ::setenv("GDK_SCALE", saved->c_str(), 1);
    } else {
        ::unsetenv("GDK_SCALE");
    }
    // Still zero if the first frame never ran or the query failed, and the expected sizes below
    // would then mean nothing.
    ASSERT_GT(usable.w, 0);
    // 1920 x 1080 points need 3840 x 2160 pixels, cut to the usable screen. On a usable area of
    // 1920 x 1080 this gives 960 x 540 points, logged in 1/256 point as "display 245760x138240
    // scale 2".
    const int width = std::min(3840, usable.w) / 2, height = std::min(2160, usable.h) / 2;
    ASSERT_GE(run.shared.log.size(), 2u);
    EXPECT_EQ(run.shared.log[1], fmt::format("display {}x{} scale 2", width * 256, height * 256));
    EXPECT_NE(std::find(run.shared.log.begin(), run.shared.log.end(),
                        "input pointer mouse down id=0 at 15,20 tilt 0,0 pressure 1 distance 0"),
              run.shared.log.end())
        << fmt::format("{}", fmt::join(run.shared.log, "\n"));
}

}  // namespace
}  // namespace tv::shell
