// The packers' layout search: preparation, passes and their schedule.

#include "uv/pack/internal/layout_search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "uv/pack/internal/column_drop.h"

namespace tv::uv::pack::internal {
namespace {

constexpr std::uint32_t kSeedStep = 40921;
constexpr std::uint32_t kHighestLevel = 4;
// A pass that leaves more charts unplaced than this is far from complete:
// its later charts skip the costly row-by-row hole search.
constexpr std::uint32_t kHoleScansPerPass = 16;
// Nor does a pass run more hole searches than this: each may read the
// whole raster (an 8192-pixel square for small charts), and a filling tile
// of thousands of charts sends them there by the thousand, seconds of a
// pass. A thousand charts fill their holes with about 140.
constexpr std::uint32_t kMostHoleScansPerPass = 160;
constexpr float kBelowReachedFill = 0.97f;
constexpr float kLevelHeadroom = 0.02f;
// Past the budget without a complete layout, each pass fills this share of
// the last one's target: its charts are about 5 % smaller a side, a few
// passes at most where the last one nearly fitted.
constexpr float kSecuringFill = 0.9f;

double level_factor(std::uint32_t level) { return std::ldexp(1.0, static_cast<int>(level)) / 16.0 + 0.5; }

}  // namespace

std::expected<void, PackerError> check_pack_request(const PackRequest& r) {
    if (r.islands.empty()) return std::unexpected(PackerError::EmptyInput);
    if (r.texture_size[0] < 1 || r.texture_size[1] < 1) return std::unexpected(PackerError::InvalidDimensions);
    const PixelRect& p = r.packing_rect;
    const std::int64_t right = static_cast<std::int64_t>(p.x) + p.width,
                       bottom = static_cast<std::int64_t>(p.y) + p.height;
    if (p.width < 1 || p.height < 1 || p.x < 0 || p.y < 0 || right > std::numeric_limits<std::int32_t>::max() ||
        bottom > std::numeric_limits<std::int32_t>::max() || right > r.texture_size[0] || bottom > r.texture_size[1]) {
        return std::unexpected(PackerError::InvalidPackingRectangle);
    }
    // A padding wider than the tile leaves no room for any island, and its
    // dilation would cost time and memory in proportion to it.
    const float largest_side = static_cast<float>(std::max(r.texture_size[0], r.texture_size[1]));
    if (!std::isfinite(r.pixel_padding) || r.pixel_padding < 0.0f || r.pixel_padding > largest_side) {
        return std::unexpected(PackerError::UnsupportedBackendOption);
    }
    for (const PackInputIsland& island : r.islands) {
        if (!island_is_well_formed(island.island)) return std::unexpected(PackerError::MalformedTopology);
    }
    return {};
}

std::uint32_t Kiss::next() {
    x = 69069u * x + 12345u;
    y ^= y << 13;
    y ^= y >> 17;
    y ^= y << 5;
    const std::uint64_t t = 698769069ull * z + c;
    c = static_cast<std::uint32_t>(t >> 32);
    z = static_cast<std::uint32_t>(t);
    return x + y + z;
}

double candidate_score(const PlacementQuery& q, const Candidate& c) {
    const Bitmap& b = c.turned ? q.raster.turned : q.raster.plain;
    const double w =
        std::max<double>(static_cast<double>(q.used_width), static_cast<double>(c.x) + static_cast<double>(b.width));
    const double h =
        std::max<double>(static_cast<double>(q.used_height), static_cast<double>(c.y) + static_cast<double>(b.height));
    return std::max(w, h) * std::max(w, h) + w * h;
}

namespace {

// The chart's lowest resting place over the column tops in any orientation
// it may take: the lowest top edge, then the least empty space under it.
std::optional<Candidate> dropped_candidate(const PlacementQuery& q) {
    std::optional<Candidate> best;
    std::uint64_t best_top = 0, best_waste = 0;
    double best_rank = 0.0;
    const bool free = q.chart.mode == RotationMode::Free;
    // Symmetric charts repeat profiles (a box has two among its eight
    // orientations); a repeat rests where the first did and cannot beat it.
    std::array<ColumnProfile, 8> seen;
    std::size_t seen_count = 0;
    // One scan of each bitmap and one pass over the column tops per width
    // serve all its orientations.
    const std::array<ColumnProfile, 2> unmirrored = {column_profile(q.raster.plain),
                                                     free ? column_profile(q.raster.turned) : ColumnProfile{}};
    const std::array<std::vector<std::uint32_t>, 2> maxima = {
        window_maxima(q.column_tops, q.raster.plain.width),
        free ? window_maxima(q.column_tops, q.raster.turned.width) : std::vector<std::uint32_t>{}};
    for (int variant = 0; variant < 8; ++variant) {
        const bool turned = variant & 1, flipped = variant & 2, half_turned = variant & 4;
        if (((turned || half_turned) && !free) || (flipped && q.chart.no_flips)) continue;
        const Bitmap& b = turned ? q.raster.turned : q.raster.plain;
        ColumnProfile& profile = seen[seen_count];
        profile = mirrored_profile(unmirrored[turned ? 1 : 0], b.height, (flipped && !turned) != half_turned,
                                   (flipped && turned) != half_turned);
        if (std::any_of(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen_count),
                        [&](const ColumnProfile& p) { return p.bottom == profile.bottom && p.top == profile.top; })) {
            continue;
        }
        ++seen_count;
        // A place whose top edge is above the best one's cannot win.
        const std::uint64_t limit = best ? best_top : static_cast<std::uint64_t>(q.frame.rect.height);
        const auto drop = lowest_drop(q.column_tops, profile, b.height, limit, q.narrow_well, maxima[turned ? 1 : 0]);
        if (!drop) continue;
        const std::uint64_t top = static_cast<std::uint64_t>(drop->y) + b.height;
        if (q.narrow_well > 0) {
            const double rank = spread_top(*drop, b.width, b.height);
            if (best && (rank > best_rank || (rank == best_rank && drop->dead >= best_waste))) continue;
            best_rank = rank;
        } else if (best && (top > best_top || (top == best_top && drop->waste >= best_waste))) {
            continue;
        }
        best = Candidate{.x = drop->x, .y = drop->y, .turned = turned, .flipped = flipped, .half_turned = half_turned};
        best_top = q.narrow_well > 0 ? static_cast<std::uint64_t>(std::floor(best_rank)) : top;
        best_waste = q.narrow_well > 0 ? drop->dead : drop->waste;
    }
    return best;
}

}  // namespace

