#pragma once

// The GPU packer's search: a series of attempts (gpu_attempt.h) placed one
// chart per call with the candidate query on the packer's own device,
// driven by the attempt schedule, with the best layout kept by class and
// fill and published to the viewport's preview as it goes.
//
// Call flow of one step: no attempt -> set one up (or finish when the
// armed deadline leaves no room); one chart step (shelf or GPU query, which
// may pause and go on in the next step);
// publish; when the attempt is done: evaluate, keep it if it is better,
// update the schedule, drop it. A finished search checks its best layout
// on the CPU once before anyone reads it.
//
// Time is the work clock's (work_clock.h): the same request gives the same
// layout on every run. The wall clock ends the search only when the device
// falls behind the modelled rates: at the end of the budget, less a
// twentieth kept for the final check and the result.

#include <memory>
#include <optional>

#include "uv/pack/internal/attempt_schedule.h"
#include "uv/pack/internal/chart_placer.h"
#include "uv/pack/internal/gpu_attempt.h"
#include "uv/pack/internal/occupancy_pyramid.h"
#include "uv/pack/internal/pack_search.h"
#include "uv/pack/internal/work_clock.h"
#include "uv/pack/packer.h"

namespace tv::uv::pack::internal {

// The work of one step's chart query before it pauses.
inline constexpr Clock::duration kQuerySlice = std::chrono::milliseconds(60);

class GpuSearch final : public PackSearch {
public:
    // Request errors as "invalid packer input: {}" or "island {} has invalid
    // packer input: {}" (no fallback: the CPU packer would refuse them too);
    // GPU set-up errors as "could not create packer state: {}".
    // A chart's query runs for about `query_slice` of a step and goes on in
    // the next (none: a query ends within its step whatever it takes), so
    // that progress and cancel stay responsive on a software rasteriser.
    // `rates` price the modelled work (tests may pretend a slower or faster
    // device).
    static std::expected<std::unique_ptr<GpuSearch>, GpuPackerInitError> create(
        PackRequest request, GpuPackerDevice device, std::shared_ptr<PackPreview> preview,
        std::optional<Clock::duration> query_slice = kQuerySlice, const WorkRates& rates = default_work_rates());
    ~GpuSearch() override;

    // One call of the search (see the call flow above); a GPU failure
    // (GpuFailure) or a broken slot invariant (InternalFailure) ends the run.
    void step(const std::atomic<bool>& cancel) override;
    PackStage stage() const override;
    std::optional<PackerError> failure() const override { return failure_; }
    PackStage failure_stage() const override { return failure_stage_; }
    std::size_t current_island() const override;
    std::size_t island_count() const override { return request_.islands.size(); }
    PackProgress progress() const override;
    std::optional<PackResult> result() const override;
    // The modelled work so far, for benchmarks and tests.
    const WorkClock& work_clock() const { return clock_; }

private:
    struct Best {
        std::vector<Transform> transforms;
        std::vector<std::uint8_t> status;
        LayoutScore score;
        float tile_share = 0.0f;  // UV area over the tile's, what the user is told
    };

    GpuSearch(PackRequest request, GpuLayout layout, GpuPackerDevice device, const ScheduleSetup& setup,
              std::optional<Clock::duration> query_slice, const WorkRates& rates);
    std::expected<void, PackerError> search();
    void begin_next_attempt();
    void try_shelves_at_lower_fills();
    std::expected<ChartAnswer, PackerError> query(Attempt& attempt, std::size_t chart);
    void end_attempt();
    void finish();
    void publish(bool final);
    // The budget is used up, by the modelled work or by the wall clock.
    bool out_of_time() const;
    // The map from an input island's UVs to its packed UVs for slot `slot`.
    Affine uv_map(std::size_t chart, const Transform& slot) const;
    // The layout of an attempt as the best one so far.
    Best best_of(const Attempt& attempt, const LayoutScore& score) const;

    PackRequest request_;
    GpuLayout layout_;
    GpuPackerDevice device_;
    std::optional<Clock::duration> query_slice_;
    std::unique_ptr<ChartPlacer> gpu_;
    Clock::time_point start_;
    Clock::time_point wall_stop_;
    bool scalable_ = false;
    WorkClock clock_;
    AttemptSchedule schedule_;
    std::optional<Attempt> attempt_;
    double attempt_start_ = 0.0;  // on the work clock
    std::optional<Best> best_;
    bool finished_ = false;
    bool shelves_tried_ = false;
    std::optional<PackerError> failure_;
    PackStage failure_stage_ = PackStage::FindingLayout;
    std::vector<std::size_t> chart_of_input_;
    double fixed_tile_share_ = 0.0;  // of the tile, by the fixed charts
    const std::atomic<bool>* cancel_ = nullptr;  // the flag of the step in progress

    std::shared_ptr<PackPreview> preview_;
    std::optional<Clock::time_point> last_publication_;
    bool attempt_published_ = false;
};

}  // namespace tv::uv::pack::internal
