/*
 * Runs the whole application handler without a window: input, messages and platform results go in,
 * update_frame processes them, and the tests read the resulting state. MainAppTest builds the
 * handler with routes of the test's choice, while ProgramAppTest uses the program's own routes and
 * layers on a document with one object. Dialogs are scripted and the configuration lies in a
 * temporary folder. Most effects appear only after a frame, and a modal may need a second one to
 * be built. The last tests apply widget effects through a bare toolkit app and check the order of
 * the layers.
 */
#include "shell/main_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "actions/document_message.h"
#include "appstate/messages.h"
#include "document/history/history.h"
#include "document/stage.h"
#include "panels/document_dialogs.h"
#include "panels/editors/resolution_selector.h"
#include "panels/editors/text_input_modal.h"
#include "panels/keymap/keymap_editor.h"
#include "panels/settings/settings_modal.h"
#include "platform/dialogs/scripted_dialogs.h"
#include "shell/i18n.h"
#include "shell/null_platform_services.h"
#include "support/mesh_builders.h"
#include "support/temp_folder.h"
#include "toolkit/app.h"
#include "toolkit/dialog_requests.h"

namespace tv::shell {
namespace {

using tv::test_support::TempFolder;

// A message that carries nothing but a name, so a test can read from the queue what arrived and in
// which order.
struct NamedMessage final : toolkit::Message {
    explicit NamedMessage(std::string name) : name(std::move(name)) {}
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<NamedMessage>(name); }
    std::string name;
};

std::vector<std::string> names(std::vector<toolkit::MessagePtr> messages) {
    std::vector<std::string> out;
    for (auto& m : messages) {
        auto* named = dynamic_cast<NamedMessage*>(m.get());
        // A message of another type becomes "?", so it shows up in the comparison instead of being
        // dropped.
        out.push_back(named ? named->name : "?");
    }
    return out;
}

using NullServices = test_fakes::NullPlatformServices;

// Holds the queue's lock on another thread until release() is called.
class QueueHolder {
public:
    // Returns only once the other thread is inside with_lock, so whatever the test does next is
    // sure to meet a busy queue.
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
        // Without the release the thread would spin on and the join would never return. A second
        // release after an explicit one changes nothing.
        release();
        thread_.join();
    }
    void release() { release_ = true; }

private:
    std::atomic<bool> holding_{false};
    std::atomic<bool> release_{false};
    // Declared after both flags, because the thread reads and writes them as soon as it is
    // constructed.
    std::thread thread_;
};

// A step that renames the first object back.
class RenameStep final : public document::Recorder {
public:
    RenameStep(std::string name) : entry_("Rename", nullptr), name_(std::move(name)) {}
    std::expected<std::unique_ptr<Recorder>, document::DocumentError> apply(document::HistoryEntry,
                                                                            document::Model& model) override {
        // The exchange puts the stored name into the model and hands the old one to the returned
        // step. Undoing with "before" on an object named "after" thus gives a step that holds
        // "after", which the history can use for redo. The model must have an object, or at(0)
        // throws.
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
        // GoogleTest allows one stdout capture at a time, so each capture here is ended before the
        // next begins.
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
        // The queue is held for about 20 ms while both calls below run. A call that only tried the
        // lock and gave up would lose its message, and the name would be missing from the list.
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
    // With a quit_message route the request only posts the question; it does not confirm the quit.
    EXPECT_FALSE(app->should_quit()) << "quitting waits for the confirmation";
}

TEST_F(MainAppTest, QuittingStaysConfirmed) {
    auto app = make();
    EXPECT_FALSE(app->should_quit());
    app->request_quit();  // no route asks first: confirmed at once
    EXPECT_TRUE(app->should_quit());
    // Writing the mode afterwards must not take the confirmation back.
    app_state(*app).mode = 0;
    EXPECT_TRUE(app->should_quit());
}

TEST_F(MainAppTest, CtrlZUndoesThroughTheToolkitAndTheHistory) {
    auto app = make();
    appstate::AppState& state = app_state(*app);
    // The step renames the first object, so there has to be one before the undo runs.
    state.model.objects.emplace_back();
    state.model.objects[0].name = "after";
    state.history.push(std::make_unique<RenameStep>("before"));

    constexpr std::uint32_t kZ = 29;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // A key reaches the handler as two events, first the button and then the key with its
    // modifiers.
    app->handle_input(ButtonInput{.code = kZ, .is_key = 1, .released = 0}, services);
    app->handle_input(KeyInput{.code = kZ, .ctrl_or_command = 1}, services);
    app->update_frame(services);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.model.objects[0].name, "before");
    // Undo moves the step that apply returned to the redo side.
    EXPECT_EQ(state.history.redo_steps().size(), 1U);
    EXPECT_GT(services.redraws, 0);
}

