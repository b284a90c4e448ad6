// The key vocabulary, the binding text form and the default command table.
// Matching input against the table is in binding_matcher.cpp.

#include "settings/keymap.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace tv::settings {
namespace {

// One row of the code-to-name table, read in both directions: by code for display and by name for
// parsing. A code appears once, but a name may repeat, as "Ctrl" does for 224 and 228. Renaming a
// key makes binding texts that use the old name fail to parse.
struct NamedKey {
    std::uint32_t code;
    std::string_view name;
};

// The keys that have a code, apart from the letters and digits.
constexpr std::array kNamedKeys = std::to_array<NamedKey>({
    {40, "Enter"},  {41, "Escape"}, {42, "Backspace"}, {43, "Tab"},    {44, "Space"}, {45, "-"},
    {47, "["},      {48, "]"},      {54, ","},         {55, "."},      {74, "Home"},  {76, "Delete"},
    {77, "End"},    {79, "Right"},  {80, "Left"},      {81, "Down"},   {82, "Up"},    {224, "Ctrl"},
    {225, "Shift"}, {226, "Alt"},   {228, "Ctrl"},     {229, "Shift"},
});

// A name's position is its button index, so reordering this list changes what a stored index
// means: "Middle" at position 2 is button 2.
constexpr std::array<std::string_view, 5> kMouseButtonNames = {"Left", "Right", "Middle", "ScrollUp", "ScrollDown"};

// A letter's position plus 4 is its key code, so "A" is 4 and "Z" is 29. Only capitals are listed,
// which is why a lowercase letter names no key.
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDigits = "1234567890";  // codes 30..39: "1".."9", then "0"

// The result is a view into the caller's text, not a copy, so it lives only as long as that text.
std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(kSpace);
    // Blank or empty text has to leave here, because substr throws when its start is npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

// `text` after `prefix` and any run of ':' and ' ' that follows it.
std::string_view after_prefix(std::string_view text, std::string_view prefix) {
    // The text must really begin with the prefix, since removing more characters than there are is
    // undefined. KeyBinding::parse checks starts_with before each call.
    text.remove_prefix(prefix.size());
    // "Key:: Q" gives "Q". A bare "Key:" gives an empty view, which then matches no key name.
    const auto start = text.find_first_not_of(": ");
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

// Splits at each '+': the last piece must be a key and every piece before it a modifier. "Ctrl +
// Shift+S" becomes S with ctrl and shift set, and "Ctrl+S+A" fails because S is no modifier.
// Modifiers may come in any order and repeating one changes nothing. "Ctrl" alone is the Ctrl key
// itself, without modifiers.
std::optional<KeyBinding> parse_modified_key(std::string_view text) {
    KeyBinding::Keyboard keyboard;
    std::size_t start = 0;
    while (true) {
        const auto plus = text.find('+', start);
        // When no '+' is left, npos doubles as the length and takes the rest of the text. In
        // "Ctrl+S" the first piece is characters 0 to 3, and the second starts at 5 and runs to
        // the end.
        const std::string_view piece = trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (plus == std::string_view::npos) {
            keyboard.key = parse_key_name(piece);
            if (keyboard.key == kNoKey) return std::nullopt;
            return KeyBinding{keyboard};
        }
        if (piece == "Shift") {
            keyboard.shift = true;
        } else if (piece == "Ctrl") {
            keyboard.ctrl = true;
        } else if (piece == "Alt") {
            keyboard.alt = true;
        } else {
            // Modifier names match exactly, so "ctrl+S" ends here too.
            return std::nullopt;
        }
        // After a trailing '+' this equals the text's length, which substr still accepts. The last
        // piece is then empty and the whole text is rejected as having no key.
        start = plus + 1;
    }
}

// A KeymapEntry without its command, which default_keymap derives from the row's position. The
// views point at string literals, so entries can keep them after the table is gone.
struct DefaultRow {
    std::string_view command_id;
    std::string_view label;
    std::string_view category;
    KeymapActionKind action;
    KeyBinding binding;
};

using Kb = KeyBinding;
constexpr auto kSingle = KeymapActionKind::Single;
constexpr auto kPressRelease = KeymapActionKind::PressRelease;

// Key codes used by the default table.
constexpr std::uint32_t key(char letter) { return 4 + static_cast<std::uint32_t>(letter - 'A'); }
// Takes 0 to 9 only. Zero comes after nine in the key codes, so digit(1) is 30, digit(9) is 38 and
// digit(0) is 39.
constexpr std::uint32_t digit(int d) { return d == 0 ? 39 : 29 + static_cast<std::uint32_t>(d); }
constexpr std::uint32_t kEnter = 40, kBackspace = 42, kTab = 43;

// In KeymapCommand order.
std::array<DefaultRow, kKeymapCommandCount> default_rows() {
    constexpr std::string_view kDoc = "keymap_group.document";
    // A new command needs its enumerator, its row at the same position and a higher
    // kKeymapCommandCount. Too many rows do not compile, but missing ones are silently filled at
    // the end with empty identifiers and disabled bindings. The flags after the key are shift,
    // ctrl, alt: (key('S'), false, true) is Ctrl+S and (digit(1), true) is Shift+1.
    return {{
        {"document_save", "keymap_entry.document_save", kDoc, kSingle, Kb::keyboard(key('S'), false, true)},
        {"document_save_version", "keymap_entry.document_save_version", kDoc, kSingle,
         Kb::keyboard(key('S'), true, true)},
        {"document_new", "keymap_entry.document_new", kDoc, kSingle, Kb::keyboard(key('N'), false, true)},
        {"document_undo", "keymap_entry.document_undo", kDoc, kSingle, Kb::keyboard(key('Z'), false, true)},
        {"document_redo", "keymap_entry.document_redo", kDoc, kSingle, Kb::keyboard(key('Z'), true, true)},
        {"stage_retopo", "Retopology Stage", "Stage", kSingle, Kb::keyboard(digit(1), true)},
        {"stage_unwrap", "Unwrap Stage", "Stage", kSingle, Kb::keyboard(digit(2), true)},
        {"stage_bake", "Bake Stage", "Stage", kSingle, Kb::keyboard(digit(3), true)},
        {"inspector_editmesh", "EditMesh Inspector", "Inspector", kSingle, Kb::keyboard(digit(1))},
        {"inspector_viewport", "Viewport Inspector", "Inspector", kSingle, Kb::keyboard(digit(2))},
        {"inspector_scene", "Scene Inspector", "Inspector", kSingle, Kb::keyboard(digit(3))},
        {"inspector_document", "Document Inspector", "Inspector", kSingle, Kb::keyboard(digit(4))},
        {"viewport_activate_object", "Focus/Switch Object", "Viewport", kSingle, Kb::keyboard(kTab)},
        {"viewport_frame_scene", "Frame Scene", "Viewport", kSingle, Kb::keyboard(key('C'), true)},
        {"viewport_solo_active_object", "Toggle Solo on Active Object", "Viewport", kSingle, Kb::keyboard(kTab, true)},
        {"tool_pencil", "Pencil Tool", "Tool", kPressRelease, Kb::key_button(key('Q'))},
        {"tool_relax", "Relax Tool", "Tool", kPressRelease, Kb::key_button(key('S'))},
        {"tool_move", "Move Tool", "Tool", kPressRelease, Kb::key_button(key('G'))},
        {"tool_tweak", "Tweak Tool", "Tool", kPressRelease, Kb::key_button(key('D'))},
        {"action_default_stage", "Default Stage Action", "Action", kSingle, Kb::keyboard(kEnter, true)},
        {"tool_retopo_polybuild", "Retopology PolyBuild Tool", "Tool", kSingle, Kb::keyboard(key('R'))},
        {"tool_retopo_polyextend", "Retopology PolyExtend Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_polycontour", "Retopology PolyContour Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_loop", "Retopology Loop Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_knife", "Retopology Knife Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_polyfill", "Retopology PolyFill Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_vertex_edit", "Retopology Vertex Edit Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_edge_edit", "Retopology Edge Edit Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_retopo_face_edit", "Retopology Face Edit Tool", "Tool", kSingle, Kb::disabled()},
        {"tool_unwrap_seam_tool", "Unwrap Seam Marker Tool", "Tool", kSingle, Kb::keyboard(key('F'))},
        {"tool_pack_transform_tool", "Pack Transform Tool", "Tool", kSingle, Kb::keyboard(key('T'))},
        {"tool_bake_sharp_tool", "Bake Transform Tool", "Tool", kSingle, Kb::keyboard(key('V'))},
        {"selection_select_all", "Select All", "Selection", kSingle, Kb::keyboard(key('A'), false, true)},
        {"selection_invert", "Invert Selection", "Selection", kSingle, Kb::keyboard(key('I'), false, true)},
        {"selection_delete", "Delete", "Selection", kSingle, Kb::keyboard(kBackspace)},
    }};
}

}  // namespace

// A code counts as known exactly when name() finds it, so adding a key to the name table also
// makes it valid here.
std::uint32_t KeyCode::from_raw(std::uint32_t raw) { return name(raw) ? raw : kNoKey; }

std::uint32_t KeyCode::from_scancode(std::uint32_t scancode) {
    constexpr std::uint32_t kRightAlt = 230, kAlt = 226;
    // Code 230 has no name of its own and would otherwise turn into kNoKey. The right-hand Ctrl
    // (228) and Shift (229) do have names, so they keep their own codes.
    return scancode == kRightAlt ? kAlt : from_raw(scancode);
}

// The views point at constants in this file, so callers may keep them for the whole run.
std::optional<std::string_view> KeyCode::name(std::uint32_t code) {
    // Code 22 is position 18, "S".
    if (code >= 4 && code <= 29) return kLetters.substr(code - 4, 1);
    if (code >= 30 && code <= 39) return kDigits.substr(code - 30, 1);
    for (const NamedKey& named : kNamedKeys) {
        if (named.code == code) return named.name;
    }
    // kNoKey itself ends here, as do the gaps in the table such as 46.
    return std::nullopt;
}

std::uint32_t parse_key_name(std::string_view name) {
    // One-character names that are neither letter nor digit, such as "-" or "[", go on to the
    // table below.
    if (name.size() == 1) {
        // The inverse of KeyCode::name: "S" is at position 18 and gives 22.
        if (const auto letter = kLetters.find(name[0]); letter != std::string_view::npos) return 4 + letter;
        if (const auto digit = kDigits.find(name[0]); digit != std::string_view::npos) return 30 + digit;
    }
    // The first code of a name wins, so "Ctrl" and "Shift" give the left keys.
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == name) return named.code;
    }
    // An empty name also ends here, so callers need not test for one.
    return kNoKey;
}

