#pragma once

// The GPU packer's search on the CPU side: its prepared charts and transform
// slots, and one attempt at a time. An attempt fixes an effort level, a
// target fill and a seed, turns the fill into one common scale, orders the
// charts, and places them one per step where a chart query (the GPU
// candidate query, or a stand-in in tests) answers, or all at once on
// shelves when that is allowed and fits. Evaluation scores the attempt
// against the best layout so far.
//
// Glossary: a slot holds one placement (a Transform in packing pixels); a
// chart owns one slot and one more per symmetry copy. Packing pixels have
// their origin at the packing rectangle's corner.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "uv/pack/internal/attempt_schedule.h"
#include "uv/pack/internal/candidate_query.h"
#include "uv/pack/internal/candidates.h"
#include "uv/pack/internal/chart.h"
#include "uv/pack/internal/chart_order.h"
#include "uv/pack/internal/outline_band.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack::internal {

struct GpuChart {
    Chart chart;        // movable charts centred on the origin, fixed ones at their pixels
    OutlineBand band;   // the padding band: what a candidate must keep clear
    OutlineBand cover;  // the cover band: what a placed chart occupies (outline_band.h)
    bool mixed_orientation = false;

    bool fixed() const { return chart.mode == RotationMode::Fixed; }
    bool scalable() const { return chart.scalable(); }
    // The padded area at `scale`; fixed and keep-scale charts keep scale 1.
    float area_at(float scale) const { return chart.padded_area(scalable() ? scale : 1.0f); }
    GpuChartKey key() const;
};

inline constexpr std::uint64_t kNoCopySlot = std::numeric_limits<std::uint64_t>::max();

// Slots 0 .. charts-1 are the charts; the copy slots follow chart by chart,
// within a chart by increasing copy bits (mirror X 1, mirror Y 2, shift 4).
struct SlotTables {
    std::vector<std::uint32_t> chart_of;    // per slot
    std::vector<std::uint8_t> copy_bits;    // per slot, 0 for the chart itself
    std::vector<std::uint64_t> first_copy;  // per chart, kNoCopySlot without copies
    std::vector<std::uint8_t> copy_count;   // per chart

    static SlotTables build(std::span<const std::uint32_t> symmetry);
    std::size_t size() const { return chart_of.size(); }
};

// Everything an attempt reads of the packer; fixed for the whole run.
struct GpuLayout {
    std::vector<GpuChart> charts;  // fixed charts first, then the movable ones in input order
    std::size_t fixed_count = 0;
    SlotTables slots;
    PixelRect rect;
    std::array<std::int32_t, 2> texture_size{};
    float padding = 0.0f;
    float shift_amount = 0.0f;                            // one tile, for shift copies
    float centre_x = 0.0f, centre_y = 0.0f;               // the tile's centre lines in packing pixels
    std::uint32_t texture_width = 0, texture_height = 0;  // occupancy texture, room for every copy
    float min_scale = 1.0f;
    double fixed_area = 0.0;  // of the fixed charts inside the rectangle

    double rect_area() const { return static_cast<double>(rect.width) * rect.height; }
    std::size_t movable_count() const { return charts.size() - fixed_count; }
    // Where a fixed chart's points (texture pixels) go in packing pixels.
    Transform fixed_transform() const;
    Transform copy_of(const Transform& placed, std::uint32_t bits) const;
};

// Prepares every island of a checked request (DegenerateIsland,
// MalformedTopology); `failed_island` receives the index of the island
// that failed.
std::expected<GpuLayout, PackerError> prepare_gpu_layout(const PackRequest& request, std::size_t* failed_island);

// Work estimate, effort bounds and the fill bracket's inputs.
ScheduleSetup schedule_setup(const GpuLayout& layout);

// The common scale of the scalable charts at which all movable charts
// cover `target_fill` of the free area: the root of the quadratic of their
// padded areas, at least the layout's lowest scale; 1 without area.
float attempt_scale(const GpuLayout& layout, float target_fill);

struct AttemptParams {
    std::uint32_t level = 0;
    float target_fill = 1.0f;
    std::uint32_t seed = 0;
    std::uint8_t mode = 0;  // ordering: 0 box area, 1 longest side, 2 island area
    bool shelf_mode = false;
};