std::expected<std::optional<Candidate>, PackerError> CpuPlacementFinder::find(const PlacementQuery& q,
                                                                              const Bitmap& occupancy, Kiss& rng) {
    if (const auto dropped = dropped_candidate(q);
        dropped && fits(q.frame, q.raster, dropped->x, dropped->y, dropped->turned, dropped->flipped, occupancy,
                        dropped->half_turned)) {
        return dropped;
    }
    const std::uint32_t count = 256u << q.level;
    std::array<std::uint64_t, 64> tried{};
    std::size_t tried_count = 0;
    std::optional<Candidate> best;
    double best_score = std::numeric_limits<double>::infinity();
    const double used_area = static_cast<double>(q.used_width) * static_cast<double>(q.used_height);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t h = q.seed + j * 0x3b7274b1u;
        Candidate c;
        c.turned = q.chart.mode == RotationMode::Free && ((h + rng.next()) & 1u);
        c.flipped = !q.chart.no_flips && (((h >> 19) + rng.next()) & 1u);
        const Bitmap& b = c.turned ? q.raster.turned : q.raster.plain;
        const auto rect_w = static_cast<std::int64_t>(q.frame.rect.width),
                   rect_h = static_cast<std::int64_t>(q.frame.rect.height);
        if (static_cast<std::int64_t>(b.width) > rect_w || static_cast<std::int64_t>(b.height) > rect_h) continue;
        const auto nx = static_cast<std::uint32_t>(std::min<std::int64_t>(rect_w - static_cast<std::int64_t>(b.width),
                                                                          static_cast<std::int64_t>(q.used_width) + 1));
        const auto ny =
            static_cast<std::uint32_t>(std::min<std::int64_t>(rect_h - static_cast<std::int64_t>(b.height),
                                                              static_cast<std::int64_t>(q.used_height) + 1));
        c.x = nx == 0 ? 0 : (rng.next() % (nx + 1) + std::rotl(h, 7) % (nx + 1)) % (nx + 1);
        c.y = ny == 0 ? 0 : (rng.next() % (ny + 1) + std::rotl(h, 19) % (ny + 1)) % (ny + 1);
        const std::uint64_t key = ((static_cast<std::uint64_t>(c.x) << 32) | (static_cast<std::uint64_t>(c.y) << 2) |
                                   (c.turned ? 2u : 0u) | (c.flipped ? 1u : 0u)) +
                                  1;
        bool seen = false;
        if (tried_count < tried.size()) {
            std::size_t slot = (key * 0x9e3779b97f4a7c15ull) >> 58;
            while (tried[slot] != 0 && tried[slot] != key) slot = (slot + 1) % tried.size();
            seen = tried[slot] == key;
            if (!seen) {
                tried[slot] = key;
                ++tried_count;
            }
        }
        if (seen) continue;
        const double score = candidate_score(q, c);
        if (best && (score > best_score || (score == best_score && std::min(c.x, c.y) >= std::min(best->x, best->y)))) {
            continue;
        }
        if (!fits(q.frame, q.raster, c.x, c.y, c.turned, c.flipped, occupancy)) continue;
        best = c;
        best_score = score;
        const double w =
            static_cast<double>(std::max<std::uint64_t>(q.used_width, static_cast<std::uint64_t>(c.x) + b.width));
        const double hh =
            static_cast<double>(std::max<std::uint64_t>(q.used_height, static_cast<std::uint64_t>(c.y) + b.height));
        if (w * hh == used_area) break;
    }
    if (!best && q.scan_holes) {
        if (q.hole_scans) ++*q.hole_scans;
        // Random candidates rarely hit the last holes; the lowest hole in
        // any allowed orientation.
        for (const bool turned : {false, true}) {
            if (turned && q.chart.mode != RotationMode::Free) continue;
            const Bitmap& b = turned ? q.raster.turned : q.raster.plain;
            const PlacedVariant variant{.bitmap = &b, .mirror_x = false, .mirror_y = false};
            const std::int64_t highest_y = best ? best->y : std::numeric_limits<std::int64_t>::max();
            const auto hole = lowest_free_place(
                occupancy, variant, static_cast<std::uint64_t>(q.frame.rect.width),
                static_cast<std::uint64_t>(q.frame.rect.height), highest_y, [&](std::int64_t x, std::int64_t y) {
                    return fits(q.frame, q.raster, x, y, turned, false, occupancy);
                });
            if (hole && (!best || hole->y < best->y)) best = Candidate{.x = hole->x, .y = hole->y, .turned = turned};
        }
    }
    return best;
}

