// Every default key binding, pressed and released as the platform sends it,
// through the application state's binding dispatch and the program's key
// routes: each posts its command's message.

#include "actions/key_routes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "appstate/document_controller.h"
#include "appstate/messages.h"
#include "document/stage.h"

namespace tv::actions {
namespace key_routes_test {

using appstate::DocumentControllerMessage;
using appstate::HistoryMessage;
using document::Stage;
using settings::KeyBinding;

// Key codes as in the USB HID usage table, which numbers keys by position and not by character.
constexpr std::uint32_t kLeftCtrl = 224;
constexpr std::uint32_t kLeftShift = 225;
constexpr std::uint32_t kLeftAlt = 226;
// Lent to commands that have no key by default; see the loop over the bindings.
constexpr std::uint32_t kKeyF = 9;
constexpr std::uint32_t kKeyZ = 29;  // bound only with Ctrl

// What one posted message must be.
using Expect = std::function<bool(const toolkit::Message&)>;

// Matches a message by type, then by payload alternative, then by value, so a right command with a
// wrong field fails. The expected value is captured by copy because the check runs long after this
// call has returned.
template <class Alternative>
Expect document_message(Alternative expected) {
    return [expected](const toolkit::Message& message) {
        const auto* document = dynamic_cast<const DocumentMessage*>(&message);
        if (document == nullptr) return false;
        const auto* payload = std::get_if<Alternative>(&document->payload);
        return payload != nullptr && *payload == expected;
    };
}

// A request that names a file is refused, since a key press has no file to offer.
Expect controller(DocumentControllerMessage::Kind kind) {
    return [kind](const toolkit::Message& message) {
        const auto* request = dynamic_cast<const DocumentControllerMessage*>(&message);
        return request != nullptr && request->kind == kind && !request->file;
    };
}

// One key press must move through the history by exactly one step.
Expect history(HistoryMessage::Kind kind) {
    return [kind](const toolkit::Message& message) {
        const auto* step = dynamic_cast<const HistoryMessage*>(&message);
        return step != nullptr && step->kind == kind && step->steps == 1;
    };
}

// The stage travels as stage_byte here but as stage_index in select_tool. The two conversions
// belong to different messages and are not interchangeable.
Expect show_stage(Stage stage) {
    ShowStage show;
    show.value = document::stage_byte(stage);
    return document_message(show);
}

Expect select_tool(Stage stage, std::uint8_t tool) {
    SelectStageTool select;
    select.stage = static_cast<std::uint8_t>(document::stage_index(stage));
    select.tool = tool;
    return document_message(select);
}

// The value picks the inspector; the rows below use 0 to 3.
Expect toggle_inspector(std::uint8_t inspector) {
    ToggleDisplayChoice toggle;
    toggle.value = inspector;
    return document_message(toggle);
}

struct Row {
    const char* command_id;
    // The length matters as much as the content. A command with one entry must stay silent on
    // release, while the press-and-hold tools have a second entry for letting go.
    std::vector<Expect> posts;  // press, then release
};

// The default keymap, in its order, with what each command must post.
std::vector<Row> expected_rows() {
    using Kind = DocumentControllerMessage::Kind;
    // Compared with the keymap index by index, so a binding added to or moved in the defaults
    // needs the same change here. Tool numbers do not follow row order: relax is 2 and move is 1.
    return {
        {"document_save", {controller(Kind::Save)}},
        {"document_save_version", {controller(Kind::SaveVersion)}},
        {"document_new", {controller(Kind::New)}},
        {"document_undo", {history(HistoryMessage::Kind::Undo)}},
        {"document_redo", {history(HistoryMessage::Kind::Redo)}},
        {"stage_retopo", {show_stage(Stage::Retopology)}},
        {"stage_unwrap", {show_stage(Stage::Unwrap)}},
        {"stage_bake", {show_stage(Stage::Bake)}},
        {"inspector_editmesh", {toggle_inspector(0)}},
        {"inspector_viewport", {toggle_inspector(1)}},
        {"inspector_scene", {toggle_inspector(2)}},
        {"inspector_document", {toggle_inspector(3)}},
        {"viewport_activate_object", {document_message(FocusAtPointer{})}},
        {"viewport_frame_scene", {document_message(FrameScene{})}},
        {"viewport_solo_active_object", {document_message(ToggleSoloAtPointer{})}},
        {"tool_pencil",
         {document_message(BeginToolPressInActiveStage{0}), document_message(EndToolPressInActiveStage{0})}},
        {"tool_relax",
         {document_message(BeginToolPressInActiveStage{2}), document_message(EndToolPressInActiveStage{2})}},
        {"tool_move",
         {document_message(BeginToolPressInActiveStage{1}), document_message(EndToolPressInActiveStage{1})}},
        {"tool_tweak",
         {document_message(BeginToolPressInActiveStage{3}), document_message(EndToolPressInActiveStage{3})}},
        {"action_default_stage", {document_message(RunStageAction{})}},
        {"tool_retopo_polybuild", {select_tool(Stage::Retopology, 5)}},
        {"tool_retopo_polyextend", {select_tool(Stage::Retopology, 6)}},
        {"tool_retopo_polycontour", {select_tool(Stage::Retopology, 7)}},
        {"tool_retopo_loop", {select_tool(Stage::Retopology, 8)}},
        {"tool_retopo_knife", {select_tool(Stage::Retopology, 9)}},
        {"tool_retopo_polyfill", {select_tool(Stage::Retopology, 10)}},
        {"tool_retopo_vertex_edit", {select_tool(Stage::Retopology, 11)}},
        {"tool_retopo_edge_edit", {select_tool(Stage::Retopology, 12)}},
        {"tool_retopo_face_edit", {select_tool(Stage::Retopology, 13)}},
        {"tool_unwrap_seam_tool", {select_tool(Stage::Unwrap, 5)}},
        {"tool_pack_transform_tool", {select_tool(Stage::Pack, 8)}},
        {"tool_bake_sharp_tool", {select_tool(Stage::Bake, 5)}},
        {"selection_select_all", {document_message(SelectAllActive{})}},
        {"selection_invert", {document_message(InvertSelectionActive{})}},
        {"selection_delete", {document_message(DeleteSelectedActive{})}},
    };
}

// The events of pressing and releasing `binding`, as the platform sends
// them: each key a Button event, then a Keyboard event with the modifiers
// held at that moment; modifiers go down first and up last.
using KeyEvent = std::variant<toolkit::ButtonInput, toolkit::KeyInput>;

// Handles both kinds of binding. A disabled one has no events and must be replaced before the
// call, since std::get would throw on it.
std::vector<KeyEvent> press_and_release(const KeyBinding& binding) {
    std::vector<KeyEvent> events;
    // A bare button takes no modifiers. A mouse button gives two events; a key bound this way
    // gives four, a Button and a Keyboard event for each change.
    if (const auto* button = std::get_if<KeyBinding::Button>(&binding.value)) {
        // State 0 is the press and 1 the release.
        events.push_back(toolkit::ButtonInput{.code = button->code, .is_key = button->is_key, .state = 0});
        if (button->is_key) events.push_back(toolkit::KeyInput{.code = button->code});
        if (button->is_key) events.push_back(toolkit::KeyInput{.code = button->code, .released = true});
        events.push_back(toolkit::ButtonInput{.code = button->code, .is_key = button->is_key, .state = 1});
        return events;
    }
    const auto& keyboard = std::get<KeyBinding::Keyboard>(binding.value);
    // Modifier flags gathered so far; each Keyboard event starts as a copy of this.
    toolkit::KeyInput held;
    // Adds the pair of events for one key change. The released flag doubles as the Button state,
    // false becoming 0 and true 1.
    auto key = [&](std::uint32_t code, bool released) {
        events.push_back(toolkit::ButtonInput{.code = code, .is_key = true, .state = std::uint8_t{released}});
        toolkit::KeyInput event = held;
        event.code = code;
        event.released = released;
        events.push_back(event);
    };
    std::vector<std::uint32_t> modifiers;
    if (keyboard.ctrl) modifiers.push_back(kLeftCtrl);
    if (keyboard.shift) modifiers.push_back(kLeftShift);
    if (keyboard.alt) modifiers.push_back(kLeftAlt);
    // The flag is raised before the key is sent, so a modifier's own press already carries it.
    // With Ctrl and Shift, the first press has the command flag alone and the second has both.
    for (std::uint32_t modifier : modifiers) {
        // Ctrl is reported through the flag named command.
        held.command |= modifier == kLeftCtrl;
        held.shift |= modifier == kLeftShift;
        held.alt |= modifier == kLeftAlt;
        key(modifier, false);
    }
    // The flags stay as they are from here on. Ctrl with Z thus gives eight events, for Ctrl down,
    // Z down, Z up and Ctrl up, and all four Keyboard events have the command flag set.
    key(keyboard.key, false);
    key(keyboard.key, true);
    for (std::uint32_t modifier : modifiers) key(modifier, true);
    return events;
}

// Camera messages share the DocumentMessage type with the commands, so they can be told apart only
// by their payload.
bool is_camera_event(const toolkit::Message& message) {
    const auto* document = dynamic_cast<const DocumentMessage*>(&message);
    return document != nullptr && std::holds_alternative<CameraEvent>(document->payload);
}

class KeyRoutesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps anything printed while the state is created out of the test's output. The captured
        // text is fetched below to end the capture and is then dropped.
        testing::internal::CaptureStdout();
        state = appstate::AppState::create({});
        testing::internal::GetCapturedStdout();
        // The two routes under test. The state's dispatch finds the binding, and these functions
        // turn it into a message.
        state->command_message = key_command_message;
        state->camera_message = camera_key_message;
    }

