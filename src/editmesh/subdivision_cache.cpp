// Replaying a preview build for moved vertices.

#include "editmesh/subdivision_cache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/index_loop.h"
#include "editmesh/internal/mirror_replay.h"

namespace tv::editmesh {
namespace {

// Vertex count from which the passes below may leave the calling thread; the whole-level sum, the
// listed sum and the copy all compare against it.
constexpr std::uint32_t kParallelVertices = 4096;
constexpr std::uint32_t kGrain = 1024;
// Above this share of changed sources a level is summed whole: listing the
// readers would cost more than it saves.
constexpr std::uint32_t kWholeLevelShare = 8;  // one in eight

// Compares bit patterns because == on floats calls 0.0 and -0.0 equal, which would hide a change
// of result bits, and calls a NaN unequal to itself, which would report it as moved in every
// comparison.
bool same_bits(const Vec3& a, const Vec3& b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool same_bits(std::span<const Vec3> a, std::span<const Vec3> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// New vertex `x` of a level, summed exactly as the level summed it.
inline void place(const LevelStencils& level, std::span<const Vec3> in, std::span<Vec3> out, std::uint32_t x) {
    // The numbering of the level picks the rule. With V = 8 and E = 12 on a Linear level, x = 0 to
    // 7 copies, 8 to 19 takes a midpoint, and from 20 on the face points are summed like any
    // Catmull-Clark vertex.
    const StencilTable& table = level.table;
    const std::size_t begin = table.offsets[x];
    const std::size_t end = table.offsets[x + 1];
    const std::uint32_t V = level.old_vertices;
    const std::uint32_t E = level.old_edges;
    if (level.linear && x < V) {
        // A plain copy keeps the sign of a -0.0 coordinate; summing from zero would turn it into
        // 0.0 and break the bit comparison with the full build.
        out[x] = in[table.sources[begin]];
    } else if (level.linear && x < V + E) {
        out[x] = in[table.sources[begin]] * 0.5f + in[table.sources[begin + 1]] * 0.5f;
    } else {
        Vec3 position{};
        // Entries must be added in table order, repeated sources included: float addition is not
        // associative, so merging or reordering them can change the last bits.
        for (std::size_t i = begin; i < end; ++i) position = position + in[table.sources[i]] * table.weights[i];
        out[x] = position;
    }
}

// The offsets hold one closing entry more than there are new vertices, so they must not be empty
// or the subtraction wraps.
std::uint32_t new_vertex_count(const LevelStencils& level) {
    return static_cast<std::uint32_t>(level.table.offsets.size() - 1);
}

// Every new vertex of one level.
void evaluate_level(const LevelStencils& level, std::span<const Vec3> in, std::vector<Vec3>& out) {
    const std::uint32_t count = new_vertex_count(level);
    // Sized before the loop because place writes into existing slots; `in` must not view `out`,
    // whose storage may move here.
    out.resize(count);
    const base::Execution pass = base::resolve(base::Execution::Automatic, count >= kParallelVertices);
    base::for_each_index(pass, count, kGrain, [&](std::uint32_t x) { place(level, in, out, x); });
}

// The listed new vertices of one level; `out` holds the others already.
void evaluate_listed(const LevelStencils& level, std::span<const Vec3> in, std::span<Vec3> out,
                     std::span<const std::uint32_t> listed) {
    // Tasks write apart from each other only because `listed` names each vertex once, which replay
    // ensures through seen_.
    const base::Execution pass = base::resolve(base::Execution::Automatic, listed.size() >= kParallelVertices);
    base::for_each_index(pass, listed.size(), std::size_t{kGrain},
                         [&](std::size_t i) { place(level, in, out, listed[i]); });
}

void copy_positions(std::span<const Vec3> from, std::vector<Vec3>& to) {
    to.resize(from.size());
    if (from.size() < kParallelVertices) {
        std::copy(from.begin(), from.end(), to.begin());
        return;
    }
    // A range is split only above 16 * 1024 = 16384 vertices, so a copy of 4096 to 16384 still
    // runs as one chunk.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, from.size(), 16 * kGrain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          std::copy(from.begin() + r.begin(), from.begin() + r.end(), to.begin() + r.begin());
                      });
}

}  // namespace

// Constructor and destructor are defined here because the header only declares MirrorReplay, and
// destroying the unique_ptr to it needs the complete type.
SubdivisionCache::SubdivisionCache() = default;
SubdivisionCache::~SubdivisionCache() = default;

std::expected<void, MeshError> SubdivisionCache::build_preview(const Mesh& source, const PreviewBuildSettings& settings,
                                                               Mesh& preview,
                                                               std::unique_ptr<SubdivisionCache>* cache) {
    // The old preview's arrays carry the new one's last level: after a
    // small edit it has about the same size, and writing pages it already
    // has is cheaper than faulting in fresh ones.
    Mesh storage = std::move(preview);
    // `source` must not be the same object as `preview`, whose contents have already been moved
    // into `storage`.
    preview = source.clone();
    if (cache == nullptr) {
        if (auto ok = preview.apply_symmetry(settings.symmetry, settings.subdivide); !ok) {
            return std::unexpected(MeshError::topology(ok.error()));
        }
        if (!settings.subdivide) return {};
        return subdivide_recorded(preview, settings.scheme, settings.levels, nullptr, std::move(storage));
    }

    // The old cache goes only once the new one exists, so a new cache never
    // takes the old one's address.
    auto made = std::make_unique<SubdivisionCache>();
    // Called on each path that ends without a new cache, so the caller is never left with one that
    // describes an earlier build.
    const auto drop_old = [&] { cache->reset(); };
    if (auto ok = apply_symmetry_traced(preview, settings.symmetry, settings.subdivide, &made->trace_); !ok) {
        drop_old();
        return std::unexpected(MeshError::topology(ok.error()));
    }
    if (settings.subdivide) {
        auto result =
            subdivide_recorded(preview, settings.scheme, settings.levels, &made->levels_, std::move(storage));
        if (!result) {
            drop_old();
            return result;
        }
    }
    for (const SymmetryAxisTrace& axis : made->trace_.axes) {
        // A retried axis rules out a cache but not the preview, which is complete by now; the
        // caller sees success together with a null cache.
        if (axis.retried) {
            drop_old();
            return {};
        }
    }
    // The revision, settings and source count are what matches compares later. The two counts, the
    // readers and the mirror must all be in place before the trial replay below, which checks
    // sizes against them.
    made->settings_ = settings;
    made->source_revision_ = source.revision();
    made->source_vertices_ = source.vertex_count();
    made->preview_vertices_ = preview.vertex_count();
    made->build_readers();
    auto mirror = internal::MirrorReplay::plan(made->trace_, settings.symmetry, source.vertex_count());
    if (!mirror) {
        drop_old();
        return {};
    }
    made->mirror_ = std::make_unique<internal::MirrorReplay>(std::move(*mirror));
    std::vector<Vec3> replayed;
    // Besides proving the recorded steps, the trial replay of a cache with levels fills mirrored_,
    // cage_ and each level's positions, so the first drag can already sum just the vertices that
    // changed.
    if (!made->reevaluate_positions(source.vdata.positions, replayed) ||
        !same_bits(replayed, preview.vdata.positions)) {
        drop_old();
        return {};
    }
    *cache = std::move(made);
    return {};
}

bool SubdivisionCache::matches(const Mesh& source, const PreviewBuildSettings& settings) const {
    return source.revision() == source_revision_ && settings == settings_ &&
           source.vdata.positions.size() == source_vertices_ && source.hdata.normal.size() == source.hdata.uvs.size();
}

// Inverts each level's stencils from "new vertex reads sources" to "source is read by new
// vertices" with a counting sort. Sources {0, 2} for new vertex 0 and {0, 1} for 1 give offsets
// {0, 2, 3, 4} and readers {0, 1, 1, 0}.
void SubdivisionCache::build_readers() {
    replays_.assign(levels_.size(), {});
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const StencilTable& table = levels_[i].table;
        LevelReplay& replay = replays_[i];
        std::uint32_t old_count = 0;
        // The table ends at the highest source read, so old vertices beyond it have no offsets
        // entry; replay has to test for that.
        for (const VertexId source : table.sources) old_count = std::max(old_count, source + 1);
        replay.reader_offsets.assign(std::size_t{old_count} + 1, 0);
        // Counts go one slot too high so that the running sum below turns slot v into the start of
        // v's readers.
        for (const VertexId source : table.sources) ++replay.reader_offsets[source + 1];
        for (std::size_t v = 0; v < old_count; ++v) replay.reader_offsets[v + 1] += replay.reader_offsets[v];
        replay.readers.resize(table.sources.size());
        // Next free slot per source, kept in a copy because the offsets themselves must survive
        // the filling.
        std::vector<std::uint64_t> cursor(replay.reader_offsets.begin(), replay.reader_offsets.end() - 1);
        const std::uint32_t count = new_vertex_count(levels_[i]);
        for (std::uint32_t x = 0; x < count; ++x) {
            for (std::uint64_t k = table.offsets[x]; k < table.offsets[x + 1]; ++k)
                replay.readers[cursor[table.sources[k]]++] = x;
        }
    }
    // The fresh entries hold no positions yet, so the next replay must sum every level whole.
    has_replay_ = false;
}