LayoutSearch::LayoutSearch(PackRequest request, std::unique_ptr<PlacementFinder> finder)
    : request_(std::move(request)), finder_(std::move(finder)) {}

std::expected<std::unique_ptr<LayoutSearch>, PackerError> LayoutSearch::create(
    PackRequest request, std::unique_ptr<PlacementFinder> finder) {
    if (auto ok = check_pack_request(request); !ok) return std::unexpected(ok.error());
    auto s = std::make_unique<LayoutSearch>(std::move(request), std::move(finder));
    const PackRequest& r = s->request_;
    s->start_ = r.start.value_or(Clock::now());
    s->frame_ = {.texture_size = r.texture_size, .rect = r.packing_rect};
    const PixelRect& p = r.packing_rect;
    const auto tw = static_cast<std::int64_t>(r.texture_size[0]), th = static_cast<std::int64_t>(r.texture_size[1]);
    s->raster_width_ = p.width;
    s->raster_height_ = p.height;
    double movable = 0, fixed = 0, corners = 0;
    for (const PackInputIsland& island : r.islands) {
        const std::uint32_t sym = island.symmetry;
        const double copies = symmetry_copy_count(sym) + 1.0;
        (island.rotation_mode == RotationMode::Fixed ? fixed : movable) += copies;
        corners += copies * static_cast<double>(island.island.corner_uv_vertices.size());
        const std::int64_t mirror_w = tw - 2 * static_cast<std::int64_t>(p.x);
        if (sym & kSymmetryMirrorY)
            s->raster_height_ = std::max(s->raster_height_, th - 2 * static_cast<std::int64_t>(p.y));
        if (sym & kSymmetryMirrorX) s->raster_width_ = std::max(s->raster_width_, mirror_w);
        if (sym & kSymmetryShift) s->raster_width_ = std::max(s->raster_width_, tw + p.width);
        if ((sym & kSymmetryMirrorX) && (sym & kSymmetryShift))
            s->raster_width_ = std::max(s->raster_width_, tw + mirror_w);
    }
    s->cost_ = (fixed / (movable + 1.0) + 1.0) *
               (std::sqrt(static_cast<double>(p.width) * p.height / 1048576.0) + 1.0) *
               std::max(corners / 32.0 + movable + fixed / 2.0, 1.0);
    const double remaining = s->seconds_left();
    for (std::uint32_t level = 1; level <= kHighestLevel; ++level) {
        if (!(s->level_cost(level) * s->seconds_per_cost_ < remaining / 6.0)) break;
        s->level_ = level;
    }
    return s;
}

