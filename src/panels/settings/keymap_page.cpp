/*
 * Builds the Keymap page afresh from the keymap in the borrowed settings. The conflicts are found
 * once over the whole keymap, then the entries are grouped by their translated category, and each
 * group becomes a heading and a frame of command rows in one scrolling column. A row shows its
 * markers, its label and a button that pushes the editor layer for that command. The grouping
 * keeps pointers and views into the keymap instead of copies, so the settings borrow has to last
 * until the page is built.
 */
#include "panels/settings/internal/keymap_page.h"

#include <cctype>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "appstate/app_state.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/keymap/internal/keymap_texts.h"
#include "panels/keymap/keymap_editor.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/scroll_view.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;
namespace kt = keymap_texts;
using settings::KeyBinding;
using settings::KeymapEntry;
using toolkit::Element;

// Shared by the page column, the category frames and the rows inside them, so a change here moves
// the spacing of the whole page together.
constexpr w::LengthPair kKeymapPageUnit{0, 256};
constexpr toolkit::Length kKeymapPageScrollFade = 16 * toolkit::kPixel;

using appstate::Translate;

// Both a code that maps to no key and a key without a name end in the translated "unknown key"
// text. Key names themselves are not translated.
std::string key_text(const Translate& translate, std::uint32_t code) {
    if (settings::KeyCode::from_raw(code) != settings::kNoKey) {
        if (auto name = settings::KeyCode::name(code)) return std::string(*name);
    }
    return translated(translate, kt::kUnknownKey);
}

// The position in the list is the mouse code: 2 gives the middle click and 4 scrolling down, while
// 5 and above read as the generic other button.
std::string mouse_text(const Translate& translate, std::uint32_t index) {
    static constexpr PanelText kNames[] = {kt::kLeftClick, kt::kRightClick, kt::kMiddleClick, kt::kScrollUp,
                                           kt::kScrollDown};
    return translated(translate, index < std::size(kNames) ? kNames[index] : kt::kOtherMouseButton);
}

// The modifiers are added in a fixed order, Ctrl, Shift, Alt, whatever order they were pressed in,
// so equal bindings read the same. Ctrl and Shift with S gives "Ctrl+", then "Shift+", then "S".
std::string binding_text(const Translate& translate, const KeyBinding& binding) {
    if (const auto* k = std::get_if<KeyBinding::Keyboard>(&binding.value)) {
        std::string out;
        if (k->ctrl) out += translated(translate, kt::kCtrl) + "+";
        if (k->shift) out += translated(translate, kt::kShift) + "+";
        if (k->alt) out += translated(translate, kt::kAlt) + "+";
        return out + key_text(translate, k->key);
    }
    if (const auto* b = std::get_if<KeyBinding::Button>(&binding.value)) {
        // The code has two meanings: a key code when is_key is set, otherwise an index into the
        // mouse names.
        return b->is_key ? key_text(translate, b->code) : mouse_text(translate, b->code);
    }
    return translated(translate, kt::kNotBound);
}

// The English texts of the keymap's labels and categories that are catalog
// keys; every other label is a literal English text.
std::string_view english_text(std::string_view key_or_text) {
    // A text that is not in this table comes back unchanged, and shown_text takes that as the sign
    // of a literal. A catalog key missing here would therefore be treated as English text and
    // prefixed.
    static constexpr PanelText kKeyed[] = {
        {"keymap_entry.document_save", "Save Document"}, {"keymap_entry.document_save_version", "Save Version"},
        {"keymap_entry.document_new", "New Document"},   {"keymap_entry.document_undo", "Undo"},
        {"keymap_entry.document_redo", "Redo"},          {"keymap_group.document", "Document"},
    };
    for (const PanelText& text : kKeyed) {
        if (text.key == key_or_text) return text.english;
    }
    return key_or_text;
}