TEST_F(MainAppTest, OnlyAChangedScaleOrSizeAsksForARedraw) {
    auto app = make();
    // The start-up stage fade redraws every frame while it runs.
    for (auto& viewport : app_state(*app).viewports) viewport.fade_elapsed = std::chrono::hours(1);
    testing::internal::CaptureStdout();
    app->update_frame(services);  // the first frame draws
    // The count after the first frame is checked at the end: drawing once may ask for one redraw
    // and no more.
    const int first = services.redraws;
    struct Step {
        std::int32_t width;
        float scale;
        bool redraws;
    };
    // Traced from the size that make() set: the same 800 wide at scale 1 asks for nothing, 640
    // wide does, scale 2 does, and repeating 640 at scale 2 again does not.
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
        // The reference cast throws for any other message type, so the history message below would
        // also fail the test here if it were routed.
        routed.push_back(dynamic_cast<NamedMessage&>(*m).name);
        return false;
    }});
    message_queue(*app).post(std::make_unique<NamedMessage>("document"));
    // The application handles this one itself, so only "document" may appear in the routed list.
    message_queue(*app).post(std::make_unique<appstate::HistoryMessage>(appstate::HistoryMessage::Kind::Clear));
    testing::internal::CaptureStdout();
    app->update_frame(services);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(routed, std::vector<std::string>{"document"});
}

// ---- The program's own routes and layers ------------------------------------------

constexpr std::uint32_t kKeyS = 22;
constexpr std::uint32_t kKey2 = 31;
constexpr std::uint32_t kLeftShift = 225;
constexpr std::uint32_t kLeftCtrl = 224;

// Adds the program's routes and layers and keeps direct pointers to the state and the scripted
// dialogs. Both point into what app owns, so they are valid only until app is replaced.
class ProgramAppTest : public MainAppTest {
protected:
    void SetUp() override {
        app = make_program();
        state = &app_state(*app);
        state->model.objects.emplace_back();
        state->model.objects[0].name = "after";
        // The document has a path but nothing is written there yet, so a file found later proves
        // that a save ran.
        state->controller.file = appstate::PersistentFile::file_system(folder / "doc.tv3");
    }

    std::unique_ptr<AppHandler> make_program() {
        testing::internal::CaptureStdout();
        auto scripted = std::make_unique<platform::dialogs::ScriptedDialogs>();
        // Taken before the ownership moves into the application, because the test still has to
        // script answers and read the calls.
        dialogs = scripted.get();
        auto made =
            make_main_app({.make_state = [this] { return appstate::AppState::create({.config_dir = config.path()}); },
                           .routes = program_routes(),
                           .dialogs = std::move(scripted),
                           .layers = program_layers()});
        testing::internal::GetCapturedStdout();
        made->set_display_scale(800 * 256, 600 * 256, 1.0F);
        return made;
    }

    // A step in the history counts as unsaved work. Undoing it would rename the object from
    // "after" to "before", so the name also tells whether an undo ran.
    void make_unsaved() { state->history.push(std::make_unique<RenameStep>("before")); }

    // Imports read and build in the background; the frame after the
    // last one applied them rebuilds the layers.
    void frames_until_imports_end() {
        // The first frame takes up the request, so that busy() has something to report. The wait
        // is bounded by 5000 rounds of at least 1 ms; an import that never ends leaves the loop
        // and fails in the checks that follow.
        frame();
        for (int i = 0; i < 5000 && state->import_tasks.busy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            frame();
        }
        frame();
        frame();
    }

