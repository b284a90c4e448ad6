// The GPU search's clock of modelled work.

#include "uv/pack/internal/work_clock.h"

#include <algorithm>
#include <cmath>

namespace tv::uv::pack::internal {

// Estimates the cost of a search in modelled seconds by multiplying counts of work by fixed rates,
// without reading a timer. The constructor charges chart preparation, the charge methods add to
// the running total and the tallies, and candidates_within turns the query formula around to tell
// how many candidates fit a given time.
const WorkRates& default_work_rates() {
    static const WorkRates rates{.per_prepared_chart = 2e-4,
                                 .per_attempt = 2e-3,
                                 .per_attempt_chart = 2e-5,
                                 .per_query = 0.008,
                                 .per_full_draw = 5e-9,
                                 .per_batch = 2e-3,
                                 .per_candidate_pixel = 2.2e-9};
    return rates;
}

WorkClock::WorkClock(double budget_seconds, std::size_t charts, double pixels, const WorkRates& rates)
    : rates_(rates), budget_(budget_seconds), charts_(charts), pixels_(pixels) {
    spent_ = rates_.per_prepared_chart * static_cast<double>(charts);
}

// At the default rates an attempt with 1000 charts costs 0.002 + 0.02 = 0.022 s.
void WorkClock::charge_attempt() {
    ++tally_.attempts;
    tally_.attempt_charts += charts_;
    spent_ += rates_.per_attempt + rates_.per_attempt_chart * static_cast<double>(charts_);
}

void WorkClock::charge_query(bool full_draw, std::uint64_t batches, std::uint64_t tested, double perimeter) {
    ++tally_.queries;
    tally_.batches += batches;
    tally_.tested += tested;
    double s = rates_.per_query + rates_.per_batch * static_cast<double>(batches) +
               rates_.per_candidate_pixel * std::max(perimeter, 1.0) * static_cast<double>(tested);
    if (full_draw) {
        ++tally_.full_draws;
        s += rates_.per_full_draw * pixels_;
    }
    spent_ += s;
}

// Allows for one query and one batch but no full draw. At the default rates, 0.23 s and a
// perimeter of 100 leave 0.22 s, about a million candidates.
std::uint64_t WorkClock::candidates_within(double seconds, double perimeter) const {
    const double room = seconds - rates_.per_query - rates_.per_batch;
    const double per_candidate = rates_.per_candidate_pixel * std::max(perimeter, 1.0);
    // Written as a negation so that a NaN also answers 0.
    if (!(room > 0.0) || per_candidate <= 0.0) return 0;
    const double n = std::floor(room / per_candidate);
    // Clamped just below 2^64, since casting a larger double to the integer is undefined.
    return n >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(n);
}

}  // namespace tv::uv::pack::internal