double LayoutSearch::seconds_left() const {
    return std::chrono::duration<double>(request_.time_budget - (Clock::now() - start_)).count();
}

double LayoutSearch::level_cost(std::uint32_t level) const { return cost_ * level_factor(level); }

void LayoutSearch::fail(PackerError error) {
    failure_island_ = current_island();
    failure_stage_ = stage_;
    failure_ = error;
    stage_ = PackStage::Complete;
    best_.reset();
}

std::size_t LayoutSearch::current_island() const {
    if (failure_) return failure_island_;
    if (stage_ == PackStage::Preprocessing) return charts_.size();
    if (stage_ == PackStage::FindingLayout && cursor_ < movable_.size()) return movable_[cursor_];
    if (stage_ == PackStage::ImprovingLayout && cursor_ < order_.size()) return charts_[order_[cursor_]].input_index;
    return 0;
}

void LayoutSearch::step(const std::atomic<bool>& cancel) {
    if (stage_ == PackStage::Complete) return;
    if (cancel.load(std::memory_order_relaxed)) return fail(PackerError::Cancelled);
    // The hard stop ends a search that has its complete layout, or that
    // cannot get one by shrinking the charts (they keep their scale, or are
    // as small as they may be): with the best layout so far, complete or not.
    if (Clock::now() >= hard_stop(start_, request_.time_budget) && best_ && (has_complete_layout() || !can_shrink())) {
        stage_ = PackStage::Complete;
        return;
    }
    switch (stage_) {
        case PackStage::Preprocessing: prepare_next(); break;
        case PackStage::FindingLayout: rasterize_next(); break;
        case PackStage::ImprovingLayout: place_next(); break;
        case PackStage::Complete: return;
    }
}

void LayoutSearch::prepare_next() {
    const std::size_t i = charts_.size();
    // The padding lies once between two charts: each claims half of it.
    auto chart = prepare_chart(request_.islands[i], i, request_.texture_size, 0.5f * request_.pixel_padding);
    if (!chart) return fail(chart.error());
    charts_.push_back(std::move(*chart));
    if (charts_.size() == request_.islands.size()) finish_preparation();
}

std::expected<Bitmap, PackerError> LayoutSearch::fixed_occupancy() const {
    auto bits = Bitmap::create(static_cast<std::uint64_t>(raster_width_), static_cast<std::uint64_t>(raster_height_));
    if (!bits) return bits;
    // The fixed islands' own pixels: a movable chart brings the padding.
    const PixelRect& p = request_.packing_rect;
    const Affine shift{.tx = -static_cast<double>(p.x), .ty = -static_cast<double>(p.y)};
    for (const Chart& chart : charts_) {
        if (chart.mode != RotationMode::Fixed) continue;
        const std::vector<Vec2>& pts = chart.shape.island.vertex_uvs;
        for (const Triangle& t : chart.shape.triangles) {
            rasterize_triangle(*bits, shift.apply(pts[t[0]]), shift.apply(pts[t[1]]), shift.apply(pts[t[2]]));
        }
    }
    return bits;
}