bool SubdivisionCache::reevaluate_positions(std::span<const Vec3> positions, std::vector<Vec3>& out) {
    // The replay below moves the kept results on without writing to the in-place buffer. A later
    // list of changes would miss this step, so the next in-place call has to write everything.
    in_place_output_ = nullptr;
    wrote_listed_ = false;
    if (levels_.empty()) {
        if (!mirror_->mirror_all(positions, out)) return false;
        return out.size() == preview_vertices_;
    }
    if (!replay(positions)) return false;
    copy_positions(replayed(), out);
    return out.size() == preview_vertices_;
}

bool SubdivisionCache::reevaluate_positions_in_place(std::span<const Vec3> positions, std::vector<Vec3>& out) {
    // Storage and size must both match the last in-place result; a vector that was reallocated or
    // resized gets a full write.
    const bool in_sync = in_place_output_ != nullptr && in_place_output_ == out.data() &&
                         out.size() == preview_vertices_ && !levels_.empty();
    // Cleared before anything can fail, so after a false return the next call does not trust a
    // partly updated buffer.
    in_place_output_ = nullptr;
    wrote_listed_ = false;
    if (!in_sync) {
        if (!reevaluate_positions(positions, out)) return false;
    } else {
        if (!replay(positions)) return false;
        const std::span<const Vec3> result = replayed();
        if (result.size() != out.size()) return false;
        if (last_level_whole_) {
            copy_positions(result, out);
        } else {
            // After a listed last level, dirty_ holds preview vertex ids, and the slots not listed
            // already hold the right bits from the previous call.
            for (const std::uint32_t x : dirty_) out[x] = result[x];
            wrote_listed_ = true;
        }
    }
    // Without levels there is no list of changes, so the pointer stays null and each call writes
    // all vertices.
    if (levels_.empty()) return true;
    in_place_output_ = out.data();
    return true;
}

