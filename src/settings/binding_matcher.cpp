// Matching input events against the keymap.
//
// All matching entries fire, in table order, with one exception: a key's
// Button bindings ("Key:S") ignore modifiers, so without a rule Ctrl+S would
// fire both the save (a Keyboard binding, Ctrl+S) and the Relax override
// (Key:S). The more specific binding wins: when the modifiers held at a key
// press make some Keyboard binding with at least one modifier match that
// key, the key's Button bindings stay quiet. Without such a binding a
// Button binding still fires whatever modifiers are held (Ctrl+Q begins the
// Pencil override).
//
// A press-release Button binding that fired on press is remembered until
// its release, so a suppressed press never produces a lone release, and a
// release fires even when the modifiers changed while the key was held.

#include <algorithm>

#include "settings/keymap.h"

namespace tv::settings {
namespace {

bool keyboard_matches(const KeyBinding& binding, const BindingEvent& event) {
    const auto* keyboard = std::get_if<KeyBinding::Keyboard>(&binding.value);
    return keyboard != nullptr && keyboard->key == event.code && keyboard->shift == event.shift &&
           keyboard->ctrl == event.ctrl && keyboard->alt == event.alt;
}

bool button_matches(const KeyBinding& binding, const BindingEvent& event) {
    const auto* button = std::get_if<KeyBinding::Button>(&binding.value);
    return button != nullptr && button->is_key == event.is_key && button->code == event.code;
}

// Whether a Keyboard binding with modifiers claims this key press.
bool has_modified_keyboard_match(const Keymap& keymap, const BindingEvent& event) {
    if (!event.is_key || !(event.shift || event.ctrl || event.alt)) return false;
    return std::ranges::any_of(keymap.entries,
                               [&](const KeymapEntry& entry) { return keyboard_matches(entry.binding, event); });
}

}  // namespace

void BindingMatcher::match(const Keymap& keymap, const BindingEvent& event, std::vector<FiredCommand>& fired) {
    const auto& entries = keymap.entries;
    switch (event.kind) {
        case BindingEventKind::Button:
            if (event.released) {
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    const auto held = std::ranges::find_if(held_, [&](const Held& h) {
                        return h.entry == i && h.is_key == event.is_key && h.code == event.code;
                    });
                    if (held == held_.end()) continue;
                    held_.erase(held);
                    fired.push_back({i, entries[i].command, FirePhase::Release});
                }
                return;
            }
            if (has_modified_keyboard_match(keymap, event)) return;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (!button_matches(entries[i].binding, event)) continue;
                fired.push_back({i, entries[i].command, FirePhase::Press});
                if (entries[i].action != KeymapActionKind::PressRelease) continue;
                // A press without a release in between (focus lost) holds once.
                std::erase_if(held_, [&](const Held& h) { return h.entry == i; });
                held_.push_back({i, event.is_key, event.code});
            }
            return;
        case BindingEventKind::Keyboard:
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (!keyboard_matches(entries[i].binding, event)) continue;
                const bool is_press_release = entries[i].action == KeymapActionKind::PressRelease;
                if (event.released && !is_press_release) continue;
                fired.push_back({i, entries[i].command, event.released ? FirePhase::Release : FirePhase::Press});
            }
            return;
        case BindingEventKind::Pointer:
        case BindingEventKind::Other: return;
    }
}

}  // namespace tv::settings
