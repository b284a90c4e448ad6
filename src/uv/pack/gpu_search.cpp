// The GPU packer's search: attempts, their schedule, the best layout, the
// preview and the result.

#include "uv/pack/internal/gpu_search.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "fmt/format.h"
#include "uv/pack/internal/chart_placer.h"
#include "uv/pack/internal/layout_search.h"
#include "uv/pack/internal/occupancy_pyramid.h"

namespace tv::uv::pack::internal {
namespace {

// The packer is created on one thread and stepped on another (the task
// service's worker), and a GL context is current on one thread at a time:
// every entry that touches the device holds its context for its duration
// and lets go afterwards, so that the next entry may come from any thread.
class ContextLease {
public:
    explicit ContextLease(const gpu::Device& device) : device_(device), held_(device.take_context()) {}
    ContextLease(const ContextLease&) = delete;
    ContextLease& operator=(const ContextLease&) = delete;
    ~ContextLease() {
        if (held_) device_.release_context();
    }
    bool held() const { return held_; }

private:
    const gpu::Device& device_;
    bool held_;
};

// Of the budget, the share the modelled work may use: the rest is for the
// charts' preparation before the search and the final check after it.
constexpr double kModelledShare = 0.9;

Affine affine_of(const Transform& t) {
    return {.a = t.col0[0], .b = t.col0[1], .c = t.col1[0], .d = t.col1[1], .tx = t.col2[0], .ty = t.col2[1]};
}

}  // namespace

GpuSearch::GpuSearch(PackRequest request, GpuLayout layout, GpuPackerDevice device, const ScheduleSetup& setup,
                     std::optional<Clock::duration> query_slice, const WorkRates& rates)
    : request_(std::move(request)),
      layout_(std::move(layout)),
      device_(std::move(device)),
      query_slice_(query_slice),
      start_(request_.start.value_or(Clock::now())),
      wall_stop_(start_ + request_.time_budget - request_.time_budget / 20),
      scalable_(setup.scalable),
      clock_(std::chrono::duration<double>(request_.time_budget).count() * kModelledShare, layout_.charts.size(),
             static_cast<double>(layout_.texture_width) * static_cast<double>(layout_.texture_height), rates),
      schedule_(setup, layout_.rect_area(), layout_.fixed_area, [this] { return clock_.left(); }) {
    chart_of_input_.resize(request_.islands.size());
    for (std::size_t c = 0; c < layout_.charts.size(); ++c) chart_of_input_[layout_.charts[c].chart.input_index] = c;
    for (std::size_t c = 0; c < layout_.fixed_count; ++c) {
        fixed_tile_share_ += fixed_uv_area_in_tile(layout_.charts[c].chart, request_.texture_size);
    }
}

GpuSearch::~GpuSearch() {
    ContextLease lease(device_.device);
    if (!lease.held()) {
        // Deleting GL objects needs the context, which another thread still
        // holds: leak them rather than call GL without it.
        (void)gpu_.release();
        return;
    }
    gpu_.reset();
}

std::expected<std::unique_ptr<GpuSearch>, GpuPackerInitError> GpuSearch::create(
    PackRequest request, GpuPackerDevice device, std::shared_ptr<PackPreview> preview,
    std::optional<Clock::duration> query_slice, const WorkRates& rates) {
    // Invalid islands are named by their index; the CPU packer could not pack them either.
    for (std::size_t i = 0; i < request.islands.size(); ++i) {
        if (!island_is_well_formed(request.islands[i].island)) {
            return std::unexpected(GpuPackerInitError{fmt::format("island {} has invalid packer input: {}", i,
                                                                  name(PackerError::MalformedTopology)),
                                                      false});
        }
    }
    if (auto ok = check_pack_request(request); !ok) {
        return std::unexpected(GpuPackerInitError{fmt::format("invalid packer input: {}", name(ok.error())), false});
    }
    std::size_t failed = 0;
    auto layout = prepare_gpu_layout(request, &failed);
    if (!layout) {
        return std::unexpected(
            GpuPackerInitError{fmt::format("island {} has invalid packer input: {}", failed, name(layout.error())),
                               false});
    }
    const ScheduleSetup setup = schedule_setup(*layout);
    std::unique_ptr<GpuSearch> s(
        new GpuSearch(std::move(request), std::move(*layout), std::move(device), setup, query_slice, rates));
    {
        const gpu::Device& d = s->device_.device;
        ContextLease lease(d);
        if (!lease.held()) return std::unexpected(GpuPackerInitError{"could not create packer state: context busy"});
        d.push_error_scope(gpu::ErrorFilter::Validation);
        auto placer = ChartPlacer::create(d, s->layout_);
        const auto error = d.pop_error_scope();
        if (!placer || error) {
            const std::string text = !placer ? placer.error() : error->message;
            return std::unexpected(GpuPackerInitError{fmt::format("could not create packer state: {}", text)});
        }
        s->gpu_ = std::move(*placer);
    }
    if (preview) {
        std::lock_guard lock(preview->lock);
        preview->transforms.assign(s->request_.islands.size(), Transform{});
        s->preview_ = std::move(preview);
    }
    return s;
}

bool GpuSearch::out_of_time() const { return clock_.left() <= 0.0 || Clock::now() >= wall_stop_; }

void GpuSearch::step(const std::atomic<bool>& cancel) {
    if (finished_) return;
    if (cancel.load(std::memory_order_relaxed)) {
        failure_ = PackerError::Cancelled;
    } else {
        cancel_ = &cancel;
        auto ok = search();
        cancel_ = nullptr;
        if (!ok) failure_ = ok.error();
    }
    if (failure_) {
        failure_stage_ = stage();
        finished_ = true;
        best_.reset();
    }
}

std::expected<void, PackerError> GpuSearch::search() {
    if (finished_) return {};
    // The end of the budget ends the search with a complete layout of
    // either class. Without one the search goes on past its budget: the user
    // gets no layout at all otherwise. Shelves are the quick way out.
    const bool complete = best_ && best_->score.unplaced == 0;
    if (complete && out_of_time()) {
        finish();
        return {};
    }
    if (!shelves_tried_ && !complete && out_of_time()) try_shelves_at_lower_fills();
    if (!attempt_) {
        const double cost = schedule_.cost(schedule_.level);
        // Until a layout of class 1 arms the deadline, attempts start
        // whatever the time; afterwards only when they fit into the time left.
        if (schedule_.deadline_armed && best_ && !(cost * schedule_.seconds_per_cost * 1.5 + 0.05 < clock_.left())) {
            finish();
            return {};
        }
        begin_next_attempt();
    }
    ContextLease lease(device_.device);
    if (!lease.held()) return std::unexpected(PackerError::GpuFailure);
    if (!attempt_->done) {
        const gpu::Device& d = device_.device;
        d.push_error_scope(gpu::ErrorFilter::Validation);
        auto ok = attempt_step(*attempt_, layout_, [this](Attempt& a, std::size_t chart) { return query(a, chart); });
        if (d.pop_error_scope()) return std::unexpected(PackerError::GpuFailure);
        if (!ok) return ok;
    }
    publish(false);
    if (attempt_->done) end_attempt();
    return {};
}

void GpuSearch::begin_next_attempt() {
    AttemptParams params{.level = schedule_.level,
                         .target_fill = schedule_.target_fill,
                         .seed = schedule_.seed,
                         .mode = static_cast<std::uint8_t>(schedule_.series % 3)};
    if (params.mode != 0)
        params.seed = schedule_.per_mode_seed(params.level, params.mode, params.seed, schedule_.series);
    const double remaining = clock_.left();
    params.shelf_mode =
        !schedule_.found || schedule_.deadline_armed ||
        (scalable_ && schedule_.cost(params.level) * schedule_.seconds_per_cost * 1.5 + 0.05 < remaining &&
         schedule_.high - schedule_.low >= schedule_.scale_tolerance);
    attempt_start_ = clock_.spent();
    clock_.charge_attempt();
    attempt_ = begin_attempt(layout_, params);
    attempt_published_ = false;
}

// Past the budget without a complete layout (GPU queries are slow on a
// software rasteriser): shelf layouts, on the CPU alone, at falling fills;
// the first that holds every chart becomes the best layout.
void GpuSearch::try_shelves_at_lower_fills() {
    shelves_tried_ = true;
    const auto no_query = [](Attempt&, std::size_t) -> std::expected<ChartAnswer, PackerError> {
        return std::unexpected(PackerError::SearchExhausted);
    };
    for (float fill = schedule_.target_fill * 0.75f; fill > 0.01f; fill *= 0.75f) {
        Attempt a = begin_attempt(layout_, {.level = schedule_.level,
                                            .target_fill = fill,
                                            .seed = schedule_.seed,
                                            .mode = 0,
                                            .shelf_mode = true});
        if (a.done == 0 && !attempt_step(a, layout_, no_query)) continue;
        const auto [score, outcome] = evaluate_attempt(a, layout_);
        if (score.unplaced != 0) continue;
        if (replaces_best(score, best_ ? std::optional(best_->score) : std::nullopt))
            best_ = best_of(a, score);
        return;
    }
}

std::expected<ChartAnswer, PackerError> GpuSearch::query(Attempt& a, std::size_t chart) {
    if (!gpu_) return std::unexpected(PackerError::GpuFailure);
    // A query gives up at the end of the budget, unless the shelves have
    // been tried and no complete layout is in hand (one query may take
    // minutes on a software rasteriser). The query's round trip is charged
    // when it answers: the allowance stays the same while it pauses.
    const GpuChart& g = layout_.charts[chart];
    const double perimeter = static_cast<double>(g.band.perimeter) * (g.scalable() ? a.scale : 1.0f);
    ChartPlacer::Limits limits{.cancel = cancel_, .slice = query_slice_};
    if ((best_ && best_->score.unplaced == 0) || !shelves_tried_) {
        limits.stop = wall_stop_;
        limits.allowance = clock_.candidates_within(clock_.left(), perimeter);
    }
    const bool full_draw = !a.incremental;
    auto answer = gpu_->place(a, chart, limits);
    if (answer && !answer->paused) clock_.charge_query(full_draw, answer->batches, answer->tested, perimeter);
    return answer;
}

void GpuSearch::end_attempt() {
    const auto [score, outcome_base] = evaluate_attempt(*attempt_, layout_);
    AttemptOutcome outcome = outcome_base;
    outcome.seconds = clock_.spent() - attempt_start_;
    if (replaces_best(score, best_ ? std::optional(best_->score) : std::nullopt)) {
        best_ = best_of(*attempt_, score);
    }
    attempt_.reset();
    schedule_.update(outcome, clock_.left());
    if (schedule_.finished) finish();
}

void GpuSearch::finish() {
    finished_ = true;
    attempt_.reset();
    if (best_ && !layout_is_valid(layout_, best_->transforms, best_->status)) {
        failure_ = PackerError::InternalFailure;
        failure_stage_ = PackStage::Complete;
        best_.reset();
        return;
    }
    publish(true);
}

Affine GpuSearch::uv_map(std::size_t chart, const Transform& slot) const {
    const Affine to_uv{.a = 1.0 / request_.texture_size[0], .d = 1.0 / request_.texture_size[1]};
    const Affine origin{.tx = static_cast<double>(layout_.rect.x), .ty = static_cast<double>(layout_.rect.y)};
    return to_uv.after(origin.after(affine_of(slot).after(layout_.charts[chart].chart.uv_to_canonical)));
}

GpuSearch::Best GpuSearch::best_of(const Attempt& attempt, const LayoutScore& score) const {
    double share = fixed_tile_share_;
    for (std::size_t c = layout_.fixed_count; c < layout_.charts.size(); ++c) {
        if (attempt.status[c] == kSlotPlaced) {
            share += placed_uv_area(layout_.charts[c].chart, uv_map(c, attempt.transforms[c]));
        }
    }
    return Best{.transforms = attempt.transforms,
                .status = attempt.status,
                .score = score,
                .tile_share = static_cast<float>(share)};
}

// The first publication of an attempt waits 300 ms after the previous one,
// so that quick attempts do not flood the viewport; the rest of a published
// attempt follows chart by chart. A busy slot is skipped, not waited for,
// except for the finished layout, which the viewport must end with.
void GpuSearch::publish(bool final) {
    if (!preview_) return;
    const Clock::time_point now = Clock::now();
    if (!final && !attempt_published_ && last_publication_ &&
        (now < *last_publication_ || now - *last_publication_ < std::chrono::milliseconds(300))) {
        return;
    }
    std::unique_lock lock(preview_->lock, std::defer_lock);
    if (final) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return;
    }
    const std::vector<Transform>* shown = nullptr;
    if (finished_ && best_) {
        shown = &best_->transforms;
    } else if (attempt_) {
        shown = &attempt_->transforms;
    }
    if (!shown) return;
    // The packer works on islands moved into the first tile; the preview
    // maps the islands' own UVs into the tile they are packed into.
    const Affine into_tile{.tx = preview_->uv_offset.x, .ty = preview_->uv_offset.y};
    const Affine out_of_tile{.tx = -preview_->uv_offset.x, .ty = -preview_->uv_offset.y};
    const std::size_t count = std::min(preview_->transforms.size(), chart_of_input_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t chart = chart_of_input_[i];
        if (layout_.charts[chart].fixed()) {
            preview_->transforms[i] = Affine{}.to_transform();  // obstacles stay where they are
            continue;
        }
        const Transform& slot = (*shown)[chart];
        preview_->transforms[i] =
            slot.placed() ? into_tile.after(uv_map(chart, slot).after(out_of_tile)).to_transform() : Transform{};
    }
    last_publication_ = now;
    attempt_published_ = true;
}