    void frame() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        app->update_frame(services);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }

    // A key press and release as the platform sends them: Button and
    // Keyboard events, with the modifier keys held around the key, stamped
    // `time` (0: not known).
    void press(std::uint32_t code, bool shift, bool ctrl, double time = 0) {
        // Ctrl+Shift+S becomes Ctrl down, Shift down, S down, S up, Ctrl up, Shift up, each as a
        // button and a key event, twelve in all. The modifier flags are set on all the key events,
        // those of the modifiers included.
        std::vector<std::uint32_t> held;
        if (ctrl) held.push_back(kLeftCtrl);
        if (shift) held.push_back(kLeftShift);
        auto key = [&](std::uint32_t c, bool released) {
            app->handle_input(ButtonInput{.code = c,
                                          .is_key = 1,
                                          .released = released ? std::uint8_t{1} : std::uint8_t{0},
                                          .time = time},
                              services);
            app->handle_input(KeyInput{.code = c,
                                       .released = released ? std::uint8_t{1} : std::uint8_t{0},
                                       .shift = shift ? std::uint8_t{1} : std::uint8_t{0},
                                       .ctrl_or_command = ctrl ? std::uint8_t{1} : std::uint8_t{0},
                                       .time = time},
                              services);
        };
        for (std::uint32_t c : held) key(c, false);
        key(code, false);
        key(code, true);
        for (std::uint32_t c : held) key(c, true);
    }

    // Whether the document dialogs' layer shows the element `id`.
    bool shows(std::string_view id) {
        // Searches the tree of each layer, not of one in particular, and compares element ids.
        // Layers without a root have nothing to search and are skipped.
        const std::uint64_t wanted = toolkit::element_id(id);
        bool found = false;
        for (auto& layer : toolkit_app(*app).layers()) {
            if (!layer->root) continue;
            toolkit::visit_preorder(*layer->root, [&](toolkit::Element& e) { found |= e.id == wanted; });
        }
        return found;
    }

    TempFolder folder;
    platform::dialogs::ScriptedDialogs* dialogs = nullptr;
    // Declared in the derived fixture, so it is destroyed before the services and the
    // configuration folder of the base, which it may still use.
    std::unique_ptr<AppHandler> app;
    appstate::AppState* state = nullptr;
};

TEST_F(ProgramAppTest, AWindowCloseEndsTheRunOnceNoUnsavedWorkIsLeft) {
    app->request_quit();
    // The request only queues a message; the frame finds no unsaved work and confirms the quit.
    frame();
    EXPECT_TRUE(app->should_quit());
}

TEST_F(ProgramAppTest, AWindowCloseAsksAboutUnsavedWorkAndEndsAfterTheAnswer) {
    make_unsaved();
    app->request_quit();
    frame();
    frame();  // the dialogs' layer builds from the request of the frame before
    EXPECT_FALSE(app->should_quit());
    EXPECT_EQ(state->controller.request.kind, appstate::DocumentRequest::Kind::ConfirmUnsavedChanges);
    EXPECT_TRUE(shows("unsaved_changes_warning"));

    // Posts the message itself in place of a click on the question's button.
    message_queue(*app).post(
        std::make_unique<appstate::DocumentControllerMessage>(appstate::DocumentControllerMessage::Kind::Proceed));
    frame();
    EXPECT_TRUE(app->should_quit()) << "Don't Save ends the run";
}

TEST_F(ProgramAppTest, ASignalEndsTheRunWithoutAskingEvenOverAnOpenQuestion) {
    make_unsaved();
    app->request_quit();
    frame();
    ASSERT_FALSE(app->should_quit());
    app->request_termination();
    // Checked without a frame in between: termination takes effect at once, while a window close
    // goes through the queue.
    EXPECT_TRUE(app->should_quit());
}

TEST_F(ProgramAppTest, KeyCommandsReachTheControllerAndTheDocumentMessages) {
    make_unsaved();
    press(kKeyS, false, true);  // Ctrl+S
    frame();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "doc.tv3")) << "Ctrl+S saved";
    press(kKeyS, true, true);  // Ctrl+Shift+S
    frame();
    // The version goes to a new numbered file beside doc.tv3, and the document saved before stays.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "doc_001.tv3")) << "Ctrl+Shift+S saved a version";

    state->active_viewport = 0;
    // If the viewport already showed the Unwrap stage, the check after the key press would prove
    // nothing.
    ASSERT_NE(state->viewports[0].stage, document::stage_byte(document::Stage::Unwrap));
    press(kKey2, true, false);  // Shift+2
    frame();
    EXPECT_EQ(state->viewports[0].stage, document::stage_byte(document::Stage::Unwrap));
}

TEST_F(ProgramAppTest, SavingByKeyADocumentWithoutAFileAsksWhereFirst) {
    using RequestKind = appstate::DocumentRequest::Kind;
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> answer;
        std::optional<std::filesystem::path> written;  // the document's file afterwards
        RequestKind request;
    };
    std::filesystem::create_directories(folder / "old");
    { std::ofstream(folder / "old" / "taken.tv3") << "kept"; }
    const Case cases[] = {
        {"the extension is added", folder / "new", folder / "new.tv3", RequestKind::Idle},
        {"cancelled: nothing written", std::nullopt, std::nullopt, RequestKind::Idle},
        {"an existing file is asked about", folder / "old" / "taken.tv3", std::nullopt, RequestKind::ConfirmOverwrite},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one program, and a case may leave a file or an open question behind, so
        // both are cleared first.
        state->controller.request = appstate::DocumentRequest::idle();
        state->controller.file.reset();
        dialogs->calls.clear();
        // One answer for one dialog. The answer "new" has no extension and the document ends up at
        // new.tv3, while no value stands for a cancelled dialog.
        dialogs->save_answers = {c.answer};
        press(kKeyS, false, true);  // Ctrl+S
        frame();
        EXPECT_EQ(dialogs->calls.size(), 1U);
        EXPECT_EQ(state->controller.request.kind, c.request);
        if (c.written) {
            EXPECT_TRUE(std::filesystem::is_regular_file(*c.written));
            ASSERT_TRUE(state->controller.file && state->controller.file->path());
            EXPECT_EQ(*state->controller.file->path(), *c.written);
        } else {
            // Neither a cancelled dialog nor a pending overwrite question may give the document a
            // file.
            EXPECT_FALSE(state->controller.file);
        }
    }
    std::ifstream kept(folder / "old" / "taken.tv3");
    // The chosen file existed already, so its content must be untouched while the question is
    // open.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

