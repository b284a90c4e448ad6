/*
 * Builds the two groups of controls for the top bar: the selector of stage tabs and the bar of
 * inspector icon buttons. Each builder reads the application state once, composes toolkit elements
 * and returns them by value, so what is selected or open is worked out anew at every call. Clicks
 * change nothing here: a control carries a ready-made document message, and its new look comes
 * with the next build. The selected and open marks need a theme; without one the controls are
 * built unmarked.
 */
#include "panels/main_window/internal/stage_tabs.h"

#include "panels/main_window/chrome.h"
#include "panels/panel_texts.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels {
namespace {

using toolkit::Element;
using toolkit::widgets::ButtonBehavior;

// Unwrap and Pack share one label, so the label alone does not tell these two stages apart.
PanelText stage_label(document::Stage stage) {
    switch (stage) {
        case document::Stage::Retopology: return texts::kStageRetopo;
        case document::Stage::Unwrap:
        case document::Stage::Pack: return texts::kStageUnwrap;
        case document::Stage::Bake: return texts::kStageBake;
    }
    // Reached only by a value outside the cases above, which gets an empty label.
    return {};
}

PanelText inspector_label(std::uint8_t index) {
    // The position is the inspector's index, the same one that picks the icon, goes out in the
    // click's message and is compared with the open panel. A new inspector needs an entry here and
    // in `kIcons`; a short list still compiles and leaves an empty entry.
    static constexpr PanelText kLabels[kInspectorCount] = {texts::kInspectorEditMesh, texts::kInspectorViewport,
                                                           texts::kInspectorScene, texts::kInspectorDocument};
    return index < kInspectorCount ? kLabels[index] : PanelText{};
}

// The selected tab carries the stage highlight: the theme's accent, at half
// strength in a light theme.
std::shared_ptr<toolkit::ElementHook> stage_highlight(const toolkit::Theme& theme) {
    const float strength = theme.is_dark() ? 1.0f : 0.5f;
    const toolkit::SurfaceStyle style{.fill = chrome::scaled_color(theme.data().accent, strength)};
    return std::make_shared<toolkit::widgets::StyleDecoration>(style, true);
}

Element labelled_button(std::string_view text, toolkit::Effects click, std::uint8_t look) {
    Element e = toolkit::widgets::text_button(text, std::move(click));
    // The cast is unchecked: it relies on `text_button` making a `ButtonBehavior`. Only the
    // highlight's kind is replaced.
    static_cast<ButtonBehavior&>(*e.widget).highlight.kind = look;
    return e;
}

}  // namespace

// The labels are literals, so their views end in a NUL.
const char* inspector_id(std::uint8_t index) {
    // The index is tested first, so one out of range gives "" and never the data pointer of an
    // empty label.
    return index < kInspectorCount ? inspector_label(index).english.data() : "";
}

Element stage_tab(const appstate::AppState& app, const toolkit::Theme* theme, document::Stage stage) {
    const bool selected = chrome::active_stage(app) == stage;
    actions::ShowStage show;
    show.value = document::stage_byte(stage);
    // The selected tab drops the ordinary surface highlight, as its accent decoration is added
    // below.
    const std::uint8_t look = selected ? toolkit::widgets::kHighlightNone : toolkit::widgets::kHighlightSurface;
    const PanelText label = stage_label(stage);
    Element tab =
        labelled_button(translated(app, label), toolkit::Effects::message(chrome::document_message(show)), look);
    // The id stays English while the shown text is translated, so looking a tab up by id works in
    // any UI language.
    tab.with_id(label.english);
    tab = chrome::sized(std::move(tab), 100, 0);
    if (selected && theme) tab.hooks[0].push_back(stage_highlight(*theme));
    return tab;
}

Element stage_selector(const appstate::AppState& app, const toolkit::Theme* theme) {
    Element tabs = chrome::row();
    // Pack gets no tab of its own.
    for (document::Stage stage : {document::Stage::Retopology, document::Stage::Unwrap, document::Stage::Bake})
        tabs.children.push_back(stage_tab(app, theme, stage));
    Element selector = chrome::frame(1, 0);
    selector.with_id("stagesel");
    selector.children.push_back(std::move(tabs));
    return selector;
}

// The open inspector's mark: the theme's accent as a 2 px border over a
// faint accent fill, which shows on the bar's surface in both themes.
std::shared_ptr<toolkit::ElementHook> open_inspector_mark(const toolkit::Theme& theme) {
    const toolkit::Color accent = theme.data().accent;
    // The corner radius is read from the theme, so the outline follows the theme's rounding.
    const toolkit::SurfaceStyle mark{.fill = chrome::scaled_color(accent, 0.25f),
                                     .border = accent,
                                     .corner_radius = theme.color({1, 0, {}}, toolkit::VisualState::Normal).corner_radius,
                                     .border_width = 2 * toolkit::kPixel};
    return std::make_shared<toolkit::widgets::StyleDecoration>(mark, true);
}

Element inspector_button(const appstate::AppState& app, const toolkit::Theme* theme, std::uint8_t index) {
    static constexpr std::string_view kIcons[kInspectorCount] = {"inspector::mesh", "inspector::viewport",
                                                                 "inspector::scene", "inspector::document"};
    // The same message goes out whether this inspector is open or closed; the button does not
    // decide which way it toggles.
    actions::ToggleDisplayChoice toggle;
    toggle.value = index;
    Element glyph = chrome::aligned(toolkit::widgets::icon(std::string(kIcons[index])), 1, 1);
    Element button =
        toolkit::widgets::button(std::move(glyph), toolkit::Effects::message(chrome::document_message(toggle)));
    static_cast<ButtonBehavior&>(*button.widget).highlight.kind = toolkit::widgets::kHighlightSurface;
    button.with_id(inspector_id(index));
    button = chrome::sized(std::move(button), 30, 30);
    // With no inspector open, `panel_choice` lies outside the valid indices, so no button matches
    // and none is marked.
    if (app.document_side.panels.panel_choice == index && theme) button.hooks[0].push_back(open_inspector_mark(*theme));
    return button;
}

Element inspector_bar(const appstate::AppState& app, const toolkit::Theme* theme) {
    Element buttons = chrome::row();
    for (std::uint8_t i = 0; i < kInspectorCount; ++i) buttons.children.push_back(inspector_button(app, theme, i));
    Element bar = chrome::frame(1, 0);
    bar.with_id("inspectorbar");
    bar = chrome::sized(std::move(bar), 250, 0);
    bar.children.push_back(std::move(buttons));
    return bar;
}

}  // namespace tv::panels
