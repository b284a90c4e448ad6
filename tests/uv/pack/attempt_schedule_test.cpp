/*
 * Drives the schedule that picks effort level, target fill and seed for successive packing
 * attempts, with made-up outcomes instead of real layouts. Each test builds a schedule from a
 * setup, feeds it results through update or measure, and reads its public state back. Time is
 * supplied by the tests too, so the level choices do not depend on the speed of the machine.
 */
#include "uv/pack/internal/attempt_schedule.h"

#include <gtest/gtest.h>

namespace tv::uv::pack::internal {
namespace {

constexpr double kPlenty = 1e6;  // seconds

ScheduleSetup setup(bool several, bool scalable, std::uint32_t lowest = 0, std::uint32_t highest = 12) {
    return {.cost_estimate = 1.0,
            .lowest = lowest,
            .highest = highest,
            .several_movable = several,
            .scalable = scalable,
            .movable_area = 100.0,
            .free_area = 1000.0};
}

// The callback returns a constant, so no time passes for the schedule however many attempts a test
// feeds it.
AttemptSchedule schedule(const ScheduleSetup& s, double remaining = kPlenty) {
    return AttemptSchedule(s, 1000.0, 0.0, [remaining] { return remaining; });
}

AttemptOutcome attempt(bool complete, bool gpu_class = false) {
    return {.complete = complete,
            .gpu_class = gpu_class,
            .gpu_placed = gpu_class ? 1u : 0u,
            .placed = complete ? 4u : 1u,
            .order_length = 4,
            .placed_area = 100.0,
            .unplaced_area = complete ? 0.0 : 10.0,
            .seconds = 0.001};
}

TEST(AttemptSchedule, EffortLevelsAndTheirBounds) {
    // Level 0 has 1/4096 of level 6's factor, while levels 7 and 12 have 2 and 64 times it.
    EXPECT_DOUBLE_EQ(level_factor(0), 0.5 / 4096);
    EXPECT_DOUBLE_EQ(level_factor(6), 0.5);
    EXPECT_DOUBLE_EQ(level_factor(7), 1.0);
    EXPECT_DOUBLE_EQ(level_factor(12), 32.0);
    EXPECT_EQ(highest_level(4096, 4096, true), 10u);  // 2^24 is not below 2^24
    EXPECT_EQ(highest_level(4095, 2048, true), 12u);
    EXPECT_EQ(highest_level(1 << 15, 1 << 15, true), 6u);
    EXPECT_EQ(highest_level(64, 64, false), 6u);
    EXPECT_EQ(lowest_level(1024, 1024, 8), 0u);  // s = 256, capped at 64
    // The s values here agree with the square root of w * h / (2 * third argument): 2500 / 100
    // gives 5, and 1048576 / 16 gives 256.
    EXPECT_EQ(lowest_level(50, 50, 50), 4u);     // s = 5
    EXPECT_EQ(lowest_level(4, 4, 1000), 6u);     // s = 0
}

TEST(AttemptSchedule, InitialLevelRetriesAndFillBracket) {
    const AttemptSchedule roomy = schedule(setup(true, true));
    EXPECT_EQ(roomy.level, 12u);
    EXPECT_EQ(roomy.max_retries, 4u);
    // Equals movable_area / free_area of the setup, 100 / 1000.
    EXPECT_FLOAT_EQ(roomy.low, 0.1f);
    EXPECT_FLOAT_EQ(roomy.target_fill, 0.8f);

    // Level 0 costs 0.05 + a little; 0.02 s per unit does not fit 0.001 s.
    const AttemptSchedule hurried = schedule(setup(true, true, 2), 0.001);
    // With a cost of estimate * (0.05 + level_factor), level 0 needs about 0.0501 * 0.02 =
    // 0.001002 s, just over the 0.001 s left. Even the cheapest level is too dear, yet the lowest
    // level of 2 still holds.
    EXPECT_EQ(hurried.level, 2u) << "never below the lowest level";
    EXPECT_EQ(hurried.max_retries, 1u);
    EXPECT_FLOAT_EQ(hurried.target_fill, 0.75f);

    ScheduleSetup covered = setup(false, false);
    // With no free area the ratio of areas has no finite value, so the bracket must collapse to 1
    // at both ends.
    covered.free_area = 0.0;  // fixed charts cover the rectangle
    const AttemptSchedule full = schedule(covered);
    EXPECT_FLOAT_EQ(full.low, 1.0f);
    EXPECT_FLOAT_EQ(full.high, 1.0f);
    EXPECT_FLOAT_EQ(full.target_fill, 1.0f);
}

TEST(AttemptSchedule, SecondsPerCostFallsAtMostByAFifth) {
    ScheduleSetup s = setup(true, true, 6, 6);
    // 0.55 is the fixed 0.05 plus level 6's factor of 0.5. Equal lowest and highest levels keep
    // the schedule at 6, so the cost is a round 100.
    s.cost_estimate = 100.0 / 0.55;  // cost(6) = 100
    AttemptSchedule a = schedule(s);
    ASSERT_EQ(a.level, 6u);
    a.measure(2.0, 10, 40);
    // Placing 10 of 40 counts as 11/40 of the work, so 0.02 s per unit becomes about 0.0727.
    EXPECT_NEAR(a.seconds_per_cost, (2.0 / 100) / (11.0 / 40), 1e-12);
    // The same measurement would now drop the value from 0.1 to 0.0727; the limit of a fifth stops
    // it at 0.08.
    a.seconds_per_cost = 0.1;
    a.measure(2.0, 10, 40);
    EXPECT_NEAR(a.seconds_per_cost, 0.08, 1e-12);
}

TEST(AttemptSchedule, ACompleteGpuLayoutWithoutScalableChartsEndsTheSearch) {
    AttemptSchedule a = schedule(setup(true, false));
    a.update(attempt(true, true), kPlenty);
    EXPECT_TRUE(a.finished);
    EXPECT_TRUE(a.deadline_armed);
}

TEST(AttemptSchedule, OneMovableChartBisectsTheFillWithoutRetries) {
    // Level 12 is both lowest and highest, so only the fill can change between attempts.
    AttemptSchedule a = schedule(setup(false, true, 12, 12));
    const float first = a.target_fill;
    a.update(attempt(false), kPlenty);
    EXPECT_FLOAT_EQ(a.high, first) << "a failure lowers the high end at once";
    EXPECT_FLOAT_EQ(a.target_fill, (a.low + a.high) / 2);
    const float second = a.target_fill;
    a.update(attempt(true, true), kPlenty);
    EXPECT_FLOAT_EQ(a.low, second) << "a success raises the low end";
    EXPECT_TRUE(a.found);
    EXPECT_FLOAT_EQ(a.best_fill, second);

    // Layouts fit up to a fill of 0.6: the search ends near it.
    for (int i = 0; i < 10000 && !a.finished; ++i) a.update(attempt(a.target_fill <= 0.6f, true), kPlenty);
    EXPECT_TRUE(a.finished);
    // The loop reports success only at fills up to 0.6, so a larger best_fill would mean a failed
    // layout was recorded. The lower bound checks that the search does not stop while the bracket
    // is still wide.
    EXPECT_LE(a.best_fill, 0.6f);
    EXPECT_GT(a.best_fill, 0.59f);
}

TEST(AttemptSchedule, LeavingLevelZeroNeedsThreeMeasurements) {
    ScheduleSetup s = setup(false, true, 0, 12);
    s.cost_estimate = 1e-3;
    double remaining = 1e-9;  // nothing above level 0 at the start
    AttemptSchedule a(s, 1000.0, 0.0, [&remaining] { return remaining; });
    ASSERT_EQ(a.level, 0u);
    // These updates are given plenty of time, so it is the number of measurements that holds level
    // 0. The third one moves up a single level, not straight to the highest.
    a.update(attempt(true), kPlenty);
    EXPECT_EQ(a.level, 0u);
    a.update(attempt(true), kPlenty);
    EXPECT_EQ(a.level, 0u);
    a.update(attempt(true), kPlenty);
    EXPECT_EQ(a.level, 1u);
}

TEST(AttemptSchedule, FourFailedRestartsAtTheHighestLevelEndTheSearch) {
    AttemptSchedule a = schedule(setup(false, true, 6, 6));
    int attempts = 0;
    // No higher level exists to move to, so the search has to end through its stall count. The cap
    // keeps a schedule that never finishes from hanging the test.
    for (; attempts < 10000 && !a.finished; ++attempts) a.update(attempt(false), kPlenty);
    EXPECT_TRUE(a.finished);
    EXPECT_EQ(a.stall, 4u);
    EXPECT_FALSE(a.found);
}

TEST(AttemptSchedule, WithoutScalableChartsFailuresRetryThenRaiseTheLevel) {
    AttemptSchedule a = schedule(setup(true, false, 10, 11));
    ASSERT_EQ(a.level, 11u);
    // Set back by hand to leave exactly one level to climb. The fourth failure in a row then
    // raises the level and clears the retries, and four more at level 11 end the search.
    a.level = 10;
    const std::uint32_t seed = a.seed;
    a.update(attempt(false), kPlenty);
    EXPECT_EQ(a.retries, 1u);
    EXPECT_NE(a.seed, seed) << "a retry draws a new seed";
    for (int i = 0; i < 3; ++i) a.update(attempt(false), kPlenty);
    EXPECT_EQ(a.level, 11u);
    EXPECT_EQ(a.retries, 0u);
    for (int i = 0; i < 4; ++i) a.update(attempt(false), kPlenty);
    EXPECT_TRUE(a.finished) << "out of retries at the highest level";
}

TEST(AttemptSchedule, PerModeSeedsRepeatForTheSameHistory) {
    AttemptSchedule a = schedule(setup(true, true)), b = schedule(setup(true, true));
    // Both schedules get the same calls in the same order, since earlier calls may affect later
    // seeds. The second argument alternates between 1 and 2, so entries are revisited.
    for (std::uint32_t series = 0; series < 5; ++series) {
        const std::uint32_t s = a.per_mode_seed(7, 1 + series % 2, 1000 + series, series);
        EXPECT_EQ(s, b.per_mode_seed(7, 1 + series % 2, 1000 + series, series));
    }
    EXPECT_EQ(schedule(setup(true, true)).per_mode_seed(3, 1, 55, 0), 55u) << "an unused entry keeps the seed";
}

}  // namespace
}  // namespace tv::uv::pack::internal
