#include "shell/main_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "appstate/messages.h"
#include "document/history/history.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "support/temp_folder.h"
#include "toolkit/app.h"
#include "toolkit/dialog_requests.h"

namespace tv::shell {
namespace {

using tv::test_support::TempFolder;

struct NamedMessage final : toolkit::Message {
    explicit NamedMessage(std::string name) : name(std::move(name)) {}
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<NamedMessage>(name); }
    std::string name;
};

std::vector<std::string> names(std::vector<toolkit::MessagePtr> messages) {
    std::vector<std::string> out;
    for (auto& m : messages) {
        auto* named = dynamic_cast<NamedMessage*>(m.get());
        out.push_back(named ? named->name : "?");
    }
    return out;
}

class NullServices final : public PlatformServices {
public:
    std::shared_ptr<WindowGpuState> window_gpu_state() override { return nullptr; }
    void start_text_input(std::optional<TextInputArea>) override {}
    void stop_text_input() override {}
    bool is_text_input_active() override { return false; }
    void set_cursor(std::uint8_t) override {}
    void set_window_title(std::string_view) override {}
    void unused_service() override {}
    std::optional<std::string> clipboard_text() override { return std::nullopt; }
    bool set_clipboard_text(std::string_view) override { return false; }
    bool has_clipboard_text() override { return false; }
    void request_redraw() override { ++redraws; }
    void request_quit() override {}
    int redraws = 0;
};

// Holds the queue's lock on another thread until release() is called.
class QueueHolder {
public:
    explicit QueueHolder(toolkit::MessageQueue& queue)
        : thread_([this, &queue] {
              queue.with_lock([this](std::vector<toolkit::MessagePtr>&) {
                  holding_ = true;
                  while (!release_) std::this_thread::yield();
              });
          }) {
        while (!holding_) std::this_thread::yield();
    }
    ~QueueHolder() {
        release();
        thread_.join();
    }
    void release() { release_ = true; }

private:
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// A step that renames the first object back.
class RenameStep final : public document::Recorder {
public:
    RenameStep(std::string name) : entry_("Rename", nullptr), name_(std::move(name)) {}
    std::expected<std::unique_ptr<Recorder>, document::DocumentError> apply(document::HistoryEntry,
                                                                            document::Model& model) override {
        return std::make_unique<RenameStep>(std::exchange(model.objects.at(0).name, name_));
    }
    const document::HistoryEntry* history_entry() const override { return &entry_; }
    document::HistoryEntry* history_entry() override { return &entry_; }

private:
    document::HistoryEntry entry_;
    std::string name_;
};

class MainAppTest : public ::testing::Test {
protected:
    std::unique_ptr<AppHandler> make(AppRoutes routes = {}) {
        testing::internal::CaptureStdout();
        auto app =
            make_main_app({.make_state = [this] { return appstate::AppState::create({.config_dir = config.path()}); },
                           .routes = std::move(routes),
                           .dialogs = std::make_unique<platform::dialogs::ScriptedDialogs>()});
        testing::internal::GetCapturedStdout();
        app->set_display_scale(800 * 256, 600 * 256, 1.0F);  // the toolkit runs frames once sized
        return app;
    }
    TempFolder config;
    NullServices services;
};

TEST_F(MainAppTest, QuitRequestsAndDroppedFilesWaitForABusyQueue) {
    auto app =
        make({.quit_message = [] { return std::make_unique<NamedMessage>("quit"); },
              .dropped_file_message =
                  [](const std::filesystem::path& p) { return std::make_unique<NamedMessage>("open " + p.string()); }});
    {
        QueueHolder holder(message_queue(*app));
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            holder.release();
        });
        app->request_quit();
        app->handle_platform_result(std::make_shared<const std::string>("/d/a.tv3"));
        late.join();
    }
    EXPECT_EQ(names(message_queue(*app).take_all()), (std::vector<std::string>{"quit", "open /d/a.tv3"}));
    EXPECT_FALSE(app->should_quit()) << "quitting waits for the confirmation";
}

TEST_F(MainAppTest, QuittingStaysConfirmed) {
    auto app = make();
    EXPECT_FALSE(app->should_quit());
    app->request_quit();  // no route asks first: confirmed at once
    EXPECT_TRUE(app->should_quit());
    app_state(*app).mode = 0;
    EXPECT_TRUE(app->should_quit());
}

