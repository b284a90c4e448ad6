// Block sizes, slot allocation, the owned subdivision and the scatter of
// its elements into blocks (editmesh/internal/preview_block_table.h).

#include "editmesh/internal/preview_block_table.h"

#include <algorithm>
#include <utility>

#include "base/execution.h"
#include "base/index_loop.h"

namespace tv::editmesh::internal {
namespace {

constexpr std::uint32_t kBlockGrain = 4096;

base::Execution block_execution(std::size_t n) {
    return base::resolve(base::Execution::Automatic, n >= 4 * kBlockGrain);
}

}  // namespace

BlockSize vertex_block_size() { return {1, 0, 0}; }

BlockSize edge_block_size(std::uint32_t levels) {
    const std::uint32_t s = 1u << (levels - 1);
    return {2 * s - 1, 2 * s, 0};
}

BlockSize face_block_size(std::uint32_t levels, std::uint32_t corners) {
    const std::uint32_t s = 1u << (levels - 1);
    return {1 + corners * s * (s - 1), corners * s * (2 * s - 1), corners * s * s};
}

std::uint32_t SlotAllocator::allocate(std::uint32_t n) {
    if (n == 0) return kNone;
    if (auto it = free_.find(n); it != free_.end() && !it->second.empty()) {
        const std::uint32_t first = it->second.back();
        it->second.pop_back();
        free_slots_ -= n;
        return first;
    }
    const std::uint32_t first = end_;
    end_ += n;
    return first;
}

void SlotAllocator::release(std::uint32_t first, std::uint32_t n) {
    if (n == 0 || first == kNone) return;
    free_[n].push_back(first);
    free_slots_ += n;
}

BlockSize BlockTable::size_of(std::uint32_t owner) const {
    if (owner < base_vertices) return vertex_block_size();
    if (owner < base_vertices + base_edges) return edge_block_size(levels);
    return face_block_size(levels, face_corners[owner - base_vertices - base_edges]);
}

PreviewBlock BlockTable::allocate(BlockSize size) {
    return {vertex_slots.allocate(size.vertices), edge_slots.allocate(size.edges), face_slots.allocate(size.faces)};
}

void BlockTable::release(const PreviewBlock& block, BlockSize size) {
    vertex_slots.release(block.vertex, size.vertices);
    edge_slots.release(block.edge, size.edges);
    face_slots.release(block.face, size.faces);
}

std::vector<std::uint32_t> face_corner_counts(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    std::vector<std::uint32_t> counts(t.face_count());
    base::for_each_index(block_execution(counts.size()), t.face_count(), kBlockGrain, [&](FaceId f) {
        std::uint32_t n = 0;
        HalfEdgeId h = t.fcon[f];
        do {
            ++n;
            h = t.hcon[h].next;
        } while (h != t.fcon[f] && n <= t.halfedge_count());
        counts[f] = n;
    });
    return counts;
}

PlainOwners plain_owners(std::uint32_t V0, std::uint32_t E0, std::span<const std::uint32_t> base_corners,
                         std::uint32_t levels) {
    const auto F0 = static_cast<std::uint32_t>(base_corners.size());
    // How many elements of each kind an owner has at level l (0: the base).
    const auto owned_at = [&](std::uint32_t owner, std::uint32_t l) -> BlockSize {
        if (owner < V0) return vertex_block_size();
        if (owner < V0 + E0) return l == 0 ? BlockSize{0, 1, 0} : edge_block_size(l);
        return l == 0 ? BlockSize{0, 0, 1} : face_block_size(l, base_corners[owner - V0 - E0]);
    };
    std::vector<std::uint32_t> vo(V0), eo(E0), fo(F0);
    std::vector<std::uint32_t> vr(V0, 0), er(E0, 0), fr(F0, 0);
    for (std::uint32_t i = 0; i < V0; ++i) vo[i] = i;
    for (std::uint32_t i = 0; i < E0; ++i) eo[i] = V0 + i;
    for (std::uint32_t i = 0; i < F0; ++i) fo[i] = V0 + E0 + i;

    // Inside an owner the plain numbering puts vertex points before edge
    // points before face points, halves e before halves E + e before inner
    // edges, each group in the order of its parents: so an element's rank
    // in its owner follows from its parent's rank and the owner's counts.
    std::vector<std::uint32_t> first_corner(F0);
    std::uint32_t base_corner_count = 0;
    for (FaceId f = 0; f < F0; ++f) first_corner[f] = std::exchange(base_corner_count, base_corner_count + base_corners[f]);
    std::uint32_t V = V0, E = E0, F = F0;
    for (std::uint32_t l = 0; l < levels; ++l) {
        // Every face of a level past the first is a quad.
        const std::uint32_t C = l == 0 ? base_corner_count : 4 * F;
        std::vector<std::uint32_t> nvo(std::size_t{V} + E + F), neo(std::size_t{2} * E + C), nfo(C);
        std::vector<std::uint32_t> nvr(nvo.size()), ner(neo.size()), nfr(C);
        const auto pass = block_execution(nvo.size());
        base::for_each_index(pass, V, kBlockGrain, [&](std::uint32_t v) {
            nvo[v] = vo[v];
            nvr[v] = vr[v];
        });
        base::for_each_index(pass, E, kBlockGrain, [&](std::uint32_t e) {
            const std::uint32_t o = eo[e];
            const BlockSize n = owned_at(o, l);
            nvo[V + e] = o;
            nvr[V + e] = n.vertices + er[e];
            neo[e] = o;
            ner[e] = er[e];
            neo[E + e] = o;
            ner[E + e] = n.edges + er[e];
        });
        // Corners run face after face; after the first level every face is
        // a quad, so the corners of face f are 4f .. 4f + 3.
        base::for_each_index(pass, F, kBlockGrain, [&](std::uint32_t f) {
            const std::uint32_t o = fo[f];
            const BlockSize n = owned_at(o, l);
            nvo[V + E + f] = o;
            nvr[V + E + f] = n.vertices + n.edges + fr[f];
            const std::uint32_t c0 = l == 0 ? first_corner[f] : 4 * f;
            const std::uint32_t corners = l == 0 ? base_corners[f] : 4;
            for (std::uint32_t k = 0; k < corners; ++k) {
                const std::uint32_t rank = l == 0 ? k : 4 * fr[f] + k;
                neo[2 * E + c0 + k] = o;
                ner[2 * E + c0 + k] = 2 * n.edges + rank;
                nfo[c0 + k] = o;
                nfr[c0 + k] = rank;
            }
        });
        vo = std::move(nvo);
        eo = std::move(neo);
        fo = std::move(nfo);
        vr = std::move(nvr);
        er = std::move(ner);
        fr = std::move(nfr);
        V = V + E + F;
        E = 2 * E + C;
        F = C;
    }
    PlainOwners out;
    out.vertex_owner = std::move(vo);
    out.edge_owner = std::move(eo);
    out.face_owner = std::move(fo);
    out.vertex_rank = std::move(vr);
    out.edge_rank = std::move(er);
    out.face_rank = std::move(fr);
    return out;
}

std::expected<OwnedSubdivision, MeshError> subdivide_owned(const Mesh& base, RtEditmeshSubdivScheme scheme,
                                                           std::uint32_t levels) {
    if (auto checked = base.check_subdividable(); !checked) return std::unexpected(checked.error());
    OwnedSubdivision out;
    out.owner_count = base.vertex_count() + base.edge_count() + base.face_count();
    Mesh level;
    const Mesh* current = &base;
    for (std::uint32_t l = 0; l < levels; ++l) {
        auto next = scheme == RtEditmeshSubdivScheme::CatmullClark ? subdivide_level_catmull_clark(*current)
                                                                   : subdivide_level_linear(*current);
        if (!next) return std::unexpected(next.error());
        level = std::move(*next);
        current = &level;
    }
    out.mesh = std::move(level);
    static_cast<PlainOwners&>(out) =
        plain_owners(base.vertex_count(), base.edge_count(), face_corner_counts(base), levels);
    return out;
}

void size_to_table(const BlockTable& table, Mesh& preview) {
    const std::size_t v = table.vertex_slots.end();
    const std::size_t e = table.edge_slots.end();
    const std::size_t f = table.face_slots.end();
    Topology& t = preview.topology;
    if (t.vcon.size() < v) {
        t.vcon.resize(v, kNone);
        preview.vdata.resize(v);
    }
    if (t.hcon.size() < 2 * e) {
        t.hcon.resize(2 * e);
        preview.edata.flags.resize(e, 0);
        preview.hdata.resize(2 * e);
    }
    if (t.fcon.size() < f) {
        t.fcon.resize(f, kNone);
        preview.fdata.resize(f);
    }
}

void clear_block(const PreviewBlock& block, BlockSize size, Mesh& preview) {
    Topology& t = preview.topology;
    for (std::uint32_t i = 0; i < size.vertices; ++i) {
        const std::uint32_t s = block.vertex + i;
        t.vcon[s] = kNone;
        preview.vdata.positions[s] = {};
        preview.vdata.cage_offsets[s] = 0.0f;
        preview.vdata.flags[s] = 0;
    }
    for (std::uint32_t i = 0; i < size.edges; ++i) {
        const std::uint32_t s = block.edge + i;
        preview.edata.flags[s] = 0;
        for (std::uint32_t b = 0; b < 2; ++b) {
            t.hcon[2 * s + b] = HalfEdge{};
            preview.hdata.uvs[2 * s + b] = {};
            preview.hdata.normal[2 * s + b] = {};
            preview.hdata.flags[2 * s + b] = 0;
        }
    }
    for (std::uint32_t i = 0; i < size.faces; ++i) {
        const std::uint32_t s = block.face + i;
        t.fcon[s] = kNone;
        preview.fdata.loop_tags[s] = 0;
        preview.fdata.uv_islands[s] = 0;
        preview.fdata.flags[s] = 0;
    }
}

void scatter_blocks(const OwnedSubdivision& owned, std::span<const std::uint32_t> to_table, const BlockTable& table,
                    std::span<const std::uint8_t> write, Mesh& preview) {
    const Mesh& p = owned.mesh;
    const auto table_owner = [&](std::uint32_t o) { return to_table.empty() ? o : to_table[o]; };
    const auto slots_of = [&](std::span<const std::uint32_t> owners, std::span<const std::uint32_t> ranks,
                              std::uint32_t PreviewBlock::*start) {
        std::vector<std::uint32_t> slots(owners.size());
        base::for_each_index(block_execution(slots.size()), static_cast<std::uint32_t>(slots.size()), kBlockGrain,
                             [&](std::uint32_t x) {
                                 slots[x] = table.blocks[table_owner(owners[x])].*start + ranks[x];
                             });
        return slots;
    };
    const std::vector<std::uint32_t> vslot = slots_of(owned.vertex_owner, owned.vertex_rank, &PreviewBlock::vertex);
    const std::vector<std::uint32_t> eslot = slots_of(owned.edge_owner, owned.edge_rank, &PreviewBlock::edge);
    const std::vector<std::uint32_t> fslot = slots_of(owned.face_owner, owned.face_rank, &PreviewBlock::face);
    const auto vmap = [&](VertexId v) { return v == kNone ? kNone : vslot[v]; };
    const auto fmap = [&](FaceId f) { return f == kNone ? kNone : fslot[f]; };
    const auto hmap = [&](HalfEdgeId h) { return h == kNone ? kNone : 2 * eslot[h >> 1] + (h & 1u); };
    const auto writes = [&](std::uint32_t owner) { return write.empty() || write[table_owner(owner)] != 0; };

    Topology& t = preview.topology;
    base::for_each_index(block_execution(p.vertex_count()), p.vertex_count(), kBlockGrain, [&](VertexId x) {
        if (!writes(owned.vertex_owner[x])) return;
        const std::uint32_t s = vslot[x];
        t.vcon[s] = hmap(p.topology.vcon[x]);
        preview.vdata.positions[s] = p.vdata.positions[x];
        preview.vdata.cage_offsets[s] = p.vdata.cage_offsets[x];
        preview.vdata.flags[s] = p.vdata.flags[x];
    });
    base::for_each_index(block_execution(p.edge_count()), p.edge_count(), kBlockGrain, [&](EdgeId x) {
        if (!writes(owned.edge_owner[x])) return;
        const std::uint32_t s = eslot[x];
        preview.edata.flags[s] = p.edata.flags[x];
        for (std::uint32_t b = 0; b < 2; ++b) {
            const HalfEdge& r = p.topology.hcon[2 * x + b];
            const std::uint32_t h = 2 * s + b;
            t.hcon[h] = {fmap(r.face), vmap(r.vertex), hmap(r.prev), hmap(r.next)};
            preview.hdata.uvs[h] = p.hdata.uvs[2 * x + b];
            preview.hdata.normal[h] = p.hdata.normal[2 * x + b];
            preview.hdata.flags[h] = p.hdata.flags[2 * x + b];
        }
    });
    base::for_each_index(block_execution(p.face_count()), p.face_count(), kBlockGrain, [&](FaceId x) {
        if (!writes(owned.face_owner[x])) return;
        const std::uint32_t s = fslot[x];
        t.fcon[s] = hmap(p.topology.fcon[x]);
        preview.fdata.loop_tags[s] = p.fdata.loop_tags[x];
        preview.fdata.uv_islands[s] = p.fdata.uv_islands[x];
        preview.fdata.flags[s] = p.fdata.flags[x];
    });
}

}  // namespace tv::editmesh::internal
