// The Unwrap Islands task: per step one island build or one island solve,
// then per object a texel-density equalisation; the finish writes the
// results back under the identity and topology checks of the header.

#include "uv/unwrap_tasks/unwrap_islands_task.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/placeholders.h"
#include "base/translatable_text.h"
#include "document/history/recorders.h"
#include "editmesh/topology_fingerprint.h"
#include "uv/chart_folds.h"
#include "uv/island_solver.h"
#include "uv/island_topology.h"
#include "uv/unwrap_tasks/internal/island_write_back.h"

namespace tv::uv {

using document::TaskNotice;
using editmesh::PackIsland;

namespace {

// Loops over triangles and UV vertices read the cancel flag this often.
constexpr std::size_t kCancelStride = 4096;

// A relaxed load is enough because the flag announces no other data; a late view of it only delays
// the stop until the next check.
bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// Builds the islands the same way step() does and counts a failed build as 0. step() skips such an
// item without raising done_islands, so the total and the done count stay in agreement.
std::uint64_t island_count(const editmesh::Mesh& mesh) {
    auto islands = editmesh::UvIslands::build(mesh, nullptr);
    return islands ? islands->size() : 0;
}

struct Areas {
    double area_3d = 0.0;
    double area_uv = 0.0;
};

// Expects fan-triangulated islands. False when cancelled.
bool island_areas(const PackIsland& island, const std::atomic<bool>& cancel, Areas& out) {
    // After fan triangulation each run of three corners is one triangle, so the division by 3
    // gives the triangle count.
    const auto& c = island.corner_uv_vertices;
    const std::size_t triangles = c.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        // The test also fires at t = 0, so even a small island looks at the flag once before its
        // first triangle.
        if (t % kCancelStride == 0 && cancelled(cancel)) return false;
        const std::uint32_t a = c[3 * t], b = c[3 * t + 1], d = c[3 * t + 2];
        // The same index reads both the UV and the position array, so it has to lie inside both. A
        // triangle that fails is left out of both sums, which keeps the two areas comparable.
        if (std::max({a, b, d}) >= island.vertex_uvs.size() || std::max({a, b, d}) >= island.vertex_positions.size()) {
            continue;
        }
        const base::Vec3 e1 = island.vertex_positions[b] - island.vertex_positions[a];
        const base::Vec3 e2 = island.vertex_positions[d] - island.vertex_positions[a];
        // The first factor of each product is widened to double, so the products and the sum do
        // not lose float precision on thin or tiny triangles. Half the length of the cross product
        // is the area: e1 = (3,0,0) and e2 = (0,4,0) give cz = 12 and an area of 6.
        const double cx = double(e1.y) * e2.z - double(e1.z) * e2.y;
        const double cy = double(e1.z) * e2.x - double(e1.x) * e2.z;
        const double cz = double(e1.x) * e2.y - double(e1.y) * e2.x;
        out.area_3d += 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
        const base::Vec2 u1 = island.vertex_uvs[b] - island.vertex_uvs[a];
        const base::Vec2 u2 = island.vertex_uvs[d] - island.vertex_uvs[a];
        // The absolute value is taken per triangle, so a mirrored triangle adds its area instead
        // of cancelling its neighbour's: signed areas of 0.5 and -0.5 add up to 1.0, not 0.
        out.area_uv += 0.5 * std::abs(double(u1.x) * u2.y - double(u1.y) * u2.x);
    }
    return true;
}

// Brings the islands to the texel density of the one with the largest 3D
// area (the earlier on ties). False when cancelled.
bool equalise_density(std::vector<PackIsland>& islands, const std::atomic<bool>& cancel) {
    std::vector<Areas> areas(islands.size());
    // Triangulation has to come first, because island_areas() reads the corners in threes and
    // would mix corners of different faces otherwise.
    for (std::size_t i = 0; i < islands.size(); ++i) {
        if (cancelled(cancel)) return false;
        fan_triangulate_island(islands[i]);
    }
    for (std::size_t i = 0; i < islands.size(); ++i) {
        if (!island_areas(islands[i], cancel, areas[i])) return false;
    }
    // Starting at island 0 needs at least one island; step() does not call this with an empty
    // list. The strict comparison is what lets the earlier island win a tie.
    std::size_t ref = 0;
    for (std::size_t i = 1; i < islands.size(); ++i) {
        if (areas[i].area_3d > areas[ref].area_3d) ref = i;
    }
    // Written as a negated "greater than" so that a NaN area leaves here too. Without a positive
    // 3D area there is no density to aim for, and the UVs stay as solved.
    if (!(areas[ref].area_3d > 0.0)) return true;
    const double density = areas[ref].area_uv / areas[ref].area_3d;
    for (std::size_t i = 0; i < islands.size(); ++i) {
        auto& uvs = islands[i].vertex_uvs;
        // The scale below divides by the island's own UV area, so an island with no area on either
        // side keeps the size the solver gave it.
        if (!(areas[i].area_3d > 0.0) || !(areas[i].area_uv > 0.0) || uvs.empty()) continue;
        // The mean of the UV vertices is the fixed point of the scaling, so an island changes size
        // around its own middle instead of drifting towards the UV origin.
        double cu = 0.0, cv = 0.0;
        for (const base::Vec2 p : uvs) {
            cu += p.x;
            cv += p.y;
        }
        const float mu = static_cast<float>(cu / uvs.size()), mv = static_cast<float>(cv / uvs.size());
        // Areas grow with the square of a length, hence the root. With a density of 0.25, an
        // island of 3D area 1 and UV area 1 gets s = 0.5, and its UV area becomes 0.25, which is
        // the density times its 3D area. The reference island gets a factor of 1 apart from
        // rounding.
        const float s = static_cast<float>(std::sqrt(density * areas[i].area_3d / areas[i].area_uv));
        for (std::size_t k = 0; k < uvs.size(); ++k) {
            // A cancel here leaves some islands scaled and others not. That does not reach a
            // result, because step() holds the islands in a local variable and drops them on
            // false.
            if (k % kCancelStride == 0 && cancelled(cancel)) return false;
            uvs[k] = {mu + (uvs[k].x - mu) * s, mv + (uvs[k].y - mv) * s};
        }
    }
    return true;
}

// Returns false without touching the service when there is nothing to unwrap. The push callback
// captures the history's address rather than the context, so the context may go away after this
// call but the history may not.
bool run(UvActionContext& ctx, document::TaskService& service, std::vector<UnwrapItem> items) {
    if (items.empty()) return false;
    document::History* history = &ctx.history;
    auto push = [history](std::unique_ptr<document::Recorder> step) { history->push(std::move(step)); };
    auto task = std::make_unique<UnwrapIslandsTask>(std::move(items), std::move(push), ctx.store);
    // The translation has to be set before run_task(), which takes the task over; afterwards this
    // function has no handle on it.
    task->set_translate(ctx.translate);
    service.run_task(std::move(task));
    return true;
}

using NoticeText = base::TranslatableText;

// In these texts the %{...} names are the keys under which the functions below pass their values.
// Renaming a placeholder means renaming its key there, and in the translations as well.
constexpr NoticeText kUnusablePositions{
    "uv.unwrap.unusable_positions",
    "Unwrap Islands: %{count} islands of '%{object}' were left unchanged because their vertex positions are not "
    "finite or too large."};
constexpr NoticeText kClosedWithoutSeams{
    "uv.unwrap.closed_without_seams",
    "Unwrap Islands: '%{object}' has a closed part without seams, which cannot be laid flat; it was left unchanged. "
    "Mark seams or apply the suggestion."};
constexpr NoticeText kFolded{"uv.unwrap.folded",
                             "Unwrap Islands: %{share} of the unwrapped UV area of '%{object}' is folded over "
                             "(mirrored triangles)."};
constexpr NoticeText kOverlapping{"uv.unwrap.overlapping",
                                  "Unwrap Islands: %{share} of the unwrapped UV area of '%{object}' overlaps itself."};
constexpr NoticeText kObjectRemoved{
    "uv.unwrap.object_removed",
    "Unwrap Islands: the result for '%{object}' was discarded because the object was removed."};
constexpr NoticeText kMeshEdited{
    "uv.unwrap.mesh_edited",
    "Unwrap Islands: the result for '%{object}' was discarded because its mesh was edited meanwhile."};
constexpr NoticeText kUndoUnrecorded{
    "uv.unwrap.undo_unrecorded", "Unwrap Islands: '%{object}' was left unchanged because undo could not be recorded."};
constexpr NoticeText kProgressTitle{"uv.unwrap.progress.title", "Unwrap"};
constexpr NoticeText kProgressStatus{"uv.unwrap.progress.status", "Processing island %{done}/%{total}"};

// A notice in the user's language with its values filled in.
std::string notice_text(const TranslateKey& translate, NoticeText notice,
                        std::span<const std::pair<std::string_view, std::string>> values) {
    return base::fill_placeholders(base::translated_or_english(translate, notice), values);
}

std::string unusable_positions_text(const TranslateKey& translate, std::size_t count, std::string_view object) {
    const std::pair<std::string_view, std::string> values[] = {{"count", std::to_string(count)},
                                                                {"object", std::string(object)}};
    return notice_text(translate, kUnusablePositions, values);
}

// A notice whose only value is the object's name.
std::string object_notice(const TranslateKey& translate, NoticeText notice, std::string_view object) {
    const std::pair<std::string_view, std::string> values[] = {{"object", std::string(object)}};
    return notice_text(translate, notice, values);
}

// Shares below these are rounding in the solve, not a fold or an overlap the
// user could see.
constexpr double kFoldedShareShown = 1e-5;
constexpr double kOverlapShareShown = 1e-3;

// A share as the notices show it: one decimal, and a share too small for
// that still reads as something, not 0.0.
std::string percent(double share) { return fmt::format("{:.1f}%", std::max(100.0 * share, 0.1)); }

// The notices of an object's unwrapped islands: a fold, and an overlap
// beyond what the folds themselves cover (a mirrored triangle lies on its
// neighbours, so up to twice its area is covered twice).
void add_fold_notices(const TranslateKey& translate, const UnwrapFolds& folds, std::string_view object,
                      std::vector<TaskNotice>& notices) {
    // Also guards the two divisions below. The area is still 0 when the solver refused each of an
    // object's islands, and such an object gets no fold notice.
    if (!(folds.area > 0.0)) return;
    const double folded = folds.folded_area / folds.area, overlapping = folds.overlap_area / folds.area;
    const std::string name(object);
    // The threshold is applied to the raw share and the rounding comes after it: a share of
    // 0.00002 passes and is shown as "0.1%", and 0.0234 is shown as "2.3%".
    if (folded > kFoldedShareShown) {
        const std::pair<std::string_view, std::string> values[] = {{"share", percent(folded)}, {"object", name}};
        notices.emplace_back(notice_text(translate, kFolded, values), 1);
    }
    // With 2% folded and 4% overlapping nothing is left after the subtraction, and only the fold
    // is reported. With 2% folded and 5% overlapping the remaining 1% triggers the notice, which
    // then names the full 5%.
    if (overlapping - 2.0 * folded > kOverlapShareShown) {
        const std::pair<std::string_view, std::string> values[] = {{"share", percent(overlapping)},
                                                                    {"object", name}};
        notices.emplace_back(notice_text(translate, kOverlapping, values), 1);
    }
}

}  // namespace

