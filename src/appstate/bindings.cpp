// Key and mouse-button bindings: platform input to keymap events to
// messages.

#include <optional>

#include "appstate/app_state.h"
#include "appstate/messages.h"

namespace tv::appstate {
namespace {

// Turns a key or button event into a keymap event, matches it against the keymap and queues the
// messages that result. binding_event translates the input and updates the held modifier bits,
// because a button event gets its modifiers from those bits. dispatch_bindings lends it
// held_modifiers_, which carries the bits from one event to the next, so events have to arrive in
// input order. Command messages are queued first, the camera message last.
constexpr std::uint8_t kShift = 1;
constexpr std::uint8_t kCtrl = 2;
constexpr std::uint8_t kAlt = 4;

// The modifier bit of a key code (left and right keys, and the Command or
// Super keys, which stand for Ctrl).
std::uint8_t modifier_bit(std::uint32_t code) {
    switch (code) {
        case 224:
        case 227:
        case 228:
        case 231: return kCtrl;
        case 225:
        case 229: return kShift;
        case 226:
        case 230: return kAlt;
        default: return 0;
    }
}

std::optional<settings::BindingEvent> binding_event(const toolkit::PlatformEvent& event, std::uint8_t& held) {
    if (const auto* key = std::get_if<toolkit::KeyInput>(&event)) {
        // A KeyInput states all three modifiers itself, so it replaces the held bits outright,
        // whatever earlier button events left in them.
        held =
            static_cast<std::uint8_t>((key->shift ? kShift : 0) | (key->command ? kCtrl : 0) | (key->alt ? kAlt : 0));
        return settings::BindingEvent{.kind = settings::BindingEventKind::Keyboard,
                                      .is_key = true,
                                      .code = key->code,
                                      .released = key->released,
                                      .shift = key->shift,
                                      .ctrl = key->command,
                                      .alt = key->alt};
    }
    if (const auto* button = std::get_if<toolkit::ButtonInput>(&event)) {
        if (button->state > 1) return std::nullopt;
        const bool released = button->state == 1;
        if (button->is_key) {
            const std::uint8_t bit = modifier_bit(button->code);
            // The bit changes before the event is built, so a modifier's own press already counts
            // as held. With Shift held (1), pressing code 224 gives 1 | 2 = 3, and releasing it
            // gives 3 & ~2 = 1.
            held = static_cast<std::uint8_t>(released ? held & ~bit : held | bit);
        }
        return settings::BindingEvent{.kind = settings::BindingEventKind::Button,
                                      .is_key = button->is_key,
                                      .code = button->code,
                                      .released = released,
                                      .shift = (held & kShift) != 0,
                                      .ctrl = (held & kCtrl) != 0,
                                      .alt = (held & kAlt) != 0};
    }
    return std::nullopt;
}

}  // namespace

void AppState::dispatch_bindings(const toolkit::PlatformEvent& event, std::vector<toolkit::MessagePtr>& queue,
                                 double input_time) {
    // Runs before the settings are borrowed, so the held bits stay current even when the borrow
    // fails and no command fires.
    const std::optional<settings::BindingEvent> binding = binding_event(event, held_modifiers_);
    if (!binding) return;
    if (auto settings_ref = settings.settings().try_borrow()) {
        std::vector<settings::FiredCommand> fired;
        binding_matcher_.match((**settings_ref).keymap, *binding, fired);
        // Ends the borrow before the callbacks run, so they are not called while this function
        // still holds the settings.
        settings_ref.reset();
        for (const settings::FiredCommand& command : fired) {
            toolkit::MessagePtr message;
            if (command.command == settings::KeymapCommand::DocumentUndo &&
                command.phase == settings::FirePhase::Press) {
                message = std::make_unique<HistoryMessage>(HistoryMessage::Kind::Undo, 1);
            } else if (command.command == settings::KeymapCommand::DocumentRedo &&
                       command.phase == settings::FirePhase::Press) {
                message = std::make_unique<HistoryMessage>(HistoryMessage::Kind::Redo, 1);
            } else if (command_message) {
                // Undo and redo are handled above on Press only; their other phases come through
                // here like the remaining commands.
                message = command_message(command.command, command.phase, input_time);
            }
            if (message) queue.push_back(std::move(message));
        }
    }
    if (camera_message) {
        if (toolkit::MessagePtr message = camera_message(*binding)) queue.push_back(std::move(message));
    }
}

}  // namespace tv::appstate