// A label or category in the UI language: a catalog key as it is, a
// literal under the key `prefix` + `name` ("keymap_entry.tool_move",
// "keymap_group.stage"), so that the page reads in one language.
std::string shown_text(const Translate& translate, std::string_view key_or_text, std::string_view prefix,
                       std::string_view name) {
    const std::string_view english = english_text(key_or_text);
    if (english != key_or_text) return translated(translate, {key_or_text, english});
    std::string key(prefix);
    // Spaces become underscores and letters lower case, so the category "Edge Tools" would be
    // looked up as "keymap_group.edge_tools". The cast to unsigned char is needed because
    // std::tolower is undefined for negative values, which a plain char can hold.
    for (char c : name) key.push_back(c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return translated(translate, {key, english});
}

std::string entry_label(const Translate& translate, const KeymapEntry& entry) {
    return shown_text(translate, entry.label, "keymap_entry.", entry.command_id);
}

// The category serves both as the text and as the name in the key, so entries with the same
// category always get the same heading.
std::string category_text(const Translate& translate, const KeymapEntry& entry) {
    return shown_text(translate, entry.category, "keymap_group.", entry.category);
}

// Two bindings group together when they are equal; disabled ones never do.
struct BindingHash {
    // The modifiers flip separate bits, 2 for Shift, 4 for Ctrl and 8 for Alt, so Ctrl+Shift flips
    // 6. A collision does no harm, since the map still compares the bindings themselves.
    std::size_t operator()(const KeyBinding& b) const {
        if (const auto* k = std::get_if<KeyBinding::Keyboard>(&b.value)) {
            return std::hash<std::uint32_t>{}(k->key) ^ (k->shift << 1) ^ (k->ctrl << 2) ^ (k->alt << 3);
        }
        // std::get throws on a disabled binding, so those must be filtered out before they are
        // hashed, as conflicting_commands does. The two masks below keep a key button and a mouse
        // button with the same code apart.
        const auto& button = std::get<KeyBinding::Button>(b.value);
        return std::hash<std::uint32_t>{}(button.code) ^ (button.is_key ? 0x55u : 0xaau);
    }
};

// Returns every command of a group that shares a binding: three commands on one key are all
// marked, not just the later ones. The set holds views of the ids, so the text behind them must
// outlive it.
std::unordered_set<std::string_view> conflicting_commands(const settings::Keymap& keymap) {
    std::unordered_map<KeyBinding, std::vector<std::string_view>, BindingHash> groups;
    for (const KeymapEntry& entry : keymap.entries) {
        if (std::holds_alternative<KeyBinding::Disabled>(entry.binding.value)) continue;
        groups[entry.binding].push_back(entry.command_id);
    }
    std::unordered_set<std::string_view> conflicts;
    for (const auto& [binding, ids] : groups) {
        if (ids.size() >= 2) conflicts.insert(ids.begin(), ids.end());
    }
    return conflicts;
}

// A command without a default entry counts as unmodified, as there is nothing to compare it with.
bool is_modified(const settings::Keymap& keymap, const KeymapEntry& entry) {
    const KeymapEntry* original = keymap.default_entry(entry.command_id);
    return original && !(original->binding == entry.binding);
}

Element marker(std::uint8_t level, std::string_view id) {
    Element line(std::make_unique<w::SeparatorLine>(w::LengthPair{0, 0}, w::LengthPair{2 * toolkit::kPixel, 0},
                                                    toolkit::ContentRole{4, level, 0}, true, true));
    line.expand[1] = true;
    return std::move(line).with_id(id);
}

Element binding_button(const Translate& translate, const settings::Keymap& keymap, const KeymapEntry& entry) {
    const KeymapEntry* original = keymap.default_entry(entry.command_id);
    auto behaviour = std::make_unique<w::ButtonBehavior>();
    behaviour->surface = {1, 3, {}};
    behaviour->highlight = {w::kHighlightSurface, 0, 0};
    // The layer is made while the page is built, not at the click, so the editor starts from the
    // binding shown on the button. The default is copied into the optional, and is empty for a
    // command that has none.
    behaviour->on_click = toolkit::Effects::push_layer(
        keymap_editor_layer(std::string(entry.command_id), entry.binding,
                            original ? std::optional<KeyBinding>(original->binding) : std::nullopt));
    Element button(std::move(behaviour));
    button.children.push_back(text_label(binding_text(translate, entry.binding), {.font_style = 1}));
    return std::move(button).with_id(std::string(entry.command_id) + ".binding");
}

Element command_row(const Translate& translate, const settings::Keymap& keymap, const KeymapEntry& entry,
                    bool conflicting) {
    Element row = stack_of(toolkit::ContainerKind::Row, kKeymapPageUnit);
    row.expand[0] = true;
    // The unchecked cast relies on stack_of giving a Row a LinearContainer as its widget.
    static_cast<toolkit::LinearContainer&>(*row.widget).cross_align = 1;
    // The two markers are independent, so a changed binding that also clashes shows both, the
    // conflict first.
    if (conflicting) row.children.push_back(marker(6, "conflict_marker"));
    if (is_modified(keymap, entry)) row.children.push_back(marker(4, "modified_marker"));
    Element label = text_label(entry_label(translate, entry));
    // The label takes the spare width, which pushes the binding button to the far end of the row.
    label.expand[0] = true;
    row.children.push_back(std::move(label));
    row.children.push_back(binding_button(translate, keymap, entry));
    return std::move(row).with_id(entry.command_id);
}

Element category_frame(const Translate& translate, const settings::Keymap& keymap,
                       const std::vector<const KeymapEntry*>& entries,
                       const std::unordered_set<std::string_view>& conflicts) {
    Element rows = stack_of(toolkit::ContainerKind::Column, kKeymapPageUnit);
    rows.expand[0] = true;
    for (const KeymapEntry* entry : entries) {
        // A separator goes before each row but the first, so three commands make five children.
        if (!rows.children.empty()) rows.children.push_back(separator());
        rows.children.push_back(command_row(translate, keymap, *entry, conflicts.contains(entry->command_id)));
    }
    std::vector<Element> children;
    children.push_back(std::move(rows));
    Element frame = w::frame({1, 1, {}}, kKeymapPageUnit, std::move(children));
    frame.expand[0] = true;
    return frame;
}

Element page_of(const Translate& translate, const settings::Keymap& keymap) {
    const std::unordered_set<std::string_view> conflicts = conflicting_commands(keymap);
    // Ordered by the bytes of the shown category text.
    std::map<std::string, std::vector<const KeymapEntry*>> categories;
    for (const KeymapEntry& entry : keymap.entries) {
        // Grouping by the shown text means that two categories translated alike share one heading.
        // Within a group the entries keep the keymap's order.
        categories[category_text(translate, entry)].push_back(&entry);
    }
    Element column = stack_of(toolkit::ContainerKind::Column, kKeymapPageUnit);
    column.expand[0] = true;
    for (const auto& [shown, entries] : categories) {
        if (!column.children.empty()) {
            // The two empty children add two more gaps, so a category stands further from the
            // previous frame than its heading does from its own frame.
            column.children.emplace_back(std::make_unique<toolkit::EmptyWidget>());
            column.children.emplace_back(std::make_unique<toolkit::EmptyWidget>());
        }
        Element heading = text_label(shown, {.font_style = 3});
        heading.expand[0] = true;
        // The id contains the translated text, so it changes with the UI language; the map's
        // unique keys keep it distinct within the page.
        column.children.push_back(std::move(heading).with_id("category:" + shown));
        column.children.push_back(category_frame(translate, keymap, entries, conflicts));
    }
    Element scroll(std::make_unique<w::ScrollView>(true, kKeymapPageScrollFade));
    scroll.expand[0] = scroll.expand[1] = true;
    scroll.children.push_back(std::move(column));
    return std::move(scroll).with_id("keymap_editor_flexbox");
}

}  // namespace

std::string keymap_binding_text(const toolkit::UpdateContext& ctx, const KeyBinding& binding) {
    return binding_text(translate_of(ctx), binding);
}

toolkit::Element keymap_settings_page(const toolkit::UpdateContext& ctx) {
    const Translate& translate = translate_of(ctx);
    const auto* state = ctx.state ? dynamic_cast<const appstate::AppState*>(ctx.state) : nullptr;
    // Without an application state the page is built from a default-constructed keymap instead of
    // failing. The temporary lives until page_of has returned.
    if (!state) return page_of(translate, settings::Keymap{});
    auto settings_ref = state->settings.settings().try_borrow();
    // While the record is being written there is nothing to read; the page
    // is built again with the next rebuild.
    if (!settings_ref) return page_of(translate, settings::Keymap{});
    // The borrow in settings_ref is still held during this call, which keeps the entries valid
    // while page_of points into them.
    return page_of(translate, (**settings_ref).keymap);
}

}  // namespace tv::panels
