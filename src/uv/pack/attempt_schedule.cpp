// The GPU packer's attempt schedule.

#include "uv/pack/internal/attempt_schedule.h"

#include <algorithm>
#include <cmath>

namespace tv::uv::pack::internal {
namespace {

// Decides after each packing attempt what the next one tries: a level, a target fill and a seed.
// The constructor picks starting values from estimated cost and remaining time; update then takes
// each outcome, measures real speed and changes the state in place until finished is set. Charts
// that may be scaled go through a bisection of the fill between low and high, the others keep
// their fill and climb levels. Seeds are drawn from one accumulator, and a series groups the
// retries that share a base_seed.
constexpr std::uint32_t kSeedStep = 40921;

}  // namespace

// Grows fourfold per level up to 6 and twofold beyond: level 5 gives 0.125, level 6 gives 0.5,
// level 7 gives 1. Both branches agree at 6.
double level_factor(std::uint32_t level) {
    if (level <= 6) {
        const double cells = static_cast<double>(64u >> level);
        return 0.5 / (cells * cells);
    }
    return 0.5 * std::ldexp(1.0, static_cast<int>(level) - 6);
}

// Picks the level whose edge 64 >> level is the largest power of two not above s, so the area
// holds at least two such squares per slot. For 1024 x 1024 and 8192 slots, s is 8 and the level
// 3.
std::uint32_t lowest_level(std::int64_t w, std::int64_t h, std::uint64_t slots) {
    const double area = static_cast<double>(w) * static_cast<double>(h);
    const auto s = static_cast<std::uint64_t>(
        std::floor(std::sqrt(area / (2.0 * static_cast<double>(std::max<std::uint64_t>(slots, 1))))));
    if (s == 0) return 6;
    return 6 - static_cast<std::uint32_t>(std::floor(std::log2(static_cast<double>(std::min<std::uint64_t>(s, 64)))));
}

std::uint32_t highest_level(std::int64_t w, std::int64_t h, bool any_free_rotation) {
    if (!any_free_rotation) return 6;
    const double area =
        static_cast<double>(std::max<std::int64_t>(w, 1)) * static_cast<double>(std::max<std::int64_t>(h, 1));
    std::uint32_t level = 12;
    // Each doubling of the area from 2^23 on takes one level off: 4096 x 4096 is 2^24 and gives
    // 10. From 2^28 on the result is 6, the same as without free rotation.
    for (int bits = 23; bits <= 28 && area >= std::ldexp(1.0, bits); ++bits) --level;
    return level;
}

AttemptSchedule::AttemptSchedule(const ScheduleSetup& setup, double rect_area, double fixed_area,
                                 const std::function<double()>& remaining)
    : lowest(setup.lowest),
      highest(setup.highest),
      cost_estimate_(setup.cost_estimate),
      rect_area_(rect_area),
      fixed_area_(fixed_area),
      several_movable_(setup.several_movable),
      scalable_(setup.scalable) {
    // Nothing has been timed yet, so 0.02 serves as seconds per unit of cost. The climb stops
    // before a level whose single attempt would take a sixth of the time left.
    std::uint32_t l = 0;
    while (l < 12 && (l + 1 <= 6 || l + 1 <= highest) && cost(l + 1) * 0.02 < remaining() / 6.0) ++l;
    level = std::max(l, lowest);
    const double left = std::max(remaining(), 0.0);
    max_retries = several_movable_ ? retries_from_time(cost(level), left) : 1;
    float lower = 1.0f, start = 1.0f;
    if (setup.free_area > 0.0) {
        // This is the share of the free area the movable charts already need, hence the floor of
        // the search. With 30 of 100 needed, scalable charts start at 0.8 and the others at 0.3.
        lower = static_cast<float>(std::min(setup.movable_area / setup.free_area, 1.0));
        start = scalable_ ? std::max(lower, 0.8f) : lower;
    }
    // If even one attempt looks too long for the time left, start at an easier fill, but not below
    // the floor.
    if (scalable_ && cost(level) * 0.02 > left) start = std::max(std::min(start, 0.75f), lower);
    low = lower;
    high = 1.0f;
    fill_reset = lower;
    target_fill = start;
}

std::uint32_t AttemptSchedule::retries_from_time(double attempt_cost, double remaining, bool capped) const {
    // Retries may use about a sixth of the time: 12 s left at 0.25 s per attempt gives 8, or 4
    // when capped. The 0.001 s minimum keeps the quotient finite.
    const double n = std::floor(std::max(remaining, 0.0) / (6.0 * std::max(attempt_cost * seconds_per_cost, 0.001)));
    const double upper = capped ? 4.0 : 1e9;
    return static_cast<std::uint32_t>(std::clamp(n, 1.0, upper));
}

std::uint32_t AttemptSchedule::per_mode_seed(std::uint32_t at_level, std::uint32_t mode, std::uint32_t s,
                                             std::uint32_t for_series) {
    std::uint32_t& entry = mode_seeds_[std::min(at_level, 12u)][mode % 3];
    // The start value is held for a whole series, because entry itself moves forward below and
    // would otherwise shift the later seeds of the same series.
    if (!cache_valid_ || cached_series_ != for_series) {
        cached_seed_ = entry;
        cached_series_ = for_series;
        cache_valid_ = true;
    }
    const std::uint32_t t = cached_seed_;
    const std::uint32_t out = s + t - base_seed;
    // Both sides are distances from t, so the comparison survives wrap-around. With t = 100000,
    // base_seed = 40921 and s = 81842, out is 140921 and entry rises to 181842, past the seeds
    // already handed out.
    if (out + kSeedStep - t > entry - t) entry = out + kSeedStep;
    return out;
}

// Must run while level is still that of the measured attempt, since it divides by cost(level). An
// attempt that stopped early is scaled up: 2 s at cost 4 with 49 of 100 placed has share 0.5 and
// gives 1 s per unit.
void AttemptSchedule::measure(double seconds, std::uint64_t placed, std::uint64_t order_length) {
    const double share =
        std::clamp(static_cast<double>(placed + 1) / static_cast<double>(std::max<std::uint64_t>(order_length, 1)), 0.1,
                   1.0);
    const double measured = seconds / std::max(cost(level), 1e-6) / share;
    // One quick attempt lowers the estimate by at most a fifth, which keeps the time checks
    // cautious.
    seconds_per_cost = measurements == 0 ? measured : std::max(measured, 0.8 * seconds_per_cost);
    ++measurements;
}

void AttemptSchedule::refine_scale_tolerance(double attempt_cost, float gap, double remaining) {
    // Halves until the gap counts as open again: tolerance 0.01 and gap 0.002 lead to 0.00125. It
    // is adopted only if four more attempts fit the time.
    float e = std::max(scale_tolerance / 2.0f, 1e-6f);
    while (gap < e && e > 1e-6f) e = std::max(e / 2.0f, 1e-6f);
    if (e < scale_tolerance && attempt_cost * 4.0 * seconds_per_cost * 1.5 + 0.05 < remaining) scale_tolerance = e;
}

bool AttemptSchedule::fits(std::uint32_t at_level, double remaining) const {
    return cost(at_level) * seconds_per_cost * 1.5 + 0.05 < remaining;
}

void AttemptSchedule::change_seed() {
    // Retries advance the accumulator too, so a new series starts beyond the seeds they used.
    seed_accumulator += kSeedStep;
    base_seed = seed = seed_accumulator;
    ++series;
}

void AttemptSchedule::stall_step() {
    if (stall < 4) {
        ++stall;
    } else if (level >= highest) {
        finished = true;
    } else {
        // Resumes at 1, not 0, because bisect reads a nonzero stall as leave to reseed after each
        // failure without narrowing the fill first.
        stall = 1;
        ++level;
    }
}

// An incomplete attempt below a found layout: the next fill probes further
// down from the best one, in growing steps.
void AttemptSchedule::probe_below_best() {
    const float b = best_fill, t = target_fill, tol = scale_tolerance;
    float step = 0.0f;
    if (t > b + tol) {
        step = t - b;
        target_fill = b;
    } else {
        // With best 0.6, a failure at 0.8 returns to 0.6 with step 0.2; a failure there doubles
        // the step to 0.4 and aims at 0.2 or the floor. Reaching the floor counts as a stall and
        // starts a new series.
        step = probe_step == 0.0f ? std::max((high - b) * 0.5f, tol) : probe_step * 2.0f;
        target_fill = std::max(b - step, fill_reset);
    }
    probe_step = step;
    if (target_fill <= fill_reset && step >= b - fill_reset) {
        stall_step();
        if (!finished) change_seed();
    }
}

void AttemptSchedule::update(const AttemptOutcome& a, double remaining) {
    if (finished) return;
    measure(a.seconds, a.placed, a.order_length);
    const double free = rect_area_ - fixed_area_ - a.placed_area;
    if (a.complete && a.gpu_class) {
        deadline_armed = true;
        if (!scalable_) {
            finished = true;
            return;
        }
        return bisect(a, remaining);
    }
    if (scalable_) {
        if (a.complete || a.shelf_mode || !found || deadline_armed) return bisect(a, remaining);
        probe_below_best();
        return;
    }
    if (!a.complete) {
        ++retries;
        max_retries = several_movable_ ? retries_from_time(cost(level), remaining) : 1;
        bool level_changed = false;
        // More than 70% of the remaining free area still unplaced is too far off for another seed
        // to help, so the level rises at once.
        if (retries >= max_retries || a.unplaced_area > 0.7 * free) {
            if (level >= highest) {
                finished = true;
                return;
            }
            ++level;
            retries = 0;
            max_retries = several_movable_ ? retries_from_time(cost(level), remaining) : 1;
            level_changed = true;
        }
        if (several_movable_) {
            seed_accumulator += kSeedStep;
            seed = seed_accumulator;
            if (level_changed) {
                // base_seed moves only with the level; between level changes the distance from
                // seed to base_seed tells the retries apart.
                ++series;
                base_seed = seed;
            }
        }
        return;
    }
    if (deadline_armed) {
        finished = true;
        return;
    }
    found = true;
    best_fill = target_fill;
    if (several_movable_) {
        seed_accumulator += kSeedStep;
        seed = seed_accumulator;
    }
}

void AttemptSchedule::bisect(const AttemptOutcome& a, double remaining) {
    const double free = rect_area_ - fixed_area_ - a.placed_area;
    // An earlier layout counts as success too, which lifts the cap of four retries and rules out
    // the restart below.
    const bool success = a.complete || found;
    if (a.complete) {
        best_fill = std::max(found ? best_fill : 0.0f, target_fill);
        found = true;
    }
    max_retries = several_movable_ ? retries_from_time(cost(level), remaining, !success) : 1;
    bool retry = false;
    if (!a.complete) {
        ++retries;
        if (retries < max_retries && a.unplaced_area <= 0.7 * free) {
            retry = true;
            seed_accumulator += kSeedStep;
            seed = seed_accumulator;
        } else {
            high = target_fill;
        }
    } else {
        low = target_fill;
    }
    if (!retry) {
        retries = 0;
        // The next fill begins with the series' base seed again; the accumulator keeps its
        // progress.
        seed = base_seed;
    }

    const float gap = high - low;
    // No layout so far and the interval is used up, or an earlier stall: begin again at the floor
    // with a new seed.
    if (!success && (gap < scale_tolerance || stall != 0)) {
        stall_step();
        if (finished) return;
        low = fill_reset;
        high = 1.0f;
        target_fill = fill_reset;
        change_seed();
        retries = 0;
        max_retries = several_movable_ ? retries_from_time(cost(level), remaining) : 1;
        return;
    }
    std::uint32_t w = level;
    if (gap < scale_tolerance) {
        if (level < highest && fits(level + 1, remaining)) w = level + 1;
    } else if (level > 0 && cost(level) * seconds_per_cost > 0.25 * remaining) {
        w = level - 1;
    } else if (level < highest && measurements >= 3 && fits(level + 1, remaining) &&
               cost(level + 1) * seconds_per_cost < remaining / 6.0) {
        w = level + 1;
    }
    w = std::max(w, lowest);
    if (deadline_armed && !fits(w, remaining)) {
        finished = true;
        return;
    }
    // A layout exists but deadline_armed is unset: go back to the best fill unless time and an
    // open interval allow more bisection.
    if (success && (a.gpu_placed != 0 || !a.complete) && !deadline_armed && found &&
        !(scalable_ && fits(w, remaining) && gap >= scale_tolerance)) {
        target_fill = best_fill;
        return;
    }
    if (w != level) {
        low = found ? std::max(best_fill, fill_reset) : fill_reset;
        // A costlier level may manage fills the cheaper one missed, so the upper bound reopens;
        // going down keeps it. A best fill of 0.62 then leads to 0.81.
        if (w > level) high = 1.0f;
        level = w;
        retries = 0;
        change_seed();
        max_retries = several_movable_ ? retries_from_time(cost(w), remaining, !success) : 1;
    } else if (gap < scale_tolerance && !deadline_armed) {
        if (found) target_fill = best_fill;
        return;
    } else if (gap < scale_tolerance) {
        refine_scale_tolerance(cost(level), gap, remaining);
        // Still closed after the refinement, yet with room above the best fill: only another
        // arrangement can help, which a single movable chart does not offer.
        if (gap < scale_tolerance && best_fill < 1.0f - scale_tolerance) {
            if (!several_movable_) {
                finished = true;
                return;
            }
            low = std::max(best_fill, fill_reset);
            high = 1.0f;
            change_seed();
            retries = 0;
        }
    } else if (retry) {
        // Same fill and level again; only the seed has changed.
        return;
    }
    if (high - low < scale_tolerance) {
        finished = true;
    } else {
        target_fill = (low + high) / 2.0f;
    }
}

}  // namespace tv::uv::pack::internal