std::optional<std::string_view> mouse_button_name(std::uint32_t index) {
    if (index < kMouseButtonNames.size()) return kMouseButtonNames[index];
    return std::nullopt;
}

// A right-hand Ctrl or Shift key is written like the left one, so a binding to 228 shows as "Ctrl"
// and reads back as 224.
std::string KeyBinding::display_text() const {
    constexpr std::string_view kUnknown = "Unknown";
    if (const auto* keyboard = std::get_if<Keyboard>(&value)) {
        std::string text;
        // The modifier order is fixed here and differs from the field order in Keyboard, so equal
        // bindings give equal texts.
        if (keyboard->ctrl) text += "Ctrl+";
        if (keyboard->shift) text += "Shift+";
        if (keyboard->alt) text += "Alt+";
        text += KeyCode::name(keyboard->key).value_or(kUnknown);
        return text;
    }
    if (const auto* button = std::get_if<Button>(&value)) {
        // The "Key:" prefix is what tells this form from a Keyboard binding of the same key,
        // written plain "Q".
        if (button->is_key) return fmt::format("Key:{}", KeyCode::name(button->code).value_or(kUnknown));
        return fmt::format("Mouse:{}", mouse_button_name(button->code).value_or(kUnknown));
    }
    return "Disabled";
}