    // The live keymap that dispatch reads, so a binding changed through this takes effect for the
    // next event.
    settings::Keymap& keymap() { return (**state->settings.settings().try_borrow_mut()).keymap; }

    // The command messages the events post; the camera's share of every key
    // change is left out.
    std::vector<toolkit::MessagePtr> all_posted(const std::vector<KeyEvent>& events) {
        // One queue for the whole sequence, so the order of messages follows the order of events.
        std::vector<toolkit::MessagePtr> queue;
        for (const KeyEvent& event : events) {
            // The variant's type selects the dispatch overload for Button or Keyboard events.
            std::visit([&](const auto& input) { state->dispatch_bindings(input, queue); }, event);
        }
        return queue;
    }

    std::vector<toolkit::MessagePtr> commands_posted(const std::vector<KeyEvent>& events) {
        std::vector<toolkit::MessagePtr> queue = all_posted(events);
        // Removal keeps the remaining messages in order, which the press-then-release comparison
        // depends on.
        std::erase_if(queue, [](const toolkit::MessagePtr& message) { return is_camera_event(*message); });
        return queue;
    }

    std::unique_ptr<appstate::AppState> state;
};

TEST_F(KeyRoutesTest, EveryDefaultBindingPostsItsCommandsMessage) {
    const std::vector<Row> rows = expected_rows();
    // A copy, because the loop writes to the live keymap and still needs the original binding to
    // put back.
    std::vector<settings::KeymapEntry> entries = keymap().entries;
    // Stops the test here on a mismatch, since the loop indexes both lists with the same counter.
    ASSERT_EQ(entries.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const settings::KeymapEntry& entry = entries[i];
        SCOPED_TRACE(std::string(row.command_id) + " (" + entry.binding.display_text() + ")");
        ASSERT_EQ(entry.command_id, row.command_id);
        KeyBinding binding = entry.binding;
        if (std::holds_alternative<KeyBinding::Disabled>(binding.value)) {
            // No key reaches it by default: give it one nothing else uses.
            binding = KeyBinding::keyboard(kKeyF, false, false, true);
            keymap().find(row.command_id)->binding = binding;
        }
        const std::vector<toolkit::MessagePtr> posted = commands_posted(press_and_release(binding));
        // An exact count also catches a command posted twice, for instance once for the Button
        // event and again for the Keyboard event.
        ASSERT_EQ(posted.size(), row.posts.size());
        for (std::size_t m = 0; m < posted.size(); ++m) {
            EXPECT_TRUE(row.posts[m](*posted[m])) << "message " << m;
        }
        // Put back after each row, so the borrowed key is free again for the next disabled command
        // and cannot trigger two at once.
        keymap().find(row.command_id)->binding = entry.binding;
    }
}

TEST_F(KeyRoutesTest, EveryKeyChangeAlsoReachesTheCamera) {
    // Without Ctrl this key runs no command, so whatever is posted must be the camera's share.
    const std::vector<toolkit::MessagePtr> queue = all_posted(press_and_release(KeyBinding::keyboard(kKeyZ)));
    std::vector<bool> pressed;
    for (const toolkit::MessagePtr& message : queue) {
        ASSERT_TRUE(is_camera_event(*message));
        // The cast to a reference would throw on another type, but the assertion above has already
        // ruled that out.
        const auto& camera = std::get<CameraEvent>(dynamic_cast<const DocumentMessage&>(*message).payload);
        pressed.push_back(std::holds_alternative<ViewportKeyPressed>(camera.event));
    }
    // The four events are two Button and two Keyboard events, yet two messages are expected: the
    // press, then the release.
    EXPECT_EQ(pressed, (std::vector<bool>{true, false})) << "one camera message per Button event";
}

}  // namespace key_routes_test
}  // namespace tv::actions
