/*
 * Feeds platform events to the binding dispatch and compares the messages it queues, reduced to
 * short words. Each button or key event first queues the messages of the bindings it matches, in
 * keymap order, and then one camera message. Undo and redo arrive as history messages, while other
 * commands and the camera go through hooks that the fixture fills with test messages. Dispatch
 * borrows the settings to read the keymap, so a test has to end its own write borrow before it
 * expects bindings to fire.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appstate/app_state.h"
#include "appstate/messages.h"

namespace tv::appstate {
namespace {

using settings::KeyBinding;

constexpr std::uint32_t kZ = 29;
constexpr std::uint32_t kLeftCtrl = 224;
constexpr std::uint32_t kMiddleButton = 2;

struct CameraMessage final : CopyableMessage<CameraMessage> {};
struct CommandMessage final : CopyableMessage<CommandMessage> {
    explicit CommandMessage(settings::KeymapCommand command) : command(command) {}
    settings::KeymapCommand command;
};

// What a queued message is, as one short word.
std::string describe(const toolkit::Message& message) {
    if (auto* history = dynamic_cast<const HistoryMessage*>(&message)) {
        return history->kind == HistoryMessage::Kind::Undo ? "undo" : "redo";
    }
    if (dynamic_cast<const CameraMessage*>(&message)) return "camera";
    if (auto* command = dynamic_cast<const CommandMessage*>(&message)) {
        return "command" + std::to_string(static_cast<int>(command->command));
    }
    return "?";
}

// State 1 means released and 0 pressed. With is_key false the code is that of a mouse button.
toolkit::PlatformEvent button(std::uint32_t code, bool released, bool is_key = true) {
    return toolkit::ButtonInput{.code = code, .is_key = is_key, .state = static_cast<std::uint8_t>(released ? 1 : 0)};
}
// The modifiers travel inside the key event, so a test can claim ctrl is held without sending a
// press of it first.
toolkit::PlatformEvent key(std::uint32_t code, bool released, bool shift, bool ctrl) {
    return toolkit::KeyInput{.code = code, .released = released, .shift = shift, .command = ctrl};
}

class BindingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        state = AppState::create({});
        testing::internal::GetCapturedStdout();
        // Answers every event it is given, so the number of "camera" words equals the number of
        // events that reached the hook.
        state->camera_message = [](const settings::BindingEvent&) { return std::make_unique<CameraMessage>(); };
        // Drops the phase, so a press and a release of the same command look alike in the expected
        // lists.
        state->command_message = [](settings::KeymapCommand command, settings::FirePhase, double) {
            return std::make_unique<CommandMessage>(command);
        };
    }

    // The messages the events queue, described, in order.
    std::vector<std::string> dispatch(const std::vector<toolkit::PlatformEvent>& events) {
        // One queue for all events, so the order across events is checked too.
        std::vector<toolkit::MessagePtr> queue;
        for (const auto& event : events) state->dispatch_bindings(event, queue);
        std::vector<std::string> out;
        for (const auto& message : queue) out.push_back(describe(*message));
        return out;
    }

    // The write borrow is a temporary that ends with the statement, so a later dispatch can read
    // the keymap. The command has to be in the keymap, as the result of the lookup is used
    // unchecked.
    void rebind(const char* command, KeyBinding binding) {
        (**state->settings.settings().try_borrow_mut()).keymap.find(command)->binding = binding;
    }

    std::unique_ptr<AppState> state;
};

using Strings = std::vector<std::string>;

// The first case sends seven events and expects seven camera words. The two presses of z, the
// second being a repeat, each put an "undo" before theirs; the release and the plain button events
// add none.
TEST_F(BindingsTest, ModifiersMatchExactlyAndRepeatsFireAgain) {
    struct Case {
        const char* name;
        std::vector<toolkit::PlatformEvent> events;
        Strings expected;
    };
    const Case cases[] = {
        {"ctrl+z press, repeat, release",
         {button(kLeftCtrl, false), key(kLeftCtrl, false, false, true), button(kZ, false), key(kZ, false, false, true),
          key(kZ, false, false, true), key(kZ, true, false, true), button(kZ, true)},
         {"camera", "camera", "camera", "undo", "camera", "undo", "camera", "camera", "camera"}},
        {"ctrl+shift+z fires redo only", {button(kZ, false), key(kZ, false, true, true)}, {"camera", "redo", "camera"}},
        {"z alone fires nothing", {key(kZ, false, false, false)}, {"camera"}},
        {"shift+z fires nothing", {key(kZ, false, true, false)}, {"camera"}},
        {"pointer moves are not bindings", {toolkit::PointerInput{}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dispatch(c.events), c.expected);
    }
}

TEST_F(BindingsTest, EveryMatchingBindingFiresInKeymapOrder) {
    // Gives redo the same ctrl+z as undo, so one event matches both.
    rebind("document_redo", KeyBinding::keyboard(kZ, false, true, false));
    EXPECT_EQ(dispatch({key(kZ, false, false, true)}), (Strings{"undo", "redo", "camera"}));
}

TEST_F(BindingsTest, DisabledBindingsNeverFire) {
    rebind("document_undo", KeyBinding::disabled());
    EXPECT_EQ(dispatch({key(kZ, false, false, true)}), (Strings{"camera"}));
}

// Ctrl goes down first and the middle button still fires. Undo comes with the press alone; the
// release only reaches the camera.
TEST_F(BindingsTest, MouseButtonBindingsIgnoreModifiers) {
    rebind("document_undo", KeyBinding::mouse_button(kMiddleButton));
    EXPECT_EQ(dispatch(
                  {button(kLeftCtrl, false), button(kMiddleButton, false, false), button(kMiddleButton, true, false)}),
              (Strings{"camera", "undo", "camera", "camera"}));
}

TEST_F(BindingsTest, OtherCommandsGoThroughTheHookOncePerPhase) {
    // The pencil override is a press-release Button binding of its key.
    const settings::KeymapEntry* pencil = nullptr;
    {
        auto settings_ref = state->settings.settings().try_borrow();
        for (const auto& entry : (**settings_ref).keymap.entries) {
            // Points into the keymap itself and is used after the borrow has ended, so the entries
            // must not change until the test is over.
            if (entry.command == settings::KeymapCommand::ToolPencil) pencil = &entry;
        }
    }
    ASSERT_NE(pencil, nullptr);
    const auto* trigger = std::get_if<KeyBinding::Button>(&pencil->binding.value);
    ASSERT_NE(trigger, nullptr);
    const std::string fired = "command" + std::to_string(static_cast<int>(settings::KeymapCommand::ToolPencil));
    // The hook is called once for the press and once for the release, each time ahead of the
    // camera message.
    EXPECT_EQ(dispatch({button(trigger->code, false), button(trigger->code, true)}),
              (Strings{fired, "camera", fired, "camera"}));
}

TEST_F(BindingsTest, WhileTheSettingsAreWrittenOnlyTheCameraHearsTheEvent) {
    // Held through the dispatch, so the keymap cannot be read and undo does not fire. The attempt
    // gives up instead of waiting, and the camera is still told.
    auto writer = state->settings.settings().try_borrow_mut();
    ASSERT_TRUE(writer);
    EXPECT_EQ(dispatch({key(kZ, false, false, true)}), (Strings{"camera"}));
}

}  // namespace
}  // namespace tv::appstate