std::optional<std::span<const std::uint32_t>> SubdivisionCache::written_in_place() const {
    if (!wrote_listed_) return std::nullopt;
    return std::span<const std::uint32_t>(dirty_);
}

// Mirrors the cage vertices whose bits changed since the last replay and
// lists the mirrored vertices that changed in dirty_. False (nothing
// listed) when too many moved to be worth it, or when the mirror refuses;
// then mirror_whole decides again from scratch.
bool SubdivisionCache::mirror_and_list_moved(std::span<const Vec3> positions) {
    moved_.clear();
    for (std::uint32_t v = 0; v < positions.size(); ++v) {
        // cage_ has an entry for every v: this runs only after a finished replay, and replay has
        // checked the size against the same source count.
        if (!same_bits(positions[v], cage_[v])) moved_.push_back(v);
    }
    // With 1000 cage vertices, 125 moved ones are still listed (125 * 8 = 1000), while 126 are too
    // many.
    if (std::size_t{moved_.size()} * kWholeLevelShare > positions.size()) return false;
    if (!mirror_->mirror_moved(positions, moved_, mirrored_, dirty_)) return false;
    // Updated only once the mirror has accepted the move, so that cage_ stays the input that
    // mirrored_ was made from.
    for (const std::uint32_t v : moved_) cage_[v] = positions[v];
    return true;
}

