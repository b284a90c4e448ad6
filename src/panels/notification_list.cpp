#include "panels/internal/notification_list.h"

#include <string>

#include "appstate/messages.h"
#include "panels/element_presets.h"
#include "toolkit/app.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/text_block.h"

namespace tv::panels {
namespace {

using toolkit::Element;
namespace w = toolkit::widgets;

// The list's request to rebuild itself, sent to its own element: its
// delivery alone rebuilds the element, so the list's message handler is the
// widget default.
struct NotificationListRefresh final : toolkit::Message {
    std::unique_ptr<toolkit::Message> clone() const override {
        return std::make_unique<NotificationListRefresh>();
    }
};

Element linear(bool vertical, toolkit::Length gap_factor = 256, bool reverse = false) {
    auto container = std::make_unique<toolkit::LinearContainer>(vertical);
    container->spacing_factor = gap_factor;
    container->reverse = reverse;
    Element e(std::move(container));
    e.settings.feedback = false;
    return e;
}

Element action_button(const base::NotificationAction& action) {
    auto b = std::make_unique<w::ButtonBehavior>();
    b->surface = toolkit::SurfaceRole{3, 0, {}};
    b->highlight = toolkit::ContentRole{w::kHighlightSurface, 0, 0};
    // Producers below the toolkit carry the effects type-erased, shared
    // because an Effects record is copied only through its clone.
    using Shared = std::shared_ptr<const toolkit::Effects>;
    if (const auto* effects = std::any_cast<Shared>(&action.effects); effects && *effects) {
        b->on_click = (*effects)->clone();
    }
    Element button(std::move(b));
    button.children.push_back(w::label(action.label));
    return button;
}

// The bar's outline colour by kind: light blue for a confirmation, orange
// for a warning (an operation that went on with a fallback), blue for a
// failure.
std::uint8_t kind_bar_outline(base::NotificationKind kind) {
    switch (kind) {
        case base::NotificationKind::Info: return 5;
        case base::NotificationKind::Warning: return 4;
        case base::NotificationKind::Failure: return 6;
    }
    return 6;
}

// A vertical bar as tall as the card, coloured by the kind.
Element kind_bar(base::NotificationKind kind) {
    const std::uint8_t level = kind_bar_outline(kind);
    Element bar(std::make_unique<w::SeparatorLine>(w::LengthPair{0, 0}, w::LengthPair{4 * toolkit::kPixel, 0},
                                                   toolkit::ContentRole{4, level, 0}, true, true));
    bar.expand[1] = true;
    return bar;
}

// A text of the card that wraps at `width` px at most, so that a long
// failure stays within the notice column.
Element wrapped(std::string_view text, std::uint8_t text_role, int width) {
    auto paragraph = std::make_unique<w::Paragraph>(text, true, text_role);
    paragraph->prefer_at_most(width * toolkit::kPixel);
    Element e(std::move(paragraph));
    e.expand[0] = true;
    return e;
}

}  // namespace

std::uint64_t notification_id_sum(const std::vector<base::Notification>& notifications) {
    std::uint64_t sum = 0;
    for (const base::Notification& n : notifications) sum += n.id;  // wraps
    return sum;
}

Element notification_card(const base::Notification& notification, int body_width) {
    Element text = linear(true);
    text.expand[0] = true;
    if (!notification.detail.empty()) text.children.push_back(wrapped(notification.detail, 3, body_width));
    text.children.push_back(wrapped(notification.text, 1, body_width));
    if (!notification.actions.empty()) {
        Element actions = linear(false);
        for (const base::NotificationAction& action : notification.actions) {
            actions.children.push_back(action_button(action));
        }
        text.children.push_back(std::move(actions));
    }
    Element row = linear(false);
    row.children.push_back(kind_bar(notification.kind));
    row.children.push_back(std::move(text));

    auto card = std::make_unique<w::ButtonBehavior>();
    card->surface = toolkit::SurfaceRole{1, 2, {}};
    card->highlight = toolkit::ContentRole{w::kHighlightNone, 0, 0};
    card->on_click = toolkit::Effects::message(std::make_unique<appstate::DismissNotification>(notification.id));
    Element e(std::move(card));
    e.children.push_back(std::move(row));
    e.with_id(std::to_string(notification.id));
    return e;
}

std::optional<toolkit::ElementSettings> NotificationList::element_settings(const toolkit::UpdateContext&) const {
    return ticking_settings(1.0);
}

std::optional<std::vector<Element>> NotificationList::view(const toolkit::UpdateContext&) {
    const std::vector<base::Notification> shown = store_.snapshot();
    shown_sum_ = notification_id_sum(shown);
    Element stack = linear(true, 128, true);
    for (const base::Notification& n : shown) stack.children.push_back(notification_card(n, body_width_));
    std::vector<Element> out;
    out.push_back(std::move(stack));
    return out;
}

void NotificationList::tick(toolkit::EventContext& ctx, double) {
    if (notification_id_sum(store_.snapshot()) == shown_sum_) return;
    toolkit::Effects refresh;
    refresh.element_messages.emplace_back(std::make_unique<NotificationListRefresh>(), ctx.address());
    ctx.apply_effects(std::move(refresh));
}

Element notification_list_element(base::Notifications store, int card_width) {
    return Element(std::make_unique<NotificationList>(std::move(store), card_width - kCardChrome));
}

}  // namespace tv::panels
