#include "base/channel.h"

#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tv::base {
namespace {

TEST(Channel, DeliversInOrderFromSeveralProducers) {
    auto [sender, receiver] = make_channel<int>();
    constexpr int kPerProducer = 1000;
    {
        std::vector<std::jthread> producers;
        for (int p = 0; p < 4; ++p) {
            producers.emplace_back([p, copy = sender]() mutable {
                for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(copy.send(p * kPerProducer + i));
            });
        }
    }
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto value = receiver.try_recv()) {
        const int producer = *value / kPerProducer;
        EXPECT_GT(*value, last[producer]);
        last[producer] = *value;
        ++count;
    }
    EXPECT_EQ(count, 4 * kPerProducer);
}

TEST(Channel, RecvEndsWhenEverySenderIsGone) {
    auto [sender, receiver] = make_channel<int>();
    std::jthread producer([s = std::move(sender)]() mutable { s.send(7); });
    EXPECT_EQ(receiver.recv(), 7);
    producer.join();
    EXPECT_FALSE(receiver.recv().has_value());
}

TEST(Channel, SendFailsAndDropsOnceReceiverIsGone) {
    auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
    auto queued = std::make_shared<int>(1);
    ASSERT_TRUE(sender.send(queued));
    { auto gone = std::move(receiver); }
    // The receiver took the queued value with it.
    EXPECT_EQ(queued.use_count(), 1);
    auto refused = std::make_shared<int>(2);
    EXPECT_FALSE(sender.send(refused));
    EXPECT_EQ(refused.use_count(), 1);
}

TEST(Channel, DisconnectedOnlyOnceEmptyAndEverySenderIsGone) {
    auto [sender, receiver] = make_channel<int>();
    EXPECT_FALSE(receiver.disconnected());
    sender.send(3);
    { auto gone = std::move(sender); }
    // The value sent before the sender went is still there to read.
    EXPECT_FALSE(receiver.disconnected());
    EXPECT_EQ(receiver.try_recv(), 3);
    EXPECT_TRUE(receiver.disconnected());
}

TEST(Channel, DrainTakesEverythingQueued) {
    auto [sender, receiver] = make_channel<int>();
    for (int i = 0; i < 5; ++i) sender.send(i);
    EXPECT_EQ(receiver.drain(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(receiver.drain().empty());
}

}  // namespace
}  // namespace tv::base