void LayoutSearch::finish_preparation() {
    const PixelRect& p = request_.packing_rect;
    float movable_area = 0.0f;
    for (std::size_t i = 0; i < charts_.size(); ++i) {
        const Chart& chart = charts_[i];
        if (chart.mode == RotationMode::Fixed) {
            const std::vector<Vec2>& pts = chart.shape.island.vertex_uvs;
            for (const Triangle& t : chart.shape.triangles) {
                fixed_area_ += triangle_rect_overlap_area(p, pts[t[0]], pts[t[1]], pts[t[2]]);
            }
            fixed_tile_share_ += fixed_uv_area_in_tile(chart, request_.texture_size);
            continue;
        }
        movable_.push_back(i);
        movable_area += chart.padded_area(1.0f);
        if (chart.scalable()) {
            any_scalable_ = true;
            min_scale_ = std::min(min_scale_, chart.min_scale);
        }
    }
    auto fixed = fixed_occupancy();
    if (!fixed) return fail(fixed.error());
    fixed_bits_ = std::move(*fixed);
    // Every pass grows its used box from the fixed islands' box: candidates
    // lie within the used box plus a pixel, so a pass starting from an empty
    // box next to a fixed island at the corner could never place anything.
    for (std::uint64_t y = 0; y < fixed_bits_->height; ++y) {
        for (std::uint64_t w = 0; w < fixed_bits_->stride; ++w) {
            const std::uint64_t word = fixed_bits_->words[y * fixed_bits_->stride + w];
            if (word == 0) continue;
            fixed_used_width_ = std::max<std::uint64_t>(fixed_used_width_, w * 64 + std::bit_width(word));
            fixed_used_height_ = y + 1;
        }
    }
    const float free_area = static_cast<float>(static_cast<double>(p.width) * p.height) - fixed_area_;
    if (free_area <= 0.0f) {
        low_ = high_ = target_ = 1.0f;
    } else if (any_scalable_) {
        // Nothing says the islands fit at their own size (straight out of
        // the unwrap each fills the whole tile): with charts that may shrink,
        // the bracket reaches down to an empty tile.
        low_ = 0.0f;
        high_ = 1.0f;
        target_ = 0.8f;
    } else {
        low_ = std::min(movable_area / free_area, 1.0f);
        high_ = 1.0f;
        target_ = low_;
    }
    fill_reset_ = low_;
    if (movable_.empty()) {
        best_ = Layout{.charts = std::vector<Placed>(charts_.size()), .unplaced = 0, .coverage = 0.0f};
        stage_ = PackStage::Complete;
        return;
    }
    start_pass();
}

void LayoutSearch::start_pass() {
    if (best_ && best_->unplaced == 0 && !(level_cost(level_) * seconds_per_cost_ * 1.5 + 0.05 < seconds_left())) {
        stage_ = PackStage::Complete;
        return;
    }
    // Trial scale: the scalable charts' padded area at scale t fills the target.
    const PixelRect& p = request_.packing_rect;
    double a = 0, b = 0, c = 0, kept = 0;
    for (std::size_t i : movable_) {
        const Chart& chart = charts_[i];
        if (!chart.scalable()) {
            kept += chart.padded_area(1.0f);
            continue;
        }
        a += chart.area;
        b += chart.band_linear;
        c += chart.band_corner;
    }
    const double target = (static_cast<double>(p.width) * p.height - fixed_area_) * target_ - kept;
    scale_ = fill_scale(a, b, c, target, min_scale_);
    occupancy_ = *fixed_bits_;
    rasters_.assign(charts_.size(), std::nullopt);
    to_raster_.assign(charts_.size(), Affine{});
    keys_.assign(charts_.size(), std::nullopt);
    order_.clear();
    cursor_ = 0;
    used_width_ = fixed_used_width_;
    used_height_ = fixed_used_height_;
    column_tops_ = column_tops(*fixed_bits_, static_cast<std::uint64_t>(request_.packing_rect.width));
    pass_misses_ = 0;
    hole_scans_ = 0;
    narrow_well_ = std::numeric_limits<std::uint32_t>::max();
    pass_layout_ = Layout{.charts = std::vector<Placed>(charts_.size()), .unplaced = 0, .coverage = 0.0f};
    pass_start_ = Clock::now();
    stage_ = PackStage::FindingLayout;
}