// What the run carries from one step to the next. An item's islands are built into `current`,
// solved there one by one, and then moved into `results`; finish() reads the results together with
// `items`, which therefore has to stay unchanged until then.
struct UnwrapIslandsTask::State {
    std::vector<UnwrapItem> items;
    PushStep push_step;
    std::shared_ptr<document::SnapshotStore> store;
    // An item whose islands could not be built leaves no entry here, so a position in this list is
    // not an item index; Result::item holds that.
    std::vector<Result> results;
    // Empty means that the next step builds the islands of the item at item_cursor. Once it is
    // set, the islands before island_cursor are solved and those from it on are still waiting.
    std::optional<std::vector<PackIsland>> current;
    std::size_t item_cursor = 0;
    std::size_t island_cursor = 0;
    std::size_t unusable_positions = 0;  // of the current item
    std::size_t closed_pieces = 0;       // of the current item
    UnwrapFolds folds;                   // of the current item
    TranslateKey translate;
    std::uint64_t total_islands = 0;
    // Counts refused islands as well as solved ones, since both are finished as far as progress
    // goes.
    std::uint64_t done_islands = 0;
};

std::optional<UnwrapItem> make_unwrap_item(const document::Model& model, std::uint64_t index,
                                           std::optional<std::vector<std::uint32_t>> islands) {
    if (index >= model.objects.size()) return std::nullopt;
    const document::Object& object = model.objects[index];
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    // The copy and the fingerprint come from the same state of the mesh, so comparing fingerprints
    // at the finish tells whether the object's topology is still the one that was unwrapped.
    return UnwrapItem{.mesh = mesh.clone(),
                      .islands = std::move(islands),
                      .object_index = index,
                      .rectangular_grids = object.editmesh.settings.uv_rectangular_grids.value,
                      .token = object.token,
                      .fingerprint = editmesh::topology_fingerprint(mesh),
                      .object_name = object.name};
}

