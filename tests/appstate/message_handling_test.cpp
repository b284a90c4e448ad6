/*
 * Sends AppState messages about settings, key bindings, notifications and history, and checks
 * which state they change. The base fixture builds a state on a temporary config folder, then
 * overwrites the settings file with a marker, so a later store shows as different text. Tests take
 * a setting's id from the live settings or model, send a change carrying it, and check the value,
 * the file or the request in flight. The undo tests add a snapshot store and two recorders, one
 * renaming the first object and one failing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "appstate/app_state.h"
#include "appstate/messages.h"
#include "appstate/silent_inference_channel.h"
#include "document/history/snapshot_store.h"
#include "support/temp_folder.h"

namespace tv::appstate {
namespace {

using settings::InferenceModelEffort;
using test_support::read_text;
using test_support::TempFolder;

class MessageHandlingTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        state =
            AppState::create({.config_dir = config.path(), .apply_ui_language = [this](auto) { ++languages_applied; }});
        testing::internal::GetCapturedStdout();
        languages_applied = 0;
        // A marker shows whether the next store rewrote the file.
        test_support::write_file(settings_file(), {'#'});
    }

    std::filesystem::path settings_file() const { return config / "settings.toml"; }
    // Stays true once the file has been stored, so a loop that expects several stores has to write
    // the marker again before each one.
    bool file_rewritten() const { return read_text(settings_file()) != "#"; }

    // The borrow is dereferenced unchecked and ends with this function, so call it while no other
    // borrow is held. The reference is to the live settings: copy a value that is to be compared
    // later.
    settings::Settings& settings_now() { return **state->settings.settings().try_borrow_mut(); }

    void send(toolkit::Message&& message) {
        // GoogleTest allows one stdout capture at a time, so a test must end its own before
        // calling send. A stderr capture may stay open around it.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(state->handle_message(message));
        testing::internal::GetCapturedStdout();
    }

    // Puts a fill request for an active object in flight.
    void put_request_in_flight() {
        if (state->model.objects.empty()) state->model.objects.emplace_back();
        state->model.active_object = 0;
        test::send_unanswered_request(*state, channel);
        ASSERT_TRUE(state->document_side.inference.in_flight());
    }

    TempFolder config;
    std::unique_ptr<AppState> state;
    test::SilentInferenceChannel channel;
    int languages_applied = 0;
};

// A std::any keeps the exact type put into it, so 1.0F and 1 are not converted to bool and are
// ignored, like a bool equal to the current value. An accepted change stores the file and applies
// the language once, whatever the setting is about.
TEST_F(MessageHandlingTest, SettingChangesAreStoredOnlyWhenTypedAndDifferent) {
    struct Case {
        const char* name;
        std::any value;
        bool changes;
    };
    const auto id = [&] { return settings_now().camera_control.show_navigation_help.id; };
    const bool current = settings_now().camera_control.show_navigation_help.value;
    // The order matters: the last row flips the setting, so a row added after it would no longer
    // start from the value in current.
    const Case cases[] = {
        {"same value", std::any(current), false},
        {"float for a flag", std::any(1.0F), false},
        {"int for a flag", std::any(1), false},
        {"new value", std::any(!current), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(settings_file(), {'#'});
        languages_applied = 0;
        send(PropertyChange(id(), c.value));
        EXPECT_EQ(file_rewritten(), c.changes);
        EXPECT_EQ(languages_applied, c.changes ? 1 : 0);
        EXPECT_EQ(settings_now().camera_control.show_navigation_help.value, c.changes ? !current : current);
    }
}

// The first viewport's stage and the setting decide together: fill settings cancel in stage 2, the
// seam effort in stage 0. The file is stored in each case, whether or not the request is
// cancelled.
TEST_F(MessageHandlingTest, InferenceSettingsCancelOnlyTheInferenceInUse) {
    using Cells = settings::VelkaroToolSettings;
    // The returned function reads the cell when its row runs, because earlier rows have changed
    // it. High becomes Low and any other level High, so the value sent differs from the current
    // one: starting at Low, the three fill effort rows send High, Low, High.
    const auto effort = [](auto Cells::*field) {
        return [field](settings::Settings& s) -> std::pair<std::uint64_t, std::any> {
            auto& cell = s.tool.*field;
            const auto other =
                cell.value == InferenceModelEffort::High ? InferenceModelEffort::Low : InferenceModelEffort::High;
            return {cell.id, std::any(other)};
        };
    };
    const auto flag = [](auto Cells::*field) {
        return [field](settings::Settings& s) -> std::pair<std::uint64_t, std::any> {
            auto& cell = s.tool.*field;
            return {cell.id, std::any(!cell.value)};
        };
    };
    struct Case {
        const char* name;
        std::uint8_t stage;  // 2 retopology (fill), 0 unwrap (seam), 4 bake
        std::function<std::pair<std::uint64_t, std::any>(settings::Settings&)> change;
        bool cancels;
    };
    const Case cases[] = {
        {"fill effort in fill", 2, effort(&Cells::inference_model_effort), true},
        {"seam effort in fill", 2, effort(&Cells::seam_inference_model_effort), false},
        {"seam effort in seam", 0, effort(&Cells::seam_inference_model_effort), true},
        {"fill effort in seam", 0, effort(&Cells::inference_model_effort), false},
        {"predict ahead in fill", 2, flag(&Cells::inference_predict_ahead), true},
        {"complex patches in fill", 2, flag(&Cells::inference_generate_complex_patches), true},
        {"tutorial flag in fill", 2, flag(&Cells::show_inference_tutorial), false},
        {"fill effort in bake", 4, effort(&Cells::inference_model_effort), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(settings_file(), {'#'});
        state->viewports[0].stage = c.stage;
        // This is a fill request in the seam and bake rows too, so the outcomes differ by stage
        // and setting, not by the kind of request.
        put_request_in_flight();
        auto [id, value] = c.change(settings_now());
        send(PropertyChange(id, value));
        EXPECT_EQ(!state->document_side.inference.in_flight(), c.cancels);
        EXPECT_TRUE(file_rewritten());
    }
}

// Changing the seam cut count drops the request in stage 0 and keeps it in stage 2. Neither turn
// stores the file, so the marker from SetUp serves both.
TEST_F(MessageHandlingTest, SeamToolSettingsCancelSeamInferenceOnly) {
    for (std::uint8_t stage : {std::uint8_t{0}, std::uint8_t{2}}) {
        state->viewports[0].stage = stage;
        put_request_in_flight();
        // Adding 1 gives an int; it is turned back into std::uint8_t because the type held by the
        // std::any counts when a change is applied.
        const std::uint8_t next = state->tool_settings.uv_seam_cut_count.value + 1;
        send(PropertyChange(state->tool_settings.uv_seam_cut_count.id, next));
        EXPECT_EQ(state->tool_settings.uv_seam_cut_count.value, next);
        EXPECT_EQ(!state->document_side.inference.in_flight(), stage == 0) << int(stage);
        EXPECT_FALSE(file_rewritten()) << "tool settings are not in the settings file";
    }
}

// The same message type reaches an object, the viewport layout, a texture set, an edit mesh and a
// queued import; the id alone tells where the value belongs.
TEST_F(MessageHandlingTest, DocumentPropertiesReachTheirOwners) {
    state->model.objects.emplace_back();
    state->model.texture_sets.emplace_back();
    state->update_object_meshes();
    document::Object& object = state->model.objects[0];
    ASSERT_FALSE(object.update_flags.preview_dirty);

    send(PropertyChange(object.snap_settings.uv2d_grid.id(), true));
    EXPECT_TRUE(object.snap_settings.uv2d_grid.value);
    send(PropertyChange(state->model.viewport_layout.settings.rt_editmesh_wire_thickness.id(), 3.5F));
    EXPECT_EQ(state->model.viewport_layout.settings.rt_editmesh_wire_thickness.value, 3.5F);
    send(PropertyChange(state->model.texture_sets[0].bake_settings.occlusion_samples.id(), std::uint32_t{64}));
    EXPECT_EQ(state->model.texture_sets[0].bake_settings.occlusion_samples.value, 64U);

    // A preview setting marks the preview for rebuild; the update pass in
    // the same handling then rebuilds it.
    const std::uint64_t subdiv = object.editmesh.settings.rt_subdiv_enabled.id();
    send(PropertyChange(subdiv, true));
    EXPECT_TRUE(object.editmesh.settings.rt_subdiv_enabled.value);
    EXPECT_FALSE(file_rewritten());

    // Import options of a queued import.
    {
        // Write access lasts until the end of this block, so it is released before the queue is
        // read and before the message that changes the queued import is handled.
        auto imports = state->pending_imports->write();
        (*imports)->push_back(formatio::PendingImport{.name = "a.obj", .options = formatio::ImportOptions::defaults()});
    }
    const std::uint64_t merge_id = (*state->pending_imports->read())->front().options.merge.id;
    send(PropertyChange(merge_id, true));
    EXPECT_TRUE((*state->pending_imports->read())->front().options.merge.value);
}

// A change that arrives during a borrow is queued, not lost: the message still counts as handled,
// while the file keeps its marker. Both changes take effect when the borrow has ended and
// apply_deferred_settings_changes is called.
TEST_F(MessageHandlingTest, ChangesWhileTheSettingsAreBorrowedAreAppliedAfterwards) {
    const std::uint64_t help_id = settings_now().camera_control.show_navigation_help.id;
    const bool help = settings_now().camera_control.show_navigation_help.value;
    {
        auto held = state->settings.settings().try_borrow();  // a panel reading the settings
        ASSERT_TRUE(held);
        send(PropertyChange(help_id, !help));
        send(KeymapBindingChange(KeymapBindingChange::Kind::Clear, "document_save"));
        EXPECT_EQ(state->deferred_settings_change_count(), 2U);
        EXPECT_FALSE(file_rewritten());
    }
    state->apply_deferred_settings_changes();
    EXPECT_EQ(state->deferred_settings_change_count(), 0U);
    EXPECT_EQ(settings_now().camera_control.show_navigation_help.value, !help);
    EXPECT_EQ(settings_now().keymap.find("document_save")->binding, settings::KeyBinding::disabled());
    EXPECT_TRUE(file_rewritten());
}

// The steps build on each other: Clear acts on the F5 binding set before it, and Reset goes back
// to the binding the state was created with, not to F5.
TEST_F(MessageHandlingTest, KeymapChangesSetClearAndReset) {
    const settings::KeyBinding original = settings_now().keymap.find("document_save")->binding;
    const settings::KeyBinding f5 = settings::KeyBinding::key_button(settings::parse_key_name("F5"));
    struct Step {
        KeymapBindingChange change;
        settings::KeyBinding expected;
    };
    const Step steps[] = {
        {{KeymapBindingChange::Kind::Set, "document_save", f5}, f5},
        {{KeymapBindingChange::Kind::Clear, "document_save"}, settings::KeyBinding::disabled()},
        {{KeymapBindingChange::Kind::Reset, "document_save"}, original},
    };
    for (const Step& step : steps) {
        test_support::write_file(settings_file(), {'#'});
        send(KeymapBindingChange(step.change));
        EXPECT_EQ(settings_now().keymap.find("document_save")->binding, step.expected);
        EXPECT_TRUE(file_rewritten());
    }
    // An unknown command changes no binding but still stores the file.
    const std::vector<settings::KeymapEntry> before = settings_now().keymap.entries;
    test_support::write_file(settings_file(), {'#'});
    send(KeymapBindingChange(KeymapBindingChange::Kind::Clear, "no_such_command"));
    EXPECT_TRUE(file_rewritten());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(settings_now().keymap.entries[i].binding, before[i].binding);
}

TEST_F(MessageHandlingTest, DismissMovesTheNotificationToTheHistory) {
    testing::internal::CaptureStdout();
    state->notifications.add_info("first");
    state->notifications.add_info("second");
    testing::internal::GetCapturedStdout();
    const std::uint64_t first = state->notifications.snapshot()[0].id;

    send(DismissNotification(first));
    send(DismissNotification(first));  // no longer active: nothing
    ASSERT_EQ(state->notification_history.size(), 1U);
    EXPECT_EQ(state->notification_history[0].text, "first");
    ASSERT_EQ(state->notifications.snapshot().size(), 1U);
    EXPECT_EQ(state->notifications.snapshot()[0].text, "second");
}

TEST_F(MessageHandlingTest, OtherMessagesAreLeftToTheCaller) {
    struct Foreign final : CopyableMessage<Foreign> {};
    Foreign foreign;
    EXPECT_FALSE(state->handle_message(foreign));
}

// ---- Undo and redo ---------------------------------------------------------

// A step that renames the first object; its inverse renames it back.
class RenameRecorder final : public document::Recorder {
public:
    RenameRecorder(document::HistoryEntry entry, std::string name, bool make_folder)
        : entry_(std::move(entry)), name_(std::move(name)), make_folder_(make_folder) {
        // Without a directory for its entry the history cannot measure the step. EXPECT is used
        // because a failed ASSERT returns a value-less void expression, which a constructor does
        // not allow.
        if (make_folder_) {
            EXPECT_TRUE(document::create_history_entry_directory(entry_));
        }
    }
    // Swaps the names and returns the inverse holding the replaced one: undoing "Rename v1" with
    // name_ "v0" sets "v0" and returns a recorder holding "v1" for the redo. make_folder_ is
    // passed on, so the inverse of an unmeasurable step is unmeasurable too. Without an object,
    // at(0) throws.
    std::expected<std::unique_ptr<Recorder>, document::DocumentError> apply(document::HistoryEntry entry,
                                                                            document::Model& model) override {
        std::string replaced = std::exchange(model.objects.at(0).name, name_);
        return std::make_unique<RenameRecorder>(std::move(entry), std::move(replaced), make_folder_);
    }
    const document::HistoryEntry* history_entry() const override { return &entry_; }
    document::HistoryEntry* history_entry() override { return &entry_; }

private:
    document::HistoryEntry entry_;
    std::string name_;
    bool make_folder_;
};

// A step whose replay fails, as when its snapshot cannot be read back or
// the inverse cannot be written.
class FailingRecorder final : public document::Recorder {
public:
    explicit FailingRecorder(document::HistoryEntry entry) : entry_(std::move(entry)) {}
    // Returns before touching the model, so the name seen after a failed undo comes from the steps
    // replayed before it.
    std::expected<std::unique_ptr<Recorder>, document::DocumentError> apply(document::HistoryEntry,
                                                                            document::Model&) override {
        return std::unexpected(document::DocumentError{document::DocumentErrorKind::FileWriteFailed, {}, {}});
    }
    const document::HistoryEntry* history_entry() const override { return &entry_; }
    document::HistoryEntry* history_entry() override { return &entry_; }

private:
    document::HistoryEntry entry_;
};

class UndoTest : public MessageHandlingTest {
protected:
    void SetUp() override {
        MessageHandlingTest::SetUp();
        store = *document::SnapshotStore::create(folder.path());
        state->model.objects.emplace_back();
        state->model.objects[0].name = "v0";
    }
    // Renames the object to `name` as a document action would.
    void rename(const std::string& name, bool measurable = true) {
        // Sets the new name here and leaves the old one to the recorder: rename("v1") on "v0"
        // pushes a step "Rename v1" that holds "v0".
        std::string before = std::exchange(state->model.objects[0].name, name);
        state->history.push(std::make_unique<RenameRecorder>(document::HistoryEntry("Rename " + name, store),
                                                             std::move(before), measurable));
    }
    std::string name() const { return state->model.objects[0].name; }

    TempFolder folder;
    std::shared_ptr<document::SnapshotStore> store;
};

// Undo runs from newest to oldest and stops when nothing is left, so a count of 3 with two steps
// goes from "v2" over "v1" to "v0". The step undone last is at the back of the redo list and is
// redone first.
TEST_F(UndoTest, UndoMoreStepsThanListedUndoesAllAndRedoReplaysOldestFirst) {
    rename("v1");
    rename("v2");
    send(HistoryMessage(HistoryMessage::Kind::Undo, 3));
    EXPECT_EQ(name(), "v0");
    EXPECT_TRUE(state->history.undo_steps().empty());
    ASSERT_EQ(state->history.redo_steps().size(), 2U);
    EXPECT_EQ(state->history.redo_steps().back()->description(), "Rename v1");

    send(HistoryMessage(HistoryMessage::Kind::Redo, 1));
    EXPECT_EQ(name(), "v1");
    EXPECT_EQ(state->history.undo_steps().back()->description(), "Rename v1");
    send(HistoryMessage(HistoryMessage::Kind::Redo, 1));
    EXPECT_EQ(name(), "v2");

    send(HistoryMessage(HistoryMessage::Kind::Undo, 0));  // nothing
    EXPECT_EQ(name(), "v2");
}

// Undoing one step moves "Rename v2" to the redo list and pushing "Rename v3" discards it, which
// leaves v1 and v3 as the two undo steps.
TEST_F(UndoTest, ANewStepEmptiesRedoAndClearRemovesEveryFolder) {
    rename("v1");
    rename("v2");
    send(HistoryMessage(HistoryMessage::Kind::Undo, 1));
    rename("v3");
    EXPECT_TRUE(state->history.redo_steps().empty());
    EXPECT_EQ(state->history.undo_steps().size(), 2U);

    send(HistoryMessage(HistoryMessage::Kind::Clear));
    EXPECT_TRUE(state->history.undo_steps().empty());
    EXPECT_TRUE(state->history.redo_steps().empty());
    // The directories made for steps and their inverses are gone from disk too, with that of the
    // discarded redo step.
    EXPECT_TRUE(std::filesystem::is_empty(store->root()));
}

// The list is v1, Paint, v2. Undoing 3 takes v2 back, then fails on Paint and stops, so two steps
// remain to undo and one to redo.
TEST_F(UndoTest, AStepThatCannotBeReplayedStaysAndTheUserIsTold) {
    rename("v1");
    state->history.push(std::make_unique<FailingRecorder>(document::HistoryEntry("Paint", store)));
    rename("v2");
    testing::internal::CaptureStderr();
    send(HistoryMessage(HistoryMessage::Kind::Undo, 3));
    testing::internal::GetCapturedStderr();
    // Undone up to the failing step, which stays; the older one is untouched.
    EXPECT_EQ(name(), "v1");
    ASSERT_EQ(state->history.undo_steps().size(), 2U);
    EXPECT_EQ(state->history.undo_steps().back()->description(), "Paint");
    ASSERT_EQ(state->history.redo_steps().size(), 1U);
    const auto posted = state->notifications.snapshot();
    ASSERT_EQ(posted.size(), 1U);
    EXPECT_EQ(posted[0].text, "document.history.undo.failed");
    EXPECT_EQ(posted[0].detail, "Paint: FileWriteFailed");
}

// Neither the step nor its inverse has a directory. The undo is still carried out and the inverse
// kept; the problem goes to stderr, not to the notifications.
TEST_F(UndoTest, AnUnmeasurableInverseIsReportedAndKept) {
    rename("v1", /*measurable=*/false);
    testing::internal::CaptureStderr();
    send(HistoryMessage(HistoryMessage::Kind::Undo, 1));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("History message error: "), std::string::npos) << err;
    EXPECT_EQ(name(), "v0");
    ASSERT_EQ(state->history.redo_steps().size(), 1U);
    // The step was undone: nothing to tell the user.
    EXPECT_TRUE(state->notifications.snapshot().empty());

    testing::internal::CaptureStderr();
    send(HistoryMessage(HistoryMessage::Kind::Redo, 1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(name(), "v1");
    EXPECT_EQ(state->history.undo_steps().size(), 1U);
}

}  // namespace
}  // namespace tv::appstate