// The fixed words are tried before the modifier form. This is unambiguous because no key or
// modifier name begins with "Mouse" or "Key".
std::optional<KeyBinding> KeyBinding::parse(std::string_view text) {
    text = trim(text);
    if (text == "Disabled") return disabled();
    if (text.starts_with("Mouse")) {
        const std::string_view rest = after_prefix(text, "Mouse");
        for (std::size_t i = 0; i < kMouseButtonNames.size(); ++i) {
            if (kMouseButtonNames[i] == rest) return mouse_button(static_cast<std::uint32_t>(i));
        }
        // A text starting with "Mouse" is never retried as a key.
        return std::nullopt;
    }
    if (text.starts_with("Key")) {
        // The whole remainder must be one key name. "Key:Ctrl+S" therefore fails, as a Button
        // binding holds no modifiers.
        const std::uint32_t code = parse_key_name(after_prefix(text, "Key"));
        if (code == kNoKey) return std::nullopt;
        return key_button(code);
    }
    return parse_modified_key(text);
}

// The pointer refers into the map and stays good while that element exists.
const KeymapEntry* Keymap::default_entry(std::string_view command_id) const {
    const auto found = defaults.find(command_id);
    return found == defaults.end() ? nullptr : &found->second;
}

KeymapEntry* Keymap::find(std::string_view command_id) {
    // A linear scan, since entries are kept in table order rather than sorted by identifier. The
    // pointer returned is into the vector and is invalidated if the vector reallocates.
    const auto found = std::ranges::find(entries, command_id, &KeymapEntry::command_id);
    return found == entries.end() ? nullptr : &*found;
}

const KeymapEntry* Keymap::find(std::string_view command_id) const {
    // Shares the scan with the overload above. The cast relies on that overload only reading, so
    // it must stay free of writes.
    return const_cast<Keymap*>(this)->find(command_id);
}

Keymap default_keymap() {
    Keymap keymap;
    keymap.entries.reserve(kKeymapCommandCount);
    const auto rows = default_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DefaultRow& row = rows[i];
        // The row index becomes the command: row 5, "stage_retopo", is KeymapCommand::StageRetopo
        // with value 5.
        keymap.entries.push_back(KeymapEntry{.label = row.label,
                                             .category = row.category,
                                             .command_id = row.command_id,
                                             .command = static_cast<KeymapCommand>(i),
                                             .action = row.action,
                                             .binding = row.binding});
    }
    // These are copies, so later changes to entries leave the defaults alone. Identifiers must be
    // unique: with a duplicate the map would keep the last entry while find returns the first.
    for (const KeymapEntry& entry : keymap.entries) keymap.defaults.insert_or_assign(entry.command_id, entry);
    return keymap;
}

}  // namespace tv::settings
