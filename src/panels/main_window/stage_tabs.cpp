#include "panels/main_window/stage_tabs.h"

#include "panels/main_window/chrome.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"

namespace tv::panels {
namespace {

using toolkit::Element;
using toolkit::widgets::ButtonBehavior;

const char* stage_label(document::Stage stage) {
    switch (stage) {
        case document::Stage::Retopology: return "Retopo";
        case document::Stage::Unwrap:
        case document::Stage::Pack: return "Unwrap";
        case document::Stage::Bake: return "Bake";
    }
    return "";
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
    static_cast<ButtonBehavior&>(*e.widget).highlight.kind = look;
    return e;
}

}  // namespace

const char* inspector_id(std::uint8_t index) {
    static const char* const ids[kInspectorCount] = {"EditMesh", "Viewport", "Scene", "Document"};
    return index < kInspectorCount ? ids[index] : "";
}

Element stage_tab(const appstate::AppState& app, const toolkit::Theme* theme, document::Stage stage) {
    const bool selected = chrome::active_stage(app) == stage;
    actions::ShowStage show;
    show.value = document::stage_byte(stage);
    const std::uint8_t look = selected ? toolkit::widgets::kHighlightNone : toolkit::widgets::kHighlightSurface;
    Element tab = labelled_button(stage_label(stage), toolkit::Effects::message(chrome::document_message(show)), look);
    tab.with_id(stage_label(stage));
    tab = chrome::sized(std::move(tab), 100, 0);
    if (selected && theme) tab.hooks[0].push_back(stage_highlight(*theme));
    return tab;
}

Element stage_selector(const appstate::AppState& app, const toolkit::Theme* theme) {
    Element tabs = chrome::row();
    for (document::Stage stage : {document::Stage::Retopology, document::Stage::Unwrap, document::Stage::Bake})
        tabs.children.push_back(stage_tab(app, theme, stage));
    Element selector = chrome::frame(1, 0);
    selector.with_id("stagesel");
    selector.children.push_back(std::move(tabs));
    return selector;
}

Element inspector_button(const appstate::AppState& app, const toolkit::Theme* theme, std::uint8_t index) {
    actions::ToggleDisplayChoice toggle;
    toggle.value = index;
    // The inspectors' icons are not in the icon font yet: the buttons show
    // the inspector's name.
    Element button = labelled_button(inspector_id(index), toolkit::Effects::message(chrome::document_message(toggle)),
                                     toolkit::widgets::kHighlightSurface);
    button.with_id(inspector_id(index));
    button = chrome::sized(std::move(button), 30, 30);
    if (app.document_side.panels.panel_choice == index && theme) {
        const toolkit::Color border = theme->color({1, 0, {}}, toolkit::VisualState::Normal).border;
        const toolkit::SurfaceStyle mark{.border = border, .border_width = 2 * toolkit::kPixel};
        button.hooks[0].push_back(std::make_shared<toolkit::widgets::StyleDecoration>(mark, true));
    }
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
