#pragma once

// The CPU packer's layout search: prepare one chart per step, then passes
// at a trial scale (rasterise every chart, order them, place them one by
// one), judged by coverage, with the fill target bisected between passes
// under the time budget. Where a chart goes is asked of a PlacementFinder,
// which drops it onto the occupied columns, then tries random candidates
// and the holes left under overhangs. The request checks are shared with the
// GPU packer's search (gpu_search.h).
//
// The budget bounds the refinement, not whether there is a layout: until a
// pass has placed every chart, the end of the budget only makes the passes
// cheap (the fewest random candidates, no hole search, a pass given up at
// its first miss) and the fill fall, pass after pass, until every chart
// fits or the charts cannot shrink any further.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "uv/pack/internal/chart.h"
#include "uv/pack/internal/chart_order.h"
#include "uv/pack/internal/pack_search.h"
#include "uv/pack/internal/placement.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack::internal {

// Marsaglia's KISS generator with its published default seeds.
struct Kiss {
    std::uint32_t x = 123456789, y = 362436000, z = 521288629, c = 7654321;
    std::uint32_t next();
};

struct Candidate {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool turned = false;
    bool flipped = false;
    bool half_turned = false;  // after turning and flipping (charts free to turn)
};

// What a finder needs to place one chart.
struct PlacementQuery {
    const RasterFrame& frame;
    const ChartRaster& raster;
    const Chart& chart;
    std::uint64_t used_width = 0;
    std::uint64_t used_height = 0;
    std::uint32_t level = 0;  // 0..4: 256 * 2^level candidates
    std::uint32_t seed = 0;
    // One past the highest occupied row of each column of the packing
    // rectangle (column_drop.h).
    std::span<const std::uint32_t> column_tops;
    // Wells narrower than this (the smallest side of the pass's charts) are
    // never filled; 0 ranks places by their top edge alone (column_drop.h).
    std::uint32_t narrow_well = 0;
    // Whether to look for holes row by row when the other candidates fail
    // (costly: only while few charts of the pass went unplaced and few
    // looked), and the count of such looks, raised by the finder.
    bool scan_holes = false;
    std::uint32_t* hole_scans = nullptr;
};

// The score of a candidate: the used box it leaves, squared on its longer
// side plus its area; lower is better.
double candidate_score(const PlacementQuery& query, const Candidate& candidate);

class PlacementFinder {
public:
    virtual ~PlacementFinder() = default;
    // The best candidate that passes try_place, or none.
    virtual std::expected<std::optional<Candidate>, PackerError> find(const PlacementQuery& query,
                                                                      const Bitmap& occupancy, Kiss& rng) = 0;
};

// The lowest place a chart comes to rest when dropped onto the occupied
// columns in any of its allowed orientations, when it fits there; random
// candidates on the CPU otherwise, as many as the level allows.
class CpuPlacementFinder final : public PlacementFinder {
public:
    std::expected<std::optional<Candidate>, PackerError> find(const PlacementQuery& query, const Bitmap& occupancy,
                                                              Kiss& rng) override;
};

// EmptyInput, InvalidDimensions, InvalidPackingRectangle,
// UnsupportedBackendOption (padding), MalformedTopology.
std::expected<void, PackerError> check_pack_request(const PackRequest& request);

class LayoutSearch final : public PackSearch {
public:
    // Checks the request (EmptyInput, InvalidDimensions,
    // InvalidPackingRectangle, UnsupportedBackendOption, MalformedTopology).
    static std::expected<std::unique_ptr<LayoutSearch>, PackerError> create(PackRequest request,
                                                                            std::unique_ptr<PlacementFinder> finder);

    // One bounded unit of work. A failure ends the run (stage Complete,
    // failure() set, no result).
    void step(const std::atomic<bool>& cancel) override;

    PackStage stage() const override { return stage_; }
    std::optional<PackerError> failure() const override { return failure_; }
    PackStage failure_stage() const override { return failure_stage_; }
    std::size_t current_island() const override;
    std::size_t island_count() const override { return request_.islands.size(); }
    PackProgress progress() const override;
    std::optional<PackResult> result() const override;
    // The islands of the request, for a backend that takes over.
    const std::vector<PackInputIsland>& islands() const { return request_.islands; }
    std::uint32_t level() const { return level_; }

