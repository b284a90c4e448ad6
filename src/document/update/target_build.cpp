/*
 * Moves target pieces through three steps: start_target_build copies the pending ones and launches
 * a job, build_piece makes their hierarchies and draw levels from those copies alone, and
 * collect_target_build puts the results into the object. The job never touches the Object; it
 * fills a shared TargetBuild and fulfils a promise, and that future is the only handover between
 * the threads. The object's target_build pointer marks a build as outstanding from the launch
 * until a collect takes it, even when the job ran at once inside the launch. Collecting starts the
 * next build itself, so callers only need to keep collecting.
 */
#include "document/update/target_build.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <tbb/parallel_invoke.h>

#include "document/update/internal/piece_build.h"
#include "document/update/target_interior.h"
#include "document/update/update_pass.h"

namespace tv::document {

// One build under way: what it makes, and its end.
struct TargetBuild {
    // Filled by the job alone; read it only once `done` is ready, since nothing else orders the
    // two threads.
    std::vector<internal::PieceBuild> pieces;
    std::shared_future<void> done;
};

namespace internal {

namespace {

// A shared view of a target array that keeps the array alive without
// copying it.
template <class T>
std::shared_ptr<const std::vector<T>> share(const target::SharedArray<T>& array) {
    // The returned pointer aliases the holder's vector but owns the holder, whose copy of the
    // SharedArray keeps the elements alive as long as a hierarchy uses them.
    auto holder = std::make_shared<const target::SharedArray<T>>(array);
    return std::shared_ptr<const std::vector<T>>(holder, &holder->vector());
}

}  // namespace

// With 4 positions, index 3 passes and index 4 fails; an empty index list passes.
bool indices_are_valid(const target::TargetGeometry& piece) {
    const std::size_t position_count = piece.positions.size();
    return std::all_of(piece.indices.begin(), piece.indices.end(),
                       [&](std::uint32_t index) { return index < position_count; });
}

// Needs a mesh target and an index within its pieces. The scan over all indices comes last, so it
// runs only for a piece that lacks something and has no hierarchy of its own. Without `levels`,
// missing draw levels do not count.
bool piece_pending(const Object& object, std::size_t index, bool levels) {
    const target::TargetGeometry& piece = (*object.target->pieces())[index];
    const bool entry = built_target_bvh(object, index) == nullptr;
    const bool drawn = levels && !(piece.draw_levels && piece.draw_levels->describes(piece));
    return (entry || drawn) && (piece.bvh || indices_are_valid(piece));
}

PieceBuild build_piece(std::size_t index, target::TargetGeometry piece, PieceNeeds needs) {
    PieceBuild out{.index = index};
    const bool valid = indices_are_valid(piece);
    // The piece's own hierarchy over its visible triangles, which a read or
    // a visibility change drops: hidden triangles are not drawn, so neither
    // the target's ray casts nor picking and snapping meet them. A damaged
    // piece would trip the hierarchy's index check; it stays pending, so
    // snapping simply does not happen.
    auto hierarchies = [&] {
        if (!needs.entry) return;
        // Hidden bits that do not match the triangle count cannot say which triangles to leave
        // out, so no visible-only hierarchy is built from them.
        const bool hidden_bits_fit =
            piece.triangle_hidden.is_consistent() && piece.triangle_hidden.size == piece.triangle_count();
        out.ray_bvh = piece.bvh;
        if (!out.ray_bvh && hidden_bits_fit && valid) out.ray_bvh = target::build_target_bvh(piece);
        if (!out.ray_bvh && !valid) return;
        TargetPieceBvh entry;
        // Falls back to a hierarchy over all triangles when the hidden bits do not fit; ray_bvh
        // then stays null and the piece gets no hierarchy of its own.
        entry.bvh = out.ray_bvh ? out.ray_bvh->bvh
                                : editmesh::TriangleMeshBuilder::create(share(piece.positions), share(piece.indices))
                                      .build();
        entry.positions = piece.positions;
        entry.indices = piece.indices;
        entry.clusters = piece.clusters;
        // Null for a piece whose inside cannot be told, such as an open one; the entry is still
        // installed.
        entry.interior = build_target_interior(entry.bvh);
        out.entry = std::move(entry);
    };
    auto draw_levels = [&] {
        if (piece.draw_levels && piece.draw_levels->describes(piece)) return;
        if (needs.levels && valid) out.levels = target::build_piece_levels(piece);
    };
    // Both lambdas may run at the same time: they only read `piece` and write different fields of
    // `out`. The move below must therefore wait until both have returned.
    tbb::parallel_invoke(hierarchies, draw_levels);
    out.source = std::move(piece);
    return out;
}

bool install_piece(Object& object, PieceBuild build) {
    target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
    // The target may have been replaced or have lost pieces while the build ran, so the index is
    // checked again.
    if (pieces == nullptr || build.index >= pieces->size()) return false;
    target::TargetGeometry& piece = (*pieces)[build.index];
    const target::TargetGeometry& source = build.source;
    // Compares the identity of the arrays, not their contents, so the check costs the same for any
    // piece size.
    if (!source.positions.shares_with(piece.positions) || !source.indices.shares_with(piece.indices) ||
        !source.clusters.shares_with(piece.clusters))
        return false;
    bool installed = false;
    if (build.levels && !(piece.draw_levels && piece.draw_levels->describes(piece))) {
        piece.draw_levels = std::move(build.levels);
        installed = true;
    }
    if (!piece.bvh && build.ray_bvh) piece.bvh = std::move(build.ray_bvh);
    if (!build.entry || built_target_bvh(object, build.index) != nullptr) return installed;
    // The list may be shorter than the pieces, as start_target_build only ever shrinks it.
    object.target_bvhs.resize(pieces->size());
    object.target_bvhs[build.index] = std::move(*build.entry);
    // The preview snaps onto the hierarchies it now has.
    object.update_flags.preview_dirty = true;
    return true;
}

}  // namespace internal

namespace {

std::mutex launcher_lock;
TargetBuildLauncher launcher;

void launch(std::function<void()> build) {
    // Called from a copy, outside the lock: a build run in place can take long, and a launcher
    // that set another one would otherwise deadlock on the mutex.
    TargetBuildLauncher chosen;
    {
        std::lock_guard hold(launcher_lock);
        chosen = launcher;
    }
    if (chosen) {
        chosen(std::move(build));
    } else {
        build();
    }
}

// The threads of threaded builds; finished ones are joined at the next
// launch, the rest when the program ends.
struct BuildThreads {
    struct Running {
        std::jthread thread;
        // Shared with the thread, because Running entries move when the vector grows or erases.
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex lock;
    std::vector<Running> running;

