#include "base/notifications.h"

#include "base/siphash.h"

#include <thread>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(Notifications, SameTextKindAndTitleIsListedOnce) {
    Notifications notifications;
    testing::internal::CaptureStdout();
    notifications.add_info("Document saved successfully");
    notifications.add_info("Document saved successfully");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Adding notification: Document saved successfully\n");

    notifications.add_failure("Document saved successfully");
    notifications.add(Notification{.text = "Document saved successfully", .title = "Saved"});
    // Differs only in actions and display time: same id, not added.
    notifications.add(Notification{.text = "Document saved successfully",
                                   .actions = {NotificationAction{.label = "Open"}},
                                   .requested_duration = std::chrono::seconds(60)});
    EXPECT_EQ(notifications.snapshot().size(), 3u);
}

TEST(Notifications, AddCompletesTheRecord) {
    Notifications notifications;
    const auto before = NotificationClock::now();
    notifications.add_info("a");
    notifications.add(
        Notification{.text = "b", .requested_duration = std::chrono::seconds(60), .kind = NotificationKind::Warning});
    const auto list = notifications.snapshot();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].duration, std::chrono::seconds(8));
    EXPECT_EQ(list[1].duration, std::chrono::seconds(60));
    EXPECT_GE(list[0].created, before);
    EXPECT_EQ(list[1].id, notification_id("b", std::nullopt, NotificationKind::Warning));
    EXPECT_NE(list[0].id, list[1].id);
}

TEST(Notifications, IdHashesTextTitleAndKindBytes) {
    // The id is SipHash-1-3 over a fixed byte layout; spelling it out here
    // catches a changed layout (ids are compared across the program).
    SipHasher13 hasher;
    hasher.write("x");
    hasher.write_u8(0xFF);
    hasher.write_u64(1);
    hasher.write("t");
    hasher.write_u8(0xFF);
    hasher.write_u64(2);
    EXPECT_EQ(notification_id("x", std::string("t"), NotificationKind::Failure), hasher.finish());
    // Presence of an empty title differs from no title.
    EXPECT_NE(notification_id("x", std::string(), NotificationKind::Info),
              notification_id("x", std::nullopt, NotificationKind::Info));
}

TEST(Notifications, CopiesShareOneListAndThreadsCanAdd) {
    Notifications notifications;
    Notifications shared = notifications;
    {
        std::vector<std::jthread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([shared, p]() mutable {
                for (int i = 0; i < 50; ++i) shared.add_failure("failure " + std::to_string(p * 50 + i));
            });
        }
    }
    // No message is lost while others hold the lock.
    EXPECT_EQ(notifications.snapshot().size(), 200u);
}

}  // namespace
}  // namespace tv::base
