/*
 * Sends single events to app_event on a platform record that has not started and compares the
 * result code, the log the recording app writes to its shared record, and the input state left in
 * the platform. Each test builds a fresh Unstarted, since flags such as has_sent_quit_this_frame
 * carry over from one event to the next. A closing table test converts text input areas to whole
 * points with text_input_rect.
 */
#include "shell/internal/app.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/internal/platform_start.h"
#include "shell/recording_app.h"

namespace tv::shell {
namespace {

using namespace test_support;
using sdl::AppResult;
using sdl::EventType;

// A platform record before the platform has started (no context).
struct Unstarted {
    // Declared before the platform because the app built in the constructor is given it.
    // Destruction runs in reverse, so the app is gone before the record it was made with.
    RecordingApp::Shared shared;
    Platform platform;
    Unstarted() { platform.app = std::make_unique<RecordingApp>(shared); }

    AppResult send(const sdl::Event& event) { return app_event(&platform, event); }
};

sdl::Event drop(std::string path) { return {EventType::DropFile, sdl::DropEvent{.data = std::move(path)}}; }

TEST(AppEvent, CloseIsRequestedOncePerFrameAndASignalAlwaysTerminates) {
    Unstarted run;
    EXPECT_EQ(run.send(sdl::Event{EventType::WindowCloseRequested}), AppResult::Continue);
    EXPECT_EQ(run.send(sdl::Event{EventType::WindowCloseRequested}), AppResult::Continue);
    // A signal in the same frame is not swallowed by the close before it.
    EXPECT_EQ(run.send(sdl::Event{EventType::Quit}), AppResult::Continue);
    // Three events leave two entries: the second close finds has_sent_quit_this_frame set and adds
    // nothing, while Quit still logs its own "terminate".
    EXPECT_EQ(run.shared.log, (std::vector<std::string>{"request quit", "terminate"}));
    // The next frame may ask again.
    run.platform.input.has_sent_quit_this_frame = false;
    run.send(sdl::Event{EventType::WindowCloseRequested});
    EXPECT_EQ(run.shared.log, (std::vector<std::string>{"request quit", "terminate", "request quit"}));
}

TEST(AppEvent, ResultFollowsTheHandlerExceptForLifecycleEvents) {
    struct Row {
        EventType type;
        AppResult when_quit_confirmed;
    };
    const Row rows[] = {
        {EventType::Quit, AppResult::Success},
        {EventType::Other, AppResult::Success},
        {EventType::LocaleChanged, AppResult::Success},
        {EventType::WindowFocusGained, AppResult::Success},
        {EventType::WillEnterBackground, AppResult::Continue},
        {EventType::DidEnterForeground, AppResult::Continue},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.type));
        Unstarted run;
        EXPECT_EQ(run.send(sdl::Event{row.type}), AppResult::Continue);
        // The same platform gets the same event twice, so the confirmed quit is the one thing that
        // differs between the two results.
        run.shared.is_quit_confirmed = true;
        EXPECT_EQ(run.send(sdl::Event{row.type}), row.when_quit_confirmed);
    }
}

TEST(AppEvent, FilesDroppedBeforeTheStartWaitAndOnlyTheLastIsKept) {
    Unstarted run;
    run.send(drop("/tmp/first.tv3"));
    run.send(drop("/tmp/second.obj"));
    // There is a single pending slot, so the second path replaces the first, and the app hears of
    // neither yet.
    ASSERT_NE(run.platform.pending_result, nullptr);
    EXPECT_EQ(*run.platform.pending_result, "/tmp/second.obj");
    EXPECT_TRUE(run.shared.log.empty());
}

TEST(AppEvent, InputWaitsForTheStartedPlatform) {
    Unstarted run;
    for (const sdl::Event& event : {key(true, 4), motion(1, 2), button(true, sdl::kButtonLeft, 1, 2),
                                    pen_touch(true, 1, 1, 1), finger(EventType::FingerDown, 1, 0, 0, 1)}) {
        EXPECT_EQ(run.send(event), AppResult::Continue);
    }
    EXPECT_TRUE(run.shared.log.empty());
    EXPECT_EQ(run.platform.input.mouse_held, 0);
    EXPECT_FALSE(run.platform.input.pointer.pen.in_proximity);
}

TEST(AppEvent, FocusChangesWithoutPlatform) {
    Unstarted run;
    run.send(sdl::Event{EventType::WindowFocusLost});
    EXPECT_TRUE(run.platform.input.is_unfocused);
    run.send(sdl::Event{EventType::WindowFocusGained});
    EXPECT_FALSE(run.platform.input.is_unfocused);
    EXPECT_TRUE(run.shared.log.empty());
}

TEST(AppEvent, ForegroundAsksForGpuResources) {
    Unstarted run;
    int calls = 0;
    // Counts the calls of the hook: the foreground event adds one and the background event none.
    run.platform.gpu.ensure_resources = [&calls](Platform&) { ++calls; };
    run.send(sdl::Event{EventType::DidEnterForeground});
    run.send(sdl::Event{EventType::WillEnterBackground});
    EXPECT_EQ(calls, 1);
}

TEST(TextInputRect, AreaInFixedPointBecomesPoints) {
    struct Row {
        const char* name;
        TextInputArea area;
        TextInputRect expected;
    };
    // Areas are left, top, right and bottom in 1/256 point. In the first row the width is (110 *
    // 256 - 10 * 256) / 256 = 100. An origin of -1 rounds down to -1, not to 0. In the last row
    // the extent is 4294967295, which needs more than a signed 32-bit difference, and gives
    // 16777215. An extent below one point becomes 1, and a negative one becomes 1073741823.
    const Row rows[] = {
        {"whole points", {10 * 256, 20 * 256, 110 * 256, 36 * 256}, {10, 20, 100, 16}},
        {"origin shifts arithmetically", {-1, -256, 255, 0}, {-1, -1, 1, 1}},
        {"empty extent becomes 1", {5 * 256, 5 * 256, 5 * 256, 5 * 256}, {5, 5, 1, 1}},
        {"less than a point becomes 1", {0, 0, 255, 100}, {0, 0, 1, 1}},
        {"negative extent is as large as allowed", {100 * 256, 0, 0, 256}, {100, 0, 1073741823, 1}},
        {"extent beyond int32 is as large as allowed", {INT32_MIN, 0, INT32_MAX, 256}, {-8388608, 0, 16777215, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const TextInputRect rect = text_input_rect(row.area);
        EXPECT_EQ(rect.x, row.expected.x);
        EXPECT_EQ(rect.y, row.expected.y);
        EXPECT_EQ(rect.width, row.expected.width);
        EXPECT_EQ(rect.height, row.expected.height);
    }
}

}  // namespace
}  // namespace tv::shell