// The file dialogs block the main loop: keys and buttons the user gave the
// main window while one was open are read after it closed, by their time
// stamps inside the dialog. They do nothing: no stage switch, no tool
// choice, no inspector, no press reaching the window. Keys typed after the
// dialog act as before.
TEST_F(ProgramAppTest, KeysAndButtonsGivenWhileADialogWasOpenDoNothing) {
    constexpr std::uint32_t kKey3 = 32, kKeyR = 21;
    constexpr std::uint8_t kFaceTool = 13;
    const auto retopology = document::stage_index(document::Stage::Retopology);
    state->active_viewport = 0;
    state->viewports[0].stage = document::stage_byte(document::Stage::Retopology);
    // The face tool is the starting choice, so that R acting by mistake would show as a change.
    state->tool_selection.chosen[retopology] = kFaceTool;
    // Without a file, Ctrl+S has to open a dialog, which this test needs.
    state->controller.file.reset();
    double inside = 0;
    // Runs while the scripted dialog is open and takes a stamp from the steady clock. Events given
    // this time later look as if the user had made them during the dialog.
    dialogs->on_call = [&inside] {
        inside = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    press(kKeyS, false, true);  // Ctrl+S asks where to save; the dialog is cancelled
    frame();
    ASSERT_EQ(dialogs->calls.size(), 1U);
    ASSERT_GT(inside, 0.0);

    const auto keys = [&](double time) {
        press(kKey2, true, false, time);  // Shift+2: the Unwrap stage
        frame();
        press(kKeyR, false, false, time);  // R: Poly Build
        frame();
        press(kKey3, false, false, time);  // 3: the Scene inspector
        frame();
    };
    keys(inside);
    app->handle_input(PointerInput{.x = 400, .y = 300, .phase = PointerPhase::Down, .time = inside}, services);
    // Counted between press and release, because after the release the count would be zero in
    // either case.
    EXPECT_EQ(toolkit_app(*app).input().pressed_count(), 0U) << "the press reached the window";
    app->handle_input(PointerInput{.x = 400, .y = 300, .phase = PointerPhase::Up, .time = inside}, services);
    frame();
    EXPECT_EQ(state->viewports[0].stage, document::stage_byte(document::Stage::Retopology));
    EXPECT_EQ(state->tool_selection.chosen[retopology], kFaceTool);
    // The value 255 means that no inspector is open.
    EXPECT_EQ(state->document_side.panels.panel_choice, 255);

    // The same keys after the dialog; R, a retopology tool, also brings
    // the Retopology stage back.
    press(kKey2, true, false);
    frame();
    EXPECT_EQ(state->viewports[0].stage, document::stage_byte(document::Stage::Unwrap)) << "keys after the dialog act";
    // A stamp of 0 means the time is unknown. No dialog is open now, so these keys are let
    // through.
    keys(0);
    EXPECT_NE(state->tool_selection.chosen[retopology], kFaceTool);
    // Key 3 opens the inspector with index 2, since the index counts from zero.
    EXPECT_EQ(state->document_side.panels.panel_choice, 2);
}

TEST_F(ProgramAppTest, TheUnsavedDocumentQuestionsSaveAsksWhereThenEndsTheRun) {
    state->controller.file.reset();
    make_unsaved();
    app->request_quit();
    frame();
    // A document without a file gets its own question, which offers to choose a place, unlike the
    // one for a document that has a file.
    ASSERT_EQ(state->controller.request.kind, appstate::DocumentRequest::Kind::ConfirmUnsavedDocument);

    dialogs->save_answers = {folder / "chosen"};
    // Applies the effects of the question's save button directly, with an empty element address
    // since no real widget was tapped.
    toolkit::EventContext tap(toolkit_app(*app), toolkit::ElementAddress{});
    tap.apply_effects(panels::dialog_effects(panels::DialogAction::SaveToChosen));
    frame();
    EXPECT_EQ(dialogs->calls.size(), 1U);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "chosen.tv3"));
    // The waiting close goes on after the save without a second request_quit.
    EXPECT_TRUE(app->should_quit()) << "the close that waited goes on";
}

