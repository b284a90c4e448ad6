/*
 * Checks the keymap from its default table through key names and binding texts to the matching of
 * input events. The table tests pin the order, texts and actions of the default commands, and the
 * text tests check that what display_text() writes, parse() reads back. The matching tests feed
 * events through run(), which keeps one BindingMatcher for a whole row so that a release can be
 * paired with its earlier press. Expected commands are listed in firing order, so a change to the
 * default table can alter the matching results too.
 */
#include "settings/keymap.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tv::settings {
namespace {

// Letter codes run in alphabetical order from A = 4, so G, the seventh letter, is 4 + 6 = 10. Tab
// lies outside that run.
constexpr std::uint32_t kA = 4, kD = 7, kG = 10, kQ = 20, kS = 22, kTab = 43;

// ---- The default table -----------------------------------------------------------

struct DefaultRow {
    std::string_view command_id;
    // This is compared with display_text(), so it must be the exact written form, such as "Key:Q"
    // for a key button and "Q" for a keyboard binding.
    std::string_view binding;
    KeymapActionKind action;
    std::string_view label;
    std::string_view category;
};

// The position in the table is part of the contract: each command's enum value must equal its row
// index. Inserting a row therefore means inserting the enum value at the same place, and it also
// shifts the order in which commands sharing a binding fire.
TEST(DefaultKeymap, HoldsTheCommandsInOrderWithTheirBindings) {
    constexpr auto S = KeymapActionKind::Single;
    constexpr auto PR = KeymapActionKind::PressRelease;
    const std::vector<DefaultRow> rows = {
        {"document_save", "Ctrl+S", S, "keymap_entry.document_save", "keymap_group.document"},
        {"document_save_version", "Ctrl+Shift+S", S, "keymap_entry.document_save_version", "keymap_group.document"},
        {"document_new", "Ctrl+N", S, "keymap_entry.document_new", "keymap_group.document"},
        {"document_undo", "Ctrl+Z", S, "keymap_entry.document_undo", "keymap_group.document"},
        {"document_redo", "Ctrl+Shift+Z", S, "keymap_entry.document_redo", "keymap_group.document"},
        {"stage_retopo", "Shift+1", S, "Retopology Stage", "Stage"},
        {"stage_unwrap", "Shift+2", S, "Unwrap Stage", "Stage"},
        {"stage_bake", "Shift+3", S, "Bake Stage", "Stage"},
        {"inspector_editmesh", "1", S, "EditMesh Inspector", "Inspector"},
        {"inspector_viewport", "2", S, "Viewport Inspector", "Inspector"},
        {"inspector_scene", "3", S, "Scene Inspector", "Inspector"},
        {"inspector_document", "4", S, "Document Inspector", "Inspector"},
        {"viewport_activate_object", "Tab", S, "Focus/Switch Object", "Viewport"},
        {"viewport_frame_scene", "Shift+C", S, "Frame Scene", "Viewport"},
        {"viewport_solo_active_object", "Shift+Tab", S, "Toggle Solo on Active Object", "Viewport"},
        {"tool_pencil", "Key:Q", PR, "Pencil Tool", "Tool"},
        {"tool_relax", "Key:S", PR, "Relax Tool", "Tool"},
        {"tool_move", "Key:G", PR, "Move Tool", "Tool"},
        {"tool_tweak", "Key:D", PR, "Tweak Tool", "Tool"},
        {"action_default_stage", "Shift+Enter", S, "Default Stage Action", "Action"},
        {"tool_retopo_polybuild", "R", S, "Retopology PolyBuild Tool", "Tool"},
        {"tool_retopo_polyextend", "Disabled", S, "Retopology PolyExtend Tool", "Tool"},
        {"tool_retopo_polycontour", "Disabled", S, "Retopology PolyContour Tool", "Tool"},
        {"tool_retopo_loop", "Disabled", S, "Retopology Loop Tool", "Tool"},
        {"tool_retopo_knife", "Disabled", S, "Retopology Knife Tool", "Tool"},
        {"tool_retopo_polyfill", "Disabled", S, "Retopology PolyFill Tool", "Tool"},
        {"tool_retopo_vertex_edit", "Disabled", S, "Retopology Vertex Edit Tool", "Tool"},
        {"tool_retopo_edge_edit", "Disabled", S, "Retopology Edge Edit Tool", "Tool"},
        {"tool_retopo_face_edit", "Disabled", S, "Retopology Face Edit Tool", "Tool"},
        {"tool_unwrap_seam_tool", "F", S, "Unwrap Seam Marker Tool", "Tool"},
        {"tool_pack_transform_tool", "T", S, "Pack Transform Tool", "Tool"},
        {"tool_bake_sharp_tool", "V", S, "Bake Transform Tool", "Tool"},
        {"selection_select_all", "Ctrl+A", S, "Select All", "Selection"},
        {"selection_invert", "Ctrl+I", S, "Invert Selection", "Selection"},
        {"selection_delete", "Backspace", S, "Delete", "Selection"},
    };
    const Keymap keymap = default_keymap();
    // The loop indexes the entries by row, so a differing count must end the test here.
    ASSERT_EQ(keymap.entries.size(), rows.size());
    ASSERT_EQ(keymap.defaults.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const KeymapEntry& entry = keymap.entries[i];
        SCOPED_TRACE(rows[i].command_id);
        EXPECT_EQ(entry.command_id, rows[i].command_id);
        EXPECT_EQ(entry.binding.display_text(), rows[i].binding);
        EXPECT_EQ(entry.action, rows[i].action);
        EXPECT_EQ(entry.label, rows[i].label);
        EXPECT_EQ(entry.category, rows[i].category);
        EXPECT_EQ(static_cast<std::size_t>(entry.command), i);
        // The defaults are looked up by id, apart from the live entries, and in a fresh keymap
        // both must hold the same binding.
        const KeymapEntry* original = keymap.default_entry(entry.command_id);
        ASSERT_NE(original, nullptr);
        EXPECT_EQ(original->binding, entry.binding);
    }
}

// ---- Key names and binding texts -------------------------------------------------

TEST(KeyNames, ReadExactlyTheNamesOfTheKnownKeys) {
    struct Row {
        std::string_view name;
        std::uint32_t code;
    };
    const std::vector<Row> rows = {
        {"A", 4},
        {"Z", 29},
        {"1", 30},
        {"9", 38},
        {"0", 39},
        {",", 54},
        {"-", 45},
        {".", 55},
        {"[", 47},
        {"]", 48},
        {"Enter", 40},
        {"Tab", 43},
        {"Up", 82},
        {"Alt", 226},
        {"Ctrl", 224},
        {"Shift", 225},
        {"Home", 74},
        {"Backspace", 42},
        {"Delete", 76},
        // Not keys: lower case, slash and backslash, other spellings.
        {"a", kNoKey},
        {"/", kNoKey},
        {"\\", kNoKey},
        {"enter", kNoKey},
        {"F1", kNoKey},
        {"", kNoKey},
        {"AB", kNoKey},
        {"=", kNoKey},
    };
    // Names match exactly, including case: "A" gives 4, while "a" and "enter" give kNoKey.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_key_name(row.name), row.code);
    }
    // Every known code reads back from its name, but the right-hand Control
    // and Shift share the left-hand names.
    for (std::uint32_t code = 0; code < 256; ++code) {
        const auto name = KeyCode::name(code);
        // A code without a name is not kept as a raw number; it becomes kNoKey. The loop covers
        // the whole range 0 to 255, so it checks the gaps between known keys as well.
        EXPECT_EQ(KeyCode::from_raw(code), name ? code : kNoKey) << code;
        // Scancodes are the same numbers, but both Alt keys are Alt.
        EXPECT_EQ(KeyCode::from_scancode(code), code == 230 ? 226 : name ? code : kNoKey) << code;
        if (!name) continue;
        // Codes 228 and 229 are written with the names of 224 and 225, and parsing a name can
        // return only one code, so these two do not survive the round trip.
        const std::uint32_t expected = code == 228 ? 224 : code == 229 ? 225 : code;
        EXPECT_EQ(parse_key_name(*name), expected) << code;
    }
}

