// The GPU packer's charts, slots and attempts on the CPU side.

#include "uv/pack/internal/gpu_attempt.h"

#include <algorithm>
#include <cmath>

#include "uv/pack/internal/attempt_order.h"

namespace tv::uv::pack::internal {
namespace {

// The signed area of the chart's triangles and whether they disagree in
// orientation (folded or flipped faces).
std::pair<float, bool> orientation_of(const Chart& chart) {
    const std::vector<Vec2>& p = chart.shape.island.vertex_uvs;
    double sum = 0.0;
    bool positive = false, negative = false;
    for (const Triangle& t : chart.shape.triangles) {
        const double a = polygon_signed_area2(p, t) * 0.5;
        // Opposite faces cancel here, unlike in chart.area, so the sign tells which way the chart
        // as a whole is wound.
        sum += a;
        positive = positive || a > 0.0;
        negative = negative || a < 0.0;
    }
    // Triangles of zero area set neither flag and so do not make a chart mixed.
    return {static_cast<float>(sum), positive && negative};
}

// The occupancy texture: the packing rectangle, widened so that every
// mirrored or shifted copy lies inside it.
void size_texture(GpuLayout& layout) {
    const double w = layout.rect.width, h = layout.rect.height;
    const double tx = layout.texture_size[0];
    double width = w, height = h;
    for (const GpuChart& g : layout.charts) {
        const std::uint32_t s = g.chart.symmetry;
        // Mirroring sends x to 2 · centre_x - x, so a copy of something at the left edge reaches 2
        // · centre_x. With a 1024 pixel texture and the rectangle starting at 256, the centre is
        // 256 and the width at least 512.
        if (s & kSymmetryMirrorX) width = std::max(width, std::ceil(2.0 * layout.centre_x));
        if (s & kSymmetryMirrorY) height = std::max(height, std::ceil(2.0 * layout.centre_y));
        if (s & kSymmetryShift) width = std::max(width, tx + w);
        // A copy that is both mirrored and shifted lies a whole texture width beyond the mirrored
        // one.
        if ((s & kSymmetryMirrorX) && (s & kSymmetryShift))
            width = std::max(width, std::ceil(2.0 * layout.centre_x) + tx);
    }
    layout.texture_width = static_cast<std::uint32_t>(width);
    layout.texture_height = static_cast<std::uint32_t>(height);
}

// Box areas of the charts at the attempt's scale, for the shuffle.
std::vector<float> box_areas(const GpuLayout& layout, float scale) {
    std::vector<float> out(layout.charts.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const GpuChart& g = layout.charts[i];
        // Charts that do not scale count at full size, as they do in the ordering.
        const float f = g.scalable() ? scale : 1.0f;
        out[i] = g.chart.extent.x * g.chart.extent.y * f * f;
    }
    return out;
}

// Raises the content top over a placed slot that reaches into the
// rectangle; obstacles elsewhere in the texture do not hold the shelf back.
void raise_content_top(Attempt& attempt, const GpuLayout& layout, const GpuChart& g, const Transform& m) {
    float lo_x = INFINITY, hi_x = -INFINITY, lo_y = INFINITY, hi_y = -INFINITY;
    for (const Vec2 p : g.chart.shape.island.vertex_uvs) {
        const Vec2 q = m.apply(p);
        lo_x = std::min(lo_x, q.x), hi_x = std::max(hi_x, q.x);
        lo_y = std::min(lo_y, q.y), hi_y = std::max(hi_y, q.y);
    }
    const auto w = static_cast<float>(layout.rect.width), h = static_cast<float>(layout.rect.height);
    // Also leaves when there are no points, as lo_x is then still infinite.
    if (hi_x < 0.0f || lo_x > w || hi_y < 0.0f || lo_y > h) return;
    // The padding is part of content_top, so a shelf may start right at it without adding the
    // padding again.
    attempt.content_top = std::max(attempt.content_top, hi_y + std::max(layout.padding, 0.0f));
}

// Everything an attempt records about a placed slot is written here, for charts and copies alike,
// so that transforms, status, containment points and content top stay in step.
void place_slot(Attempt& attempt, const GpuLayout& layout, const GpuChart& g, std::uint64_t slot, const Transform& m) {
    attempt.transforms[slot] = m;
    attempt.status[slot] = kSlotPlaced;
    for (const Vec2 w : g.band.loop_witnesses) attempt.containment.push_back(m.apply(w));
    raise_content_top(attempt, layout, g, m);
}

}  // namespace

// Extent and area go in unscaled; compare_gpu_charts applies the scale.
GpuChartKey GpuChart::key() const {
    return {.extent = chart.extent, .area = chart.area, .rotation_mode = chart.mode, .keep_scale = chart.keep_scale};
}

// Slots 0 to n - 1 are the charts themselves, and the copies follow in one unbroken run per chart.
// With two charts, the first having copy bits 3, the copies 1, 2 and 3 take slots 2, 3 and 4, so
// first_copy is 2 and copy_count 3.
SlotTables SlotTables::build(std::span<const std::uint32_t> symmetry) {
    SlotTables t;
    const std::size_t n = symmetry.size();
    t.chart_of.resize(n);
    t.copy_bits.assign(n, 0);
    t.first_copy.assign(n, kNoCopySlot);
    t.copy_count.assign(n, 0);
    for (std::size_t c = 0; c < n; ++c) t.chart_of[c] = static_cast<std::uint32_t>(c);
    for (std::size_t c = 0; c < n; ++c) {
        const std::uint32_t bits = symmetry[c] & kSymmetryCopyBits;
        for (std::uint32_t b = 1; b < 8; ++b) {
            // Keeps each non-empty combination of the chart's bits: bits 5 give the copies 1, 4
            // and 5.
            if ((b & ~bits) != 0) continue;
            // Read before the push below, so the current size is the number of the slot about to
            // be added.
            if (t.copy_count[c] == 0) t.first_copy[c] = t.chart_of.size();
            ++t.copy_count[c];
            t.chart_of.push_back(static_cast<std::uint32_t>(c));
            t.copy_bits.push_back(static_cast<std::uint8_t>(b));
        }
    }
    return t;
}

// Fixed charts are still in texture pixels, so moving them by the rectangle's corner is enough to
// bring them into its coordinates.
Transform GpuLayout::fixed_transform() const {
    return Transform::affine(1, 0, 0, 1, -static_cast<double>(rect.x), -static_cast<double>(rect.y));
}

Transform GpuLayout::copy_of(const Transform& placed, std::uint32_t bits) const {
    return copy_transform(placed, bits, centre_x, centre_y, shift_amount);
}

// Prepares all islands or fails as a whole at the first bad one, whose index goes to failed_island
// when that is not null. Fixed charts come first in the result, and chart.input_index still names
// the island each chart came from.
std::expected<GpuLayout, PackerError> prepare_gpu_layout(const PackRequest& r, std::size_t* failed_island) {
    GpuLayout out;
    out.rect = r.packing_rect;
    out.texture_size = r.texture_size;
    out.padding = r.pixel_padding;
    out.shift_amount = static_cast<float>(r.texture_size[0]);
    // Half the texture's size, measured from the rectangle's corner, because placements are in
    // rectangle coordinates.
    out.centre_x = static_cast<float>(r.texture_size[0]) / 2.0f - static_cast<float>(r.packing_rect.x);
    out.centre_y = static_cast<float>(r.texture_size[1]) / 2.0f - static_cast<float>(r.packing_rect.y);
    std::vector<GpuChart> movable;
    for (std::size_t i = 0; i < r.islands.size(); ++i) {
        // Neighbours keep one's padding band clear of the other's cover band.
        auto chart = prepare_chart(r.islands[i], i, r.texture_size,
                                   0.5f * (padding_band_width(r.pixel_padding) + cover_band_width()));
        if (!chart) {
            if (failed_island) *failed_island = i;
            return std::unexpected(chart.error());
        }
        GpuChart g{.chart = std::move(*chart)};
        const auto [signed_area, mixed] = orientation_of(g.chart);
        g.mixed_orientation = mixed;
        g.band = build_outline_band(g.chart.shape.island, mixed, padding_band_width(r.pixel_padding), signed_area);
        g.cover = build_outline_band(g.chart.shape.island, mixed, cover_band_width(), signed_area);
        if (g.fixed()) {
            out.charts.push_back(std::move(g));
        } else {
            movable.push_back(std::move(g));
        }
    }
    // Charts below this index are fixed and those from it on movable. Attempts use it to commit
    // the first group directly and to order and scale the second.
    out.fixed_count = out.charts.size();
    for (GpuChart& g : movable) out.charts.push_back(std::move(g));
    std::vector<std::uint32_t> symmetry;
    for (const GpuChart& g : out.charts) {
        symmetry.push_back(g.chart.symmetry);
        // The layout's minimum is set by the chart that can shrink the furthest, not by the
        // thinnest one.
        out.min_scale = std::min(out.min_scale, g.chart.min_scale);
        if (!g.fixed()) continue;
        // The points are in texture pixels here, as is packing_rect, so they are clipped without
        // fixed_transform. Parts outside the rectangle do not count.
        const std::vector<Vec2>& p = g.chart.shape.island.vertex_uvs;
        for (const Triangle& t : g.chart.shape.triangles)
            out.fixed_area += triangle_rect_overlap_area(r.packing_rect, p[t[0]], p[t[1]], p[t[2]]);
    }
    // Slot numbers follow the final chart order, so the tables are built after the movable charts
    // have been appended.
    out.slots = SlotTables::build(symmetry);
    size_texture(out);
    return out;
}

ScheduleSetup schedule_setup(const GpuLayout& layout) {
    const std::int64_t w = layout.rect.width, h = layout.rect.height;
    double work = 0.0;
    bool free_rotation = false, scalable = false;
    double movable_area = 0.0;
    for (const GpuChart& g : layout.charts) {
        // Three corners per triangle, for the chart and each of its copies.
        work += 3.0 * static_cast<double>(g.chart.shape.triangles.size()) * (symmetry_copy_count(g.chart.symmetry) + 1);
        free_rotation = free_rotation || g.chart.mode == RotationMode::Free;
        if (g.fixed()) continue;
        scalable = scalable || g.scalable();
        movable_area += g.area_at(layout.min_scale);
    }
    const double slots = static_cast<double>(layout.slots.size());
    const double fixed = static_cast<double>(layout.fixed_count), movable = static_cast<double>(layout.movable_count());
    // A 512 by 512 rectangle counts as 0.25. With 10 slots and a work of 192 the middle factor is
    // 10 + 6 = 16, and one fixed chart beside one movable one gives 1.5, so the estimate is 6.
    // Adding 1 to the movable count avoids a division by zero.
    return {.cost_estimate = std::max(layout.rect_area() / 1048576.0, 0.01) * std::max(slots + work / 32.0, 1.0) *
                             (1.0 + fixed / (movable + 1.0)),
            .lowest = lowest_level(w, h, layout.slots.size()),
            .highest = highest_level(w, h, free_rotation),
            .several_movable = layout.movable_count() > 1,
            .scalable = scalable,
            .movable_area = movable_area,
            .free_area = layout.rect_area() - layout.fixed_area};
}

// Picks the scale at which the movable charts with their bands would fill the wanted share of the
// free area. If none of them can scale, the sums stay zero and fill_scale returns 1.
float attempt_scale(const GpuLayout& layout, float target_fill) {
    double kept = 0.0, a = 0.0, b = 0.0, c = 0.0;
    for (std::size_t i = layout.fixed_count; i < layout.charts.size(); ++i) {
        const GpuChart& g = layout.charts[i];
        if (!g.scalable()) {
            kept += g.area_at(1.0f);
            continue;
        }
        a += g.chart.area;
        b += g.chart.band_linear;
        c += g.chart.band_corner;
    }
    // With a rectangle of 1,000,000 pixels, 200,000 of them fixed, a fill of 0.5 and 100,000 for
    // charts that keep their size, 300,000 are left to the scalable ones. The target can fall
    // below zero; fill_scale then ends at min_scale.
    const double target = (layout.rect_area() - layout.fixed_area) * target_fill - kept;
    return fill_scale(a, b, c, target, layout.min_scale);
}

TransformConfig chart_config(const GpuLayout& layout, std::size_t chart, const AttemptParams& params, float scale,
                             std::uint32_t seed) {
    const GpuChart& g = layout.charts[chart];
    // Fixed charts are not in the attempt's order and get no search; the entry keeps the configs
    // indexed by chart.
    if (g.fixed()) return TransformConfig{.step_rot_rads = 0.0f, .max_transforms = 1};
    const std::uint32_t level = params.level;
    // The step halves with each level: 64 at level 0, 8 at level 3 and 1 at level 6, where it
    // stays. Higher levels refine the rotation instead.
    const std::uint32_t step = level <= 6 ? 64u >> level : 1u;
    auto extent = [](std::uint32_t mirrored, float centre, std::int32_t size) -> std::uint32_t {
        if (!mirrored) return static_cast<std::uint32_t>(size);
        // A mirrored chart is searched from the edge to the mirror centre, capped at the
        // rectangle's size: a centre of 256.5 in a width of 300 gives 256. A centre at or before
        // the edge leaves nothing to search.
        if (!(centre > 0.0f)) return 0;
        return static_cast<std::uint32_t>(std::min<double>(std::floor(centre), size));
    };
    const std::uint32_t sym = g.chart.symmetry;
    // For the rotation, Keep takes a full turn as its step, which leaves one orientation. Other
    // charts use quarter turns up to level 6 and finer steps above: level 8 divides the circle
    // into 4 << 2 = 16.
    TransformConfig c{.step_x = step,
                      .step_y = step,
                      .max_size_x = extent(sym & kSymmetryMirrorX, layout.centre_x, layout.rect.width),
                      .max_size_y = extent(sym & kSymmetryMirrorY, layout.centre_y, layout.rect.height),
                      .step_rot_rads = g.chart.mode == RotationMode::Keep ? kTwoPi
                                       : level <= 6                       ? kTwoPi / 4.0f
                                                    : kTwoPi / static_cast<float>(4u << (level - 6)),
                      .allow_flips = g.chart.no_flips ? 0u : 1u,
                      .scale = g.scalable() ? scale : 1.0f,
                      .seed = seed,
                      .symmetry_mode = sym,
                      .mirror_center_x = layout.centre_x,
                      .mirror_center_y = layout.centre_y};
    // Half the shorter side at the chart's scale: 20 by 8 at 0.5 gives 2.
    c.margin = c.scale * std::min(g.chart.extent.x, g.chart.extent.y) * 0.5f;
    // Counted last, because the count is taken from the config with all the fields above filled
    // in.
    c.max_transforms = candidate_count(c);
    return c;
}

// Sets up an attempt ready for attempt_step: the scale comes first, since the ordering, the
// configs and the boxes all depend on it.
Attempt begin_attempt(const GpuLayout& layout, const AttemptParams& params) {
    Attempt a;
    a.params = params;
    a.scale = attempt_scale(layout, params.target_fill);
    const std::size_t n = layout.charts.size();
    a.transforms.assign(layout.slots.size(), Transform{});
    a.status.assign(layout.slots.size(), kSlotEmpty);
    a.rows = RowFreeCounts::full(static_cast<std::uint32_t>(layout.rect.height),
                                 static_cast<std::uint32_t>(layout.rect.width));
    for (std::size_t c = 0; c < layout.fixed_count; ++c) {
        (void)commit_placement(a, layout, c, layout.fixed_transform());  // c is in range
        // Just the chart itself is taken from the row counts, not its copies, so the counts can
        // show more free pixels than remain where a copy lies in the rectangle.
        a.rows.subtract(layout.charts[c].chart.shape.island, layout.fixed_transform());
    }
    std::vector<GpuChartKey> keys;
    for (const GpuChart& g : layout.charts) keys.push_back(g.key());
    for (std::size_t c = layout.fixed_count; c < n; ++c) a.order.push_back(c);
    order_gpu_charts(a.order, keys, params.mode, a.scale);
    const std::vector<float> areas = box_areas(layout, a.scale);
    // The shuffle compares box areas, which is also what mode 0 sorts by. The other modes sort by
    // something else, so neighbours in their order need not have similar box areas.
    if (params.mode == 0) shuffle_similar_runs(a.order, areas, params.seed);
    // Taken from the final order, after the shuffle, but indexed by chart in the loop below.
    const std::vector<std::uint32_t> seeds = chart_seeds(a.order, areas, params.seed, n);
    for (std::size_t c = 0; c < n; ++c) {
        const GpuChart& g = layout.charts[c];
        // Fixed charts get entries too, as configs and boxes are looked up by chart index.
        a.configs.push_back(chart_config(layout, c, params, a.scale, seeds[c]));
        a.boxes.push_back(padded_box(g.band, g.scalable() ? a.scale : 1.0f));
    }
    if (a.order.empty()) a.done = 1;
    return a;
}

// Lays out all charts from position `from` on in rows, or returns nothing if a single one does not
// fit. The attempt itself is not changed, so a caller can fall back to the query.
std::optional<std::vector<ShelfEntry>> shelf_layout(const Attempt& attempt, const GpuLayout& layout, std::size_t from) {
    // Whole pixels of padding, rounded up: a chart lies at the corner of its
    // cell, which is more than the padding wider than the chart, so that
    // neighbours keep at least the padding between them, also a fractional
    // one, and so does the first row from the content below (its top has the
    // padding in it) and every chart from the rectangle's edges.
    const float q = std::ceil(std::max(layout.padding, 0.0f));
    const auto width = static_cast<float>(layout.rect.width), height = static_cast<float>(layout.rect.height);
    float row_y = std::max(std::ceil(attempt.content_top), q);
    if (!(row_y < height)) return std::nullopt;
    // Charts free to turn lie flat, and the rows take the charts tallest
    // first, so that a row's charts are about as tall as the row.
    std::vector<ShelfEntry> cells;
    for (std::size_t p = from; p < attempt.order.size(); ++p) {
        const GpuChart& g = layout.charts[attempt.order[p]];
        // A cell holds room for one chart and none for its copies, so a chart with copies rules
        // out the shelf.
        if (g.chart.symmetry & kSymmetryCopyBits) return std::nullopt;
        const float s = g.scalable() ? attempt.scale : 1.0f;
        ShelfEntry e{.chart = attempt.order[p], .extent = {g.chart.extent.x * s, g.chart.extent.y * s}, .scale = s};
        if (g.chart.mode == RotationMode::Free && e.extent.y > e.extent.x) {
            e.extent = {e.extent.y, e.extent.x};
            e.turned = true;
        }
        cells.push_back(e);
    }
    // Heights are compared in whole pixels, as the cells use them, and equal ones keep the
    // attempt's order.
    std::ranges::stable_sort(cells, std::ranges::greater{}, [](const ShelfEntry& e) { return std::floor(e.extent.y); });
    float x = q, row_height = 0.0f;
    std::vector<ShelfEntry> out;
    for (ShelfEntry& cell : cells) {
        const Vec2 e = cell.extent;
        // An extent of 10.4 with a padding of 2 takes a cell of 13, which leaves 2.6 pixels to the
        // next chart.
        const float cell_w = std::floor(e.x) + q + 1.0f, cell_h = std::floor(e.y) + q + 1.0f;
        // A new row is opened just when the current one holds a chart already. One too wide for an
        // empty row fails the check below instead.
        if (x + cell_w > width && x > q) {
            row_y += row_height;
            x = q;
            row_height = 0.0f;
        }
        if (x + cell_w > width || row_y + cell_h > height) return std::nullopt;
        cell.x = x;
        cell.y = row_y;
        out.push_back(cell);
        x += cell_w;
        row_height = std::max(row_height, cell_h);
    }
    return out;
}

// Records a chart and all its copies in one go, with the copies derived from the same placement.
// The checks up front refuse an attempt whose tables do not fit the layout before anything is
// written.
std::expected<void, PackerError> commit_placement(Attempt& attempt, const GpuLayout& layout, std::size_t chart,
                                                  const Transform& placement) {
    if (chart >= layout.charts.size() || chart >= layout.slots.first_copy.size() ||
        attempt.transforms.size() != layout.slots.size()) {
        return std::unexpected(PackerError::InternalFailure);
    }
    const GpuChart& g = layout.charts[chart];
    place_slot(attempt, layout, g, chart, placement);
    const std::uint64_t first = layout.slots.first_copy[chart];
    for (std::uint64_t k = 0; k < layout.slots.copy_count[chart]; ++k) {
        const std::uint64_t slot = first + k;
        // Each slot in the run must belong to this chart, or a copy would overwrite the transform
        // of another.
        if (slot >= layout.slots.size() || layout.slots.chart_of[slot] != chart)
            return std::unexpected(PackerError::InternalFailure);
        place_slot(attempt, layout, g, slot, layout.copy_of(placement, layout.slots.copy_bits[slot]));
    }
    return {};
}

// Moves the attempt on by one chart, or by all that remain when the shelf takes them. `done` is 0
// while there is work, 1 when everything is placed and 2 when a chart found no place; a finished
// attempt is left as it is.
std::expected<void, PackerError> attempt_step(Attempt& attempt, const GpuLayout& layout, const ChartQuery& query) {
    if (attempt.done != 0) return {};
    if (attempt.position >= attempt.order.size()) return std::unexpected(PackerError::InternalFailure);
    if (attempt.params.shelf_mode) {
        // Tried anew at every step with the charts still to come, so the shelf can take over as
        // soon as the rest fits above the content.
        if (auto shelf = shelf_layout(attempt, layout, attempt.position)) {
            for (const ShelfEntry& e : *shelf) {
                // A quarter turn maps the chart's box (centred on the origin) onto its cell.
                const double s = e.scale, cx = e.x + e.extent.x / 2, cy = e.y + e.extent.y / 2;
                const Transform m =
                    e.turned ? Transform::affine(0, s, -s, 0, cx, cy) : Transform::affine(s, 0, 0, s, cx, cy);
                if (auto ok = commit_placement(attempt, layout, e.chart, m); !ok) return ok;
                attempt.rows.subtract(layout.charts[e.chart].chart.shape.island, m);
            }
            attempt.shelf_used = true;
            // gpu_placed is not raised for shelf charts, which lets evaluate_attempt tell how much
            // of the order was placed by queries.
            attempt.position = attempt.order.size();
            attempt.done = 1;
            return {};
        }
    }
    const std::size_t c = attempt.order[attempt.position];
    auto answer = query(attempt, c);
    if (!answer) return std::unexpected(answer.error());
    // Position and status are unchanged, so the next step asks for the same chart and the query
    // goes on from its cursor.
    if (answer->paused) return {};
    const std::optional<Transform>& placement = answer->placement;
    if (!placement) {
        attempt.status[c] = kSlotNoPlacement;
        // One chart without a place ends the attempt. The charts after it keep kSlotEmpty and
        // count as unplaced.
        attempt.done = 2;
        return {};
    }
    ++attempt.gpu_placed;
    if (auto ok = commit_placement(attempt, layout, c, *placement); !ok) return ok;
    attempt.rows.subtract(layout.charts[c].chart.shape.island, *placement);
    // Set after the commit, so the next draw adds just this chart and its copies to what the
    // texture holds already.
    attempt.incremental = true;
    attempt.last_chart = c;
    if (++attempt.position == attempt.order.size()) attempt.done = 1;
    return {};
}

// The score covers all charts, fixed ones included; the outcome covers the movable ones in the
// attempt's order.
std::pair<LayoutScore, AttemptOutcome> evaluate_attempt(const Attempt& attempt, const GpuLayout& layout) {
    LayoutScore score;
    double placed_area = 0.0;
    for (std::size_t c = 0; c < layout.charts.size(); ++c) {
        if (attempt.status[c] == kSlotPlaced) {
            placed_area += layout.charts[c].area_at(attempt.scale);
        } else {
            ++score.unplaced;
        }
    }
    score.fill = static_cast<float>(placed_area / std::max(layout.rect_area(), 1.0));
    const std::size_t n = attempt.order.size();
    // Needs every chart placed and more than half of the order placed by queries: 3 of 4, or 3 of
    // 5. An empty order qualifies as well.
    score.gpu_class = score.unplaced == 0 && (n == 0 || attempt.gpu_placed > n / 2);
    AttemptOutcome outcome{.complete = score.unplaced == 0,
                           .gpu_class = score.gpu_class,
                           .shelf_mode = attempt.params.shelf_mode,
                           .gpu_placed = attempt.gpu_placed,
                           .order_length = n};
    for (std::size_t c : attempt.order) {
        const double area = layout.charts[c].area_at(attempt.scale);
        if (attempt.status[c] == kSlotPlaced) {
            ++outcome.placed;
            outcome.placed_area += area;
        } else {
            outcome.unplaced_area += area;
        }
    }
    return {score, outcome};
}

// Compares class first, then completeness, then fill. A complete attempt placed mostly by the
// shelf therefore loses to one of the GPU class even with a higher fill.
bool replaces_best(const LayoutScore& candidate, const std::optional<LayoutScore>& best) {
    if (!best) return true;
    if (candidate.gpu_class != best->gpu_class) return candidate.gpu_class;
    const bool complete = candidate.unplaced == 0, best_complete = best->unplaced == 0;
    if (complete != best_complete) return complete;
    // Strictly greater, so of two attempts with equal fill the earlier one stays.
    return total_order_key(candidate.fill) > total_order_key(best->fill);
}

}  // namespace tv::uv::pack::internal
