/*
 * Builds the contents of two window-centred layers, one for packing islands and one for aligning
 * them. The packing panel keeps its options in settings_: each control posts a PackPanelMessage
 * back to the panel, handle_message writes the option, and the next view shows it and puts it into
 * the pack button's message. The effort list lives in another layer, so it needs this layer's key,
 * which notify stores before a pick can use it. The alignment panel keeps no state, and its
 * buttons post document messages directly.
 */
#include "panels/control/internal/pack_panels.h"

#include <functional>

#include "actions/document_message.h"
#include "actions/pack_with_settings.h"
#include "appstate/app_state.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/control/internal/selection_panel.h"
#include "panels/editors/internal/enum_selector.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels::control {
namespace {

using toolkit::Element;

// Fills the vector with push_back because a braced initializer list could only be copied from,
// while the element has to be moved in.
std::vector<Element> one(Element e) {
    std::vector<Element> out;
    out.push_back(std::move(e));
    return out;
}

// The frame of both panels, named `id`: the title with a close button
// ("close") that closes the panel's own layer, a divider, then `body`.
Element titled_panel(std::string_view id, std::string title, Element body) {
    Element title_row = unit_row();
    title_row.expand[0] = true;
    Element label = text_label(title);
    // The label takes the spare width of the row, which pushes the close button to the far end.
    label.expand[0] = true;
    title_row.children.push_back(std::move(label));
    title_row.children.push_back(Button::close(toolkit::Effects::close_own_layer()).with_id("close"));
    Element column = unit_column();
    column.children.push_back(std::move(title_row));
    column.children.push_back(separator());
    column.children.push_back(std::move(body));
    Element frame(std::make_unique<toolkit::widgets::Frame>(toolkit::SurfaceRole{2, 0, {}}, kOneUnit));
    frame.children.push_back(std::move(column));
    return std::move(frame).with_id(id);
}

// Centred in the window: the button that opens the layer hands over no
// place to anchor it at.
toolkit::LayerDesc centred_layer(std::string name, std::unique_ptr<toolkit::Widget> root) {
    toolkit::LayerDesc layer;
    layer.name = std::move(name);
    layer.root = std::move(root);
    layer.placement = toolkit::Placement::Centred;
    return layer;
}

// Effects holding a single message for one given element, where Effects::message takes no address.
toolkit::Effects to_element(toolkit::MessagePtr message, const toolkit::ElementAddress& target) {
    toolkit::Effects effects;
    effects.element_messages.emplace_back(std::move(message), target);
    return effects;
}

// The button is put together by hand so that its face can stack the icon above the caption. The
// click effects are moved into the behaviour, which owns them from then on.
Element pack_button(std::string label, toolkit::Effects click) {
    auto behaviour = std::make_unique<toolkit::widgets::ButtonBehavior>();
    behaviour->on_click = std::move(click);
    behaviour->surface = {kEmphasisedFace, 0, {}};
    Element face = stack_of(toolkit::ContainerKind::Column, kHalfUnit);
    face.align[0] = face.align[1] = 1;
    face.children.push_back(toolkit::widgets::icon("app::validate"));
    face.children.push_back(text_label(label, {.align_h = 1}));
    Element button(std::move(behaviour));
    button.expand[0] = true;
    button.children.push_back(std::move(face));
    // Only the height gets a minimum here; the width comes from expand[0].
    at_least(button, 0, 60);
    return std::move(button).with_id("pack_islands_button");
}

}  // namespace

// Takes one edited option and stores it in settings_. The edit stays inside the panel, so the
// returned effects are empty; nothing reaches the document until the pack button is pressed.
// Messages of another type are ignored.
toolkit::Effects UvPackingPanel::handle_message(toolkit::Message& message) {
    const auto* edit = dynamic_cast<const PackPanelMessage*>(&message);
    if (!edit) return {};
    // The four switches read the value as a flag, with any nonzero byte meaning on. The effort
    // case reads the same byte as a number.
    const bool on = edit->value != 0;
    switch (edit->field) {
        case PackPanelMessage::Effort:
            // The byte is checked before the cast, so a value above Extra leaves the former effort
            // in place instead of putting a number outside the enumeration into settings_.
            if (edit->value <= static_cast<std::uint8_t>(document::SearchEffort::Extra)) {
                settings_.effort = static_cast<document::SearchEffort>(edit->value);
            }
            break;
        // The panel offers "allow" while the settings store "keep", so these two are inverted.
        // Turning the scale switch on sends 1, on becomes true and keep_scale becomes false; view
        // inverts it again to show the switch as on. Flips and symmetry are stored in the sense
        // shown and need no inversion.
        case PackPanelMessage::AllowScale: settings_.keep_scale = !on; break;
        case PackPanelMessage::AllowRotation: settings_.keep_rotation = !on; break;
        case PackPanelMessage::AllowFlips: settings_.allow_flips = on; break;
        case PackPanelMessage::UseSymmetry: settings_.use_symmetry = on; break;
        default: break;
    }
    return {};
}

std::optional<toolkit::ElementSettings> UvPackingPanel::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings settings;
    // Asks for notify, the one place in these methods that writes layer_key_.
    settings.notify = true;
    return settings;
}

// Writes through the shared pointer instead of replacing it, so effort callbacks that already hold
// a copy of the pointer see the key too.
void UvPackingPanel::notify(toolkit::EventContext& ctx, toolkit::Element&) { *layer_key_ = ctx.address().layer_key; }