PackStage GpuSearch::stage() const {
    if (finished_) return PackStage::Complete;
    return best_ && best_->score.unplaced == 0 ? PackStage::ImprovingLayout : PackStage::FindingLayout;
}

std::size_t GpuSearch::current_island() const {
    if (attempt_ && attempt_->position < attempt_->order.size())
        return layout_.charts[attempt_->order[attempt_->position]].chart.input_index;
    return 0;
}

PackProgress GpuSearch::progress() const {
    PackProgress out;
    out.stage = stage();
    out.has_complete_layout = best_ && best_->score.unplaced == 0 && !failure_;
    out.best_coverage = best_ ? best_->tile_share : 0.0f;
    out.total = request_.islands.size();
    out.done = finished_ ? out.total : attempt_ ? layout_.fixed_count + attempt_->position : 0;
    if (finished_) {
        out.fraction = 1.0f;
    } else {
        out.fraction = budget_fraction(start_, request_.time_budget);
    }
    return out;
}

std::optional<PackResult> GpuSearch::result() const {
    if (!best_ || failure_) return std::nullopt;
    PackResult result;
    result.placed.assign(request_.islands.size(), 0);
    result.failed = best_->score.unplaced;
    result.coverage = best_->tile_share;
    for (std::size_t i = 0; i < request_.islands.size(); ++i) {
        const std::size_t chart = chart_of_input_[i];
        if (layout_.charts[chart].fixed()) {
            result.placed[i] = 1;
            continue;
        }
        if (best_->status[chart] == kSlotPlaced)
            add_placed_island(result, i, request_.islands[i].island, uv_map(chart, best_->transforms[chart]));
    }
    return result;
}

}  // namespace tv::uv::pack::internal