UnwrapIslandsTask::UnwrapIslandsTask(std::vector<UnwrapItem> items, PushStep push_step,
                                     std::shared_ptr<document::SnapshotStore> store)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    // The counting has to happen before the items are moved into the state. For an item without a
    // list it builds the islands once on the constructing thread; step() builds them again for the
    // solve.
    for (const UnwrapItem& item : items)
        s.total_islands += item.islands ? item.islands->size() : island_count(item.mesh);
    s.items = std::move(items);
    s.push_step = std::move(push_step);
    s.store = std::move(store);
}

// Defined here because the unique_ptr can only destroy State where its definition is visible.
UnwrapIslandsTask::~UnwrapIslandsTask() = default;

const std::vector<UnwrapIslandsTask::Result>& UnwrapIslandsTask::results() const { return state_->results; }

void UnwrapIslandsTask::set_translate(TranslateKey translate) { state_->translate = std::move(translate); }

document::TaskProgress UnwrapIslandsTask::progress() const {
    const State& s = *state_;
    // A total of 0 would give 0/0, so it is shown as no progress. Otherwise 3 of 12 islands give
    // 0.25.
    const float fraction =
        s.total_islands == 0 ? 0.0f : static_cast<float>(s.done_islands) / static_cast<float>(s.total_islands);
    const std::pair<std::string_view, std::string> counts[] = {{"done", std::to_string(s.done_islands)},
                                                               {"total", std::to_string(s.total_islands)}};
    return {base::translated_or_english(s.translate, kProgressTitle), notice_text(s.translate, kProgressStatus, counts),
            fraction};
}

