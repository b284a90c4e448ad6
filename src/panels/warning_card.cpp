/*
 * Builds a notice card in two stages. The make functions and with_action fill a NoticeCard with
 * texts and, where given, their translation keys; build_warning_card then translates the texts and
 * lays them out as a framed column with a button for each action. The untranslated title doubles
 * as the frame's id, so the id does not change with the language.
 */
#include "panels/internal/warning_card.h"

#include <memory>
#include <string>
#include <string_view>

#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/panel_outline.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/text_block.h"

namespace tv::panels {
namespace {

using toolkit::Element;

Element filling_width(Element e) {
    e.expand[0] = true;
    return e;
}

}  // namespace

NoticeCard NoticeCard::make(std::string title, std::string body) {
    return NoticeCard{.title = std::move(title), .body = std::move(body), .actions = {}};
}

// Keeps the English text next to its key, so that translation can wait until the card is built.
NoticeCard NoticeCard::make(PanelText title, PanelText body) {
    NoticeCard card = make(std::string(title.english), std::string(body.english));
    card.title_key = title.key;
    card.body_key = body.key;
    return card;
}

NoticeCard&& NoticeCard::with_action(toolkit::Effects effects, std::string label) && {
    actions.clear();
    actions.push_back(NoticeAction{.effects = std::move(effects), .label = std::move(label), .label_key = {}});
    return std::move(*this);
}

NoticeCard&& NoticeCard::with_action(toolkit::Effects effects, PanelText label) && {
    // The inner call returns a reference to this same object, so dropping the result loses
    // nothing. It leaves exactly one action, which makes back() valid on the next line.
    std::move(*this).with_action(std::move(effects), std::string(label.english));
    actions.back().label_key = label.key;
    return std::move(*this);
}

Element build_warning_card(NoticeCard card, const appstate::Translate& translate, int body_width) {
    namespace w = toolkit::widgets;
    Element column = Element::container(toolkit::ContainerKind::Column);
    column.expand[0] = column.expand[1] = true;
    column.children.push_back(filling_width(w::label(translated(translate, {card.title_key, card.title}))));
    // The body wraps, so that a long text (or one without spaces, as in
    // Japanese) stays within the notice column.
    // Only the body's first line is shown, as with the title.
    const std::string body_text = translated(translate, {card.body_key, card.body});
    // Without a line break find gives npos and substr keeps the whole text; "One\nTwo" gives
    // "One".
    const std::string_view first_line = std::string_view(body_text).substr(0, body_text.find('\n'));
    auto body = std::make_unique<w::Paragraph>(first_line, true, std::uint8_t{1}, toolkit::ContentRole{3, 1, 0});
    body->prefer_at_most(body_width * toolkit::kPixel);
    column.children.push_back(filling_width(Element(std::move(body))));
    for (NoticeAction& action : card.actions) {
        // The effects are moved out of the card, which this function holds by value.
        column.children.push_back(
            Button::make(translated(translate, {action.label_key, action.label}), std::move(action.effects)));
    }
    Element frame(std::make_unique<w::Frame>(toolkit::SurfaceRole{1, 0, {}}, w::LengthPair{0, 512}));
    frame.with_id(card.title);
    frame.hooks[0].push_back(panel_outline());
    frame.children.push_back(std::move(column));
    return frame;
}

}  // namespace tv::panels
