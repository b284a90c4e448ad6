#pragma once

// The GPU packer's per-chart query: the first candidate placement, in
// enumeration order (candidates.h), at which the chart's padded outline
// and every symmetric copy it brings along touch nothing already drawn into
// the occupancy pyramid, stay inside their bounds, and enclose no placed
// chart. Candidates run in batches of about 2^22; in each, one invocation
// per candidate settles it on coarse pyramid levels where it can (a box of
// EMPTY cells with a clear border accepts, FULL box edges reject) and walks
// the outline over level 0 otherwise; an atomic minimum keeps the lowest
// accepted index whatever the execution order. A software rasteriser may
// take seconds over one batch, so a query can also be run in slices of
// time across calls, smaller dispatches each.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "uv/pack/internal/candidates.h"
#include "uv/pack/internal/occupancy_pyramid.h"
#include "uv/pack/internal/outline_band.h"
#include "uv/pack/pack_types.h"

namespace tv::uv::pack::internal {

// xmin, ymin, xmax, ymax.
using Box = std::array<float, 4>;

// The box of the chart's padded outline at `scale`: outline points scaled,
// band offsets kept in pixels.
Box padded_box(const OutlineBand& band, float scale);

// The boundary records of charts in the GPU layouts: per segment two
// (base, offset) records; patch entries 0 .. charts-1 give each chart's
// range of further patch entries, each of which is one component's range
// of boundary records.
struct BoundaryGeometry {
    std::vector<std::array<float, 4>> vertices;
    std::vector<std::array<std::uint32_t, 2>> patches;
    std::vector<std::array<std::uint32_t, 2>> chart_ranges;  // boundary records per chart

    static BoundaryGeometry build(std::span<const OutlineBand> bands);
};

class CandidateQuery {
public:
    // The pipeline over `pyramid` (which must outlive the query) for the
    // charts of `geometry`; the text of the first GPU error otherwise.
    static std::expected<CandidateQuery, std::string> create(const gpu::Device& device, const OccupancyPyramid& pyramid,
                                                             const BoundaryGeometry& geometry,
                                                             std::array<float, 2> packing_rect_size,
                                                             float shift_amount);

    // Per chart: its enumeration and its padded box at the attempt's scale.
    void set_charts(std::span<const TransformConfig> configs, std::span<const Box> boxes);
    // Points inside every placed chart (one per outline loop), in pixels.
    void set_containment_points(std::span<const Vec2> points);

    // Skips a batch whose candidates can only touch rows with fewer free
    // pixels than the chart needs, without any GPU work.
    struct RowFilter {
        const RowFreeCounts* rows = nullptr;
        std::uint64_t area = 0;  // pixels the chart covers at the attempt's scale
        float radius = 0.0f;     // of its padded box about its origin
    };

    // The first accepted candidate index of chart `chart`, none when no
    // candidate fits; GpuFailure when the answer cannot be read back. The
    // filter applies only to the natural enumeration order (seed 0). A set
    // `cancel`, read before every dispatch, ends the query with Cancelled:
    // one chart may take many batches on a software rasteriser. Past `stop`,
    // read before every batch, the query gives up with none.
    std::expected<std::optional<std::uint32_t>, PackerError> first_fit(
        std::uint32_t chart, const std::optional<RowFilter>& filter = {}, const std::atomic<bool>* cancel = nullptr,
        std::optional<Clock::time_point> stop = std::nullopt);

    // A chart's query spread over several calls: the batch being searched
    // and its first candidate not yet dispatched, and the work done so far:
    // batches dispatched and candidates tested up to the answer. The work
    // counts follow from the enumeration and the pyramid alone, not from how
    // the batches were cut into dispatches.
    struct Cursor {
        std::uint32_t chart = 0;
        std::uint64_t batch_first = 0;
        std::uint64_t next = 0;
        std::uint64_t batches = 0;
        std::uint64_t tested = 0;
    };
    // One call's outcome: the answer of first_fit, or paused with the
    // cursor moved on.
    struct Progress {
        std::optional<std::uint32_t> index;
        bool paused = false;
    };
    // first_fit from `cursor` until the answer or, past `slice` (when
    // given), a pause. Each call dispatches at least once; while sliced,
    // dispatches are sized to take about an eighth of the slice on this
    // device, in whole workgroups from the batch's start, so the candidates
    // tested and the answer are those of the unsliced query. Once
    // `allowance` candidates are tested, the query gives up with none at the
    // next batch, which depends on the work alone, unlike `stop`.
    std::expected<Progress, PackerError> resume(Cursor& cursor, std::optional<Clock::duration> slice,
                                                const std::optional<RowFilter>& filter = {},
                                                const std::atomic<bool>* cancel = nullptr,
                                                std::optional<Clock::time_point> stop = std::nullopt,
                                                std::uint64_t allowance = UINT64_MAX);

private:
    gpu::Device device_;
    std::vector<TransformConfig> configs_;
    std::vector<std::array<std::uint32_t, 2>> chart_ranges_;
    std::array<float, 2> rect_size_{};
    std::array<float, 2> texture_size_{};
    float shift_amount_ = 0.0f;
    std::uint64_t points_capacity_ = 0;
    gpu::ComputePipeline pipeline_;
    gpu::BindGroupLayout layout_;
    gpu::TextureView all_levels_;
    gpu::Buffer uniforms_, configs_buffer_, boxes_, vertices_, patches_, points_, control_, readback_;
    gpu::BindGroup group_;
    std::uint64_t chunk_ = 16384;  // candidates per sliced dispatch, from the last one's speed

    void rebind();
    // The lowest accepted index among `count` candidates from `first` (and
    // the rest of their last workgroup).
    std::expected<std::optional<std::uint32_t>, PackerError> dispatch(std::uint32_t chart, std::uint64_t first,
                                                                      std::uint64_t count);
    void adapt_chunk(std::uint64_t count, Clock::duration took, Clock::duration slice);
};

}  // namespace tv::uv::pack::internal