// Returns true while there is more to do and false both at the end and on a cancel. A call does
// one of three things for the item at item_cursor: it builds the islands, solves one of them, or
// closes the item; only an item with no islands to solve is built and closed in the same call.
bool UnwrapIslandsTask::step(const std::atomic<bool>& cancel) {
    State& s = *state_;
    if (cancelled(cancel)) return false;
    if (!s.current) {
        if (s.item_cursor >= s.items.size()) return false;
        const UnwrapItem& item = s.items[s.item_cursor];
        auto built = editmesh::UvIslands::build(item.mesh, nullptr);
        // The build is not given the cancel flag, so a cancel that arrives during it is noticed
        // only here.
        if (cancelled(cancel)) return false;
        // The item is passed over without a result. Returning true is right even after the last
        // item, because the next call then ends at the cursor test above.
        if (!built) {
            ++s.item_cursor;
            return true;
        }
        std::vector<PackIsland> kept;
        if (item.islands) {
            for (std::size_t i = 0; i < built->size(); ++i) {
                // The listed numbers are positions in the build's output. Walking that output
                // keeps its order and takes each island once at most: a list of 5, 2, 5 keeps
                // island 2 and then island 5, and a number past the end matches nothing.
                if (std::find(item.islands->begin(), item.islands->end(), i) != item.islands->end()) {
                    kept.push_back(std::move((*built)[i]));
                }
            }
        } else {
            kept = std::move(*built);
        }
        s.current = std::move(kept);
        s.island_cursor = 0;
        // The tallies belong to a single item. Without this reset the notices of one object would
        // include islands of the object before it.
        s.unusable_positions = 0;
        s.closed_pieces = 0;
        s.folds = {};
        // An empty selection falls through to the closing part below, which still records a result
        // and moves the cursor on.
        if (!s.current->empty()) return true;
    }
    if (s.island_cursor < s.current->size()) {
        const UnwrapItem& item = s.items[s.item_cursor];
        auto solved = unwrap_island((*s.current)[s.island_cursor], kUnwrapIterations, item.rectangular_grids, &cancel);
        // The flag is tested as well as the error, so a cancel that arrives just as the solve
        // succeeds also ends the run before the island is counted.
        if ((!solved && solved.error().kind == editmesh::UnwrapErrorKind::Cancelled) || cancelled(cancel)) return false;
        ++s.done_islands;
        if (solved) {
            const ChartFolds folds = check_chart_folds((*s.current)[s.island_cursor]);
            s.folds.area += folds.area;
            s.folds.folded_area += folds.folded_area;
            // The checker reports the overlap as a share, and shares of islands of different size
            // cannot be added, so it is turned into an area first. Islands of area 0.2 with 10%
            // overlap and 0.3 with none give 0.02 out of 0.5, which is 4%.
            s.folds.overlap_area += folds.overlap_share * folds.area;
            ++s.island_cursor;
            return true;
        }
        // Any other failure keeps the island's UVs: it is not written back.
        if (solved.error().kind == editmesh::UnwrapErrorKind::SolverMatrixBuildFailure) ++s.unusable_positions;
        // Closed, with no seam to cut it open: no outline to pin.
        if (solved.error().kind == editmesh::UnwrapErrorKind::UnwrapNoBoundaries) ++s.closed_pieces;
        // The cursor stays where it is, because erasing moves the next island into its slot: with
        // A, B, C and the cursor at 1, removing B leaves C at 1. Once the cursor reaches the end,
        // `current` holds solved islands only.
        s.current->erase(s.current->begin() + static_cast<std::ptrdiff_t>(s.island_cursor));
        return true;
    }
    std::vector<PackIsland> islands = std::move(*s.current);
    // Moving the vector out does not empty the optional. Without the reset the next step would
    // take this item for one still in progress and never build the next.
    s.current.reset();
    // equalise_density() reads the first island's area unconditionally, so an item whose islands
    // were all refused has to bypass it.
    if (!islands.empty() && !equalise_density(islands, cancel)) return false;
    if (cancelled(cancel)) return false;
    // The result is recorded before the cursor moves, since it stores the cursor as its item
    // index. Refused islands are present only as the two counts.
    s.results.push_back({std::move(islands), s.item_cursor, s.unusable_positions, s.closed_pieces, s.folds});
    ++s.item_cursor;
    return s.item_cursor < s.items.size();
}