inline constexpr std::uint8_t kSlotEmpty = 0;
inline constexpr std::uint8_t kSlotPlaced = 1;
inline constexpr std::uint8_t kSlotNoPlacement = 2;

struct Attempt {
    AttemptParams params;
    float scale = 1.0f;
    std::vector<std::size_t> order;     // movable charts to place
    std::size_t position = 0;           // next entry of `order`
    std::uint8_t done = 0;              // 1 all placed, 2 stopped at a chart without placement
    std::vector<Transform> transforms;  // per slot
    std::vector<std::uint8_t> status;   // per slot
    std::vector<Vec2> containment;      // inner points of every placed slot
    RowFreeCounts rows;
    std::vector<TransformConfig> configs;  // per chart
    std::vector<Box> boxes;                // per chart, padded at the attempt's scale
    std::uint32_t gpu_placed = 0;
    float content_top = 0.0f;  // above everything placed so far, padding included
    bool shelf_used = false;
    std::size_t last_chart = 0;  // placed last, for the incremental raster
    bool incremental = false;
    std::optional<CandidateQuery::Cursor> paused_query;  // of the chart at `position`
};

// Attempt set-up: scale, order (shuffled runs for mode 0 with a seed),
// chart seeds, configs, fixed placements, containment points, content top
// and row counts.
Attempt begin_attempt(const GpuLayout& layout, const AttemptParams& params);

// The candidate enumeration of movable chart `chart` in `attempt`.
TransformConfig chart_config(const GpuLayout& layout, std::size_t chart, const AttemptParams& params, float scale,
                             std::uint32_t seed);

struct ShelfEntry {
    std::size_t chart = 0;
    Vec2 extent;  // scaled, turned with the chart
    float scale = 1.0f;
    bool turned = false;       // a quarter turn, so that the chart lies flat
    float x = 0.0f, y = 0.0f;  // the chart's corner, that of its cell
};

// Rows of cells above the attempt's content for the charts of `order` from
// `from`, tallest first, each free chart turned to lie flat; none when a
// chart has symmetry copies or a cell would leave the rectangle.
std::optional<std::vector<ShelfEntry>> shelf_layout(const Attempt& attempt, const GpuLayout& layout, std::size_t from);

// Stores `placement` in the chart's slot and every copy's, marks them
// placed, adds their inner points and raises the content top
// (InternalFailure for a chart out of range).
std::expected<void, PackerError> commit_placement(Attempt& attempt, const GpuLayout& layout, std::size_t chart,
                                                  const Transform& placement);

// A chart query's answer: where the chart goes (packing pixels), none when
// no candidate fits; or paused, when the query stopped for now and goes on
// when asked for the same chart again.
struct ChartAnswer {
    std::optional<Transform> placement;
    bool paused = false;
    std::uint64_t batches = 0, tested = 0;  // the query's work, once it has answered
};
using ChartQuery = std::function<std::expected<ChartAnswer, PackerError>(Attempt&, std::size_t chart)>;

// One chart step: the shelf when the attempt may use it, otherwise one
// query; the first chart without a placement ends the attempt. A paused
// query leaves the attempt at its chart.
std::expected<void, PackerError> attempt_step(Attempt& attempt, const GpuLayout& layout, const ChartQuery& query);

struct LayoutScore {
    std::uint32_t unplaced = 0;
    float fill = 0.0f;       // placed padded area over the rectangle's
    bool gpu_class = false;  // complete and mostly placed by the query, not the shelf
};

// The score of a finished attempt, and what the schedule reads of it
// (without its duration).
std::pair<LayoutScore, AttemptOutcome> evaluate_attempt(const Attempt& attempt, const GpuLayout& layout);

// Whether a new layout replaces the best one: class 1 beats class 0, then
// complete beats incomplete, then a strictly higher fill.
bool replaces_best(const LayoutScore& candidate, const std::optional<LayoutScore>& best);

// The final check of a layout on the CPU: every placed movable slot lies
// inside its bounds (the rectangle for a chart, the occupancy texture for a
// copy) and covers no pixel centre that another slot covers.
bool layout_is_valid(const GpuLayout& layout, std::span<const Transform> transforms,
                     std::span<const std::uint8_t> status);

}  // namespace tv::uv::pack::internal
