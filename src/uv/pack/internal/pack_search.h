#pragma once

// What a packer runs: a search advanced one bounded step at a time on the
// packing task's thread, with its stage, failure, progress and best layout.

#include <atomic>
#include <cstddef>
#include <optional>

#include "uv/pack/internal/chart.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack::internal {

class PackSearch {
public:
    virtual ~PackSearch() = default;

    // One bounded unit of work; a set `cancel` ends the run with Cancelled.
    virtual void step(const std::atomic<bool>& cancel) = 0;
    virtual PackStage stage() const = 0;
    virtual std::optional<PackerError> failure() const = 0;
    // The stage the run failed in.
    virtual PackStage failure_stage() const = 0;
    // The index of the island being worked on, for messages.
    virtual std::size_t current_island() const = 0;
    virtual std::size_t island_count() const = 0;
    virtual PackProgress progress() const = 0;
    // The best layout so far (complete or not), or none.
    virtual std::optional<PackResult> result() const = 0;
};

// The share of the time budget spent since `start`, scaled to 0 .. 0.95 so
// that only a finished run shows as complete.
float budget_fraction(Clock::time_point start, Clock::duration budget);

// When the CPU search ends with the layout it holds, once that is complete
// or shrinking the charts cannot make it so: 10 % past its budget, plus a
// second for the step under way. The GPU search keeps its budget by its own
// clock (work_clock.h).
Clock::time_point hard_stop(Clock::time_point start, Clock::duration budget);

// Adds input island `input` with its UVs mapped by `uv_map` to the result
// and marks it placed; an island whose UVs stop being finite is left out.
void add_placed_island(PackResult& result, std::size_t input, const PackIsland& island, const Affine& uv_map);

}  // namespace tv::uv::pack::internal
