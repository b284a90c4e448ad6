// The preview in blocks: topology rebuilds and replayed moves (see
// preview_block_pass.h).

#include "document/update/preview_block_pass.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "base/index_loop.h"
#include "document/update/derived_refresh.h"
#include "document/update/update_pass.h"
#include "editmesh/preview_blocks.h"

namespace tv::document {

// A move cache made on a thread of its own from a clone of the cage: the
// cache, the layout's plain vertex map and the cache's in-place output, as
// make_move_cache leaves them.
struct MoveCacheResult {
    std::unique_ptr<editmesh::SubdivisionCache> cache;
    std::vector<std::uint32_t> plain_vertex_slots;
    std::vector<editmesh::Vec3> plain_positions;
    editmesh::Mesh cage;  // the copy it was made from, handed back for its storage
};

// The build on its way; `layout_serial` is the one of the layout its map
// was taken from.
struct MoveCacheBuild {
    std::future<MoveCacheResult> result;
    std::uint64_t layout_serial = 0;
    ~MoveCacheBuild();
};

namespace {

using editmesh::Mesh;
using editmesh::MeshBvh;
using editmesh::SlotRun;

constexpr std::uint32_t kScatterGrain = 4096;

// The arrays of every target piece whose hierarchy the snap reads, into
// `arrays` (its storage kept from the last pass).
void collect_snapped_arrays(const Object& o, std::vector<std::shared_ptr<const void>>& arrays) {
    arrays.clear();
    for (std::size_t i = 0; i < o.target_bvhs.size(); ++i) {
        if (built_target_bvh(o, i) == nullptr) continue;
        const TargetPieceBvh& piece = o.target_bvhs[i];
        arrays.push_back(piece.positions.shared());
        arrays.push_back(piece.indices.shared());
        arrays.push_back(piece.clusters.shared());
    }
}

bool same_snap(const PreviewSnapKey& key, bool snapping, const std::vector<std::shared_ptr<const void>>& arrays) {
    if (key.snapped != snapping) return false;
    if (!snapping) return true;
    if (key.arrays.size() != arrays.size()) return false;
    for (std::size_t i = 0; i < arrays.size(); ++i)
        if (key.arrays[i].lock() != arrays[i]) return false;
    return true;
}

// Written in place: a drag notes its snap every frame.
void note_snap(PreviewSnapKey& key, bool snapping, const std::vector<std::shared_ptr<const void>>& arrays) {
    key.snapped = snapping;
    if (snapping) {
        key.arrays.assign(arrays.begin(), arrays.end());
    } else {
        key.arrays.clear();
    }
}

// Brings the block preview's base to what the preview shows after moves
// replayed since its last update; false when that is not known.
bool sync_base(PreviewBuildState& state, const editmesh::SubdivisionCache* cache) {
    switch (state.base) {
        case PreviewBuildState::BaseSync::Current: return true;
        case PreviewBuildState::BaseSync::AtCache:
            return cache != nullptr && state.blocks->set_base_positions(cache->base_positions());
        case PreviewBuildState::BaseSync::Lost: break;
    }
    return false;
}

// Swaps the corner normals kept in `state` with the cage's at every corner
// below their count whose edge no edit wrote since the base was written;
// none when that record is whole. Swapping twice changes nothing.
void swap_unedited_normals(Object& o, PreviewBuildState& state) {
    std::vector<editmesh::Vec2>& normals = o.editmesh.source_mesh.hdata.normal;
    const editmesh::MeshEdits edits = o.cage_edits.edits_since(state.base_edit_serial);
    if (edits.whole || state.base_normals.size() > normals.size()) return;
    const auto count = static_cast<editmesh::HalfEdgeId>(state.base_normals.size());
    auto edited = edits.edges.begin();
    for (editmesh::HalfEdgeId h = 0; h < count; ++h) {
        while (edited != edits.edges.end() && *edited < editmesh::edge_of(h)) ++edited;
        if (edited == edits.edges.end() || *edited != editmesh::edge_of(h)) std::swap(normals[h], state.base_normals[h]);
    }
}

// The base written from the cage. After moves replayed in place the block
// base holds the corner normals of its last update: written with those
// wherever no edit wrote since, the base differs from it only where an
// edit or a move did (the preview's normal pass rewrites normals anyway).
bool write_base(Object& o, PreviewBuildState& state, const editmesh::PreviewBuildSettings& settings, bool fresh,
                Mesh& base) {
    const bool behind = !fresh && state.base == PreviewBuildState::BaseSync::AtCache && !state.base_normals.empty();
    if (behind) swap_unedited_normals(o, state);
    const bool written = static_cast<bool>(state.writer.write(o.editmesh.source_mesh, settings.symmetry, true, base));
    if (behind) swap_unedited_normals(o, state);
    return written;
}

// The block preview brought to `base`. When that is the last base with
// other vertex data and corner normals alone (moves since the last update,
// as in the first move of a drag after a topology edit), nothing is paired
// and nothing checked: it has the topology of the last one.
bool update_blocks(Object& o, PreviewBuildState& state, Mesh base, std::uint32_t cage_faces) {
    editmesh::BlockPreview& blocks = *state.blocks;
    blocks.return_mesh(std::move(o.preview_mesh));
    const bool updated = blocks.update_moved(base, cage_faces) ||
                         (base.check_subdividable() && blocks.update(std::move(base), cage_faces));
    o.preview_mesh = blocks.lend_mesh();
    return updated;
}

// Writes the base and brings the block preview to it: an update, or a
// build when `fresh` or there is no block preview yet.
bool write_blocks(Object& o, PreviewBuildState& state, const editmesh::PreviewBuildSettings& settings, bool fresh) {
    const Mesh& cage = o.editmesh.source_mesh;
    Mesh base = state.blocks ? state.blocks->take_previous_base() : Mesh{};
    if (!write_base(o, state, settings, fresh, base)) return false;
    const std::uint32_t cage_faces = cage.face_count();
    if (fresh || !state.blocks) {
        if (!base.check_subdividable()) return false;
        auto built = editmesh::BlockPreview::build(std::move(base), cage_faces, settings.scheme, settings.levels);
        if (!built) return false;
        state.blocks = std::move(*built);
        o.preview_mesh = state.blocks->lend_mesh();
    } else if (!update_blocks(o, state, std::move(base), cage_faces)) {
        return false;
    }
    // The blocks wrote topology and data directly.
    o.preview_mesh.note_change();
    state.base = PreviewBuildState::BaseSync::Current;
    state.base_edit_serial = o.cage_edits.end_serial();
    state.base_normals.clear();
    return true;
}

// From this many cage faces on, the move cache is made on a thread of its
// own: its plain build costs what subdividing the whole cage costs, which a
// drag's first frame cannot wait for. Until it is there, moves update the
// blocks around them.
constexpr std::uint32_t kBackgroundCacheFaces = 2048;

// A cache of the plain build for the moves to come, with the layout's
// plain vertex map and the cache's in-place output filled, so that the
// next move writes only the vertices it changes; no cache when one cannot
// be made.
MoveCacheResult build_move_cache(const Mesh& cage, const editmesh::PreviewBuildSettings& settings,
                                 const editmesh::PreviewVertexLayout& layout) {
    MoveCacheResult made;
    {
        Mesh plain;
        const auto built = editmesh::SubdivisionCache::build_preview(cage, settings, plain, &made.cache);
        if (!built || made.cache == nullptr) return {};
    }
    made.plain_vertex_slots = layout.plain_vertex_slots();
    if (made.cache->preview_vertex_count() != made.plain_vertex_slots.size() ||
        !made.cache->reevaluate_positions_in_place(cage.vdata.positions, made.plain_positions)) {
        return {};
    }
    return made;
}

// Builds that were given up while they ran (a topology edit came first),
// kept until they end so that no object waits for them, and waited for at
// exit. One runs at a time: a build holds a whole plain preview. Every
// build runs in the arena here: an arena of its own, so that the update
// pass's loops on the window's thread never pick up a piece of a build and
// wait for it; declared first, it goes after the builds that use it.
class RetiredBuilds {
public:
    tbb::task_arena& arena() { return arena_; }