TEST_F(ProgramAppTest, SavingByKeyADocumentWithAFileAsksNothing) {
    press(kKeyS, false, true);  // Ctrl+S
    frame();
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "doc.tv3"));
    // The scripted dialogs record their calls, so an empty list shows that the save used the known
    // path.
    EXPECT_TRUE(dialogs->calls.empty());
}

// A save that cannot write and an open that cannot read each leave a
// notification naming the operation, the file and the reason, in the
// user's language; the document stays as it was.
TEST_F(ProgramAppTest, AFailedSaveOrOpenIsShownToTheUser) {
    // Collects only failures, each as text and detail in one string, so notifications of other
    // kinds do not disturb the counts.
    auto failures = [&] {
        std::vector<std::string> out;
        for (const base::Notification& n : state->notifications.snapshot()) {
            if (n.kind == base::NotificationKind::Failure) out.push_back(n.text + " | " + n.detail);
        }
        return out;
    };
    // The folder "gone" is never created, so the write fails because the path does not exist.
    const auto unwritable = appstate::PersistentFile::file_system(folder / "gone" / "doc.tv3");
    state->controller.file = unwritable;
    make_unsaved();
    press(kKeyS, false, true);  // Ctrl+S
    frame();
    auto shown = failures();
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_TRUE(shown[0].starts_with("Could not save the document: " + (folder / "gone" / "doc.tv3").string() + " | "))
        << shown[0];
    EXPECT_NE(shown[0].find("No such file or directory"), std::string::npos) << shown[0];
    EXPECT_EQ(state->controller.file, unwritable);
    // A failed save must leave the work marked as unsaved, or a later close would drop it without
    // asking.
    EXPECT_TRUE(appstate::is_unsaved(state->history));
    // The catalog has the texts in the other languages.
    for (const auto& [locale, heading] :
         {std::pair{"ja", "ドキュメントを保存できませんでした: "}, std::pair{"zh", "无法保存文档: "}}) {
        SCOPED_TRACE(locale);
        // Gives the controller a lookup in a fixed locale and leaves the process-wide locale
        // alone. A key the catalog lacks would come back as itself and fail the check of the
        // heading.
        state->controller.translate = [locale](std::string_view key) {
            return std::string(I18n::translate(locale, key).value_or(key));
        };
        state->notifications = base::Notifications();
        // The controller has its own handle to the notifications. If only the state got the new
        // list, the controller would still report into the old one.
        state->controller.notifications = state->notifications;
        press(kKeyS, false, true);
        frame();
        shown = failures();
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_TRUE(shown[0].starts_with(heading)) << shown[0];
    }

    // An empty history leaves no unsaved work, so opening the next file does not stop at a
    // question.
    state->history = document::History();
    std::ofstream(folder / "damaged.tv3") << "not a document";
    app->handle_platform_result(std::make_shared<const std::string>((folder / "damaged.tv3").string()));
    frame();
    frame();
    EXPECT_TRUE(shows("damaged_file_warning"));
    shown = failures();
    // The Chinese save failure from the last round is still in the list, so the failed open is the
    // second entry. Its heading is Chinese as well, because the controller's lookup was not set
    // back.
    ASSERT_EQ(shown.size(), 2U);
    EXPECT_TRUE(shown[1].starts_with("无法打开文档: " + (folder / "damaged.tv3").string() + " | ")) << shown[1];
    EXPECT_EQ(state->model.objects.at(0).name, "after");
}

TEST_F(ProgramAppTest, TheDeleteCommandsKeyDeletesTheSelectedFaces) {
    constexpr std::uint32_t kBackspace = 42;
    document::Object& object = state->model.objects[0];
    object.editmesh.source_mesh = tv::test_support::grid(2, 2);
    // Selects face 0 alone, which is why the count must fall by exactly one.
    object.editmesh.source_mesh.fdata.flags[0] |= editmesh::kFaceSelected;
    state->model.active_object = 0;
    state->update_object_meshes();
    // A copy of the count is needed, as the mesh itself changes below.
    const std::uint32_t faces = object.editmesh.source_mesh.face_count();
    // The face tool of the retopology stage picks faces.
    state->active_viewport = 0;
    state->viewports[0].stage = document::stage_byte(document::Stage::Retopology);
    state->tool_selection.chosen[document::stage_index(document::Stage::Retopology)] = 13;

    press(kBackspace, false, false);
    frame();
    EXPECT_EQ(state->model.objects[0].editmesh.source_mesh.face_count(), faces - 1);
    // The deletion is one step in the history, so a single undo can bring the face back.
    ASSERT_EQ(state->history.undo_steps().size(), 1U);
}

