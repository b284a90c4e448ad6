// The incremental cage passes: the snapshot, the comparison that finds what
// an edit changed, and the choice between the local and the whole passes.

#include "editmesh/cage_passes.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>

#include "base/index_loop.h"
#include "editmesh/internal/cage_snapshot.h"
#include "editmesh/internal/uv_island_ids.h"
#include "editmesh/internal/whole_face_loops.h"

namespace tv::editmesh {

namespace internal {

namespace {

// Ids are split into blocks of this size for the parallel loops; each block writes its own range
// or list, so blocks can run at the same time without locks.
constexpr std::uint32_t kCageBlock = 16384;
// Within a block, ids are compared in chunks of 64, and a chunk is looked at id by id only when
// the run test fails.
constexpr std::size_t kCageCompareChunk = 64;
// Beyond this share of the elements the whole passes are as quick; below
// kAlwaysLocal changed ids the local passes are tried however large the
// share.
constexpr std::size_t kMostChangedShare = 8;
constexpr std::size_t kAlwaysLocal = 4096;

// Rounds up, so a part block counts: 0 ids give 0 blocks, 16384 give 1 and 16385 give 2.
std::uint32_t cage_blocks(std::size_t n) { return static_cast<std::uint32_t>((n + kCageBlock - 1) / kCageBlock); }

base::Execution cage_execution(std::size_t n) {
    return base::resolve(base::Execution::Automatic, n >= 4 * std::size_t{kCageBlock});
}

// The ids below `common` for which same(i) fails, then every id from there
// up to `length`, ascending. same_run(i, n) may say that ids i .. i + n - 1
// all match.
template <class SameRun, class Same>
std::vector<std::uint32_t> differing_ids(std::size_t common, std::size_t length, const SameRun& same_run,
                                         const Same& same) {
    // One list per block keeps tasks from pushing into a shared vector, and joining the lists in
    // block order gives ascending ids without a sort.
    std::vector<std::vector<std::uint32_t>> found(cage_blocks(common));
    base::for_each_index(cage_execution(common), cage_blocks(common), 1u, [&](std::uint32_t b) {
        const std::size_t last = std::min(common, std::size_t{b + 1} * kCageBlock);
        for (std::size_t i = std::size_t{b} * kCageBlock; i < last; i += kCageCompareChunk) {
            const std::size_t n = std::min(kCageCompareChunk, last - i);
            // A true here skips the whole chunk, so same_run must not say so when an id differs. A
            // false costs only the check of each id, which still decides.
            if (same_run(i, n)) continue;
            for (std::size_t j = i; j < i + n; ++j)
                if (!same(j)) found[b].push_back(static_cast<std::uint32_t>(j));
        }
    });
    std::vector<std::uint32_t> ids;
    for (const auto& block : found) ids.insert(ids.end(), block.begin(), block.end());
    // Ids past the common part have nothing to compare with and count as changed: common 10 and
    // length 12 add 10 and 11.
    for (std::size_t i = common; i < length; ++i) ids.push_back(static_cast<std::uint32_t>(i));
    return ids;
}

// Compares elements as bytes. Ids that exist only in `old` are not reported, which is why
// find_cage_changes turns away a mesh with shrunken arrays first.
template <class T>
std::vector<std::uint32_t> differing_ids(const std::vector<T>& now, const std::vector<T>& old) {
    return differing_ids(
        std::min(now.size(), old.size()), now.size(),
        [&](std::size_t i, std::size_t n) { return std::memcmp(now.data() + i, old.data() + i, n * sizeof(T)) == 0; },
        [&](std::size_t j) { return std::memcmp(&now[j], &old[j], sizeof(T)) == 0; });
}

// With 5000 changed ids, 30000 elements are too few (40000 > 30000) and 50000 are enough; up to
// 4096 changed ids pass whatever the element count.
bool too_many_changes(std::size_t changed, std::size_t elements) {
    return changed > kAlwaysLocal && changed * kMostChangedShare > elements;
}

// `ids` must hold every index past the old size of `copy`, since resize only fills those with
// default values; differing_ids appends them.
template <class T>
void commit(const std::vector<T>& now, std::span<const std::uint32_t> ids, std::vector<T>& copy) {
    copy.resize(now.size());
    for (const std::uint32_t i : ids) copy[i] = now[i];
}

}  // namespace

// An edge past the end of the flags array counts as no seam, so the array may be shorter than the
// edge count.
bool is_seam_edge(const Mesh& mesh, EdgeId e) {
    return e < mesh.edata.flags.size() && (mesh.edata.flags[e] & kEdgeSeam) != 0;
}

// Returns the masked bit itself, not 0 or 1, so that the result can be compared directly with the
// bytes in CageSnapshot::seams.
std::uint8_t seam_bit(const Mesh& mesh, EdgeId e) {
    return e < mesh.edata.flags.size() ? static_cast<std::uint8_t>(mesh.edata.flags[e] & kEdgeSeam) : 0;
}

void take_snapshot(const Mesh& mesh, CageSnapshot& snapshot) {
    const Topology& t = mesh.topology;
    snapshot.vcon = t.vcon;
    snapshot.fcon = t.fcon;
    // The largest array, copied on the pool.
    snapshot.hcon.resize(t.halfedge_count());
    const std::uint32_t n = t.halfedge_count();
    base::for_each_index(cage_execution(n), cage_blocks(n), 1u, [&](std::uint32_t b) {
        const std::size_t first = std::size_t{b} * kCageBlock;
        // The last block may be short: with 20000 half-edges the second block copies 20000 - 16384
        // = 3616.
        std::memcpy(snapshot.hcon.data() + first, t.hcon.data() + first,
                    (std::min<std::size_t>(n, first + kCageBlock) - first) * sizeof(HalfEdge));
    });
    snapshot.seams.resize(t.edge_count());
    base::for_each_index(cage_execution(t.edge_count()), t.edge_count(), kCageBlock,
                         [&](EdgeId e) { snapshot.seams[e] = seam_bit(mesh, e); });
}

// An empty result sends update_uv_layout to the whole passes. Arrays may have grown since the
// snapshot but not shrunk, and the snapshot must hold one seam byte for every two half-edges.
std::optional<CageChanges> find_cage_changes(const Mesh& mesh, const CageSnapshot& snapshot) {
    const Topology& t = mesh.topology;
    if (t.vertex_count() < snapshot.vcon.size() || t.face_count() < snapshot.fcon.size() ||
        t.halfedge_count() < snapshot.hcon.size() || snapshot.seams.size() != snapshot.hcon.size() / 2)
        return std::nullopt;
    CageChanges changes;
    changes.halfedges = differing_ids(t.hcon, snapshot.hcon);
    // Checked before the other arrays are compared, so that a large edit gives up early.
    if (too_many_changes(changes.halfedges.size(), t.halfedge_count())) return std::nullopt;
    changes.vertices = differing_ids(t.vcon, snapshot.vcon);
    changes.faces = differing_ids(t.fcon, snapshot.fcon);
    // Edges past the snapshot's count come in as half-edges.
    const std::vector<std::uint8_t>& seams = snapshot.seams;
    const std::vector<std::uint8_t>& flags = mesh.edata.flags;
    const auto same_seams = [&](std::size_t i, std::size_t n) {
        // When the flags end inside the chunk, the answer is left to the test of each edge, where
        // seam_bit reads a missing flag as 0.
        if (i + n > flags.size()) return false;
        std::uint8_t differ = 0;
        // Masking before the comparison keeps changes to other edge flags from counting as seam
        // changes.
        for (std::size_t j = i; j < i + n; ++j) differ |= static_cast<std::uint8_t>((flags[j] & kEdgeSeam) ^ seams[j]);
        return differ == 0;
    };
    changes.seam_edges = differing_ids(seams.size(), seams.size(), same_seams, [&](std::size_t e) {
        return seam_bit(mesh, static_cast<EdgeId>(e)) == seams[e];
    });
    if (too_many_changes(changes.size(), std::size_t{t.halfedge_count()} + t.vertex_count() + t.face_count()))
        return std::nullopt;
    return changes;
}

// Brings the snapshot up to the mesh by copying the changed entries only. It must run after both
// local updates, which still read the old state from the snapshot.
void commit_changes(const Mesh& mesh, const CageChanges& changes, CageSnapshot& snapshot) {
    const Topology& t = mesh.topology;
    commit(t.hcon, changes.halfedges, snapshot.hcon);
    commit(t.vcon, changes.vertices, snapshot.vcon);
    commit(t.fcon, changes.faces, snapshot.fcon);
    // Taken before the resize, because edges from this index on are not in seam_edges and are
    // filled by the last loop.
    const std::size_t old_edges = snapshot.seams.size();
    snapshot.seams.resize(t.edge_count());
    for (const EdgeId e : changes.seam_edges) snapshot.seams[e] = seam_bit(mesh, e);
    for (EdgeId e = static_cast<EdgeId>(old_edges); e < t.edge_count(); ++e) snapshot.seams[e] = seam_bit(mesh, e);
}

bool links_are_inverse(const Topology& t) {
    std::atomic<bool> inverse{true};
    const std::uint32_t n = t.halfedge_count();
    base::for_each_index(cage_execution(n), cage_blocks(n), 1u, [&](std::uint32_t b) {
        for (HalfEdgeId h = b * kCageBlock; h < std::min(n, (b + 1) * kCageBlock); ++h) {
            if (!links_inverse_at(t, h)) {
                inverse.store(false, std::memory_order_relaxed);
                // Leaves this block only; other blocks may run on and at most store false again.
                return;
            }
        }
    });
    return inverse.load();
}

}  // namespace internal

// What one call of update_uv_layout leaves for the next. The snapshot, the island ids and the
// owners must all describe the same mesh state, so they are updated together or dropped together.
struct CagePasses::State {
    internal::CageSnapshot snapshot;
    std::vector<std::uint32_t> island_of;  // per face
    std::uint64_t island_count = 0;
    std::vector<VertexId> owner;  // per half-edge (internal::build_uv_vertices_with_owners)
    // The UV vertices this pass wrote last, to tell them from arrays that
    // came with a replaced mesh.
    const void* written[3] = {nullptr, nullptr, nullptr};
    std::size_t written_sizes[3] = {0, 0, 0};

