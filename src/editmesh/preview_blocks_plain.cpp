// BlockPreview in the plain numbering of editmesh/subdivision.h: the slot of
// every plain element, for readers that store or hand on the preview in the
// order a plain subdivision gives (export, bake input) and for replays that
// write positions in that order.

#include <algorithm>

#include "base/execution.h"
#include "base/index_loop.h"
#include "editmesh/internal/preview_block_table.h"
#include "editmesh/preview_blocks.h"

namespace tv::editmesh {
namespace {

// Converts between the slots where a preview's blocks keep their elements and the gapless plain
// numbering. An element's slot is the start of its owner's block plus its rank there; owners and
// ranks are worked out afresh from the block table on each call. The slot lists serve two ways:
// handed out for vertices, or used by the reordering, which also inverts them so that links
// between elements can be renumbered. Replacing the base positions stands apart and touches no
// slots.
constexpr std::uint32_t kGatherGrain = 4096;

// The flag handed to resolve turns true at 4 * 4096 = 16384 elements, so the choice depends on the
// array's length alone.
base::Execution gather_execution(std::size_t n) {
    return base::resolve(base::Execution::Automatic, n >= 4 * kGatherGrain);
}

internal::PlainOwners owners_of(const internal::BlockTable& table) {
    return internal::plain_owners(table.base_vertices, table.base_edges, table.face_corners, table.levels);
}

// `start` picks the element kind, so one loop serves vertices, edges and faces. With a block whose
// vertex start is 40, the element of rank 3 gets slot 43.
std::vector<std::uint32_t> slots_of(const internal::BlockTable& table, std::span<const std::uint32_t> owners,
                                    std::span<const std::uint32_t> ranks, std::uint32_t PreviewBlock::*start) {
    std::vector<std::uint32_t> slots(owners.size());
    base::for_each_index(gather_execution(slots.size()), static_cast<std::uint32_t>(slots.size()), kGatherGrain,
                         [&](std::uint32_t x) { slots[x] = table.blocks[owners[x]].*start + ranks[x]; });
    return slots;
}

// slot → plain element, kNone for dead slots.
std::vector<std::uint32_t> inverse(std::span<const std::uint32_t> slots, std::uint32_t slot_count) {
    // Prefilled because slots may outnumber elements: slots {2, 0} with a count of 4 give {1,
    // kNone, 0, kNone}. The parallel writes below rely on distinct slots, each below slot_count.
    std::vector<std::uint32_t> plain(slot_count, kNone);
    base::for_each_index(gather_execution(slots.size()), static_cast<std::uint32_t>(slots.size()), kGatherGrain,
                         [&](std::uint32_t x) { plain[slots[x]] = x; });
    return plain;
}

}  // namespace

std::vector<std::uint32_t> BlockPreview::plain_vertex_slots() const { return vertex_layout().plain_vertex_slots(); }

std::vector<std::uint32_t> PreviewVertexLayout::plain_vertex_slots() const {
    if (table_ == nullptr) return {};
    const internal::PlainOwners owners = owners_of(*table_);
    return slots_of(*table_, owners.vertex_owner, owners.vertex_rank, &PreviewBlock::vertex);
}

Mesh BlockPreview::plain_order(const Mesh& laid_out) const {
    const internal::PlainOwners owners = owners_of(*table_);
    const auto vslot = slots_of(*table_, owners.vertex_owner, owners.vertex_rank, &PreviewBlock::vertex);
    const auto eslot = slots_of(*table_, owners.edge_owner, owners.edge_rank, &PreviewBlock::edge);
    const auto fslot = slots_of(*table_, owners.face_owner, owners.face_rank, &PreviewBlock::face);
    const Topology& lt = laid_out.topology;
    // The inverses are sized by the laid-out mesh, so it must use this table's slot layout.
    const auto vplain = inverse(vslot, lt.vertex_count());
    const auto eplain = inverse(eslot, lt.edge_count());
    const auto fplain = inverse(fslot, lt.face_count());
    const auto vmap = [&](VertexId v) { return v == kNone ? kNone : vplain[v]; };
    const auto fmap = [&](FaceId f) { return f == kNone ? kNone : fplain[f]; };
    // An edge's two half-edges share its index and differ in the low bit. If edge slot 5 holds
    // plain edge 2, half-edge 11 becomes 2 * 2 + 1 = 5.
    const auto hmap = [&](HalfEdgeId h) { return h == kNone ? kNone : 2 * eplain[h >> 1] + (h & 1u); };

    Mesh out;
    Topology& t = out.topology;
    // These count plain elements, not slots, so dead slots drop out of the result.
    const auto V = static_cast<std::uint32_t>(vslot.size());
    const auto E = static_cast<std::uint32_t>(eslot.size());
    const auto F = static_cast<std::uint32_t>(fslot.size());
    t.vcon.resize(V);
    out.vdata.resize(V);
    t.hcon.resize(2 * std::size_t{E});
    out.edata.flags.resize(E);
    out.hdata.resize(2 * std::size_t{E});
    t.fcon.resize(F);
    out.fdata.resize(F);
    // Data is read at slot s and written at plain index x; links also need their value mapped,
    // since it names a slot.
    base::for_each_index(gather_execution(V), V, kGatherGrain, [&](VertexId x) {
        const std::uint32_t s = vslot[x];
        t.vcon[x] = hmap(lt.vcon[s]);
        out.vdata.positions[x] = laid_out.vdata.positions[s];
        out.vdata.cage_offsets[x] = laid_out.vdata.cage_offsets[s];
        out.vdata.flags[x] = laid_out.vdata.flags[s];
    });
    base::for_each_index(gather_execution(E), E, kGatherGrain, [&](EdgeId x) {
        const std::uint32_t s = eslot[x];
        out.edata.flags[x] = laid_out.edata.flags[s];
        // Both halves keep their side, so twins stay paired and the edge keeps its direction.
        for (std::uint32_t b = 0; b < 2; ++b) {
            const HalfEdge& r = lt.hcon[2 * s + b];
            const std::size_t h = 2 * std::size_t{x} + b;
            t.hcon[h] = {fmap(r.face), vmap(r.vertex), hmap(r.prev), hmap(r.next)};
            out.hdata.uvs[h] = laid_out.hdata.uvs[2 * s + b];
            out.hdata.normal[h] = laid_out.hdata.normal[2 * s + b];
            out.hdata.flags[h] = laid_out.hdata.flags[2 * s + b];
        }
    });
    base::for_each_index(gather_execution(F), F, kGatherGrain, [&](FaceId x) {
        const std::uint32_t s = fslot[x];
        t.fcon[x] = hmap(lt.fcon[s]);
        out.fdata.loop_tags[x] = laid_out.fdata.loop_tags[s];
        out.fdata.uv_islands[x] = laid_out.fdata.uv_islands[s];
        out.fdata.flags[x] = laid_out.fdata.flags[s];
    });
    return out;
}

// Only the count is checked, before anything is written; positions must come in base vertex order.
bool BlockPreview::set_base_positions(std::span<const Vec3> positions) {
    if (positions.size() != base_.vdata.positions.size()) return false;
    std::copy(positions.begin(), positions.end(), base_.vdata.positions.begin());
    return true;
}

}  // namespace tv::editmesh