// Q borrows the Pencil while held and chooses it when tapped. The tap is
// timed by when the key went down and up, not by when the program read
// them: a long frame between the two still leaves a tap.
TEST_F(ProgramAppTest, ATapOfQReadAcrossALongFrameChoosesThePencil) {
    constexpr std::uint32_t kKeyQ = 20;
    constexpr std::uint8_t kPencil = 0;
    constexpr std::uint8_t kFaceTool = 13;
    const auto retopology = document::stage_index(document::Stage::Retopology);
    state->active_viewport = 0;
    state->viewports[0].stage = document::stage_byte(document::Stage::Retopology);
    const auto started = std::chrono::steady_clock::now();
    // The event stamps are seconds on the same steady clock as the tool's own time, so the two can
    // be compared.
    const double t0 = std::chrono::duration<double>(started.time_since_epoch()).count();
    const struct {
        const char* name;
        double held;
        std::uint8_t chosen;
    } rows[] = {{"tap", 0.05, kPencil}, {"hold", 0.6, kFaceTool}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row ends with the Pencil chosen; without this reset the second would start
        // from it.
        state->tool_selection.chosen[retopology] = kFaceTool;
        state->tool_selection.now = [started] { return started; };
        auto key = [&](bool released, double time) {
            const std::uint8_t up = released ? 1 : 0;
            app->handle_input(ButtonInput{.code = kKeyQ, .is_key = 1, .released = up, .time = time}, services);
            app->handle_input(KeyInput{.code = kKeyQ, .released = up, .time = time}, services);
        };
        key(false, t0);
        frame();
        // The program reads the release two seconds after the press in both rows. Timed by
        // reading, both would be holds; timed by the stamps, 0.05 s is a tap that chooses the
        // Pencil and 0.6 s is a hold that gives the face tool back.
        state->tool_selection.now = [started] { return started + std::chrono::seconds(2); };
        key(true, t0 + row.held);
        frame();
        EXPECT_EQ(state->tool_selection.chosen[retopology], row.chosen);
    }
}

TEST_F(ProgramAppTest, NumberKeysOpenSwitchAndCloseTheInspectors) {
    constexpr std::uint32_t kKey1 = 30;
    struct Step {
        std::uint32_t digit;  // 1 EditMesh, 2 Viewport, 3 Scene, 4 Document
        std::uint8_t open;    // the open inspector afterwards; 255 none
    };
    // Key 4 opens inspector 3, key 1 switches to 0, the same key again closes it (255), and key 3
    // opens 2 from the closed state. Each step starts from what the one before left.
    const Step steps[] = {{4, 3}, {1, 0}, {1, 255}, {3, 2}};
    for (const Step& step : steps) {
        // The digit keys have consecutive codes, so digit 4 is 30 + 4 - 1 = 33.
        press(kKey1 + step.digit - 1, false, false);
        frame();
        EXPECT_EQ(state->document_side.panels.panel_choice, step.open) << "after key " << step.digit;
    }
}

