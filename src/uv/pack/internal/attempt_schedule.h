#pragma once

// The GPU packer's attempt schedule: after every attempt it measures how
// fast attempts really are and decides what the next one does: the same
// fill with a new seed, a new fill by bisection of the fill bracket, a
// different effort level, a reopened bracket, or the end of the search.
// Time comes in as seconds (remaining budget, attempt duration), so the
// decisions are plain functions of their inputs.

#include <array>
#include <cstdint>
#include <functional>

namespace tv::uv::pack::internal {

// Work factor of effort level L (0 ... 12): 0.5 / (64 >> L)^2 up to level 6,
// 0.5 * 2^(L - 6) above.
double level_factor(std::uint32_t level);

// The effort bounds of a packing rectangle of w x h pixels with `slots`
// transform slots; the highest level is 6 when no chart may rotate freely.
std::uint32_t lowest_level(std::int64_t w, std::int64_t h, std::uint64_t slots);
std::uint32_t highest_level(std::int64_t w, std::int64_t h, bool any_free_rotation);

struct ScheduleSetup {
    double cost_estimate = 0.0;
    std::uint32_t lowest = 0, highest = 6;
    bool several_movable = false;  // more than one chart is movable
    bool scalable = false;         // some movable chart may be scaled
    double movable_area = 0.0;     // of the movable charts at the lowest scale
    double free_area = 0.0;        // rectangle area less the fixed charts'
};

// What the schedule reads of an evaluated attempt.
struct AttemptOutcome {
    bool complete = false;
    bool gpu_class = false;  // complete and mostly placed by the GPU query
    bool shelf_mode = false;
    std::uint32_t gpu_placed = 0;
    std::uint64_t placed = 0, order_length = 0;
    double placed_area = 0.0, unplaced_area = 0.0;  // of the attempt's charts
    double seconds = 0.0;                           // the attempt's duration
};

class AttemptSchedule {
public:
    // The initial level, retry count and fill bracket for `remaining`
    // seconds (read again for every level test).
    AttemptSchedule(const ScheduleSetup& setup, double rect_area, double fixed_area,
                    const std::function<double()>& remaining);

    double cost(std::uint32_t level) const { return cost_estimate_ * (level_factor(level) + 0.05); }
    // clamp(floor(remaining / (6 * max(cost * seconds_per_cost, 0.001))), 1, 4), uncapped above unless `capped`.
    std::uint32_t retries_from_time(double cost, double remaining, bool capped = true) const;
    // The seed of ordering modes 1 and 2 at `level` for series `series`.
    std::uint32_t per_mode_seed(std::uint32_t level, std::uint32_t mode, std::uint32_t seed, std::uint32_t series);
    // Seconds per cost unit from an attempt that placed `placed` of `order_length` charts.
    void measure(double seconds, std::uint64_t placed, std::uint64_t order_length);
    // May lower the bracket tolerance when four more attempts still fit.
    void refine_scale_tolerance(double attempt_cost, float gap, double remaining);
    // Timing, then the next attempt's fill, level and seed, or the end.
    void update(const AttemptOutcome& attempt, double remaining);

    std::uint32_t level = 0, lowest = 0, highest = 6;
    float low = 0.0f, high = 1.0f, target_fill = 1.0f, fill_reset = 0.0f;
    float scale_tolerance = 0.005f;
    bool found = false;
    float best_fill = 0.0f;
    bool deadline_armed = false;
    bool finished = false;
    std::uint32_t seed = 0, base_seed = 0, seed_accumulator = 0, series = 0;
    std::uint32_t retries = 0, max_retries = 1, stall = 0;
    float probe_step = 0.0f;
    double seconds_per_cost = 0.02;
    std::uint32_t measurements = 0;

private:
    bool fits(std::uint32_t level, double remaining) const;
    void change_seed();
    void stall_step();
    void probe_below_best();
    void bisect(const AttemptOutcome& attempt, double remaining);

    double cost_estimate_ = 0.0;
    double rect_area_ = 0.0, fixed_area_ = 0.0;
    bool several_movable_ = false, scalable_ = false;
    std::array<std::array<std::uint32_t, 3>, 13> mode_seeds_{};
    std::uint32_t cached_series_ = 0, cached_seed_ = 0;
    bool cache_valid_ = false;
};

}  // namespace tv::uv::pack::internal
