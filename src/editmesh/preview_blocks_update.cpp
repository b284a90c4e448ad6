// The update of a BlockPreview (editmesh/preview_blocks.h): pairing the new
// base with the old one, marking what changed, the neighbourhood whose
// blocks are written again, the new block table and the submesh that gives
// those blocks.

#include <algorithm>
#include <cstring>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "base/execution.h"
#include "base/index_loop.h"
#include "editmesh/internal/preview_block_update.h"

namespace tv::editmesh::internal {
namespace {

constexpr std::uint32_t kPairGrain = 2048;

base::Execution pair_execution(std::size_t n) { return base::resolve(base::Execution::Automatic, n >= 16384); }

// The indices below n where keep(i) holds, ascending; scanned on the pool.
template <class Keep>
std::vector<std::uint32_t> indices_where(std::uint32_t n, const Keep& keep) {
    using List = std::vector<std::uint32_t>;
    const auto scan = [&](const tbb::blocked_range<std::uint32_t>& range, List list) {
        for (std::uint32_t i = range.begin(); i != range.end(); ++i) {
            if (keep(i)) list.push_back(i);
        }
        return list;
    };
    if (pair_execution(n) == base::Execution::Serial) return scan({0, n}, {});
    return tbb::parallel_reduce(tbb::blocked_range<std::uint32_t>(0, n, 8 * kPairGrain), List{}, scan,
                                [](List left, const List& right) {
                                    left.insert(left.end(), right.begin(), right.end());
                                    return left;
                                });
}

template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// New base element → old one (kNone where none), and what differs; the
// arrays are the scratch's, every entry written by the passes below.
struct Pairing {
    std::vector<HalfEdgeId>& halfedge;  // half-edges with a face only
    std::vector<VertexId>& vertex;
    std::vector<EdgeId>& edge;
    std::vector<FaceId>& face;
    std::vector<std::uint32_t>& face_corners;  // per new face
    std::vector<std::uint8_t>& vertex_changed;
    std::vector<std::uint8_t>& edge_changed;
    std::vector<std::uint8_t>& face_changed;
    const Topology& nt;
    const Topology& ot;

