/*
 * Drives the notification list through a simulated panel device and checks card order, texts, bar
 * colour, dismissal and expiry. Notifications go into the device's state, and the list is opened
 * from an element built over that same store. Later changes to the store show up in the cards
 * after a wait, not on the next frame. Cards are looked up by the decimal form of their
 * notification id, which the tests recompute from text and kind. Two tests need no device: one
 * paints a card's bar by hand, the other calls the list's view directly.
 */
#include "panels/internal/notification_list.h"

#include <gtest/gtest.h>

#include "appstate/messages.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "panels/support/panel_device.h"

namespace tv::panels {
namespace {

// Carries no data: its type alone lets posted_of<ListProbe>() tell that the action's effects ran.
struct ListProbe final : toolkit::Message {
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<ListProbe>(); }
};

void open_list(testing::PanelDevice& device) {
    device.open_elements("notifications", [](appstate::AppState& state) {
        std::vector<toolkit::Element> out;
        out.push_back(notification_list_element(state.notifications));
        return out;
    });
}

base::Notification notice(std::string text, base::NotificationKind kind = base::NotificationKind::Info) {
    base::Notification n;
    n.text = std::move(text);
    n.kind = kind;
    return n;
}

// Pass the same kind as the notice was built with, since the kind goes into the id: the failure
// card below is looked up with Failure.
std::string card_id(const std::string& text, base::NotificationKind kind = base::NotificationKind::Info) {
    return std::to_string(base::notification_id(text, std::nullopt, kind));
}

TEST(NotificationList, NewestCardOnTopOnceTheOnceASecondCheckHasSeenIt) {
    testing::PanelDevice device;
    device.state().notifications.add(notice("one"));
    device.state().notifications.add(notice("two"));
    open_list(device);
    ASSERT_TRUE(device.has(card_id("one")));
    // A smaller y is higher on the screen, so "two", added last, stands above "one".
    EXPECT_LT(device.get(card_id("two")).y(), device.get(card_id("one")).y());

    device.state().notifications.add(notice("three"));
    device.frame();
    EXPECT_FALSE(device.has(card_id("three")));  // not checked yet
    // Long enough for the list's next check; the single frame above was not.
    device.wait(1.1);
    ASSERT_TRUE(device.has(card_id("three")));
    EXPECT_LT(device.get(card_id("three")).y(), device.get(card_id("two")).y());
}

TEST(NotificationList, CardsShowTheDetailAboveTheTextAndTheActions) {
    testing::PanelDevice device;
    base::Notification with_all = notice("Could not import 'a.obj'", base::NotificationKind::Failure);
    with_all.detail = "line 3: bad face";
    // Empty effects are enough, because this test reads the button's label and never presses it.
    with_all.actions.push_back(base::NotificationAction{
        .label = "Retry", .effects = std::make_shared<const toolkit::Effects>(toolkit::Effects{})});
    device.state().notifications.add(std::move(with_all));
    device.state().notifications.add(notice("Saved"));
    open_list(device);
    EXPECT_EQ(device.texts(card_id("Could not import 'a.obj'", base::NotificationKind::Failure)),
              "line 3: bad face|Could not import 'a.obj'|Retry");
    // A notice without detail or actions adds no empty parts to the joined texts.
    EXPECT_EQ(device.texts(card_id("Saved")), "Saved");
}

// The bar at the card's left tells the kinds apart: a warning in orange,
// unlike a confirmation or a failure.
TEST(NotificationList, TheCardsBarShowsTheKindsColour) {
    const toolkit::Theme theme{toolkit::dark_theme_data()};
    const struct {
        base::NotificationKind kind;
        toolkit::Color colour;
    } rows[] = {
        {base::NotificationKind::Info, toolkit::opaque_rgb(100, 180, 255)},
        {base::NotificationKind::Warning, toolkit::opaque_rgb(200, 100, 20)},
        {base::NotificationKind::Failure, toolkit::opaque_rgb(100, 100, 255)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.kind));
        const toolkit::Element card = notification_card(notice("Packed", row.kind));
        // These assertions guard the indexing below: the bar is the first child of the card's
        // first child.
        ASSERT_FALSE(card.children.empty());
        ASSERT_FALSE(card.children[0].children.empty());
        const toolkit::Element& bar = card.children[0].children[0];
        ASSERT_TRUE(bar.widget);
        // The card is const and is not laid out here, so a copy of the bar's widget goes into an
        // element that is given a size by hand.
        toolkit::Element painted(bar.widget->clone_box());
        painted.size = {4 * toolkit::kPixel, 40 * toolkit::kPixel};
        toolkit::Painter p;
        p.begin(&theme, 1.0f, std::nullopt);
        p.enter_element(painted);
        painted.widget->draw(p, toolkit::DrawState::Normal);
        // With exactly one shape drawn, shapes[0] can only be the bar.
        ASSERT_EQ(p.output().shapes.size(), 1u);
        EXPECT_EQ(p.output().shapes[0].color_primary, toolkit::to_shape_rgba(row.colour));
    }
}