void LayoutSearch::rasterize_next() {
    const std::size_t i = movable_[cursor_];
    const Chart& chart = charts_[i];
    // A chart larger than the raster can never be placed; capping its scale
    // keeps a sliver island that the area target blows up from asking for a
    // raster of absurd size.
    const float longest = std::max(chart.extent.x, chart.extent.y);
    const float cap = static_cast<float>(std::max(raster_width_, raster_height_)) / std::max(longest, 1e-6f);
    const float scale = chart.scalable() ? std::min(scale_, cap) : 1.0f;
    auto raster = rasterize_chart(chart, scale, request_.pixel_padding, request_.outline_margin);
    if (!raster) return fail(raster.error());
    keys_[i] =
        CpuChartKey{.island_index = i, .padded_width = raster->padded_width, .padded_height = raster->padded_height};
    to_raster_[i] = raster->to_raster;
    narrow_well_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(narrow_well_, std::min(raster->plain.width, raster->plain.height)));
    rasters_[i] =
        ChartRaster{.symmetry = chart.symmetry,
                    .plain = std::move(raster->plain),
                    .turned = std::move(raster->turned),
                    .core = std::move(raster->core),
                    .core_turned = std::move(raster->core_turned)};
    if (++cursor_ < movable_.size()) return;
    order_ = movable_;
    order_cpu_charts(order_, keys_);
    cursor_ = 0;
    stage_ = PackStage::ImprovingLayout;
}

void LayoutSearch::place_next() {
    // Past the budget with a complete layout in hand, the pass is not worth finishing.
    if (best_ && best_->unplaced == 0 && seconds_left() <= 0.0) {
        stage_ = PackStage::Complete;
        return;
    }
    const std::size_t i = order_[cursor_];
    const Chart& chart = charts_[i];
    const ChartRaster& raster = *rasters_[i];
    const bool cheap = securing();
    const PlacementQuery query{
        .frame = frame_,
        .raster = raster,
        .chart = chart,
        .used_width = used_width_,
        .used_height = used_height_,
        .level = cheap ? 0 : level_,
        .seed = seed_ + static_cast<std::uint32_t>(cursor_),
        .column_tops = column_tops_,
        .narrow_well = narrow_well_,
        .scan_holes = !cheap && pass_misses_ < kHoleScansPerPass && hole_scans_ < kMostHoleScansPerPass,
        .hole_scans = &hole_scans_};
    auto found = finder_->find(query, occupancy_, rng_);
    if (!found) return fail(found.error());
    if (*found) {
        const Candidate& c = **found;
        if (!try_place(frame_, raster, c.x, c.y, c.turned, c.flipped, occupancy_, true, c.half_turned))
            return fail(PackerError::InternalFailure);
        const Bitmap& b = c.turned ? raster.turned : raster.plain;
        used_width_ = std::max<std::uint64_t>(used_width_, static_cast<std::uint64_t>(c.x) + b.width);
        used_height_ = std::max<std::uint64_t>(used_height_, static_cast<std::uint64_t>(c.y) + b.height);
        if (raster.symmetry & kSymmetryCopyBits) {
            column_tops_ = column_tops(occupancy_, static_cast<std::uint64_t>(request_.packing_rect.width));
        } else {
            raise_column_tops(column_tops_,
                              column_profile(raster.written(c.turned), (c.flipped && !c.turned) != c.half_turned,
                                             (c.flipped && c.turned) != c.half_turned),
                              c.x, c.y);
        }
        // Raster frame -> turned/flipped bitmap frame -> texture pixels -> UVs.
        const double w = static_cast<double>(raster.plain.width);
        Affine orient;
        if (c.turned) orient = Affine{.a = 0, .b = -1, .c = 1, .d = 0, .tx = 0, .ty = w};
        if (c.flipped) {
            const Affine mirror = c.turned ? Affine{.d = -1, .ty = w} : Affine{.a = -1, .tx = w};
            orient = mirror.after(orient);
        }
        if (c.half_turned) {
            const Affine half{.a = -1, .d = -1, .tx = static_cast<double>(b.width), .ty = static_cast<double>(b.height)};
            orient = half.after(orient);
        }
        const PixelRect& p = request_.packing_rect;
        const Affine place{.tx = static_cast<double>(c.x) + p.x, .ty = static_cast<double>(c.y) + p.y};
        const Affine to_uv{.a = 1.0 / request_.texture_size[0], .d = 1.0 / request_.texture_size[1]};
        pass_layout_.charts[i] = {.placed = true,
                                  .uv_to_texture = to_uv.after(
                                      place.after(orient.after(to_raster_[i].after(chart.uv_to_canonical))))};
    }
    if (!*found) ++pass_misses_;
    // Past the budget without a complete layout, a pass that missed a chart
    // has nothing more to give: a pass at a lower fill follows at once.
    if (!*found && cheap) return end_pass(true);
    // A pass with more misses than a new seed may mend cannot replace the
    // complete layout in hand, and the schedule learns all it needs from
    // it: the rest of the pass would only spend the budget, seconds a pass
    // at thousands of charts, on charts that no longer fit.
    if (pass_misses_ > mendable_misses() && best_ && best_->unplaced == 0) return end_pass(true);
    if (++cursor_ == order_.size()) end_pass();
}

