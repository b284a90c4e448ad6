#pragma once

// The user's notifications as a stack of cards, newest at the top: each
// card shows the notification's optional detail line, its text, its action
// buttons and a bar coloured by its kind; clicking a card dismisses it.
// About once a second the list checks whether notifications came or went
// and then rebuilds itself. An action's type-erased effects are read as a
// std::shared_ptr<const toolkit::Effects>; anything else gives a button
// without effects.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/notifications.h"
#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels {

// The wrapping sum of the ids: what the list compares to see a change.
std::uint64_t notification_id_sum(const std::vector<base::Notification>& notifications);

// What a card takes beside its texts: the kind bar, the gap after it and
// the card's padding, in px.
inline constexpr int kCardChrome = 30;
// Cards as wide as the toolbar's widest notice column.
inline constexpr int kCardWidth = 350;

// One card: a button whose click posts DismissNotification with the id,
// identity key the id in decimal digits. Its detail and text wrap at
// `body_width` px.
toolkit::Element notification_card(const base::Notification& notification, int body_width = kCardWidth - kCardChrome);

class NotificationList final : public toolkit::Widget {
public:
    explicit NotificationList(base::Notifications store, int body_width = kCardWidth - kCardChrome)
        : store_(std::move(store)), body_width_(body_width) {}

    std::uint64_t shown_sum() const { return shown_sum_; }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<NotificationList>(*this); }
    // Ticked once a second.
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    // A column of the cards (reversed: the newest is laid out first).
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Asks for a rebuild when the notifications differ from those shown.
    void tick(toolkit::EventContext& ctx, double dt) override;

private:
    base::Notifications store_;
    int body_width_;  // px
    std::uint64_t shown_sum_ = 0;
};

// The element that holds the list, for the toolbar's notice column: cards
// `card_width` px wide.
toolkit::Element notification_list_element(base::Notifications store, int card_width = kCardWidth);

}  // namespace tv::panels