    LayoutSearch(PackRequest request, std::unique_ptr<PlacementFinder> finder);

private:
    struct Placed {
        bool placed = false;
        Affine uv_to_texture;  // input UVs to final UVs
    };
    struct Layout {
        std::vector<Placed> charts;  // per input island
        std::uint32_t unplaced = 0;
        float coverage = 0.0f;    // padded raster area over the rectangle, what the search compares
        float tile_share = 0.0f;  // UV area over the tile's, what the user is told
    };

    void fail(PackerError error);
    double seconds_left() const;
    bool has_complete_layout() const { return best_ && best_->unplaced == 0; }
    // Whether a pass at a lower fill would shrink some chart further.
    bool can_shrink() const { return any_scalable_ && scale_ > min_scale_; }
    // Past the budget without a complete layout, while shrinking may still
    // give one: the passes look for any complete layout, the cheapest way.
    bool securing() const { return !has_complete_layout() && can_shrink() && seconds_left() <= 0.0; }
    // Ends the search, or when no pass has placed every chart yet and the
    // charts may shrink, lowers the fill for a cheap pass instead.
    void end_or_secure();
    double level_cost(std::uint32_t level) const;
    void prepare_next();
    void finish_preparation();
    void start_pass();
    void rasterize_next();
    void place_next();
    // `cut_short`: the pass ended before its last chart (its misses past mendable).
    void end_pass(bool cut_short = false);
    // The most charts a pass may leave unplaced for a new seed to try again.
    std::size_t mendable_misses() const;
    // `reached`: the pass's coverage by the charts it placed.
    void schedule_next(bool complete, std::size_t unplaced, float reached, float unplaced_area, float free_left);
    bool better_than_best(const Layout& layout) const;
    std::expected<Bitmap, PackerError> fixed_occupancy() const;

    PackRequest request_;
    std::unique_ptr<PlacementFinder> finder_;
    Clock::time_point start_;
    PackStage stage_ = PackStage::Preprocessing;
    std::optional<PackerError> failure_;
    PackStage failure_stage_ = PackStage::Preprocessing;
    std::size_t failure_island_ = 0;
    RasterFrame frame_;
    std::int64_t raster_width_ = 0;
    std::int64_t raster_height_ = 0;

    std::vector<Chart> charts_;  // in input order
    std::vector<std::size_t> movable_;
    float fixed_area_ = 0.0f;
    double fixed_tile_share_ = 0.0;  // of the tile, by the fixed charts
    float min_scale_ = 1.0f;
    bool any_scalable_ = false;
    double cost_ = 0.0;
    std::optional<Bitmap> fixed_bits_;
    std::uint64_t fixed_used_width_ = 0, fixed_used_height_ = 0;  // box of the fixed islands' pixels

    // Schedule.
    std::uint32_t level_ = 0;
    double seconds_per_cost_ = 0.002;
    std::uint32_t measurements_ = 0;
    float low_ = 0.0f, high_ = 1.0f, target_ = 0.8f, fill_reset_ = 0.0f;
    float tolerance_ = 0.005f;
    std::uint32_t seed_ = 0, level_seed_ = 0;
    std::uint32_t passes_at_target_ = 0;
    Kiss rng_;

    // Current pass.
    float scale_ = 1.0f;
    Clock::time_point pass_start_;
    Bitmap occupancy_;
    std::vector<std::optional<ChartRaster>> rasters_;
    std::vector<Affine> to_raster_;
    std::vector<std::optional<CpuChartKey>> keys_;
    std::vector<std::size_t> order_;
    std::size_t cursor_ = 0;
    std::uint64_t used_width_ = 0, used_height_ = 0;
    std::vector<std::uint32_t> column_tops_;
    std::uint32_t pass_misses_ = 0;  // charts of the pass left unplaced so far
    std::uint32_t hole_scans_ = 0;   // row-by-row looks for holes in the pass so far
    std::uint32_t narrow_well_ = 0;  // the smallest side of the pass's chart rasters
    Layout pass_layout_;

    std::optional<Layout> best_;
};

}  // namespace tv::uv::pack::internal