std::size_t LayoutSearch::mendable_misses() const { return std::max<std::size_t>(2, movable_.size() / 100); }

bool LayoutSearch::better_than_best(const Layout& layout) const {
    if (!best_) return true;
    if ((layout.unplaced == 0) != (best_->unplaced == 0)) return layout.unplaced == 0;
    return total_order_key(layout.coverage) > total_order_key(best_->coverage);
}

void LayoutSearch::end_pass(bool cut_short) {
    const PixelRect& p = request_.packing_rect;
    double covered = 0, unplaced_area = 0, tile_share = fixed_tile_share_;
    for (std::size_t i : movable_) {
        const float area = charts_[i].padded_area(charts_[i].scalable() ? scale_ : 1.0f);
        if (pass_layout_.charts[i].placed) {
            covered += area;
            tile_share += placed_uv_area(charts_[i], pass_layout_.charts[i].uv_to_texture);
        } else {
            unplaced_area += area;
            ++pass_layout_.unplaced;
        }
    }
    pass_layout_.coverage = static_cast<float>(covered / std::max(static_cast<double>(p.width) * p.height, 1.0));
    pass_layout_.tile_share = static_cast<float>(tile_share);
    const bool complete = pass_layout_.unplaced == 0;
    const std::uint32_t unplaced = pass_layout_.unplaced;
    if (better_than_best(pass_layout_)) best_ = std::move(pass_layout_);
    // A pass cut short is no measure of what a pass costs.
    if (!cut_short) {
        const double measured =
            std::chrono::duration<double>(Clock::now() - pass_start_).count() / std::max(level_cost(level_), 1e-6);
        seconds_per_cost_ = measurements_ == 0 ? measured : std::max(measured, 0.8 * seconds_per_cost_);
        ++measurements_;
    }
    const float free_left = static_cast<float>(static_cast<double>(p.width) * p.height - fixed_area_ - covered);
    // A pass cut short says nothing of the fill it would have reached.
    const double reached = cut_short ? 0.0 : covered / std::max(static_cast<double>(p.width) * p.height, 1.0);
    schedule_next(complete, unplaced, static_cast<float>(reached), static_cast<float>(unplaced_area), free_left);
    if (stage_ != PackStage::Complete) start_pass();
}

