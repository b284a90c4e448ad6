#pragma once

// The GPU search's clock of modelled work. Every choice the search makes by
// the time it has left (effort level, retries, shelves, when a chart's query
// gives up, when the search ends) reads this clock instead of the wall
// clock: seconds charged at fixed rates for the work done so far, counted
// in attempts, chart queries, batches and candidates tested. The layout is
// then a function of the request alone, the same on every run and machine;
// the wall clock only cuts short a search that a device slower than the
// rates would carry past its budget.
//
// The rates are those of Mesa's software rasteriser on a 15-core machine,
// fitted to the 100- and 1,000-island runs of bench/uv_pack_bench.cpp
// (which reports modelled beside real seconds) under loads of 20 to 40:
// a query's round trip costs about 4 ms at the one and 12 ms at the other,
// so the model runs ahead of the wall clock on a quiet machine and about
// level with it on a loaded one, where the model still ends the search
// before the wall clock does. A hardware device ends early. The model
// prices a candidate by its chart's outline alone and underprices charts
// about as large as the tile, whose candidates the pyramid seldom settles
// early (a thousand times the price per candidate on BM_PackUnwrapped):
// there the wall clock ends the search, and the layout may vary with the
// machine's speed.

#include <cstddef>
#include <cstdint>

namespace tv::uv::pack::internal {

struct WorkRates {
    double per_prepared_chart = 0.0;  // chart preparation before the search
    double per_attempt = 0.0;         // set-up, evaluation and schedule of one attempt
    double per_attempt_chart = 0.0;   // the same, per chart of the layout
    double per_query = 0.0;           // pyramid update, uploads and read-back of one chart query
    double per_full_draw = 0.0;       // a full redraw of the occupancy pyramid, per pixel
    double per_batch = 0.0;           // one batch dispatched
    // One candidate tested, per pixel of the chart's outline: the outline
    // walk over level 0 dominates a candidate's cost.
    double per_candidate_pixel = 0.0;
};

const WorkRates& default_work_rates();

// How much work a search did, by kind.
struct WorkTally {
    std::uint64_t attempts = 0, attempt_charts = 0, queries = 0, full_draws = 0, batches = 0, tested = 0;
};

class WorkClock {
public:
    // `budget_seconds` of modelled work for a layout of `charts` charts on an
    // occupancy texture of `pixels`; the preparation of the charts is
    // charged at once.
    WorkClock(double budget_seconds, std::size_t charts, double pixels, const WorkRates& rates = default_work_rates());

    double spent() const { return spent_; }
    double left() const { return budget_ - spent_; }
    const WorkTally& tally() const { return tally_; }

    void charge_attempt();
    // A chart query that tested `tested` candidates of a chart whose padded
    // outline is `perimeter` pixels long at the attempt's scale.
    void charge_query(bool full_draw, std::uint64_t batches, std::uint64_t tested, double perimeter);
    // The candidates a query of such a chart may test within `seconds` of
    // modelled work, its own round trip and one batch included (0 when that
    // does not fit).
    std::uint64_t candidates_within(double seconds, double perimeter) const;

private:
    WorkRates rates_;
    double budget_ = 0.0;
    double spent_ = 0.0;
    std::size_t charts_ = 0;
    double pixels_ = 0.0;
    WorkTally tally_;
};

}  // namespace tv::uv::pack::internal