// Spaces around parts, repeated modifiers and either modifier order are accepted, but names stay
// case sensitive. A modifier name standing last is the key itself, so "Shift" alone binds key 225.
// After "Key" or "Mouse", any run of colons and spaces shown here, or none at all, may precede the
// name: "KeyQ" and "Key:: :Q" read alike.
TEST(KeyBindingText, ReadsTheLenientFormsAndRefusesTheRest) {
    struct Row {
        std::string_view text;
        // An empty optional means the text is refused. That differs from "Disabled", which parses
        // successfully to a binding.
        std::optional<KeyBinding> binding;
    };
    const std::vector<Row> rows = {
        {"Disabled", KeyBinding::disabled()},
        {"  Disabled\t", KeyBinding::disabled()},
        {"Ctrl+Shift+S", KeyBinding::keyboard(kS, true, true)},
        {"Ctrl + Shift + S", KeyBinding::keyboard(kS, true, true)},
        {"Shift+Ctrl+Ctrl+S", KeyBinding::keyboard(kS, true, true)},
        {"Alt+Tab", KeyBinding::keyboard(kTab, false, false, true)},
        {"Shift", KeyBinding::keyboard(225)},
        {"Q", KeyBinding::keyboard(kQ)},
        {"Key:Q", KeyBinding::key_button(kQ)},
        {"Key: Q", KeyBinding::key_button(kQ)},
        {"KeyQ", KeyBinding::key_button(kQ)},
        {"Key:: :Q", KeyBinding::key_button(kQ)},
        {"Mouse:Middle", KeyBinding::mouse_button(2)},
        {"Mouse ScrollDown", KeyBinding::mouse_button(4)},
        {"MouseLeft", KeyBinding::mouse_button(0)},
        {"ctrl+s", std::nullopt},
        {"Ctrl+/", std::nullopt},
        {"Meta+S", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"+S", std::nullopt},
        {"Mouse:Wheel", std::nullopt},
        {"Mouse:left", std::nullopt},
        {"Key:", std::nullopt},
        {"disabled", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(KeyBinding::parse(row.text), row.binding);
    }
}

TEST(KeyBindingText, WritesEveryBindingSoThatItReadsBack) {
    std::vector<KeyBinding> bindings;
    for (const KeymapEntry& entry : default_keymap().entries) bindings.push_back(entry.binding);
    for (std::uint32_t code = 0; code < 256; ++code) {
        // The right-hand Control and Shift are left out because their text reads back as the
        // left-hand key, which would not equal the binding written.
        if (KeyCode::name(code) && code != 228 && code != 229) {
            bindings.push_back(KeyBinding::key_button(code));
            // The remainders by 2, 3 and 5 vary the modifiers with the code: 30 gets Shift, Ctrl
            // and Alt, 4 gets Shift only, and 7 gets none.
            bindings.push_back(KeyBinding::keyboard(code, code % 2 == 0, code % 3 == 0, code % 5 == 0));
        }
    }
    for (std::uint32_t button = 0; button < 5; ++button) bindings.push_back(KeyBinding::mouse_button(button));
    for (const KeyBinding& binding : bindings) {
        const std::string text = binding.display_text();
        SCOPED_TRACE(text);
        EXPECT_EQ(KeyBinding::parse(text), binding);
    }
    // The arguments after the key are Shift, Ctrl, Alt, but the text puts Ctrl first. The next
    // check shows the argument order: false, true is written as Ctrl.
    EXPECT_EQ(KeyBinding::keyboard(kS, true, true, true).display_text(), "Ctrl+Shift+Alt+S");
    EXPECT_EQ(KeyBinding::keyboard(200, false, true).display_text(), "Ctrl+Unknown");
    EXPECT_EQ(KeyBinding::key_button(3).display_text(), "Key:Unknown");
    EXPECT_EQ(KeyBinding::mouse_button(5).display_text(), "Mouse:Unknown");
    // "Unknown" is for display only. Parsing refuses it, so a binding to an unnamed key cannot be
    // restored from its text.
    EXPECT_FALSE(KeyBinding::parse("Ctrl+Unknown"));
}

// ---- Matching ----------------------------------------------------------------------

struct Mods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Keys send Button events as well as Keyboard ones. The second value is true for keys and false in
// mouse(): without it, mouse index 4 and key A, also code 4, would look the same.
BindingEvent button(std::uint32_t key, bool released, Mods mods = {}) {
    return {BindingEventKind::Button, true, key, released, mods.shift, mods.ctrl, mods.alt};
}
BindingEvent keyboard(std::uint32_t key, bool released, Mods mods = {}) {
    return {BindingEventKind::Keyboard, true, key, released, mods.shift, mods.ctrl, mods.alt};
}
BindingEvent mouse(std::uint32_t index, bool released) { return {BindingEventKind::Button, false, index, released}; }

// The events of one key press (or release) as the platform sends them.
std::vector<BindingEvent> key_press(std::uint32_t key, Mods mods = {}) {
    // The Button event comes first, so on Ctrl+S the matcher must hold back the Relax tool's
    // button binding before the Keyboard event that saves has arrived.
    return {button(key, false, mods), keyboard(key, false, mods)};
}
std::vector<BindingEvent> key_release(std::uint32_t key, Mods mods = {}) {
    return {button(key, true, mods), keyboard(key, true, mods)};
}

using Fired = std::vector<std::pair<KeymapCommand, FirePhase>>;
constexpr auto kPress = FirePhase::Press;
constexpr auto kRelease = FirePhase::Release;

Fired run(const Keymap& keymap, const std::vector<std::vector<BindingEvent>>& steps) {
    // One matcher serves all steps because it carries state between them: a tool's release fires
    // only if its press did. A new matcher per step would lose that pairing.
    BindingMatcher matcher;
    std::vector<FiredCommand> fired;
    for (const auto& step : steps) {
        for (const BindingEvent& event : step) matcher.match(keymap, event, fired);
    }
    Fired out;
    for (const FiredCommand& f : fired) {
        // The entry is an index into this keymap's entries and must point at the same command that
        // was reported.
        EXPECT_EQ(keymap.entries[f.entry].command, f.command);
        out.emplace_back(f.command, f.phase);
    }
    return out;
}

struct MatchRow {
    std::string_view name;
    // Each inner list is one step, usually a press or a release. The steps are played in order
    // without resetting the matcher.
    std::vector<std::vector<BindingEvent>> steps;
    Fired fired;
};

// Default tools use button bindings, which ignore modifiers unless a keyboard binding claims the
// same key with them. Ctrl+S is claimed, so only the save fires, and releasing S later fires
// nothing even with Ctrl already up. Ctrl+Q is unclaimed, so the pencil fires. Key repeats arrive
// as Keyboard events alone: they fire Ctrl+A again but leave a held tool untouched.
TEST(BindingMatcher, FiresTheDefaultBindings) {
    constexpr Mods kCtrl{.ctrl = true};
    constexpr Mods kShift{.shift = true};
    constexpr Mods kCtrlShift{.shift = true, .ctrl = true};
    using C = KeymapCommand;
    const std::vector<MatchRow> rows = {
        // The most specific binding wins: Ctrl+S saves and leaves the tool.
        {"ctrl+s saves only", {key_press(kS, kCtrl), key_release(kS, kCtrl)}, {{C::DocumentSave, kPress}}},
        {"ctrl released before s", {key_press(kS, kCtrl), key_release(kS)}, {{C::DocumentSave, kPress}}},
        {"ctrl+shift+s saves a version only",
         {key_press(kS, kCtrlShift), key_release(kS, kCtrlShift)},
         {{C::DocumentSaveVersion, kPress}}},
        {"s alone overrides the tool while held",
         {key_press(kS), key_release(kS)},
         {{C::ToolRelax, kPress}, {C::ToolRelax, kRelease}}},
        {"s release fires after ctrl joined",
         {key_press(kS), key_release(kS, kCtrl)},
         {{C::ToolRelax, kPress}, {C::ToolRelax, kRelease}}},
        // No Keyboard binding claims Ctrl+Q: the Button binding ignores it.
        {"ctrl+q still overrides",
         {key_press(kQ, kCtrl), key_release(kQ)},
         {{C::ToolPencil, kPress}, {C::ToolPencil, kRelease}}},
        {"key repeat does not repeat the override",
         {key_press(kQ), {keyboard(kQ, false)}, {keyboard(kQ, false)}, key_release(kQ)},
         {{C::ToolPencil, kPress}, {C::ToolPencil, kRelease}}},
        {"keyboard bindings fire on each repeat",
         {key_press(kA, kCtrl), {keyboard(kA, false, kCtrl)}},
         {{C::SelectionSelectAll, kPress}, {C::SelectionSelectAll, kPress}}},
        {"shift+tab solos only", {key_press(kTab, kShift)}, {{C::ViewportSoloActiveObject, kPress}}},
        {"tab activates", {key_press(kTab)}, {{C::ViewportActivateObject, kPress}}},
        {"shift+1 and 1 differ",
         {key_press(30, kShift), key_press(30)},
         {{C::StageRetopo, kPress}, {C::InspectorEditMesh, kPress}}},
        {"pointer and other events fire nothing",
         {{BindingEvent{BindingEventKind::Pointer}, BindingEvent{BindingEventKind::Other, true, kS}}},
         {}},
        {"unbound mouse button fires nothing", {{mouse(2, false), mouse(2, true)}}, {}},
    };
    const Keymap keymap = default_keymap();
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(keymap, row.steps), row.fired);
    }
}