void LayoutSearch::schedule_next(bool complete, std::size_t unplaced, float reached, float unplaced_area,
                                 float free_left) {
    const double remaining = seconds_left();
    auto pass_time = [&](std::uint32_t level) { return level_cost(level) * seconds_per_cost_; };
    if (remaining <= 0.0 || (complete && !any_scalable_)) return end_or_secure();
    const bool found = has_complete_layout();
    if (complete) {
        low_ = target_;
    } else {
        ++passes_at_target_;
        auto allowed = static_cast<std::uint32_t>(std::floor(remaining / (6.0 * std::max(pass_time(level_), 0.001))));
        allowed = std::max(allowed, 1u);
        if (!found) allowed = std::min(allowed, 4u);
        // Another seed changes only the random candidates, which the last
        // few charts of a pass take: worth a try when only those failed.
        const bool nearly = unplaced <= mendable_misses();
        if (passes_at_target_ < allowed && nearly && unplaced_area <= 0.7f * free_left) {
            seed_ += kSeedStep;
            return;
        }
        high_ = target_;
    }
    passes_at_target_ = 0;
    if (high_ - low_ < tolerance_) {
        if (level_ < kHighestLevel && 1.5 * pass_time(level_ + 1) + 0.05 < remaining) {
            ++level_;
            low_ = found ? std::max(best_->coverage, fill_reset_) : fill_reset_;
            low_ = std::min(low_, target_);
            // More candidates place a little more, not much: the search
            // goes on just above where the last level failed.
            high_ = std::min(1.0f, std::max(high_, low_) + kLevelHeadroom);
            level_seed_ += kSeedStep;
            seed_ = level_seed_;
        } else {
            return end_or_secure();
        }
    } else if (pass_time(level_) > remaining / 4.0 && level_ > 0) {
        --level_;
        level_seed_ += kSeedStep;
        seed_ = level_seed_;
    } else {
        seed_ = level_seed_;
    }
    target_ = (low_ + high_) * 0.5f;
    // An incomplete pass ran out of room at about the fill it reached: just
    // below that is a better next try than halfway down the bracket, which
    // at thousands of small charts costs passes the budget does not have.
    const float below_reached = reached * kBelowReachedFill;
    if (!complete && below_reached > target_ && below_reached < high_) target_ = below_reached;
}

void LayoutSearch::end_or_secure() {
    if (has_complete_layout() || !can_shrink()) {
        stage_ = PackStage::Complete;
        return;
    }
    high_ = target_;
    target_ *= kSecuringFill;
    low_ = std::min(low_, target_);
    level_ = 0;
    passes_at_target_ = 0;
    seed_ = level_seed_;
}

PackProgress LayoutSearch::progress() const {
    PackProgress out;
    out.stage = stage_;
    out.has_complete_layout = best_ && best_->unplaced == 0 && !failure_;
    out.best_coverage = best_ ? best_->tile_share : 0.0f;
    out.total = request_.islands.size();
    switch (stage_) {
        case PackStage::Preprocessing: out.done = charts_.size(); break;
        case PackStage::FindingLayout:
        case PackStage::ImprovingLayout: out.done = cursor_; break;
        case PackStage::Complete: out.done = out.total; break;
    }
    if (stage_ == PackStage::Complete) {
        out.fraction = 1.0f;
    } else {
        out.fraction = budget_fraction(start_, request_.time_budget);
    }
    return out;
}

std::optional<PackResult> LayoutSearch::result() const {
    if (!best_ || failure_) return std::nullopt;
    PackResult result;
    result.placed.assign(request_.islands.size(), 0);
    result.failed = best_->unplaced;
    result.coverage = best_->tile_share;
    for (std::size_t i = 0; i < request_.islands.size(); ++i) {
        const Placed& placed = best_->charts[i];
        if (request_.islands[i].rotation_mode == RotationMode::Fixed) {
            result.placed[i] = 1;
            continue;
        }
        if (placed.placed) add_placed_island(result, i, request_.islands[i].island, placed.uv_to_texture);
    }
    return result;
}

}  // namespace tv::uv::pack::internal