    void remember_written(const UvVertices& uv) {
        written[0] = uv.uv_vertices.data();
        written[1] = uv.vertex_ranges.data();
        written[2] = uv.corner_map.data();
        written_sizes[0] = uv.uv_vertices.size();
        written_sizes[1] = uv.vertex_ranges.size();
        written_sizes[2] = uv.corner_map.size();
    }
    // Compares addresses and sizes without reading the contents or following the stored pointers.
    bool wrote(const UvVertices& uv) const {
        return written[0] == uv.uv_vertices.data() && written[1] == uv.vertex_ranges.data() &&
               written[2] == uv.corner_map.data() && written_sizes[0] == uv.uv_vertices.size() &&
               written_sizes[1] == uv.vertex_ranges.size() && written_sizes[2] == uv.corner_map.size();
    }
};

// Defaulted here, after State is defined, because destroying the held State needs the complete
// type.
CagePasses::CagePasses() = default;
CagePasses::CagePasses(CagePasses&&) noexcept = default;
CagePasses& CagePasses::operator=(CagePasses&&) noexcept = default;
CagePasses::~CagePasses() = default;

namespace {

void write_island_ids(Mesh& mesh, std::span<const std::uint32_t> island_of, std::uint64_t island_count) {
    mesh.fdata.uv_islands.resize(mesh.face_count());
    const std::size_t n = std::min(island_of.size(), mesh.fdata.uv_islands.size());
    for (std::size_t f = 0; f < n; ++f) mesh.fdata.uv_islands[f] = static_cast<std::uint16_t>(island_of[f]);
    // Islands that remain keep their value, added ones start at 0 and surplus ones are dropped.
    mesh.fdata.islands.resize(island_count, 0);
}

}  // namespace

// Tries the local updates when the stored state belongs to these UV vertices, and otherwise, or
// when a local step declines, rebuilds everything. last_local_ ends up true only if the local path
// ran to its end.
void CagePasses::update_uv_layout(Mesh& mesh) {
    last_local_ = false;
    if (state_ && state_->wrote(mesh.vdata.uv_vertices)) {
        State& s = *state_;
        std::optional<internal::CageChanges> changes = internal::find_cage_changes(mesh, s.snapshot);
        // The order matters: the islands may already be renumbered when the UV update returns
        // false. The state then no longer matches its snapshot, and the reset below discards it.
        if (changes && internal::update_islands_locally(mesh, s.snapshot, *changes, s.island_of, s.island_count) &&
            internal::update_uv_vertices_locally(mesh, s.snapshot, *changes, s.owner, mesh.vdata.uv_vertices)) {
            internal::commit_changes(mesh, *changes, s.snapshot);
            write_island_ids(mesh, s.island_of, s.island_count);
            // The update may have moved or resized the arrays, so their addresses are recorded
            // again; otherwise the next call would not recognise them.
            s.remember_written(mesh.vdata.uv_vertices);
            last_local_ = true;
            return;
        }
    }

    // The whole passes; the state is kept only for a mesh whose loops and
    // links let the next pass work locally.
    state_.reset();
    const Topology& t = mesh.topology;
    const bool loops_whole = internal::face_loops_are_whole(t);
    const auto [ids, count] = internal::uv_island_ids(mesh, base::Execution::Automatic, loops_whole);
    auto state = std::make_unique<State>();
    state->island_of.resize(ids.size());
    for (std::size_t f = 0; f < ids.size(); ++f) state->island_of[f] = static_cast<std::uint32_t>(ids[f]);
    state->island_count = count;
    write_island_ids(mesh, state->island_of, count);
    bool apart = false;
    mesh.vdata.uv_vertices = internal::build_uv_vertices_with_owners(mesh, state->owner, apart);
    // The mesh already has its full result here. Returning leaves state_ empty, so the next call
    // runs the whole passes again.
    if (!apart || !loops_whole || ids.size() != t.face_count() || !internal::links_are_inverse(t))
        return;
    internal::take_snapshot(mesh, state->snapshot);
    state->remember_written(mesh.vdata.uv_vertices);
    state_ = std::move(state);
}

}  // namespace tv::editmesh
