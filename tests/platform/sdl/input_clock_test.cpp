// The input clock: window-system stamps mapped onto the steady clock.

#include "platform/sdl/internal/input_clock.h"

#include <gtest/gtest.h>

namespace tv::platform::sdl {
namespace {

constexpr std::int64_t kMs = 1'000'000;

TEST(InputClockTest, QuickTapReadAcrossALongFrameKeepsItsOwnGap) {
    // The press is read at once; the release 40 ms later is read only after
    // a 1.2 s frame. The two stamps keep their 40 ms.
    InputClock clock;
    clock.note(InputKind::KeyDown, 5'000, 100'000 * kMs);
    const auto down = clock.take(InputKind::KeyDown);
    clock.note(InputKind::KeyUp, 5'040, 101'200 * kMs);
    const auto up = clock.take(InputKind::KeyUp);
    ASSERT_TRUE(down && up);
    EXPECT_EQ(*down, 100'000 * kMs);
    EXPECT_EQ(*up - *down, 40 * kMs);
}

TEST(InputClockTest, TheLeastDelayedReadSetsTheOffsetAndNoInputLiesAfterItsRead) {
    InputClock clock;
    clock.note(InputKind::ButtonDown, 1'000, 50'300 * kMs);  // read 300 ms late
    EXPECT_EQ(clock.take(InputKind::ButtonDown), 50'300 * kMs);
    clock.note(InputKind::ButtonUp, 2'000, 51'000 * kMs);  // read at once
    EXPECT_EQ(clock.take(InputKind::ButtonUp), 51'000 * kMs);
    clock.note(InputKind::KeyDown, 3'000, 52'500 * kMs);  // read 500 ms late
    EXPECT_EQ(clock.take(InputKind::KeyDown), 52'000 * kMs);
}

TEST(InputClockTest, StampsCrossTheWrapOfTheServerClock) {
    InputClock clock;
    clock.note(InputKind::KeyDown, 0xFFFF'FFF0u, 10'000 * kMs);
    const auto down = clock.take(InputKind::KeyDown);
    clock.note(InputKind::KeyUp, 0x10u, 10'032 * kMs);
    const auto up = clock.take(InputKind::KeyUp);
    ASSERT_TRUE(down && up);
    EXPECT_EQ(*up - *down, 32 * kMs);
}

TEST(InputClockTest, ANoteStampsOnlyOneEventOfItsOwnKind) {
    InputClock clock;
    clock.note(InputKind::KeyDown, 100, 7'000 * kMs);
    EXPECT_EQ(clock.take(InputKind::KeyUp), std::nullopt);
    EXPECT_EQ(clock.take(InputKind::KeyDown), std::nullopt);  // used up by the mismatch

    clock.note(InputKind::KeyUp, 200, 7'100 * kMs);
    ASSERT_TRUE(clock.take(InputKind::KeyUp));
    EXPECT_EQ(clock.take(InputKind::KeyUp), std::nullopt);

    clock.note(InputKind::KeyUp, 300, 7'200 * kMs);
    clock.forget();
    EXPECT_EQ(clock.take(InputKind::KeyUp), std::nullopt);
}

}  // namespace
}  // namespace tv::platform::sdl