    // The old partner of any new half-edge: a boundary half-edge pairs with
    // the twin of its twin's partner when that is a boundary too.
    HalfEdgeId of(HalfEdgeId h) const {
        if (nt.hcon[h].face != kNone) return halfedge[h];
        if (nt.hcon[twin(h)].face == kNone) return kNone;
        const HalfEdgeId t = halfedge[twin(h)];
        return t != kNone && ot.hcon[twin(t)].face == kNone ? twin(t) : kNone;
    }
};

bool same_face_data(const Mesh& a, FaceId fa, const Mesh& b, FaceId fb) {
    return a.fdata.loop_tags[fa] == b.fdata.loop_tags[fb] && a.fdata.uv_islands[fa] == b.fdata.uv_islands[fb] &&
           a.fdata.flags[fa] == b.fdata.flags[fb];
}

bool same_corner_data(const Mesh& a, HalfEdgeId ha, const Mesh& b, HalfEdgeId hb) {
    return same_bits(a.hdata.uvs[ha], b.hdata.uvs[hb]) && same_bits(a.hdata.normal[ha], b.hdata.normal[hb]) &&
           a.hdata.flags[ha] == b.hdata.flags[hb];
}

bool same_vertex_data(const Mesh& a, VertexId va, const Mesh& b, VertexId vb) {
    return same_bits(a.vdata.positions[va], b.vdata.positions[vb]) &&
           same_bits(a.vdata.cage_offsets[va], b.vdata.cage_offsets[vb]) && a.vdata.flags[va] == b.vdata.flags[vb];
}

// Face c·F + f of either base is copy c of cage face f: faces pair by that,
// corners by their place from the face handle.
void pair_faces(const Mesh& old_base, std::uint32_t old_cage, const Mesh& base, std::uint32_t cage, Pairing& p) {
    const Topology& ot = p.ot;
    const Topology& nt = p.nt;
    const std::uint32_t F = nt.face_count();
    p.halfedge.resize(nt.halfedge_count());
    p.face.resize(F);
    p.face_corners.resize(F);
    p.face_changed.resize(F);
    base::for_each_index(pair_execution(F), F, kPairGrain, [&](FaceId fn) {
        const std::uint32_t copy = fn / cage;
        const std::uint32_t f = fn % cage;
        const FaceId fo = f < old_cage ? copy * old_cage + f : kNone;
        // Both loops are walked side by side; they pair when they close at
        // the same step.
        HalfEdgeId hn = nt.fcon[fn];
        HalfEdgeId ho = fo != kNone ? ot.fcon[fo] : kNone;
        std::uint32_t n = 0;
        bool same = fo != kNone && same_face_data(base, fn, old_base, fo);
        bool paired = fo != kNone;
        do {
            p.halfedge[hn] = ho;
            if (ho != kNone) {
                same = same && same_corner_data(base, hn, old_base, ho);
                ho = ot.hcon[ho].next;
            }
            hn = nt.hcon[hn].next;
            ++n;
            if (paired && (hn == nt.fcon[fn]) != (ho == ot.fcon[fo])) {
                paired = false;
                ho = kNone;
            }
        } while (hn != nt.fcon[fn] && n <= nt.halfedge_count());
        if (!paired && fo != kNone) {
            // Another corner count: no corner pairs.
            HalfEdgeId h = nt.fcon[fn];
            do {
                p.halfedge[h] = kNone;
                h = nt.hcon[h].next;
            } while (h != nt.fcon[fn]);
        }
        p.face[fn] = fo;
        p.face_corners[fn] = n;
        p.face_changed[fn] = paired && same ? 0 : 1;
    });
}

// An edge pairs when both halves pair with the halves of one old edge, in
// the same direction; boundary halves must also keep their loop links.
void pair_edges(const Mesh& old_base, const Mesh& base, Pairing& p) {
    const Topology& ot = p.ot;
    const Topology& nt = p.nt;
    const std::uint32_t E = nt.edge_count();
    p.edge.resize(E);
    p.edge_changed.resize(E);
    base::for_each_index(pair_execution(E), E, kPairGrain, [&](EdgeId e) {
        const HalfEdgeId a = p.of(2 * e);
        const HalfEdgeId b = p.of(2 * e + 1);
        if (a == kNone || (a & 1u) != 0 || b != a + 1) {
            p.edge[e] = kNone;
            p.edge_changed[e] = 1;
            return;
        }
        p.edge[e] = a >> 1;
        bool changed = base.edata.flags[e] != old_base.edata.flags[a >> 1];
        for (HalfEdgeId h = 2 * e; h < 2 * e + 2; ++h) {
            if (nt.hcon[h].face != kNone) continue;
            const HalfEdgeId o = h == 2 * e ? a : b;
            changed = changed || p.of(nt.hcon[h].next) != ot.hcon[o].next || p.of(nt.hcon[h].prev) != ot.hcon[o].prev ||
                      !same_corner_data(base, h, old_base, o);
        }
        p.edge_changed[e] = changed ? 1 : 0;
    });
}

// Whether pairs (new id, old id) come in the same order by either id.
template <class Pairs>
bool same_order(const Pairs& pairs) {
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (std::size_t j = i + 1; j < pairs.size(); ++j) {
            if ((pairs[i].fresh < pairs[j].fresh) != (pairs[i].old < pairs[j].old)) return false;
        }
    }
    return true;
}

struct IdPair {
    std::uint32_t fresh;
    std::uint32_t old;
};

// A vertex pairs when its rotation of outgoing half-edges pairs, step by
// step, with one old vertex's whole rotation (read from the new mesh and
// the pairing alone). It also counts as changed
// when the edges or faces around it come in another id order than their
// partners: the levels visit them in id order (stencil sums, the smallest
// edge as handle), so an element that an edit renumbered out of order
// changes the bits around it.
void pair_vertices(const Mesh& old_base, const Mesh& base, Pairing& p) {
    const Topology& ot = p.ot;
    const Topology& nt = p.nt;
    const std::uint32_t V = nt.vertex_count();
    p.vertex.resize(V);
    p.vertex_changed.resize(V);
    base::for_each_index(pair_execution(V), V, kPairGrain, [&](VertexId v) {
        p.vertex[v] = kNone;
        p.vertex_changed[v] = 1;
        const HalfEdgeId o0 = nt.vcon[v];
        const HalfEdgeId po0 = o0 == kNone ? kNone : p.of(o0);
        if (po0 == kNone) return;
        // Each step of the rotation pairs with the old one's when the edge
        // pairs (so does its twin) and, past a boundary half-edge, the
        // boundary's next link pairs; past a face the face walk paired the
        // next half-edge. Partners are distinct, so the old rotation then
        // closes with the new one.
        SmallVector<IdPair, 16> edges, faces;
        HalfEdgeId o = o0;
        for (std::uint32_t steps = 0;; ++steps) {
            const EdgeId old_edge = p.edge[edge_of(o)];
            if (old_edge == kNone || steps >= nt.halfedge_count()) return;
            edges.push_back({edge_of(o), old_edge});
            const FaceId f = nt.hcon[o].face;
            if (f != kNone) faces.push_back({f, p.face[f]});
            const HalfEdgeId t = twin(o);
            o = nt.hcon[t].next;
            if (nt.hcon[t].face == kNone && p.of(o) != ot.hcon[p.of(t)].next) return;
            if (o == o0) break;
        }
        const VertexId u = ot.hcon[twin(po0)].vertex;
        p.vertex[v] = u;
        const bool same =
            same_vertex_data(base, v, old_base, u) && ot.vcon[u] == po0 && same_order(edges) && same_order(faces);
        p.vertex_changed[v] = same ? 0 : 1;
    });
}

// Calls visit(o) for every half-edge leaving v, in rotation from its handle.
template <class Visit>
void for_each_outgoing(const Topology& t, VertexId v, const Visit& visit) {
    const HalfEdgeId o0 = t.vcon[v];
    if (o0 == kNone) return;
    HalfEdgeId o = o0;
    std::uint32_t steps = 0;
    do {
        visit(o);
        o = t.hcon[twin(o)].next;
    } while (o != o0 && ++steps < t.halfedge_count());
}

template <class Visit>
void for_each_loop_vertex(const Topology& t, FaceId f, const Visit& visit) {
    HalfEdgeId h = t.fcon[f];
    std::uint32_t steps = 0;
    do {
        visit(t.hcon[h].vertex);
        h = t.hcon[h].next;
    } while (h != t.fcon[f] && ++steps < t.halfedge_count());
}

// A set of ids with its membership marks.
struct IdSet {
    std::vector<std::uint8_t> in;
    std::vector<std::uint32_t> ids;