// Writes the results exactly as the other overload does, but throws the notices away.
void UnwrapIslandsTask::finish(document::Model& model) {
    std::vector<TaskNotice> ignored;
    finish(model, ignored);
}

void UnwrapIslandsTask::finish(document::Model& model, std::vector<TaskNotice>& notices) {
    State& s = *state_;
    // One recorder collects the objects of the whole run, so a single undo takes them all back.
    auto recorder = std::make_unique<document::EditMeshRecorder>(document::HistoryEntry("Unwrap Islands", s.store));
    bool changed = false;
    for (const Result& result : s.results) {
        const UnwrapItem& item = s.items[result.item];
        // The two refusal notices come before the checks on the object, so they appear even if its
        // result is then discarded. They use the name from the start of the run, as the object may
        // no longer exist.
        if (result.unusable_positions != 0) {
            notices.emplace_back(unusable_positions_text(s.translate, result.unusable_positions, item.object_name), 1);
        }
        if (result.closed_pieces != 0) {
            notices.emplace_back(object_notice(s.translate, kClosedWithoutSeams, item.object_name), 1);
        }
        // Objects may have been added or removed while the task ran, so the index from the start
        // could now point at a different one; the token finds the same object wherever it is.
        const std::optional<std::uint64_t> index = internal::find_object(model, item.token);
        if (!index) {
            notices.emplace_back(object_notice(s.translate, kObjectRemoved, item.object_name), 0);
            continue;
        }
        document::Object& object = model.objects[*index];
        if (editmesh::topology_fingerprint(object.editmesh.source_mesh) != item.fingerprint) {
            notices.emplace_back(object_notice(s.translate, kMeshEdited, object.name), 0);
            continue;
        }
        // Has to come before the write below, because the recorder must hold the UVs as they were.
        // If it fails the object is skipped, so no UVs change without a way back.
        if (!recorder->store_edit_mesh(model.objects, *index)) {
            notices.emplace_back(object_notice(s.translate, kUndoUnrecorded, object.name), 1);
            continue;
        }
        bool object_changed = false;
        for (const PackIsland& island : result.islands) {
            // The write stands on the left of the ||; the other way round, the first island that
            // changed something would keep the rest from being written.
            object_changed = internal::write_island_uvs(object.editmesh.source_mesh, island) || object_changed;
        }
        if (object_changed) internal::mark_uvs_changed(object, true);
        changed = changed || object_changed;
        // The chart stays as unwrapped; the user is told where to look.
        add_fold_notices(s.translate, result.folds, object.name, notices);
    }
    // The callback may be empty, and calling an empty std::function throws. When no UV changed the
    // recorder is simply dropped, which leaves the history as it was.
    if (changed && s.push_step) s.push_step(std::move(recorder));
}