TEST(BindingMatcher, FiresChangedBindings) {
    using C = KeymapCommand;
    Keymap keymap = default_keymap();
    // Only the binding is replaced; the entry keeps its press-release action. As a keyboard
    // binding it now compares modifiers on release too, so letting go of Shift before G loses the
    // release, unlike with a button binding.
    keymap.find("tool_move")->binding = KeyBinding::keyboard(kG, true);  // press-release on Shift+G
    // Moving this tool to the mouse also frees D, which the next two bindings share.
    keymap.find("tool_tweak")->binding = KeyBinding::mouse_button(3);
    // Invert is rebound before the knife, yet the knife must fire first: it stands at index 24 in
    // the table and invert at 33. The order of assignment has no effect.
    keymap.find("selection_invert")->binding = KeyBinding::keyboard(kD);
    keymap.find("tool_retopo_knife")->binding = KeyBinding::keyboard(kD);
    // This removes the claim on Ctrl+S, so the same press that saves under the defaults now
    // reaches the Relax tool's button binding.
    keymap.find("document_save")->binding = KeyBinding::disabled();
    constexpr Mods kShift{.shift = true};
    const std::vector<MatchRow> rows = {
        {"keyboard press-release with equal modifiers",
         {key_press(kG, kShift), key_release(kG, kShift)},
         {{C::ToolMove, kPress}, {C::ToolMove, kRelease}}},
        {"keyboard release needs the same modifiers",
         {key_press(kG, kShift), key_release(kG)},
         {{C::ToolMove, kPress}}},
        {"fourth mouse button",
         {{mouse(3, false), mouse(3, true)}},
         {{C::ToolTweak, kPress}, {C::ToolTweak, kRelease}}},
        {"two commands on one binding fire in table order",
         {key_press(kD)},
         {{C::ToolRetopoKnife, kPress}, {C::SelectionInvert, kPress}}},
        // With Ctrl+S unbound nothing more specific claims the key.
        {"disabled never fires; the button binding takes the key",
         {key_press(kS, {.ctrl = true}), key_release(kS)},
         {{C::ToolRelax, kPress}, {C::ToolRelax, kRelease}}},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(row.name);
        // run() builds a new matcher for each row, so a press left without its release, as in the
        // second row, cannot affect the next one.
        EXPECT_EQ(run(keymap, row.steps), row.fired);
    }
}

}  // namespace
}  // namespace tv::settings