    explicit IdSet(std::uint32_t n) : in(n, 0) {}
    bool insert(std::uint32_t x) {
        if (in[x] != 0) return false;
        in[x] = 1;
        ids.push_back(x);
        return true;
    }
    bool contains(std::uint32_t x) const { return x != kNone && in[x] != 0; }
};

// The vertices of every changed element.
IdSet changed_vertices(const Mesh& base, const Pairing& p) {
    const Topology& t = base.topology;
    IdSet set(t.vertex_count());
    for (const VertexId v : indices_where(t.vertex_count(), [&](VertexId v) { return p.vertex_changed[v] != 0; })) {
        set.insert(v);
    }
    for (const EdgeId e : indices_where(t.edge_count(), [&](EdgeId e) { return p.edge_changed[e] != 0; })) {
        set.insert(t.hcon[2 * e].vertex);
        set.insert(t.hcon[2 * e + 1].vertex);
    }
    for (const FaceId f : indices_where(t.face_count(), [&](FaceId f) { return p.face_changed[f] != 0; })) {
        for_each_loop_vertex(t, f, [&](VertexId v) { set.insert(v); });
    }
    return set;
}

// `vertices` and the vertices of every face around them.
IdSet grow_by_face_ring(const Topology& t, const IdSet& vertices) {
    IdSet grown(t.vertex_count());
    IdSet faces(t.face_count());
    for (const VertexId v : vertices.ids) {
        grown.insert(v);
        for_each_outgoing(t, v, [&](HalfEdgeId o) {
            const FaceId f = t.hcon[o].face;
            if (f != kNone && faces.insert(f)) for_each_loop_vertex(t, f, [&](VertexId w) { grown.insert(w); });
        });
    }
    return grown;
}

// The faces around `vertices`, grown until no vertex of theirs sees them
// as two or more separate fans (the submesh would pinch there).
IdSet faces_around(const Topology& t, const std::vector<VertexId>& vertices) {
    IdSet faces(t.face_count());
    IdSet seen(t.vertex_count());
    std::vector<VertexId> work;
    const auto add_faces_at = [&](VertexId v) {
        for_each_outgoing(t, v, [&](HalfEdgeId o) {
            const FaceId f = t.hcon[o].face;
            if (f != kNone && faces.insert(f)) {
                for_each_loop_vertex(t, f, [&](VertexId w) {
                    if (seen.insert(w)) work.push_back(w);
                });
            }
        });
    };
    for (const VertexId v : vertices) add_faces_at(v);
    while (!work.empty()) {
        const VertexId v = work.back();
        work.pop_back();
        std::uint32_t fan_ends = 0;
        for_each_outgoing(t, v, [&](HalfEdgeId o) {
            if (!faces.contains(t.hcon[o].face) && faces.contains(t.hcon[twin(o)].face)) ++fan_ends;
        });
        if (fan_ends > 1) add_faces_at(v);
    }
    return faces;
}

// The faces `faces` of `base` with their edges and vertices, each kind in
// base order, and the owner map from the submesh's owners to the base's.
void build_submesh(const Mesh& base, std::vector<FaceId> faces, const BlockTable& table, BlockUpdatePlan& plan) {
    const Topology& t = base.topology;
    std::sort(faces.begin(), faces.end());
    std::vector<std::uint32_t> face_map(t.face_count(), kNone);
    for (std::uint32_t i = 0; i < faces.size(); ++i) face_map[faces[i]] = i;
    std::vector<VertexId> vertices;
    std::vector<EdgeId> edges;
    for (const FaceId f : faces) {
        HalfEdgeId h = t.fcon[f];
        do {
            vertices.push_back(t.hcon[h].vertex);
            edges.push_back(edge_of(h));
            h = t.hcon[h].next;
        } while (h != t.fcon[f]);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::uint32_t> vertex_map(t.vertex_count(), kNone);
    std::vector<std::uint32_t> edge_map(t.edge_count(), kNone);
    for (std::uint32_t i = 0; i < vertices.size(); ++i) vertex_map[vertices[i]] = i;
    for (std::uint32_t i = 0; i < edges.size(); ++i) edge_map[edges[i]] = i;
    const auto in_faces = [&](FaceId f) { return f != kNone && face_map[f] != kNone; };
    const auto map_h = [&](HalfEdgeId h) { return 2 * edge_map[edge_of(h)] + (h & 1u); };

    Mesh& s = plan.submesh;
    s = Mesh{};
    Topology& st = s.topology;
    const auto V = static_cast<std::uint32_t>(vertices.size());
    const auto E = static_cast<std::uint32_t>(edges.size());
    const auto F = static_cast<std::uint32_t>(faces.size());
    st.vcon.assign(V, kNone);
    st.fcon.resize(F);
    st.hcon.resize(2 * std::size_t{E});
    s.vdata.resize(V);
    s.edata.flags.resize(E);
    s.fdata.resize(F);
    s.hdata.resize(2 * std::size_t{E});
    for (std::uint32_t i = 0; i < F; ++i) {
        st.fcon[i] = map_h(t.fcon[faces[i]]);
        s.fdata.loop_tags[i] = base.fdata.loop_tags[faces[i]];
        s.fdata.uv_islands[i] = base.fdata.uv_islands[faces[i]];
        s.fdata.flags[i] = base.fdata.flags[faces[i]];
    }
    for (std::uint32_t i = 0; i < V; ++i) {
        const VertexId v = vertices[i];
        s.vdata.positions[i] = base.vdata.positions[v];
        s.vdata.cage_offsets[i] = base.vdata.cage_offsets[v];
        s.vdata.flags[i] = base.vdata.flags[v];
    }
    for (std::uint32_t i = 0; i < E; ++i) {
        s.edata.flags[i] = base.edata.flags[edges[i]];
        for (std::uint32_t b = 0; b < 2; ++b) {
            const HalfEdgeId h = 2 * edges[i] + b;
            const HalfEdge& r = t.hcon[h];
            HalfEdge& out = st.hcon[2 * i + b];
            s.hdata.uvs[2 * i + b] = base.hdata.uvs[h];
            s.hdata.normal[2 * i + b] = base.hdata.normal[h];
            s.hdata.flags[2 * i + b] = base.hdata.flags[h];
            out.vertex = vertex_map[r.vertex];
            if (in_faces(r.face)) {
                out.face = face_map[r.face];
                out.next = map_h(r.next);
                out.prev = map_h(r.prev);
                continue;
            }
            // A boundary of the submesh: its next half-edge is the first
            // one leaving the target, after h's own (missing) face, that
            // borders a kept face.
            HalfEdgeId o = r.next;
            for (std::uint32_t steps = 0; edge_map[edge_of(o)] == kNone && steps < t.halfedge_count(); ++steps) {
                o = t.hcon[twin(o)].next;
            }
            out.face = kNone;
            out.next = map_h(o);
        }
    }
    for (HalfEdgeId h = 0; h < st.halfedge_count(); ++h) {
        if (st.hcon[h].face == kNone) st.hcon[st.hcon[h].next].prev = h;
    }
    for (std::uint32_t i = 0; i < V; ++i) {
        const VertexId v = vertices[i];
        HalfEdgeId handle = t.vcon[v];
        for_each_outgoing(t, v, [&](HalfEdgeId o) {
            if (edge_map[edge_of(handle)] == kNone && edge_map[edge_of(o)] != kNone) handle = o;
        });
        st.vcon[i] = map_h(handle);
        st.adjust_outgoing_halfedge(i);
    }
    plan.submesh_owners.resize(std::size_t{V} + E + F);
    for (std::uint32_t i = 0; i < V; ++i) plan.submesh_owners[i] = vertices[i];
    for (std::uint32_t i = 0; i < E; ++i) plan.submesh_owners[V + i] = table.edge_owner(edges[i]);
    for (std::uint32_t i = 0; i < F; ++i) plan.submesh_owners[V + E + i] = table.face_owner(faces[i]);
}

// The new table: paired owners keep their blocks (faces only while their
// corner count stays), unpaired old blocks are freed, and the rest take
// blocks from the free lists or the ends. The table's arrays come from the
// scratch.
void carry_blocks(const BlockTable& old_table, const Mesh& base, const Pairing& p, BlockUpdateScratch& scratch,
                  BlockUpdatePlan& plan) {
    BlockTable& table = plan.table;
    table.levels = old_table.levels;
    table.base_vertices = base.vertex_count();
    table.base_edges = base.edge_count();
    table.base_faces = base.face_count();
    table.face_corners = std::move(p.face_corners);  // the pairing's counts, in the scratch's spare storage
    table.vertex_slots = old_table.vertex_slots;
    table.edge_slots = old_table.edge_slots;
    table.face_slots = old_table.face_slots;
    table.blocks = std::move(scratch.spare_blocks);
    table.blocks.resize(table.owner_count());
    std::vector<std::uint8_t>& claimed = scratch.claimed;
    claimed.assign(old_table.owner_count(), 0);
    // Every owner's entry is written; an owner without a block is left with
    // no vertex slot, which every block has.
    const auto carry = [&](std::uint32_t owner, std::uint32_t old_owner) {
        if (old_owner == kNone) {
            table.blocks[owner] = PreviewBlock{};
            return;
        }
        table.blocks[owner] = old_table.blocks[old_owner];
        claimed[old_owner] = 1;
    };
    base::for_each_index(pair_execution(table.base_vertices), table.base_vertices, kPairGrain,
                         [&](VertexId v) { carry(v, p.vertex[v]); });
    base::for_each_index(pair_execution(table.base_edges), table.base_edges, kPairGrain, [&](EdgeId e) {
        carry(table.edge_owner(e), p.edge[e] != kNone ? old_table.edge_owner(p.edge[e]) : kNone);
    });
    base::for_each_index(pair_execution(table.base_faces), table.base_faces, kPairGrain, [&](FaceId f) {
        const FaceId fo = p.face[f];
        const bool keeps = fo != kNone && old_table.face_corners[fo] == table.face_corners[f];
        carry(table.face_owner(f), keeps ? old_table.face_owner(fo) : kNone);
    });
    for (const std::uint32_t o :
         indices_where(old_table.owner_count(), [&](std::uint32_t o) { return claimed[o] == 0; })) {
        const BlockSize size = old_table.size_of(o);
        table.release(old_table.blocks[o], size);
        plan.freed.emplace_back(old_table.blocks[o], size);
    }
    const auto unplaced = [&](std::uint32_t o) { return table.blocks[o].vertex == kNone; };
    for (const std::uint32_t o : indices_where(table.owner_count(), unplaced)) {
        table.blocks[o] = table.allocate(table.size_of(o));
    }
}

// Every block whose owner has a vertex in `near` is written again; the
// submesh holds the faces around their vertices.
void plan_rewrites(const Mesh& base, const IdSet& near, const BlockTable& table, BlockUpdatePlan& plan) {
    const Topology& t = base.topology;
    plan.rewrite.assign(table.owner_count(), 0);
    IdSet rewritten_faces(t.face_count());
    const auto rewrite = [&](std::uint32_t owner) {
        if (plan.rewrite[owner] != 0) return;
        plan.rewrite[owner] = 1;
        plan.rewritten_owners.push_back(owner);
    };
    for (const VertexId v : near.ids) {
        rewrite(v);
        for_each_outgoing(t, v, [&](HalfEdgeId o) {
            rewrite(table.edge_owner(edge_of(o)));
            const FaceId f = t.hcon[o].face;
            if (f != kNone && rewritten_faces.insert(f)) rewrite(table.face_owner(f));
        });
    }
    IdSet support(t.vertex_count());
    for (const FaceId f : rewritten_faces.ids) for_each_loop_vertex(t, f, [&](VertexId v) { support.insert(v); });
    build_submesh(base, faces_around(t, support.ids).ids, table, plan);
}

template <class T>
bool same_array_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Whether `b` is `a` with other vertex data and corner normals at most:
// the same elements, links, and edge, face and other corner data, bit for
// bit.
bool same_but_vertex_data_and_normals(const Mesh& a, const Mesh& b) {
    const Topology& ta = a.topology;
    const Topology& tb = b.topology;
    return same_array_bits(ta.vcon, tb.vcon) && same_array_bits(ta.fcon, tb.fcon) &&
           same_array_bits(ta.hcon, tb.hcon) && same_array_bits(a.edata.flags, b.edata.flags) &&
           same_array_bits(a.fdata.loop_tags, b.fdata.loop_tags) &&
           same_array_bits(a.fdata.uv_islands, b.fdata.uv_islands) &&
           same_array_bits(a.fdata.islands, b.fdata.islands) && same_array_bits(a.fdata.flags, b.fdata.flags) &&
           same_array_bits(a.hdata.uvs, b.hdata.uvs) && same_array_bits(a.hdata.flags, b.hdata.flags) &&
           a.vdata.positions.size() == b.vdata.positions.size() &&
           a.vdata.cage_offsets.size() == b.vdata.cage_offsets.size() &&
           a.vdata.flags.size() == b.vdata.flags.size() && a.hdata.normal.size() == b.hdata.normal.size();
}

// Of two bases with the same elements, the vertices whose data differ and
// the ends of every edge with a corner whose normal differs: every block
// that reads a changed value has a vertex within one face ring of them.
IdSet moved_vertices(const Mesh& old_base, const Mesh& base) {
    const Topology& t = base.topology;
    IdSet set(t.vertex_count());
    const auto vertex_moved = [&](VertexId v) { return !same_vertex_data(old_base, v, base, v); };
    for (const VertexId v : indices_where(t.vertex_count(), vertex_moved)) set.insert(v);
    const auto normal_changed = [&](EdgeId e) {
        return !same_bits(old_base.hdata.normal[2 * e], base.hdata.normal[2 * e]) ||
               !same_bits(old_base.hdata.normal[2 * e + 1], base.hdata.normal[2 * e + 1]);
    };
    for (const EdgeId e : indices_where(t.edge_count(), normal_changed)) {
        set.insert(t.hcon[2 * e].vertex);
        set.insert(t.hcon[2 * e + 1].vertex);
    }
    return set;
}

}  // namespace

std::optional<BlockUpdatePlan> plan_block_update(const Mesh& old_base, std::uint32_t old_cage_faces,
                                                 const Mesh& new_base, std::uint32_t new_cage_faces,
                                                 const BlockTable& old_table, BlockUpdateScratch& scratch) {
    if (old_cage_faces == 0 || new_cage_faces == 0) return std::nullopt;
    const std::uint32_t copies = new_base.face_count() / new_cage_faces;
    if (copies * new_cage_faces != new_base.face_count() || copies * old_cage_faces != old_base.face_count()) {
        return std::nullopt;
    }
    Pairing p{scratch.halfedge_pairs,     scratch.vertex_pairs,   scratch.edge_pairs,   scratch.face_pairs,
              scratch.spare_face_corners, scratch.vertex_changed, scratch.edge_changed, scratch.face_changed,
              new_base.topology,          old_base.topology};
    pair_faces(old_base, old_cage_faces, new_base, new_cage_faces, p);
    pair_edges(old_base, new_base, p);
    pair_vertices(old_base, new_base, p);

    // Every block whose owner has a vertex within one face ring of a change
    // is written again; the submesh holds the faces around their vertices.
    // When that is most of the base (the first edit after a build that saw
    // other corner normals, say), the whole build is cheaper.
    const Topology& t = new_base.topology;
    const IdSet near = grow_by_face_ring(t, changed_vertices(new_base, p));
    if (2 * near.ids.size() > t.vertex_count()) return std::nullopt;

    BlockUpdatePlan plan;
    carry_blocks(old_table, new_base, p, scratch, plan);
    plan_rewrites(new_base, near, plan.table, plan);
    return plan;
}

std::optional<BlockUpdatePlan> plan_block_move(const Mesh& old_base, const Mesh& new_base, const BlockTable& table) {
    if (!same_but_vertex_data_and_normals(old_base, new_base)) return std::nullopt;
    const Topology& t = new_base.topology;
    const IdSet near = grow_by_face_ring(t, moved_vertices(old_base, new_base));
    if (2 * near.ids.size() > t.vertex_count()) return std::nullopt;
    BlockUpdatePlan plan;
    plan_rewrites(new_base, near, table, plan);
    return plan;
}

}  // namespace tv::editmesh::internal