    void add(std::future<MoveCacheResult> build) {
        const std::scoped_lock lock(mutex_);
        builds_.push_back(std::move(build));
    }
    bool any_running() {
        const std::scoped_lock lock(mutex_);
        std::erase_if(builds_, [](const std::future<MoveCacheResult>& b) {
            return b.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        return !builds_.empty();
    }
    void wait_all() {
        const std::scoped_lock lock(mutex_);
        builds_.clear();  // each future waits for its build as it goes
    }

private:
    tbb::task_arena arena_;
    std::mutex mutex_;
    std::vector<std::future<MoveCacheResult>> builds_;
};

// Made on the window's thread before the first build starts, so that it
// outlives every build at exit.
RetiredBuilds& retired_builds() {
    static RetiredBuilds builds;
    return builds;
}

void give_up_move_cache(PreviewBuildState& state) { state.move_cache_build.reset(); }

bool ready(const MoveCacheBuild& build) {
    return build.result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Starts the cache's build on its thread from a clone of the cage, unless
// one for this layout is on its way or a given-up one still runs.
void start_move_cache(const Mesh& cage, PreviewBuildState& state, const editmesh::PreviewBuildSettings& settings) {
    const std::uint64_t serial = state.blocks->layout_serial();
    if (state.move_cache_build != nullptr && state.move_cache_build->layout_serial == serial) return;
    give_up_move_cache(state);
    if (retired_builds().any_running()) return;
    auto build = std::make_shared<MoveCacheBuild>();
    build->layout_serial = serial;
    cage.clone_into(state.move_cache_cage);
    build->result = std::async(std::launch::async, [clone = std::move(state.move_cache_cage), settings,
                                                    layout = state.blocks->vertex_layout()]() mutable {
        MoveCacheResult made;
        retired_builds().arena().execute([&] { made = build_move_cache(clone, settings, layout); });
        made.cage = std::move(clone);
        return made;
    });
    state.move_cache_build = std::move(build);
}

// Takes the cache a finished build made when it still describes the cage
// and the layout.
void adopt_move_cache(Object& o, PreviewBuildState& state, const editmesh::PreviewBuildSettings& settings) {
    if (state.move_cache_build == nullptr || !ready(*state.move_cache_build)) return;
    const bool same_layout = state.blocks && state.move_cache_build->layout_serial == state.blocks->layout_serial();
    MoveCacheResult made = state.move_cache_build->result.get();
    state.move_cache_build.reset();
    state.move_cache_cage = std::move(made.cage);
    if (!same_layout || made.cache == nullptr || !made.cache->matches(o.editmesh.source_mesh, settings)) return;
    o.preview_cache = std::move(made.cache);
    state.plain_vertex_slots = std::move(made.plain_vertex_slots);
    state.plain_positions = std::move(made.plain_positions);
}

// The move cache of the present layout: made at once for a small cage, on
// its own thread for a large one.
void make_move_cache(Object& o, PreviewBuildState& state, const editmesh::PreviewBuildSettings& settings) {
    const Mesh& cage = o.editmesh.source_mesh;
    if (cage.face_count() >= kBackgroundCacheFaces) {
        // The cache the moves had goes: the blocks were updated past it.
        o.preview_cache.reset();
        return start_move_cache(cage, state, settings);
    }
    MoveCacheResult made = build_move_cache(cage, settings, state.blocks->vertex_layout());
    o.preview_cache = std::move(made.cache);
    state.plain_vertex_slots = std::move(made.plain_vertex_slots);
    state.plain_positions = std::move(made.plain_positions);
}

void drop_blocks(Object& o) {
    if (o.preview_build == nullptr) return;
    give_up_move_cache(*o.preview_build);
    o.preview_build->blocks.reset();
    std::vector<std::uint32_t>().swap(o.preview_build->plain_vertex_slots);
    std::vector<editmesh::Vec3>().swap(o.preview_build->plain_positions);
    std::vector<editmesh::Vec2>().swap(o.preview_build->base_normals);
    o.preview_build->snapped = {};
}

// Positions of the cache's numbering into their slots: the listed ones, or
// all of them; `written_slots` receives the slots of a list.
void scatter_positions(PreviewBuildState& state, std::optional<std::span<const std::uint32_t>> listed,
                       Mesh& preview) {
    const std::vector<std::uint32_t>& slots = state.plain_vertex_slots;
    const std::vector<editmesh::Vec3>& plain = state.plain_positions;
    std::vector<editmesh::Vec3>& positions = preview.vdata.positions;
    state.written_slots.clear();
    if (listed) {
        for (const std::uint32_t x : *listed) {
            positions[slots[x]] = plain[x];
            state.written_slots.push_back(slots[x]);
        }
        return;
    }
    const auto n = static_cast<std::uint32_t>(slots.size());
    base::for_each_index(base::resolve(base::Execution::Automatic, n >= 4 * kScatterGrain), n, kScatterGrain,
                         [&](std::uint32_t x) { positions[slots[x]] = plain[x]; });
}

}  // namespace

MoveCacheBuild::~MoveCacheBuild() {
    if (result.valid() && !ready(*this)) retired_builds().add(std::move(result));
}

bool move_cache_pending(const Object& o) {
    return o.preview_build != nullptr && o.preview_build->move_cache_build != nullptr;
}

void wait_for_move_cache(const Object& o) {
    if (move_cache_pending(o)) o.preview_build->move_cache_build->result.wait();
    retired_builds().wait_all();
}

bool rebuild_preview_in_blocks(Object& o, const editmesh::PreviewBuildSettings& settings, bool positions_only,
                               std::span<const MeshBvh* const> snap_parts) {
    if (!settings.subdivide || settings.levels == 0 || o.editmesh.source_mesh.face_count() == 0) {
        drop_blocks(o);
        return false;
    }
    if (o.preview_build == nullptr) o.preview_build = std::make_unique<PreviewBuildState>();
    PreviewBuildState& state = *o.preview_build;
    // The base carries the cage's corner normals: brought up to date first
    // (the derived step then finds them current), so that the update after
    // a build sees other normals only around what the edit changed, not
    // everywhere the build's stale ones differ.
    refresh_cage_normals(o);
    const bool snapping = !snap_parts.empty();
    collect_snapped_arrays(o, state.snap_arrays);
    const auto& arrays = state.snap_arrays;
    // Blocks an update keeps hold positions snapped as before: a build
    // starts over when that snap no longer holds, and so when the base the
    // update would pair with is not the one the preview shows.
    const bool fresh = !state.blocks || state.blocks->scheme() != settings.scheme ||
                       state.blocks->levels() != settings.levels || !same_snap(state.snapped, snapping, arrays) ||
                       !sync_base(state, o.preview_cache.get());
    // After moves the old cache goes once the new one exists, so that the
    // new one never takes its address.
    if (!positions_only) {
        o.preview_cache.reset();
        give_up_move_cache(state);
    }
    state.plain_vertex_slots.clear();
    if (!write_blocks(o, state, settings, fresh)) {
        drop_blocks(o);
        return false;
    }
    const editmesh::RewrittenSlots& runs = state.blocks->rewritten();
    snap_to_targets(o.preview_mesh, runs.vertices, snap_parts);
    note_snap(state.snapped, snapping, arrays);
    o.preview_rewrites.in_blocks = true;
    o.preview_rewrites.append(runs);
    // Every position the update or the snap wrote lies in the runs, which
    // the refreshes redo anyway: nothing to list as moved.
    if (positions_only) make_move_cache(o, state, settings);
    return true;
}

bool reposition_preview_in_blocks(Object& o, const editmesh::PreviewBuildSettings& settings,
                                  std::span<const MeshBvh* const> snap_parts) {
    PreviewBuildState* state = o.preview_build.get();
    if (state == nullptr || !state->blocks) return false;
    adopt_move_cache(o, *state, settings);
    editmesh::SubdivisionCache* cache = o.preview_cache.get();
    if (cache == nullptr || state->plain_vertex_slots.empty()) return false;
    const Mesh& cage = o.editmesh.source_mesh;
    if (!cache->matches(cage, settings) || cache->preview_vertex_count() != state->plain_vertex_slots.size())
        return false;
    const bool snapping = !snap_parts.empty();
    collect_snapped_arrays(o, state->snap_arrays);
    // A snap rewrites every position, and so does a move after one: the
    // blocks outside the cache's list hold snapped positions.
    const bool whole = snapping || state->snapped.snapped;
    // The first replay after an update: the cage's normals are still the
    // ones the base carries (they follow moves only in the derived step).
    if (state->base == PreviewBuildState::BaseSync::Current) state->base_normals = cage.hdata.normal;
    state->base = PreviewBuildState::BaseSync::Lost;
    const bool replayed = whole ? cache->reevaluate_positions(cage.vdata.positions, state->plain_positions)
                                : cache->reevaluate_positions_in_place(cage.vdata.positions, state->plain_positions);
    if (!replayed) return false;
    const auto listed = whole ? std::nullopt : cache->written_in_place();
    scatter_positions(*state, listed, o.preview_mesh);
    state->base = PreviewBuildState::BaseSync::AtCache;
    const SlotRun all{0, o.preview_mesh.vertex_count()};
    snap_to_targets(o.preview_mesh, std::span<const SlotRun>(&all, 1), snap_parts);
    note_snap(state->snapped, snapping, state->snap_arrays);
    const std::uint32_t count = o.preview_mesh.vertex_count();
    const auto written = listed ? std::optional<std::span<const std::uint32_t>>(state->written_slots) : std::nullopt;
    note_moves(o.derived_basis.preview_normals_moves, written, count);
    note_moves(o.derived_basis.preview_triangle_moves, written, count);
    note_moves(o.derived_basis.preview_viewport_moves, written, count);
    return true;
}

}  // namespace tv::document
