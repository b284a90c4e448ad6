// The program's own handler in a whole run with a real window (a display is
// needed; Xvfb is enough), driven by synthetic SDL events.

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "document/files/document_save.h"
#include "document/history/history.h"
#include "shell/internal/app.h"
#include "shell/internal/window_frame.h"
#include "shell/main_app.h"
#include "support/temp_folder.h"

namespace tv::shell {
namespace {

using tv::test_support::TempFolder;

// A step that renames the first object back to `name`.
class RenameStep final : public document::Recorder {
public:
    // The history entry is labelled "Rename"; `name_` is the name the step will write into the
    // model, not the one it finds there.
    explicit RenameStep(std::string name) : entry_("Rename", nullptr), name_(std::move(name)) {}
    std::expected<std::unique_ptr<Recorder>, document::DocumentError> apply(document::HistoryEntry,
                                                                            document::Model& model) override {
        // `std::exchange` writes `name_` into the model and hands back the name it replaced, which
        // becomes the returned inverse step. With "Head" in the model and "Before" in the step,
        // the model ends as "Before" and the new step holds "Head". `at(0)` throws if the model
        // has no objects.
        return std::make_unique<RenameStep>(std::exchange(model.objects.at(0).name, name_));
    }
    const document::HistoryEntry* history_entry() const override { return &entry_; }
    document::HistoryEntry* history_entry() override { return &entry_; }

private:
    document::HistoryEntry entry_;
    std::string name_;
};

// Owned by the test body, because the handler that fills it is created inside the run and its
// results are read after the run returns.
struct Seen {
    std::vector<std::string> names;  // the first object's name, per frame
    int frames = 0;
};

// The program's handler, with a script of events pushed at given frames.
class DrivenApp final : public AppHandler {
public:
    DrivenApp(std::unique_ptr<AppHandler> inner, Seen& seen) : inner_(std::move(inner)), seen_(seen) {}

    bool prefers_dark() override { return inner_->prefers_dark(); }
    void set_display_scale(std::int32_t w, std::int32_t h, float scale) override {
        inner_->set_display_scale(w, h, scale);
    }
    void update_frame(PlatformServices& services) override {
        // The inner handler goes first, so the name recorded below already includes what this
        // frame changed.
        inner_->update_frame(services);
        const auto& objects = app_state(*inner_).model.objects;
        // A frame without objects records an empty name, which keeps `names` as long as `frames`.
        seen_.names.push_back(objects.empty() ? "" : objects[0].name);
        const int frame = ++seen_.frames;
        // Pushed events wait in SDL's queue for the loop to fetch them, so the undo shows in a
        // later frame; the gap up to frame 8 leaves room for that.
        if (frame == 3) press_ctrl_z();
        if (frame == 8 || frame > 200) close_window();  // a run that never ends fails instead of hanging
    }
    void handle_input(const PlatformEvent& event, PlatformServices& services) override {
        inner_->handle_input(event, services);
    }
    void request_quit() override { inner_->request_quit(); }
    void request_termination() override { inner_->request_termination(); }
    bool should_quit() override { return inner_->should_quit(); }
    void handle_platform_result(const PlatformResult& result) override { inner_->handle_platform_result(result); }

private:
    static void press_ctrl_z() {
        for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
            SDL_Event key{};
            key.type = type;
            key.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
            key.key.keysym.scancode = SDL_SCANCODE_Z;
            key.key.keysym.sym = SDLK_z;
            // Ctrl travels as a modifier of the Z event itself; no separate Ctrl key press is
            // pushed.
            key.key.keysym.mod = KMOD_LCTRL;
            // SDL copies the event into its queue, so the local variable may go out of scope at
            // once.
            SDL_PushEvent(&key);
        }
    }
    static void close_window() {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        SDL_PushEvent(&close);
    }

    std::unique_ptr<AppHandler> inner_;
    Seen& seen_;
};

TEST(ProgramRun, StartsWithTheStartupDocumentUndoesOnCtrlZAndEndsOnClose) {
    TempFolder folder;
    {
        document::Model model;
        model.objects.emplace_back();
        model.objects[0].name = "Head";
        ASSERT_TRUE(document::write_document(folder / "startup.tv3", model));
    }
    // The startup state gets a span over these bytes, so the vector must stay in scope for the
    // whole run.
    const std::vector<std::uint8_t> startup = tv::test_support::read_file(folder / "startup.tv3");
    Seen seen;

    AppSetup setup{
        .make_app =
            [&] {
                auto app = make_main_app({.make_state = [&] {
                    auto state = appstate::AppState::create(
                        {.config_dir = folder / "config", .startup_file = std::span<const std::uint8_t>(startup)});
                    // The document already says "Head", so this step stands for a rename from
                    // "Before" that has been done. Undoing it must bring "Before" back.
                    state->history.push(std::make_unique<RenameStep>("Before"));
                    return state;
                }});
                return std::make_unique<DrivenApp>(std::move(app), seen);
            },
        .gpu = make_window_gpu_hooks(),
        .map_scancode = [](platform::sdl::Scancode code) { return settings::KeyCode::from_raw(code); },
    };
    testing::internal::CaptureStdout();
    const int status = run_application(std::vector<std::string>{"tavrilo"}, std::move(setup));
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 0);
    EXPECT_NE(out.find("AppState: Loaded startup model successfully."), std::string::npos) << out;
    EXPECT_NE(out.find("SDL3Application quit"), std::string::npos);
    // Ctrl+Z is pushed after the third name is recorded, so the first three entries come before
    // the undo and `front()` shows the document as loaded.
    ASSERT_GE(seen.names.size(), 3U);
    EXPECT_EQ(seen.names.front(), "Head");
    EXPECT_EQ(seen.names.back(), "Before") << "Ctrl+Z undid the step";
    // The scripted close at frame 8 stays far below this limit, while a run ended by the fallback
    // close has passed 200 frames and fails here.
    EXPECT_LT(seen.frames, 200);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "config" / "settings.toml"));
}

}  // namespace
}  // namespace tv::shell