// With any of the program's modals open, the keymap's shortcuts do not act
// on the document behind it: Ctrl+Z undoes nothing, 1 opens no inspector,
// Backspace deletes no face and Ctrl+N neither starts a new document nor
// drops an open question. Escape closes the modals it closed before.
TEST_F(ProgramAppTest, NoShortcutActsBehindAModal) {
    constexpr std::uint32_t kKey1 = 30, kKeyN = 17, kKeyZ = 29, kBackspace = 42, kEscape = 41;
    const std::filesystem::path mesh = folder / "triangle.obj";
    std::ofstream(mesh) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    // A fresh program per modal: a selected face under the face tool, and
    // one step to undo.
    auto start = [&] {
        // Replaces app, state and dialogs with new ones, so references into the earlier program
        // must not be kept across this call.
        SetUp();
        document::Object& object = state->model.objects[0];
        object.editmesh.source_mesh = tv::test_support::grid(2, 2);
        object.editmesh.source_mesh.fdata.flags[0] |= editmesh::kFaceSelected;
        state->model.active_object = 0;
        state->update_object_meshes();
        state->active_viewport = 0;
        state->viewports[0].stage = document::stage_byte(document::Stage::Retopology);
        state->tool_selection.chosen[document::stage_index(document::Stage::Retopology)] = 13;
        make_unsaved();
    };
    // Opens a modal the way a widget would, by applying its effects outside any particular
    // element.
    auto open = [&](toolkit::Effects effects) {
        toolkit::EventContext(toolkit_app(*app), toolkit::ElementAddress{}).apply_effects(std::move(effects));
    };
    const settings::KeyBinding binding = settings::KeyBinding::key_button(20);
    struct Case {
        const char* name;
        std::function<void()> open;
        std::string_view shown;  // an element of the modal
        bool escape_closes;
    };
    // Each case names one way to open a modal, an element that proves it is open, and whether
    // Escape closes it. The last two come from a platform result and a quit request, not from
    // widget effects.
    const Case cases[] = {
        {"settings", [&] { open(panels::open_settings_modal(state->settings.shared_settings(), 0)); }, "settings_modal",
         false},
        {"keymap editor",
         [&] { open(toolkit::Effects::push_layer(panels::keymap_editor_layer("tool_move", binding, binding))); },
         "keymap_key_button", false},
        {"name", [&] { open(panels::open_text_input_modal("Object Name", "Cube", nullptr)); }, "textfield", true},
        {"resolution",
         [&] {
             open(panels::open_resolution_selector({.current = {1024, 1024}, .maximum = {4096, 4096}}));
         },
         "preset", true},
        {"import",
         [&] {
             app->handle_platform_result(std::make_shared<const std::string>(mesh.string()));
             frames_until_imports_end();
         },
         "import_mesh_modal", false},
        {"unsaved work question", [&] { app->request_quit(); }, "unsaved_changes_warning", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        const std::uint32_t faces = state->model.objects[0].editmesh.source_mesh.face_count();
        c.open();
        // The first frame handles the request and the second builds the layer from it; looking
        // after one frame could be too early.
        frame();
        frame();
        ASSERT_TRUE(shows(c.shown));
        // Taken from the open modal and not assumed to be idle, because the unsaved work question
        // is itself a pending request.
        const auto asked = state->controller.request.kind;
        press(kKeyZ, false, true);
        press(kKey1, false, false);
        press(kBackspace, false, false);
        press(kKeyN, false, true);
        // One frame handles all four shortcuts; each has its own check below, so a failure tells
        // which key got through.
        frame();
        EXPECT_EQ(state->model.objects.at(0).name, "after") << "Ctrl+Z undid the rename";
        EXPECT_EQ(state->document_side.panels.panel_choice, 255) << "1 opened an inspector";
        EXPECT_EQ(state->model.objects.at(0).editmesh.source_mesh.face_count(), faces) << "Backspace deleted";
        EXPECT_EQ(state->controller.request.kind, asked) << "Ctrl+N changed the request";
        press(kEscape, false, false);
        frame();
        frame();
        // The element must be gone exactly when Escape is expected to close this modal.
        EXPECT_EQ(!shows(c.shown), c.escape_closes);
    }
}

TEST_F(ProgramAppTest, MouseButtonsReachCameraNavigation) {
    {
        // The mutable borrow ends with this block. The settings have to be free again before the
        // input below reads them.
        auto settings = state->settings.settings().try_borrow_mut();
        (**settings).camera_control.keymap_preset.value = settings::KeymapPreset::Blender;
    }
    const document::SharedCamera& shared = state->model.viewport_layout.shared_camera;
    // The position is read from the camera that the sharing flag selects, since the other one
    // would not move.
    auto camera_position = [&] {
        const auto& camera =
            shared.use_camera_scene_shared ? shared.camera_scene_shared.camera : shared.camera_scene_split.camera;
        return camera.position;
    };
    const auto before = camera_position();
    constexpr std::uint32_t kBlenderZoomIn = 4;
    // The flag is_key is 0: this code is a mouse button here, so it must not be read as a keyboard
    // key with the same number.
    app->handle_input(ButtonInput{.code = kBlenderZoomIn, .is_key = 0, .released = 0}, services);
    app->handle_input(ButtonInput{.code = kBlenderZoomIn, .is_key = 0, .released = 1}, services);
    frame();
    const auto after = camera_position();
    EXPECT_TRUE(after.x != before.x || after.y != before.y || after.z != before.z) << "the zoom key moved the camera";
}

TEST_F(ProgramAppTest, TheFrameUpdateExpiresNotifications) {
    base::Notification notification;
    notification.text = "short";
    notification.requested_duration = std::chrono::milliseconds(1);
    state->notifications.add(std::move(notification));
    // Waiting 5 ms outlasts the requested 1 ms, so the next frame finds the notification expired.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame();
    EXPECT_TRUE(state->notifications.snapshot().empty());
    // An expired notification is not lost: the frame moves it from the live list into the history.
    ASSERT_EQ(state->notification_history.size(), 1U);
    EXPECT_EQ(state->notification_history[0].text, "short");
}

// A mesh file named on the command line or dropped on the window is read
// and shown in the import modal; a document or another file is not.
TEST_F(ProgramAppTest, AMeshFileOpensTheImportModalAndItsImportAddsTheObject) {
    // The upper-case extension shows that mesh files are recognised whatever the case of their
    // name.
    const std::filesystem::path mesh = folder / "triangle.OBJ";
    std::ofstream(mesh) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    app->handle_platform_result(std::make_shared<const std::string>(mesh.string()));
    frames_until_imports_end();
    ASSERT_TRUE(shows("import_mesh_modal"));
    // The modal only offers the mesh; the document keeps its single object until the import is
    // confirmed.
    EXPECT_EQ(state->model.objects.size(), 1U);

    // Stands for the modal's confirm button. The object is built in the background, so the frames
    // have to run until the import ends.
    message_queue(*app).post(std::make_unique<actions::DocumentMessage>(actions::ConfirmImport{}));
    frames_until_imports_end();
    EXPECT_FALSE(shows("import_mesh_modal"));
    ASSERT_EQ(state->model.objects.size(), 2U);
    EXPECT_TRUE(state->model.objects[1].target.has_value());
}

TEST_F(ProgramAppTest, ADocumentOrAnUnknownFileNeverShowsTheImportModal) {
    for (const char* name : {"scene.tv3", "notes.txt"}) {
        SCOPED_TRACE(name);
        // Both files hold valid mesh text, so it is the name and not the content that keeps the
        // modal away.
        std::ofstream(folder / name) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
        app->handle_platform_result(std::make_shared<const std::string>((folder / name).string()));
        frame();
        frame();
        EXPECT_FALSE(shows("import_mesh_modal"));
    }
}

// ---- Effects applied by a widget -------------------------------------------------

class EffectsHost final : public toolkit::AppHost {
public:
    toolkit::GlobalState& global_state() override { return state; }
    bool handle_message(toolkit::MessagePtr) override { return false; }
    std::shared_ptr<toolkit::Theme> refresh_theme() override { return nullptr; }
    void run_platform_requests(std::vector<toolkit::PlatformRequest>& requests) override {
        DesktopServices desktop{.dialogs = &dialogs};
        // The qualifier is needed, because the member function of the same name hides the free
        // one.
        shell::run_platform_requests(requests, app->queue(), desktop);
    }
    toolkit::GlobalState state;
    platform::dialogs::ScriptedDialogs dialogs;
    // Set after construction, since the app takes the host as an argument. It has to be set before
    // a platform request runs.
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
    // With this the effects carry a message, a platform request and a follow-up, one of each kind
    // that could get lost.
    effects.follow_ups.push_back(toolkit::FollowUp{.kind = toolkit::FollowUp::Kind::CloseOwnLayer});

    {
        QueueHolder holder(app.queue());
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            holder.release();
        });
        // The key 7 stands for the layer the widget belongs to; "close own layer" has to be
        // resolved to it.
        toolkit::EventContext context(app, toolkit::ElementAddress{.layer_key = 7});
        context.apply_effects(std::move(effects));
        late.join();
    }
    std::vector<std::string> queued = names(app.queue().take_all());
    // Sorted, because the test asks only that both messages arrive and not which comes first.
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (std::vector<std::string>{"click", "saved /d/chosen.tv3"}));
    ASSERT_EQ(app.pending_follow_ups().size(), 1U);
    // The follow-up waits with the key of the widget's layer filled in, so it can be carried out
    // later without the widget.
    EXPECT_EQ(app.pending_follow_ups()[0].target_key, 7U);
    EXPECT_EQ(host.dialogs.calls.size(), 1U);
}

// Other layers join the stack between these; the order of these holds.
TEST(ProgramLayers, TheDocumentControllersQuestionsLieAboveTheChrome) {
    std::vector<std::string> names;
    for (const toolkit::LayerDesc& layer : program_layers()) names.push_back(layer.name);
    const std::vector<std::string> in_order = {"Toolbar Layer", "Main Layout", "Document Controller Layer"};
    auto at = names.begin();
    for (const std::string& name : in_order) {
        // Each search starts where the last name was found. A layer lying below the one before it
        // is therefore not found and the search ends at names.end(), while other layers in between
        // do no harm.
        at = std::find(at, names.end(), name);
        ASSERT_NE(at, names.end()) << name << " missing or out of order";
    }
}

}  // namespace
}  // namespace tv::shell
