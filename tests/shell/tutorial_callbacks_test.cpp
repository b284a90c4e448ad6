// The tutorial in the program's callbacks, with a stand-in web engine: the
// main window takes no input while it is open, and the quit closes it.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/sdl/app_model.h"
#include "shell/fake_web_view.h"
#include "shell/internal/app.h"
#include "shell/internal/tutorial_view.h"
#include "shell/platform_event_builders.h"
#include "shell/recording_app.h"

namespace tv::shell {
namespace tutorial_callbacks_test {

using test_fakes::FakeEngine;
using test_support::RecordingApp;
using namespace test_support;  // the event builders and their `sdl` alias

constexpr int kFrameLimit = 200;  // a run that never ends fails instead of hanging

// Runs the callbacks with a window but without a GPU; `on_frame` runs in
// each frame. Gives the inputs the app received.
std::vector<std::string> run_with_window(RecordingApp::Shared& shared,
                                         const std::function<void(int frame, PlatformServices&)>& on_frame) {
    shared.on_frame = [&on_frame](int frame, PlatformServices& services) {
        if (frame >= kFrameLimit) {
            ADD_FAILURE() << "the run did not end";
            services.request_quit();
        }
        on_frame(frame, services);
    };
    WindowGpuHooks gpu;
    gpu.init_gpu = [](sdl::Window&) -> std::expected<void, std::string> { return {}; };
    gpu.ensure_resources = [](Platform&) {};
    gpu.render_frame = [](Platform&) { return true; };
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status =
        run_application(std::vector<std::string>{"tavrilo"},
                        {.make_app = [&shared] { return std::make_unique<RecordingApp>(shared); }, .gpu = gpu});
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    std::vector<std::string> inputs;
    std::ranges::copy_if(shared.log, std::back_inserter(inputs),
                         [](const std::string& line) { return line.starts_with("input pointer pen down"); });
    return inputs;
}

class TutorialCallbacksTest : public ::testing::Test {
protected:
    TutorialCallbacksTest() { tutorial_viewer().set_opener(engine.opener()); }
    ~TutorialCallbacksTest() override { tutorial_viewer().set_opener(platform::webview::open_web_view); }

    void open_tutorial() {
        ASSERT_TRUE(tutorial_viewer().open("en", [this] { ++closed; }));
    }

    FakeEngine engine;
    RecordingApp::Shared shared;
    int closed = 0;
};

TEST_F(TutorialCallbacksTest, TheMainWindowTakesNoInputWhileTheTutorialIsOpen) {
    const auto inputs = run_with_window(shared, [this](int frame, PlatformServices&) {
        if (frame == 1) {
            open_tutorial();
            sdl::push_event(pen_touch(true, 1, 10, 20));  // dropped
        }
        if (frame == 3) {
            sdl::push_event(pen_touch(false, 1, 10, 20));
            engine.last.on_close_request();
        }
        if (frame == 5) sdl::push_event(pen_touch(true, 1, 30, 40));  // reaches the app
        if (frame == 7) shared.is_quit_confirmed = true;
    });
    EXPECT_EQ(inputs, std::vector<std::string>{"input pointer pen down id=0 at 30,40 tilt 0,0 pressure 1 distance 0"});
    EXPECT_EQ(closed, 1);
}

TEST_F(TutorialCallbacksTest, TheQuitClosesAnOpenTutorial) {
    run_with_window(shared, [this](int frame, PlatformServices&) {
        if (frame == 1) open_tutorial();
        if (frame == 3) shared.is_quit_confirmed = true;
    });
    EXPECT_FALSE(tutorial_viewer().is_open());
    EXPECT_EQ(engine.alive, 0);
    EXPECT_EQ(closed, 1);
}

}  // namespace tutorial_callbacks_test
}  // namespace tv::shell
