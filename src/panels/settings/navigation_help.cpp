/*
 * Builds the navigation help: a button labelled from the current keymap preset, and the popover it
 * opens with that preset's rotate, pan and zoom lines. The button pushes a layer whose content is
 * a shared function, run against the application state at each view, so a changed preset or
 * language shows without reopening it. The popover's buttons open a settings page or write false
 * to the show-help cell, and each of them also closes the popover. Settings are read through short
 * borrows, and button and popover take their window side from one helper, so they stay together.
 */
#include "panels/settings/internal/navigation_help.h"

#include <string>
#include <utility>

#include "appstate/messages.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/property_binding.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "panels/settings/internal/settings_texts.h"
#include "panels/settings/settings_modal.h"
#include "panels/element_presets.h"
#include "panels/settings/internal/settings_texts.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {
namespace {

namespace t = settings_texts;
using toolkit::Element;

constexpr int kPopoverWidth = 300;
// The popover sits above the help button: the screen's 10 px margin, the
// button and one more margin.
constexpr int kPopoverMargin = 10;
// 56 less the two 10 px margins leaves 36 px for the button. A change to the button's height or to
// its margin has to be carried into this number by hand.
constexpr int kAboveButton = 56;

// Appends the close after any follow-ups already in the effects, so the wrapped action is kept and
// the popover goes away as well. The layer meant is the one holding the pressed button.
toolkit::Effects then_close(toolkit::Effects effects) {
    effects.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
    return effects;
}

toolkit::Effects open_page(const appstate::AppState& app, std::uint64_t page) {
    return then_close(open_settings_modal(app.settings.shared_settings(), page));
}

// Sends the hide as one finished change: phase End, with no begin or update before it. The
// std::any has to hold a bool, the type of the cell's value.
toolkit::Effects hide_help(std::uint64_t cell_id) {
    return then_close(toolkit::Effects::message(
        std::make_unique<appstate::PropertyChange>(cell_id, std::any(false),
                                                   static_cast<std::uint8_t>(ChangePhase::End))));
}

// The side of the window away from the user's hand (0 start, 2 end): the
// tools and the stage's actions are on the hand's side.
std::uint8_t help_side(const appstate::AppState& app) { return chrome::left_handed(app) ? 2 : 0; }

// The popover placed above the help button, on the button's side of the
// window; the rest of the layer is empty containers, which take no press,
// so a press there closes the layer.
Element placed_above_help_button(Element popover, std::uint8_t side) {
    Element column = stack_of(toolkit::ContainerKind::Column, {0, 0});
    // The cast relies on stack_of making a LinearContainer for a Column. The side uses the same
    // numbers as cross_align, 0 for start and 2 for end.
    static_cast<toolkit::LinearContainer&>(*column.widget).cross_align = side;
    column.expand[1] = true;
    // This spacer takes the spare height and pushes the popover down; the fixed one added last
    // holds it 56 px above the window's bottom.
    column.children.push_back(spacer(false, true));
    column.children.push_back(std::move(popover));
    column.children.push_back(chrome::sized(spacer(false, false), 0, kAboveButton));
    column.expand[0] = true;
    Element row = stack_of(toolkit::ContainerKind::Row, {0, 0});
    row.expand[0] = row.expand[1] = true;
    row.children.push_back(chrome::sized(spacer(false, false), kPopoverMargin, 0));
    row.children.push_back(std::move(column));
    row.children.push_back(chrome::sized(spacer(false, false), kPopoverMargin, 0));
    return row;
}

}  // namespace

// Gives nullopt when the context's state is not an AppState, or when the content pointer or the
// function in it is empty. The pointer is tested before it is dereferenced, so the order of the
// checks matters.
std::optional<std::vector<Element>> Popover::view(const toolkit::UpdateContext& ctx) {
    const auto* app = dynamic_cast<const appstate::AppState*>(ctx.state);
    if (!app || !content_ || !*content_) return std::nullopt;
    // A blocking frame: a press on the popover's own texts keeps it open.
    Element frame(std::make_unique<toolkit::widgets::Frame>(toolkit::SurfaceRole{2, 0, {}},
                                                            toolkit::widgets::LengthPair{0, 256}, true));
    frame.children.push_back((*content_)(*app));
    std::vector<Element> out;
    out.push_back(
        placed_above_help_button(chrome::sized(std::move(frame), width_, height_).with_id("popover"), help_side(*app)));
    return out;
}