// Mirrors every cage vertex into mirrored_; `whole` stays true unless the
// last replay's result is there to compare with, and then dirty_ lists the
// mirrored vertices whose bits changed.
bool SubdivisionCache::mirror_whole(std::span<const Vec3> positions, bool had_replay, bool& whole) {
    // Goes to scratch so that the previous mirrored_ is still there to compare with; the swap
    // below then keeps both buffers for reuse.
    if (!mirror_->mirror_all(positions, mirror_scratch_)) return false;
    whole = !had_replay || mirror_scratch_.size() != mirrored_.size();
    dirty_.clear();
    for (std::uint32_t v = 0; !whole && v < mirror_scratch_.size(); ++v) {
        if (!same_bits(mirror_scratch_[v], mirrored_[v])) dirty_.push_back(v);
    }
    mirrored_.swap(mirror_scratch_);
    cage_.assign(positions.begin(), positions.end());
    return true;
}

// A view into the cache's own storage, which the next replay overwrites.
std::span<const Vec3> SubdivisionCache::replayed() const {
    return replays_.empty() ? std::span<const Vec3>(mirrored_) : std::span<const Vec3>(replays_.back().positions);
}

bool SubdivisionCache::replay(std::span<const Vec3> positions) {
    if (positions.size() != source_vertices_) return false;
    // A replay that stops half-way leaves the kept results mixed.
    const bool had_replay = has_replay_;
    // Stays false on every early return below, which makes the next replay start whole and
    // base_positions return nothing.
    has_replay_ = false;
    bool whole = true;
    // Falling back to mirror_whole does not force whole levels: with an earlier result to compare
    // against, it can still deliver a short dirty_.
    if (had_replay && mirror_and_list_moved(positions)) {
        whole = false;
    } else if (!mirror_whole(positions, had_replay, whole)) {
        return false;
    }

    std::span<const Vec3> input = mirrored_;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const LevelStencils& level = levels_[i];
        LevelReplay& replay = replays_[i];
        if (input.size() < std::size_t{level.old_vertices}) return false;
        // Once a level is summed whole, dirty_ no longer describes its output, so all later levels
        // must be summed whole too.
        whole = whole || std::size_t{dirty_.size()} * kWholeLevelShare > input.size();
        if (whole) {
            evaluate_level(level, input, replay.positions);
        } else {
            // The new vertices reading a changed one, each listed once.
            const std::uint32_t count = new_vertex_count(level);
            // Shared by all levels and never shrunk; new slots get 0, which no running pass uses.
            if (seen_.size() < count) seen_.resize(count, 0);
            // A new pass number makes old marks stale without clearing the array. When the counter
            // wraps to 0, marks from long ago could match again, so they are wiped and counting
            // restarts at 1.
            if (++pass_ == 0) {
                std::fill(seen_.begin(), seen_.end(), 0);
                pass_ = 1;
            }
            next_dirty_.clear();
            for (const std::uint32_t v : dirty_) {
                if (v + std::size_t{1} >= replay.reader_offsets.size()) continue;  // read by no stencil
                for (std::uint64_t k = replay.reader_offsets[v]; k < replay.reader_offsets[v + 1]; ++k) {
                    const std::uint32_t x = replay.readers[k];
                    // A vertex is met repeatedly when several of its sources changed or its
                    // stencil names one source more than once.
                    if (seen_[x] == pass_) continue;
                    seen_[x] = pass_;
                    next_dirty_.push_back(x);
                }
            }
            // The slots not listed keep this level's result from the last replay, which is still
            // right because none of their sources changed.
            evaluate_listed(level, input, replay.positions, next_dirty_);
            // The vertices just summed are the changed inputs of the next level, or the changed
            // preview vertices after the last one.
            dirty_.swap(next_dirty_);
        }
        input = replay.positions;
    }
    last_level_whole_ = whole;
    has_replay_ = true;
    return true;
}

}  // namespace tv::editmesh