// Builds the whole panel anew from settings_. The controls hold no option of their own: each is
// given the stored value and reports a change through a PackPanelMessage.
std::optional<std::vector<Element>> UvPackingPanel::view(const toolkit::UpdateContext& ctx) {
    using namespace texts;
    const appstate::Translate& translate = translate_of(ctx);
    // The switches post to this layer's root; the effort list, in a layer
    // of its own, names this layer by its key, read when the list is built.
    const toolkit::ElementAddress self{};
    // The callback below gets its own share of the key's storage and not a pointer to the panel,
    // so it stays valid even if it outlives this panel object.
    const std::shared_ptr<const std::uint64_t> layer_key = layer_key_;

    // Works in two steps: local(field) fixes which option is meant, and the function it returns
    // turns the switch's new state into a message with the value 0 or 1.
    const auto local = [self](std::uint8_t field) {
        return [self, field](bool on) -> toolkit::MessagePtr {
            return std::make_unique<PackPanelMessage>(field, static_cast<std::uint8_t>(on));
        };
    };
    // The id is made from the English caption, so it stays the same when the shown caption is
    // translated.
    const auto captioned_switch = [&](PanelText caption, bool on, std::uint8_t field) {
        return tool_option_row(translate, caption,
                               switch_element(on, local(field), self, std::string(caption.english) + " switch"));
    };

    using Effort = OptionItem<std::uint8_t>;
    std::vector<Effort> efforts;
    efforts.reserve(4);
    // Numbers the efforts by position: fast is 0, normal 1, thorough 2 and extra 3. handle_message
    // casts this number straight to SearchEffort, so the list must keep the order of that
    // enumeration.
    std::uint8_t value = 0;
    for (const PanelText effort : {kEffortFast, kEffortNormal, kEffortThorough, kEffortExtra}) {
        efforts.emplace_back(translated(translate, effort), value++);
    }
    // The key is read inside the callback, each time it runs, and not while this view is built. A
    // key stored by notify after the view was made is therefore still picked up.
    auto pick = std::make_shared<const std::function<toolkit::Effects(std::uint8_t)>>([layer_key](std::uint8_t value) {
        return to_element(std::make_unique<PackPanelMessage>(PackPanelMessage::Effort, value),
                          toolkit::ElementAddress{*layer_key, {}});
    });
    Element effort_row = unit_row();
    Element effort_label = text_label(translated(translate, kSearchEffort));
    effort_row.children.push_back(std::move(at_least(effort_label, 160, 0)));
    Element selector(std::make_unique<EnumSelector<std::uint8_t>>(
        std::move(efforts), CallbackBinding<std::uint8_t>{pick, static_cast<std::uint8_t>(settings_.effort)}));
    selector.expand[0] = true;
    at_least(selector, 160, 0);
    effort_row.expand[0] = true;
    effort_row.children.push_back(std::move(selector.with_id("Search Effort")));

    // Both switches show the negated setting, matching the negation in handle_message; change one
    // side only together with the other.
    Element scale_rotation = unit_row();
    scale_rotation.children.push_back(
        captioned_switch(kAllowScale, !settings_.keep_scale, PackPanelMessage::AllowScale));
    scale_rotation.children.push_back(
        captioned_switch(kAllowRotation, !settings_.keep_rotation, PackPanelMessage::AllowRotation));
    Element flips_symmetry = unit_row();
    flips_symmetry.children.push_back(
        captioned_switch(kAllowFlips, settings_.allow_flips, PackPanelMessage::AllowFlips));
    flips_symmetry.children.push_back(
        captioned_switch(kUseSymmetry, settings_.use_symmetry, PackPanelMessage::UseSymmetry));

    Element options = unit_column();
    options.children.push_back(std::move(effort_row));
    options.children.push_back(separator());
    options.children.push_back(std::move(scale_rotation));
    options.children.push_back(std::move(flips_symmetry));

    Element body = unit_row();
    body.children.push_back(std::move(options));
    body.children.push_back(vertical_divider());
    // The pack message is made from object_, texture_set_ and settings_ while the view is built,
    // not at the click. A changed option therefore depends on the view being built again before
    // the button carries it.
    body.children.push_back(tool_option_column(
        pack_button(translated(translate, kPack),
                    toolkit::Effects::message(
                        std::make_unique<actions::PackIslandsWithSettings>(object_, texture_set_, settings_)))));
    return one(titled_panel("pack_islands", translated(translate, kPackTitle), std::move(body)));
}

std::optional<std::vector<Element>> IslandAlignmentPanel::view(const toolkit::UpdateContext& ctx) {
    using namespace texts;
    const appstate::Translate& translate = translate_of(ctx);
    // The byte is 1 for horizontal and 0 for vertical alignment, the reverse of the order in which
    // the buttons might be numbered.
    const auto align = [](std::uint8_t horizontal) {
        return toolkit::Effects::message(chrome::document_message(actions::AlignUvIslands{{horizontal}}));
    };
    Element buttons = unit_row();
    buttons.children.push_back(action_button(translated(translate, kHorizontal), "action::align_horizontal", align(1)));
    buttons.children.push_back(action_button(translated(translate, kVertical), "action::align_vertical", align(0)));
    return one(titled_panel("align_islands", translated(translate, kAlignTitle), std::move(buttons)));
}

// The given settings are the panel's starting options. Object and texture set are fixed at
// opening, since handle_message changes settings_ alone; a later change of the active object does
// not redirect an open panel.
toolkit::LayerDesc pack_islands_layer(std::uint64_t object, std::uint64_t texture_set,
                                      const document::PackSettings& settings) {
    return centred_layer("pack_islands", std::make_unique<UvPackingPanel>(object, texture_set, settings));
}

toolkit::LayerDesc align_islands_layer() {
    return centred_layer("align_islands", std::make_unique<IslandAlignmentPanel>());
}

}  // namespace tv::panels::control