    void start(std::function<void()> build) {
        std::lock_guard hold(lock);
        // Erasing joins the thread, which is brief as setting the flag is the last thing its
        // function does.
        std::erase_if(running, [](const Running& r) { return r.finished->load(std::memory_order_acquire); });
        auto finished = std::make_shared<std::atomic<bool>>(false);
        running.push_back({std::jthread([build = std::move(build), finished] {
                               build();
                               finished->store(true, std::memory_order_release);
                           }),
                           finished});
    }
};

}  // namespace

// Affects later launches only; an empty function brings back builds in place.
void set_target_build_launcher(TargetBuildLauncher chosen) {
    std::lock_guard hold(launcher_lock);
    launcher = std::move(chosen);
}

TargetBuildLauncher threaded_target_builds() {
    // One list for every launcher returned here; its destruction at exit joins what still runs.
    static BuildThreads threads;
    return [](std::function<void()> build) { threads.start(std::move(build)); };
}

void start_target_build(Object& object) {
    target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
    if (pieces == nullptr) {
        object.target_bvhs.clear();
        object.target_build.reset();
        return;
    }
    if (object.target_bvhs.size() > pieces->size()) object.target_bvhs.resize(pieces->size());
    // One build per object at a time; pieces that become pending meanwhile are found by the start
    // at the end of the collect.
    if (object.target_build) return;
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (internal::piece_pending(object, i, true)) pending.push_back(i);
    }
    if (pending.empty()) return;
    auto build = std::make_shared<TargetBuild>();
    build->pieces.reserve(pending.size());
    // Copies share the pieces' arrays: an edit or a visibility change
    // meanwhile writes new ones, which tells the install to leave it.
    std::vector<target::TargetGeometry> sources;
    std::vector<internal::PieceNeeds> needs;
    for (std::size_t i : pending) {
        sources.push_back((*pieces)[i]);
        // Decided here because the job must not read the object.
        needs.push_back({.entry = built_target_bvh(object, i) == nullptr, .levels = true});
    }
    // Held by a shared_ptr because std::function needs a copyable callable and a promise can only
    // be moved.
    auto finished = std::make_shared<std::promise<void>>();
    build->done = finished->get_future().share();
    // The job holds its own reference, so dropping the object's pointer mid-build leaves it valid
    // memory to write to.
    object.target_build = build;
    launch([build, finished, pending = std::move(pending), sources = std::move(sources), needs]() mutable {
        for (std::size_t k = 0; k < pending.size(); ++k)
            build->pieces.push_back(internal::build_piece(pending[k], std::move(sources[k]), needs[k]));
        finished->set_value();
    });
}

bool target_build_running(const Object& object) { return object.target_build != nullptr; }

bool target_build_running(const Model& model) {
    return std::any_of(model.objects.begin(), model.objects.end(),
                       [](const Object& object) { return target_build_running(object); });
}

bool collect_target_build(Object& object, bool wait) {
    if (!object.target_build) return false;
    const std::shared_future<void>& done = object.target_build->done;
    if (!wait && done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    done.wait();
    // Moving empties object.target_build, without which the start below would return at once.
    // `done` stays valid, as `build` now owns what it refers to.
    std::shared_ptr<TargetBuild> build = std::move(object.target_build);
    bool installed = false;
    // The |= does not short-circuit, so the remaining pieces are installed after the first success
    // too.
    for (internal::PieceBuild& piece : build->pieces) installed |= internal::install_piece(object, std::move(piece));
    start_target_build(object);
    return installed;
}

bool collect_target_builds(Model& model, bool wait) {
    bool installed = false;
    for (Object& object : model.objects) installed |= collect_target_build(object, wait);
    return installed;
}

}  // namespace tv::document
