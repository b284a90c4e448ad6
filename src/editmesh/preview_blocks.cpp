// BlockPreview: the whole build, the rebuild for tests and the update's
// driver (the pairing and the neighbourhood are in preview_blocks_update.cpp).

#include "editmesh/preview_blocks.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/fresh_pages.h"
#include "editmesh/internal/preview_block_table.h"
#include "editmesh/internal/preview_block_update.h"

namespace tv::editmesh {
namespace {

// The table of a first build: blocks in owner order, so every slot array is
// full and the vertex points come first in base vertex order.
internal::BlockTable table_in_base_order(const Mesh& base, std::uint32_t levels) {
    internal::BlockTable table;
    table.levels = levels;
    table.base_vertices = base.vertex_count();
    table.base_edges = base.edge_count();
    table.base_faces = base.face_count();
    table.face_corners = internal::face_corner_counts(base);
    table.blocks.resize(table.owner_count());
    for (std::uint32_t o = 0; o < table.owner_count(); ++o) table.blocks[o] = table.allocate(table.size_of(o));
    return table;
}

// Room for a sixteenth more slots of every kind, so that the blocks that
// edits append do not move the whole preview to new storage. The storage
// of `preview` is kept where it is large enough (a rebuild writes the pages
// the old preview had); fresh storage has the pages it will fill faulted in
// on the pool.
template <class T>
void reserve_spare(std::vector<T>& values, std::size_t n) {
    values.clear();
    if (values.capacity() >= n) return;
    std::vector<T>().swap(values);
    values.reserve(n + n / 16 + 64);
    base::fault_in_pages(values.data(), n * sizeof(T));
}

// visit(array, n) for every per-element array of `mesh`, n its length for
// v vertices, e edges and f faces.
template <class Visit>
void for_each_array(Mesh& mesh, std::size_t v, std::size_t e, std::size_t f, const Visit& visit) {
    visit(mesh.topology.vcon, v);
    visit(mesh.vdata.positions, v);
    visit(mesh.vdata.cage_offsets, v);
    visit(mesh.vdata.flags, v);
    visit(mesh.topology.hcon, 2 * e);
    visit(mesh.edata.flags, e);
    visit(mesh.hdata.uvs, 2 * e);
    visit(mesh.hdata.normal, 2 * e);
    visit(mesh.hdata.flags, 2 * e);
    visit(mesh.topology.fcon, f);
    visit(mesh.fdata.loop_tags, f);
    visit(mesh.fdata.uv_islands, f);
    visit(mesh.fdata.flags, f);
}

void reserve_spare(const internal::BlockTable& table, Mesh& preview) {
    for_each_array(preview, table.vertex_slots.end(), table.edge_slots.end(), table.face_slots.end(),
                   [](auto& values, std::size_t n) { reserve_spare(values, n); });
}

// `values` as n entries whose contents do not matter, in storage with a
// sixteenth more room (edits grow the base a little each time) whose pages
// are faulted in on the pool when it is fresh.
template <class T>
void size_storage(std::vector<T>& values, std::size_t n) {
    if (values.capacity() < n) {
        std::vector<T>().swap(values);
        values.reserve(n + n / 16 + 64);
        base::fault_in_pages(values.data(), n * sizeof(T));
    }
    values.resize(n);
}

// Storage for a base as large as `like`, for the writer of the next one.
void size_base_storage(const Mesh& like, Mesh& storage) {
    for_each_array(storage, like.vertex_count(), like.edge_count(), like.face_count(),
                   [](auto& values, std::size_t n) { size_storage(values, n); });
}

// The pairing arrays of an update from `base`, and the table's spare
// storage.
void size_scratch(const Mesh& base, std::uint32_t owners, internal::BlockUpdateScratch& scratch) {
    const std::size_t v = base.vertex_count(), e = base.edge_count(), f = base.face_count();
    size_storage(scratch.halfedge_pairs, 2 * e);
    size_storage(scratch.vertex_pairs, v);
    size_storage(scratch.edge_pairs, e);
    size_storage(scratch.face_pairs, f);
    size_storage(scratch.vertex_changed, v);
    size_storage(scratch.edge_changed, e);
    size_storage(scratch.face_changed, f);
    size_storage(scratch.claimed, owners);
    size_storage(scratch.spare_blocks, owners);
    size_storage(scratch.spare_face_corners, f);
}

void merge_runs(std::vector<SlotRun>& runs) {
    std::sort(runs.begin(), runs.end(), [](const SlotRun& a, const SlotRun& b) { return a.first < b.first; });
    std::vector<SlotRun> merged;
    for (const SlotRun& r : runs) {
        if (!merged.empty() && merged.back().first + merged.back().count >= r.first) {
            const std::uint32_t end = std::max(merged.back().first + merged.back().count, r.first + r.count);
            merged.back().count = end - merged.back().first;
        } else {
            merged.push_back(r);
        }
    }
    runs = std::move(merged);
}

// Blocks freed for blocks of other sizes leave dead slots behind; once a
// quarter of the face or edge slots are dead, the preview is built whole
// again (in base order, with no dead slot), so that it stays within a third
// more memory than a dense one.
bool mostly_dead(const internal::BlockTable& table) {
    const auto dead = [](const internal::SlotAllocator& slots) {
        return 4 * std::uint64_t{slots.free_slots()} > slots.end();
    };
    return dead(table.face_slots) || dead(table.edge_slots) || dead(table.vertex_slots);
}

// Drawn from one counter for every preview, so that no two layouts share
// a number.
std::uint64_t next_layout_serial() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

void note_block(const PreviewBlock& block, internal::BlockSize size, RewrittenSlots& runs) {
    if (size.vertices != 0) runs.vertices.push_back({block.vertex, size.vertices});
    if (size.edges != 0) runs.edges.push_back({block.edge, size.edges});
    if (size.faces != 0) runs.faces.push_back({block.face, size.faces});
}

// Clears the plan's freed blocks and scatters its rewritten ones, laid out
// by `table`; the slots written.
RewrittenSlots write_planned(const internal::BlockUpdatePlan& plan, const internal::OwnedSubdivision& owned,
                             const internal::BlockTable& table, Mesh& preview) {
    RewrittenSlots runs;
    for (const auto& [block, size] : plan.freed) {
        internal::clear_block(block, size, preview);
        note_block(block, size, runs);
    }
    internal::scatter_blocks(owned, plan.submesh_owners, table, plan.rewrite, preview);
    for (const std::uint32_t owner : plan.rewritten_owners) note_block(table.blocks[owner], table.size_of(owner), runs);
    merge_runs(runs.vertices);
    merge_runs(runs.edges);
    merge_runs(runs.faces);
    return runs;
}

RewrittenSlots whole_runs(const Mesh& preview) {
    RewrittenSlots runs;
    runs.whole = true;
    runs.vertices = {{0, preview.vertex_count()}};
    runs.edges = {{0, preview.edge_count()}};
    runs.faces = {{0, preview.face_count()}};
    return runs;
}

}  // namespace

BlockPreview::BlockPreview() = default;
BlockPreview::~BlockPreview() = default;
BlockPreview::BlockPreview(BlockPreview&&) noexcept = default;
BlockPreview& BlockPreview::operator=(BlockPreview&&) noexcept = default;

std::expected<BlockPreview, MeshError> BlockPreview::build(Mesh base, std::uint32_t cage_faces,
                                                           RtEditmeshSubdivScheme scheme, std::uint32_t levels) {
    BlockPreview preview;
    preview.scheme_ = scheme;
    preview.levels_ = std::max<std::uint32_t>(levels, 1);
    if (auto built = preview.update_whole(std::move(base), cage_faces); !built) return std::unexpected(built.error());
    return preview;
}

std::expected<void, MeshError> BlockPreview::update_whole(Mesh base, std::uint32_t cage_faces) {
    if (cage_faces == 0 || base.face_count() % cage_faces != 0) {
        return std::unexpected(MeshError::invalid_topology("the base faces are no whole number of cage copies"));
    }
    auto owned = internal::subdivide_owned(base, scheme_, levels_);
    if (!owned) return std::unexpected(owned.error());
    auto table = std::make_shared<internal::BlockTable>(table_in_base_order(base, levels_));
    Mesh preview = std::move(preview_);
    reserve_spare(*table, preview);
    internal::size_to_table(*table, preview);
    internal::scatter_blocks(*owned, {}, *table, {}, preview);
    previous_base_ = std::exchange(base_, std::move(base));
    cage_faces_ = cage_faces;
    preview_ = std::move(preview);
    table_ = std::move(table);
    // The update after a whole build would otherwise write the next base
    // and its pairing into fresh storage, most of its time page faults: the
    // build, which writes everything anyway, pays for that storage.
    size_base_storage(base_, previous_base_);
    if (scratch_ == nullptr) scratch_ = std::make_unique<internal::BlockUpdateScratch>();
    size_scratch(base_, table_->owner_count(), *scratch_);
    rewritten_ = whole_runs(preview_);
    layout_serial_ = next_layout_serial();
    return {};
}

std::expected<void, MeshError> BlockPreview::update(Mesh base, std::uint32_t cage_faces) {
    if (table_ == nullptr) return update_whole(std::move(base), cage_faces);
    if (scratch_ == nullptr) scratch_ = std::make_unique<internal::BlockUpdateScratch>();
    auto plan = internal::plan_block_update(base_, cage_faces_, base, cage_faces, *table_, *scratch_);
    if (!plan || mostly_dead(plan->table)) return update_whole(std::move(base), cage_faces);
    auto owned = internal::subdivide_owned(plan->submesh, scheme_, levels_);
    if (!owned) return update_whole(std::move(base), cage_faces);

    internal::size_to_table(plan->table, preview_);
    RewrittenSlots runs = write_planned(*plan, *owned, plan->table, preview_);

    // Without a freed block and with as many owners, every owner kept its
    // block.
    if (!plan->freed.empty() || plan->table.owner_count() != table_->owner_count())
        layout_serial_ = next_layout_serial();
    previous_base_ = std::exchange(base_, std::move(base));
    cage_faces_ = cage_faces;
    if (table_.use_count() == 1) {
        scratch_->spare_blocks = std::move(table_->blocks);
        scratch_->spare_face_corners = std::move(table_->face_corners);
        *table_ = std::move(plan->table);
    } else {
        // A layout handed out still reads the old table.
        table_ = std::make_shared<internal::BlockTable>(std::move(plan->table));
    }
    rewritten_ = std::move(runs);
    return {};
}

bool BlockPreview::update_moved(Mesh& base, std::uint32_t cage_faces) {
    if (table_ == nullptr || cage_faces != cage_faces_) return false;
    const auto plan = internal::plan_block_move(base_, base, *table_);
    if (!plan) return false;
    RewrittenSlots runs;
    if (!plan->rewritten_owners.empty()) {
        auto owned = internal::subdivide_owned(plan->submesh, scheme_, levels_);
        if (!owned) return false;
        runs = write_planned(*plan, *owned, *table_, preview_);
    }
    previous_base_ = std::exchange(base_, std::move(base));
    rewritten_ = std::move(runs);
    return true;
}

PreviewBlock BlockPreview::vertex_block(VertexId v) const { return table_->blocks[v]; }
PreviewBlock BlockPreview::edge_block(EdgeId e) const { return table_->blocks[table_->edge_owner(e)]; }
PreviewBlock BlockPreview::face_block(FaceId f) const { return table_->blocks[table_->face_owner(f)]; }

std::expected<Mesh, MeshError> BlockPreview::rebuild_with_same_layout() const {
    auto owned = internal::subdivide_owned(base_, scheme_, levels_);
    if (!owned) return std::unexpected(owned.error());
    Mesh preview;
    internal::size_to_table(*table_, preview);
    internal::scatter_blocks(*owned, {}, *table_, {}, preview);
    return preview;
}

}  // namespace tv::editmesh
