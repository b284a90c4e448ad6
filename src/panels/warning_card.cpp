#include "panels/warning_card.h"

#include <memory>

#include "panels/blocks/buttons.h"
#include "panels/blocks/panel_outline.h"
#include "toolkit/layout.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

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
    std::move(*this).with_action(std::move(effects), std::string(label.english));
    actions.back().label_key = label.key;
    return std::move(*this);
}

Element build_warning_card(NoticeCard card, const appstate::Translate& translate) {
    namespace w = toolkit::widgets;
    Element column = Element::container(toolkit::ContainerKind::Column);
    column.expand[0] = column.expand[1] = true;
    column.children.push_back(filling_width(w::label(translated(translate, {card.title_key, card.title}))));
    column.children.push_back(
        filling_width(Element(std::make_unique<w::Label>(translated(translate, {card.body_key, card.body}),
                                                         std::uint8_t{1}, toolkit::ContentRole{3, 1, 0}))));
    for (NoticeAction& action : card.actions) {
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
