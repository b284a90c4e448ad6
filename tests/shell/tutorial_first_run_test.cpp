// The tutorial as the program opens it: by itself at most once per run
// while the user has not closed it yet, and any close counts as seen.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "appstate/document_side.h"
#include "shell/fake_web_view.h"
#include "shell/main_app.h"
#include "shell/null_platform_services.h"
#include "support/temp_folder.h"
#include "toolkit/app.h"

namespace tv::shell {
namespace tutorial_first_run_test {

using test_fakes::FakeEngine;
using tv::test_support::TempFolder;


class TutorialFirstRunTest : public ::testing::Test {
protected:
    TutorialFirstRunTest() : viewer(engine.opener()) {}

    std::unique_ptr<AppHandler> start() {
        testing::internal::CaptureStdout();
        auto app =
            make_main_app({.make_state = [this] { return appstate::AppState::create({.config_dir = config.path()}); },
                           .routes = program_routes(),
                           .tutorial = &viewer});
        app->set_display_scale(800 * 256, 600 * 256, 1.0F);
        testing::internal::GetCapturedStdout();
        return app;
    }

    // Frames as the callbacks run them: the upkeep first, then the update.
    std::string run_frames(AppHandler& app, int count) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        for (int i = 0; i < count; ++i) {
            viewer.upkeep();
            app.update_frame(services);
        }
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }

    // What the quit callback does, then the end of the handler.
    void quit(std::unique_ptr<AppHandler> app) {
        viewer.request_close();
        viewer.upkeep();
        testing::internal::CaptureStdout();
        app.reset();
        testing::internal::GetCapturedStdout();
    }

    bool setting_stored_off() const {
        return tv::test_support::read_text(config / "settings.toml").find("show_inference_tutorial = false") !=
               std::string::npos;
    }

    TempFolder config;
    test_fakes::NullPlatformServices services;
    FakeEngine engine;
    TutorialViewer viewer;
};

TEST_F(TutorialFirstRunTest, EveryWayOfClosingCountsAsSeenAndTheNextRunDoesNotOpenIt) {
    const std::vector<std::pair<std::string, std::function<void()>>> closers = {
        {"page", [this] { engine.last.on_message(kWebViewCloseMessage); }},
        {"close button", [this] { engine.last.on_close_request(); }},
        {"quit", [] {}},
    };
    for (const auto& [name, close] : closers) {
        SCOPED_TRACE(name);
        std::filesystem::remove(config / "settings.toml");
        engine = {};
        auto app = start();
        run_frames(*app, 3);
        ASSERT_EQ(engine.opened, 1);
        EXPECT_TRUE(viewer.is_open());
        close();
        run_frames(*app, 3);
        quit(std::move(app));
        EXPECT_EQ(engine.opened, 1) << "opened by itself again in the same run";
        EXPECT_EQ(engine.alive, 0);
        EXPECT_TRUE(setting_stored_off());

        auto next_run = start();
        run_frames(*next_run, 3);
        EXPECT_EQ(engine.opened, 1) << "opened again in the next run";
        quit(std::move(next_run));
    }
}

TEST_F(TutorialFirstRunTest, AFailedOpenSaysWhyOnceAndIsNotRetriedEveryFrame) {
    engine.refuse = platform::webview::WebViewError{.kind = platform::webview::WebViewErrorKind::NoDisplay};
    auto app = start();
    const std::string log = run_frames(*app, 5);
    EXPECT_EQ(engine.attempts, 1);
    EXPECT_EQ(log, "Failed to open the inference tutorial: there is no display to open the web view on\n");
    const auto notices = app_state(*app).notifications.snapshot();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text, "The tutorial cannot be shown: there is no display to open its window on.");
    EXPECT_EQ(notices[0].kind, base::NotificationKind::Failure);

    // Asked for again (the settings' tutorial button), it tries again.
    message_queue(*app).post(std::make_unique<actions::DocumentMessage>(actions::OpenInferenceTutorial{}));
    EXPECT_EQ(run_frames(*app, 1),
              "Failed to open the inference tutorial: there is no display to open the web view on\n");
    EXPECT_EQ(engine.attempts, 2);
    quit(std::move(app));
}

// The window it covered shows the tutorial's picture until it is drawn
// again.
TEST_F(TutorialFirstRunTest, ClosingItRedrawsTheMainWindow) {
    auto app = start();
    for (auto& viewport : app_state(*app).viewports) viewport.fade_elapsed = std::chrono::hours(1);
    run_frames(*app, 3);
    ASSERT_TRUE(viewer.is_open());
    const int before = services.redraws;
    run_frames(*app, 2);
    EXPECT_EQ(services.redraws, before) << "an idle frame asked for a redraw";
    engine.last.on_close_request();
    run_frames(*app, 1);
    EXPECT_EQ(services.redraws, before + 1);
    quit(std::move(app));
}

// A notice of the start (a settings file that could not be read) comes
// while the first run's tutorial covers the window and takes its input: it
// lasts its whole time once the tutorial has closed, not under it.
TEST_F(TutorialFirstRunTest, NoticesWaitUnderItAndLastTheirTimeAfterIt) {
    using namespace std::chrono_literals;
    constexpr auto kShown = 50ms;
    auto app = start();
    base::Notifications& notices = app_state(*app).notifications;
    notices.add({.text = "a notice of the start", .requested_duration = kShown});
    run_frames(*app, 2);
    ASSERT_TRUE(viewer.is_open());
    std::this_thread::sleep_for(2 * kShown);
    run_frames(*app, 2);
    EXPECT_EQ(notices.snapshot().size(), 1u) << "gone under the tutorial";

    engine.last.on_close_request();
    run_frames(*app, 1);
    ASSERT_FALSE(viewer.is_open());
    EXPECT_EQ(notices.snapshot().size(), 1u) << "gone as the tutorial closed, never seen";
    std::this_thread::sleep_for(2 * kShown);
    run_frames(*app, 1);
    EXPECT_TRUE(notices.snapshot().empty()) << "kept beyond its time once seen";
    quit(std::move(app));
}

TEST_F(TutorialFirstRunTest, ARequestOpensItWhenItDoesNotOpenByItself) {
    {
        auto first = start();
        run_frames(*first, 1);
        engine.last.on_message(kWebViewCloseMessage);
        run_frames(*first, 1);
        quit(std::move(first));
    }
    ASSERT_TRUE(setting_stored_off());
    auto app = start();
    run_frames(*app, 2);
    EXPECT_EQ(engine.opened, 1);
    message_queue(*app).post(std::make_unique<actions::DocumentMessage>(actions::OpenInferenceTutorial{}));
    EXPECT_EQ(run_frames(*app, 1), "");
    EXPECT_EQ(engine.opened, 2);
    EXPECT_TRUE(viewer.is_open());
    quit(std::move(app));
}

}  // namespace tutorial_first_run_test
}  // namespace tv::shell