TEST_F(MainAppTest, CtrlZUndoesThroughTheToolkitAndTheHistory) {
    auto app = make();
    appstate::AppState& state = app_state(*app);
    state.model.objects.emplace_back();
    state.model.objects[0].name = "after";
    state.history.push(std::make_unique<RenameStep>("before"));

    constexpr std::uint32_t kZ = 29;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    app->handle_input(ButtonInput{.code = kZ, .is_key = 1, .released = 0}, services);
    app->handle_input(KeyInput{.code = kZ, .ctrl_or_command = 1}, services);
    app->update_frame(services);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.model.objects[0].name, "before");
    EXPECT_EQ(state.history.redo_steps().size(), 1U);
    EXPECT_GT(services.redraws, 0);
}

TEST_F(MainAppTest, OnlyAChangedScaleOrSizeAsksForARedraw) {
    auto app = make();
    testing::internal::CaptureStdout();
    app->update_frame(services);  // the first frame draws
    const int first = services.redraws;
    struct Step {
        std::int32_t width;
        float scale;
        bool redraws;
    };
    for (const Step& step : {Step{800 * 256, 1.0F, false}, Step{640 * 256, 1.0F, true}, Step{640 * 256, 2.0F, true},
                             Step{640 * 256, 2.0F, false}}) {
        const int before = services.redraws;
        app->set_display_scale(step.width, 600 * 256, step.scale);
        app->update_frame(services);
        EXPECT_EQ(services.redraws > before, step.redraws) << step.width << " " << step.scale;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(first, 1);
}

TEST_F(MainAppTest, UnknownMessagesGoToTheRouteAbove) {
    std::vector<std::string> routed;
    auto app = make({.handle_message = [&](appstate::AppState&, toolkit::MessagePtr& m) {
        routed.push_back(dynamic_cast<NamedMessage&>(*m).name);
        return false;
    }});
    message_queue(*app).post(std::make_unique<NamedMessage>("document"));
    message_queue(*app).post(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Clear));
    testing::internal::CaptureStdout();
    app->update_frame(services);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(routed, std::vector<std::string>{"document"});
}

// ---- Effects applied by a widget -------------------------------------------------

class EffectsHost final : public toolkit::AppHost {
public:
    toolkit::GlobalState& global_state() override { return state; }
    bool handle_message(toolkit::MessagePtr) override { return false; }
    std::shared_ptr<toolkit::Theme> refresh_theme() override { return nullptr; }
    void run_platform_requests(std::vector<toolkit::PlatformRequest>& requests) override {
        DesktopServices desktop{.dialogs = &dialogs};
        shell::run_platform_requests(requests, app->queue(), desktop);
    }
    toolkit::GlobalState state;
    platform::dialogs::ScriptedDialogs dialogs;
    toolkit::App* app = nullptr;
};

TEST(EffectsApplication, NothingIsLostWhileAnotherThreadHoldsTheQueue) {
    EffectsHost host;
    toolkit::App app(host);
    host.app = &app;
    host.dialogs.save_answers = {std::filesystem::path("/d/chosen.tv3")};

    toolkit::Effects effects = toolkit::save_file_dialog({.on_result = [](std::optional<std::filesystem::path> p) {
        std::vector<toolkit::MessagePtr> out;
        out.push_back(std::make_unique<NamedMessage>("saved " + p.value_or("none").string()));
        return out;
    }});
    effects.messages.push_back(std::make_unique<NamedMessage>("click"));
    effects.follow_ups.push_back(toolkit::FollowUp{.kind = toolkit::FollowUp::Kind::CloseOwnLayer});

    {
        QueueHolder holder(app.queue());
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            holder.release();
        });
        toolkit::EventContext context(app, toolkit::ElementAddress{.layer_key = 7});
        context.apply_effects(std::move(effects));
        late.join();
    }
    std::vector<std::string> queued = names(app.queue().take_all());
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"click", "saved /d/chosen.tv3"}));
    ASSERT_EQ(app.pending_follow_ups().size(), 1U);
    EXPECT_EQ(app.pending_follow_ups()[0].target_key, 7U);
    EXPECT_EQ(host.dialogs.calls.size(), 1U);
}

}  // namespace
}  // namespace tv::shell