bool start_unwrap_object_islands(UvActionContext& ctx, document::TaskService& service, std::uint64_t object_index) {
    std::vector<UnwrapItem> items;
    // An index out of range yields no item, and run() answers the empty list with false.
    if (auto item = make_unwrap_item(ctx.model, object_index, std::nullopt)) items.push_back(std::move(*item));
    return run(ctx, service, std::move(items));
}

bool start_unwrap_selected_islands(UvActionContext& ctx, document::TaskService& service,
                                   std::span<const std::uint64_t> editing) {
    std::vector<UnwrapItem> items;
    for (const std::uint64_t index : editing) {
        // make_unwrap_item() checks the index too, but the selection is read from the object
        // before that call.
        if (index >= ctx.model.objects.size()) continue;
        std::vector<std::uint32_t> selected =
            internal::selected_island_ids(ctx.model.objects[index].editmesh.source_mesh);
        // An empty list is not the same as no list: no list means all islands, while an empty one
        // would start a run with nothing to solve.
        if (selected.empty()) continue;
        if (auto item = make_unwrap_item(ctx.model, index, std::move(selected))) items.push_back(std::move(*item));
    }
    return run(ctx, service, std::move(items));
}

bool start_unwrap_all_islands(UvActionContext& ctx, document::TaskService& service, bool active_only) {
    std::vector<UnwrapItem> items;
    if (active_only) {
        if (!ctx.model.active_object) return false;
        if (auto item = make_unwrap_item(ctx.model, *ctx.model.active_object, std::nullopt)) {
            items.push_back(std::move(*item));
        }
    } else {
        for (std::uint64_t i = 0; i < ctx.model.objects.size(); ++i) {
            if (auto item = make_unwrap_item(ctx.model, i, std::nullopt)) items.push_back(std::move(*item));
        }
    }
    return run(ctx, service, std::move(items));
}

bool start_unwrap_island_of_face(UvActionContext& ctx, document::TaskService& service, std::uint64_t object_index,
                                 std::optional<editmesh::FaceId> face) {
    // The face lookup below indexes the object directly, so the range has to be tested here and
    // not left to make_unwrap_item().
    if (object_index >= ctx.model.objects.size()) return false;
    std::optional<std::vector<std::uint32_t>> islands;
    if (face) {
        // The ids are indexed by face, so the face's entry names its island. Without a face the
        // list stays unset, which stands for the whole object.
        const auto [ids, count] = ctx.model.objects[object_index].editmesh.source_mesh.compute_uv_island_ids();
        if (*face >= ids.size()) return false;
        islands = std::vector<std::uint32_t>{static_cast<std::uint32_t>(ids[*face])};
    }
    std::vector<UnwrapItem> items;
    if (auto item = make_unwrap_item(ctx.model, object_index, std::move(islands))) items.push_back(std::move(*item));
    return run(ctx, service, std::move(items));
}

}  // namespace tv::uv
