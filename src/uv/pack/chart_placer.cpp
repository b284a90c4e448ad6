// The GPU packer's chart queries: pyramid updates and candidate queries.

#include "uv/pack/internal/chart_placer.h"

#include <algorithm>
#include <cmath>

namespace tv::uv::pack::internal {
namespace {

// The charts of every slot with their cover bands, for the raster, and
// each slot's range of indices.
RasterGeometry raster_geometry(const GpuLayout& layout, std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    RasterGeometry g;
    for (std::size_t slot = 0; slot < layout.slots.size(); ++slot) {
        // A chart with copies is appended once for each of its slots, under that slot's number, so
        // that every copy can be drawn with its own transform.
        const GpuChart& c = layout.charts[layout.slots.chart_of[slot]];
        // Pushed in slot order, so that a slot number indexes its own range; draw_placed depends
        // on this.
        ranges.push_back(g.append(c.chart.shape.island.vertex_uvs, c.chart.shape.triangles, c.cover,
                                  static_cast<std::uint32_t>(slot)));
    }
    return g;
}

}  // namespace

ChartPlacer::ChartPlacer(const GpuLayout& layout, OccupancyPyramid pyramid)
    : layout_(layout), pyramid_(std::move(pyramid)) {}

std::expected<std::unique_ptr<ChartPlacer>, std::string> ChartPlacer::create(const gpu::Device& device,
                                                                            const GpuLayout& layout) {
    auto pyramid = OccupancyPyramid::create(device, layout.texture_width, layout.texture_height);
    if (!pyramid) return std::unexpected(pyramid.error());
    // The pyramid moves into the placer before the geometry is set and the query is built, as both
    // work on the member. The placer lives on the heap, so the member keeps its address when the
    // pointer is returned.
    std::unique_ptr<ChartPlacer> placer(new ChartPlacer(layout, std::move(*pyramid)));
    placer->pyramid_.set_geometry(raster_geometry(layout, placer->slot_indices_));
    std::vector<OutlineBand> bands;
    // One band per chart in layout order, not per slot: the query deals with charts, the raster
    // with slots.
    for (const GpuChart& g : layout.charts) bands.push_back(g.band);
    auto query = CandidateQuery::create(
        device, placer->pyramid_, BoundaryGeometry::build(bands),
        {static_cast<float>(layout.rect.width), static_cast<float>(layout.rect.height)}, layout.shift_amount);
    if (!query) return std::unexpected(query.error());
    placer->query_ = std::move(*query);
    return placer;
}

// Gives the pixel box around the given slots at their transforms, which must be set already.
PixelBox ChartPlacer::changed_pixels(const Attempt& a, std::span<const std::uint64_t> slots) const {
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const std::uint64_t slot : slots) {
        const GpuChart& g = layout_.charts[layout_.slots.chart_of[slot]];
        for (const Vec2 p : g.chart.shape.island.vertex_uvs) {
            const Vec2 q = a.transforms[slot].apply(p);
            x0 = std::min(x0, q.x), y0 = std::min(y0, q.y), x1 = std::max(x1, q.x), y1 = std::max(y1, q.y);
        }
    }
    // With a padding of 2, points from 10.5 to 20.2 give the pixels 6 to 25: floor(10.5 - 4) and
    // ceil(20.2 + 4).
    const float grow = std::max(layout_.padding, 0.0f) + 2.0f;
    auto clamp = [](float v, std::uint32_t size) {
        // Clamped as a float first, since casting a negative or too large float to an unsigned
        // integer is undefined.
        return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(size)));
    };
    return {clamp(std::floor(x0 - grow), layout_.texture_width), clamp(std::floor(y0 - grow), layout_.texture_height),
            clamp(std::ceil(x1 + grow), layout_.texture_width), clamp(std::ceil(y1 + grow), layout_.texture_height)};
}

void ChartPlacer::draw_placed(const Attempt& a) {
    // An incremental draw builds on this attempt's own previous draw. If another attempt had been
    // drawn in between, the texture would hold the wrong charts.
    if (a.incremental) {
        // The texture holds everything but the chart placed last and its copies.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges = {slot_indices_[a.last_chart]};
        std::vector<std::uint64_t> slots = {a.last_chart};
        // Without copies this is kNoCopySlot, which stays unused because the loop then runs zero
        // times.
        const std::uint64_t first = layout_.slots.first_copy[a.last_chart];
        for (std::uint64_t k = 0; k < layout_.slots.copy_count[a.last_chart]; ++k) {
            ranges.push_back(slot_indices_[first + k]);
            slots.push_back(first + k);
        }
        pyramid_.draw(a.transforms, true, ranges, changed_pixels(a, slots));
    } else {
        pyramid_.draw(a.transforms, false);
        // begin_attempt fills the configs and boxes once for the whole attempt, so they are handed
        // over with the full draw and not again for each chart.
        query_->set_charts(a.configs, a.boxes);
    }
    // Each placed slot may add witness points, so the list is passed on after both kinds of draw.
    query_->set_containment_points(a.containment);
}

// Answers with a placement, with none when the search ends without one, or with `paused`. After a
// pause the caller asks again for the same chart with the same attempt, whose cursor holds the
// progress.
std::expected<ChartAnswer, PackerError> ChartPlacer::place(Attempt& a, std::size_t chart, const Limits& limits) {
    if (!query_ || chart >= layout_.charts.size()) return std::unexpected(PackerError::InternalFailure);
    // A paused query of this chart finds the pyramid as it left it: nothing
    // is placed while a chart waits for its answer.
    if (!a.paused_query || a.paused_query->chart != chart) {
        draw_placed(a);
        a.paused_query = CandidateQuery::Cursor{.chart = static_cast<std::uint32_t>(chart)};
    }
    std::optional<CandidateQuery::RowFilter> filter;
    const GpuChart& g = layout_.charts[chart];
    // Charts with faces of both orientations go without the row filter: their area counts
    // overlapping faces twice and could ask for more free pixels than the chart covers.
    if (!g.mixed_orientation) {
        const Box& box = a.boxes[chart];
        const float f = g.scalable() ? a.scale : 1.0f;
        // The radius reaches from the origin to the farthest corner of the box and so holds for
        // any rotation: a box from (-3, -4) to (3, 4) gives 5.
        filter = CandidateQuery::RowFilter{.rows = &a.rows,
                                           .area = static_cast<std::uint64_t>(
                                               std::ceil(static_cast<double>(g.chart.area) * f * f)),
                                           .radius = std::hypot(std::max(std::fabs(box[0]), std::fabs(box[2])),
                                                                std::max(std::fabs(box[1]), std::fabs(box[3])))};
    }
    const auto progress =
        query_->resume(*a.paused_query, limits.slice, filter, limits.cancel, limits.stop, limits.allowance);
    if (!progress) {
        // Dropping the cursor makes a later call draw again and start the search from the
        // beginning.
        a.paused_query.reset();
        return std::unexpected(progress.error());
    }
    if (progress->paused) return ChartAnswer{.paused = true};
    // The counts are read from the cursor before the reset below destroys it.
    ChartAnswer answer{.batches = a.paused_query->batches, .tested = a.paused_query->tested};
    a.paused_query.reset();
    // The index counts through the candidates of this chart's config, so it has to be decoded with
    // that same config. Without an index the placement stays empty.
    if (progress->index)
        answer.placement = candidate_transform(decode_transform_idx(a.configs[chart], *progress->index));
    return answer;
}

}  // namespace tv::uv::pack::internal
