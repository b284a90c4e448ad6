#pragma once

// The keymap: an ordered table of commands, each with a stable identifier
// (its key in settings.toml), a label and category for the keymap page, the
// command it fires and its current binding; plus a copy of every entry as
// first built, to reset a binding and to tell which bindings differ.
//
// Key codes are USB HID keyboard usages; only the codes in `KeyCode` exist,
// and 3 means no key. A binding is one of
//   Disabled                      never fires;
//   Keyboard {key, shift, ctrl, alt}
//                                 a keyboard event of that key with exactly
//                                 these modifiers ("Ctrl+Shift+S");
//   Button {is_key, code}         the press or release of that key or mouse
//                                 button ("Key:Q", "Mouse:Middle").
// Ctrl stands for Control and for Command alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tv::settings {

// ---- Keys and buttons ----------------------------------------------------------

inline constexpr std::uint32_t kNoKey = 3;

struct KeyCode {
    // `raw` when it is one of the known key codes, else kNoKey.
    static std::uint32_t from_raw(std::uint32_t raw);
    // The key code of a platform scancode (SDL's scancodes are these USB
    // usages): a known key is itself, the right-hand Alt key is Alt, any
    // other key is kNoKey.
    static std::uint32_t from_scancode(std::uint32_t scancode);
    // The display name of a known code ("A", "Enter", "["), also its text in
    // settings.toml; nothing for any other code.
    static std::optional<std::string_view> name(std::uint32_t code);
};

// The key code of a display name (exact, case-sensitive), or kNoKey. The
// right-hand Control and Shift read back as the left-hand codes.
std::uint32_t parse_key_name(std::string_view name);

// Mouse button indices: 0 Left, 1 Right, 2 Middle, 3 ScrollUp (the fourth
// button), 4 ScrollDown (the fifth).
std::optional<std::string_view> mouse_button_name(std::uint32_t index);

// ---- Bindings ------------------------------------------------------------------

struct KeyBinding {
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    struct Keyboard {
        std::uint32_t key = kNoKey;
        bool shift = false;
        bool ctrl = false;
        bool alt = false;
        bool operator==(const Keyboard&) const = default;
    };
    struct Button {
        bool is_key = false;     // a key (true) or a mouse button (false)
        std::uint32_t code = 0;  // key code or mouse button index
        bool operator==(const Button&) const = default;
    };

    std::variant<Disabled, Keyboard, Button> value;

    static KeyBinding disabled() { return {Disabled{}}; }
    static KeyBinding keyboard(std::uint32_t key, bool shift = false, bool ctrl = false, bool alt = false) {
        return {Keyboard{key, shift, ctrl, alt}};
    }
    static KeyBinding key_button(std::uint32_t key) { return {Button{true, key}}; }
    static KeyBinding mouse_button(std::uint32_t index) { return {Button{false, index}}; }

    // "Disabled", "Ctrl+Shift+Alt+<key>" (the modifiers present, in that
    // order), "Key:<key>" or "Mouse:<button>"; an unknown key or button is
    // written "Unknown" (and such a text does not read back).
    std::string display_text() const;

    // Reads a binding text, more leniently than display_text writes it:
    // surrounding spaces, spaces around "+", and for the "Key" and "Mouse"
    // forms any run of ':' and ' ' (or none) after the word. Nothing when
    // the text names no key, an unknown modifier or an unknown button.
    static std::optional<KeyBinding> parse(std::string_view text);

    bool operator==(const KeyBinding&) const = default;
};

// ---- Commands ------------------------------------------------------------------

// The commands the keymap can fire, in the order of the default table. What
// each one does is the application's to carry out.
enum class KeymapCommand : std::uint8_t {
    DocumentSave,
    DocumentSaveVersion,
    DocumentNew,
    DocumentUndo,
    DocumentRedo,
    StageRetopo,
    StageUnwrap,
    StageBake,
    InspectorEditMesh,
    InspectorViewport,
    InspectorScene,
    InspectorDocument,
    ViewportActivateObject,
    ViewportFrameScene,
    ViewportSoloActiveObject,
    ToolPencil,  // tool overrides: press begins, release ends
    ToolRelax,
    ToolMove,
    ToolTweak,
    ActionDefaultStage,
    ToolRetopoPolybuild,
    ToolRetopoPolyextend,
    ToolRetopoPolycontour,
    ToolRetopoLoop,
    ToolRetopoKnife,
    ToolRetopoPolyfill,
    ToolRetopoVertexEdit,
    ToolRetopoEdgeEdit,
    ToolRetopoFaceEdit,
    ToolUnwrapSeamTool,
    ToolPackTransformTool,
    ToolBakeSharpTool,
    SelectionSelectAll,
    SelectionInvert,
    SelectionDelete,
};

inline constexpr std::size_t kKeymapCommandCount = 35;

// Single: fires on press only. PressRelease: fires on press and again on
// release (the tool overrides).
enum class KeymapActionKind : std::uint8_t { Single, PressRelease };

struct KeymapEntry {
    std::string_view label;       // catalog key ("keymap_entry.document_save") or literal English text
    std::string_view category;    // catalog key or literal English text
    std::string_view command_id;  // unique; the key in settings.toml
    KeymapCommand command = KeymapCommand::DocumentSave;
    KeymapActionKind action = KeymapActionKind::Single;
    KeyBinding binding;
};

struct Keymap {
    std::vector<KeymapEntry> entries;  // current bindings, in default-table order
    // Each command's entry as first built; never changed.
    std::unordered_map<std::string_view, KeymapEntry> defaults;

    // The default entry of `command_id`, or null.
    const KeymapEntry* default_entry(std::string_view command_id) const;
    // The first entry with `command_id`, or null.
    KeymapEntry* find(std::string_view command_id);
    const KeymapEntry* find(std::string_view command_id) const;
};

// The 35 commands with their default bindings, and the defaults map.
Keymap default_keymap();

// ---- Matching input ------------------------------------------------------------

enum class BindingEventKind : std::uint8_t { Pointer = 0, Button = 1, Keyboard = 2, Other = 3 };

// One input event as the keymap sees it. For a key press the platform sends
// a Button event (is_key) and then a Keyboard event; for a key-repeat only
// the Keyboard event; a mouse button sends one Button event. Both kinds
// carry the modifiers held at the time.
struct BindingEvent {
    BindingEventKind kind = BindingEventKind::Other;
    bool is_key = false;     // Button events: a key or a mouse button
    std::uint32_t code = 0;  // key code, or mouse button index
    bool released = false;
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

enum class FirePhase : std::uint8_t { Press, Release };

struct FiredCommand {
    std::size_t entry = 0;  // index into Keymap::entries
    KeymapCommand command = KeymapCommand::DocumentSave;
    FirePhase phase = FirePhase::Press;
    bool operator==(const FiredCommand&) const = default;
};

// Turns input events into commands. Every matching entry fires, in table
// order, except that the most specific match wins on a key: a key press
// whose modifiers make a Keyboard binding with modifiers match (Ctrl+S)
// does not also fire the modifier-free Button bindings of that key (Key:S).
// Remembers which Button bindings of press-release commands fired, so that
// their release fires exactly when their press did. Main thread only.
class BindingMatcher {
public:
    // Appends the commands `event` fires to `fired`. Pointer and other
    // events fire nothing.
    void match(const Keymap& keymap, const BindingEvent& event, std::vector<FiredCommand>& fired);

private:
    struct Held {
        std::size_t entry;
        bool is_key;
        std::uint32_t code;
    };
    std::vector<Held> held_;
};

}  // namespace tv::settings