Element navigation_help_view(NavigationHelpPages pages, const appstate::AppState& app) {
    settings::KeymapPreset preset = settings::KeymapPreset::Default;
    std::uint64_t help_cell = 0;
    // The preset and the cell id are copied out and the borrow ends with this block, before any
    // element is built. On a refused borrow the texts are those of the Default preset.
    if (auto settings_ref = app.settings.settings().try_borrow()) {
        preset = (**settings_ref).camera_control.keymap_preset.value;
        help_cell = (**settings_ref).camera_control.show_navigation_help.id;
    }
    const appstate::Translate& translate = app.controller.translate;
    const t::PresetSummary& summary = t::preset_summary(preset);

    Element texts = stack_of(toolkit::ContainerKind::Column, {0, 64});
    texts.expand[0] = true;
    texts.children.push_back(text_label(translated(translate, t::kHelpTitle), {.font_style = 3}));
    for (PanelText line : {summary.rotate, summary.pan, summary.zoom}) {
        texts.children.push_back(text_label(translated(translate, line), {.font_style = 1}));
    }

    Element column = stack_of(toolkit::ContainerKind::Column, {0, 256});
    column.expand[0] = true;
    column.children.push_back(std::move(texts).with_id("navigation_help_texts"));
    column.children.push_back(spacer(true, false));
    // The ids here come from the English texts, so a button keeps its id when its label changes
    // language.
    column.children.push_back(
        Button::make(translated(translate, t::kHelpNavigationSettings), open_page(app, pages.navigation))
            .with_id(t::kHelpNavigationSettings.english));
    column.children.push_back(Button::make(translated(translate, t::kHelpShowKeymap), open_page(app, pages.keymap))
                                  .with_id(t::kHelpShowKeymap.english));
    column.children.push_back(
        Button::make_alt(translated(translate, t::kHelpHide), hide_help(help_cell)).with_id(t::kHelpHide.english));
    return column;
}

// The lambda copies the page numbers because it outlives this call, while the state is handed to
// it at each run. Placement is Origin because placed_above_help_button does the positioning
// itself, inside a row that fills the layer.
toolkit::LayerDesc navigation_help_layer(NavigationHelpPages pages) {
    auto content = std::make_shared<const Popover::Content>(
        [pages](const appstate::AppState& app) { return navigation_help_view(pages, app); });
    toolkit::LayerDesc desc;
    desc.name = "popover";
    desc.root = std::make_unique<Popover>(std::move(content), kPopoverWidth, 0);
    desc.placement = toolkit::Placement::Origin;
    desc.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return desc;
}

// Gives no button when the setting is off or the settings cannot be borrowed. Pressing the
// popover's hide button therefore also removes this button at the next successful read.
std::optional<Element> navigation_help_button(const appstate::AppState& app) {
    settings::KeymapPreset preset = settings::KeymapPreset::Default;
    {
        // The inner scope ends the borrow before the label and the layer are made; the preset is
        // the one value carried out of it.
        auto settings_ref = app.settings.settings().try_borrow();
        if (!settings_ref || !(**settings_ref).camera_control.show_navigation_help.value) return std::nullopt;
        preset = (**settings_ref).camera_control.keymap_preset.value;
    }
    const appstate::Translate& translate = app.controller.translate;
    const std::string label =
        translated(translate, t::kHelpTitle) + " : " + translated(translate, t::preset_summary(preset).activate);
    Element button = Button::make(label, toolkit::Effects::push_layer(navigation_help_layer()));
    button.expand[0] = false;
    return chrome::aligned(std::move(button), help_side(app), 2).with_id("navigation_help");
}

}  // namespace tv::panels