TEST(NotificationList, ClickingACardDismissesItAndItsActionRunsInstead) {
    testing::PanelDevice device;
    base::Notification offer = notice("Update available");
    offer.actions.push_back(base::NotificationAction{
        .label = "Download",
        .effects = std::make_shared<const toolkit::Effects>(toolkit::Effects::message(std::make_unique<ListProbe>()))});
    device.state().notifications.add(std::move(offer));
    device.state().notifications.add(notice("Saved"));
    open_list(device);

    // The action button takes the click; the card stays.
    const auto offer_card = device.subtree(card_id("Update available"));
    const auto download =
        std::find_if(offer_card.begin(), offer_card.end(), [](const auto& e) { return e.text == "Download"; });
    ASSERT_NE(download, offer_card.end());
    // The press goes to the button's centre by coordinates, so the device itself decides whether
    // button or card receives it. A button at x 10 with width 40 is pressed at 30.
    const float x = download->x() + download->w() / 2.0F;
    const float y = download->y() + download->h() / 2.0F;
    device.pointer(toolkit::PointerPhase::Down, x, y);
    device.pointer(toolkit::PointerPhase::Up, x, y);
    device.frame();
    EXPECT_EQ(device.posted_of<ListProbe>().size(), 1u);
    // The same click must not dismiss the card beneath the button as well.
    EXPECT_TRUE(device.posted_of<appstate::DismissNotification>().empty());

    device.tap(card_id("Saved"));
    const auto dismissals = device.posted_of<appstate::DismissNotification>();
    ASSERT_EQ(dismissals.size(), 1u);
    EXPECT_EQ(std::to_string(dismissals[0]->id), card_id("Saved"));
    device.wait(1.1);
    EXPECT_FALSE(device.has(card_id("Saved")));
    EXPECT_TRUE(device.has(card_id("Update available")));
    // Only the dismissed card enters the history; the offer, whose action ran, is still in the
    // list.
    ASSERT_EQ(device.state().notification_history.size(), 1u);
    EXPECT_EQ(device.state().notification_history[0].text, "Saved");
}

TEST(NotificationList, AnExpiredNotificationLeavesTheList) {
    testing::PanelDevice device;
    base::Notification brief = notice("brief");
    // A zero duration is over by the next check, while "lasting" requests none and outlives the
    // wait.
    brief.requested_duration = std::chrono::nanoseconds(0);
    device.state().notifications.add(std::move(brief));
    device.state().notifications.add(notice("lasting"));
    open_list(device);
    device.wait(1.1);
    EXPECT_FALSE(device.has(card_id("brief")));
    EXPECT_TRUE(device.has(card_id("lasting")));
}

TEST(NotificationList, TheCheckComparesTheSumOfTheShownIds) {
    base::Notifications store;
    store.add(notice("a"));
    store.add(notice("b"));
    const auto shown = store.snapshot();
    EXPECT_EQ(notification_id_sum(shown), shown[0].id + shown[1].id);
    NotificationList list(store);
    toolkit::UpdateContext ctx;
    const auto view = list.view(ctx);
    ASSERT_TRUE(view && view->size() == 1);
    EXPECT_EQ((*view)[0].children.size(), 2u);
    // The list must report the sum of the ids behind the two cards of its view: ids 5 and 9 would
    // give 14.
    EXPECT_EQ(list.shown_sum(), shown[0].id + shown[1].id);
}

}  // namespace
}  // namespace tv::panels
