// SymmetryWriter (editmesh/symmetry.h): the symmetry's base mesh written
// into kept storage, equal to the plain path of symmetry.cpp.
//
// The copy of Mesh::mirror, gathered: reversing a face loop gives half-edge h
// the links, target and corner data read off its former prev p (next = p,
// prev = next(h), target = target(p), data of p), and hands each vertex the
// half-edge of the last corner (in face order, then loop order from the
// face's handle) that reached it, as the serial reversal does. The boundary
// loops are then reversed by the same serial pass as Mesh::mirror's.

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/fresh_pages.h"
#include "base/index_loop.h"
#include "base/log.h"
#include "editmesh/internal/face_loop_reversal.h"
#include "editmesh/internal/symmetry_weld.h"
#include "editmesh/internal/whole_face_loops.h"
#include "editmesh/symmetry.h"

namespace tv::editmesh {
namespace {

using internal::partition_marked;
using internal::total_order_key;
using internal::WeldCandidate;

constexpr std::uint32_t kWriterGrain = 2048;
constexpr std::size_t kCopyChunk = std::size_t{1} << 15;

base::Execution pool_for(std::size_t count) { return base::resolve(base::Execution::Automatic, count >= 8192); }

// Grows `values` to n entries, keeping a sixteenth more room so that a cage
// that grows by a few elements per edit does not move the storage.
template <class T>
void grow_to(std::vector<T>& values, std::size_t n) {
    if (n > values.capacity()) {
        std::vector<T> fresh;
        fresh.reserve(n + n / 16 + 64);
        base::fault_in_pages(fresh.data(), n * sizeof(T));
        fresh.assign(values.begin(), values.end());
        values.swap(fresh);
    }
    values.resize(n);
}

// values[at + i] = transform(from[i]) for every i, in pieces on the pool.
template <class T, class Transform>
void copy_mapped(std::span<const T> from, std::vector<T>& values, std::size_t at, const Transform& transform) {
    const std::size_t chunks = (from.size() + kCopyChunk - 1) / kCopyChunk;
    base::for_each_index(pool_for(from.size()), chunks, std::size_t{1}, [&](std::size_t c) {
        const std::size_t begin = c * kCopyChunk;
        const std::size_t end = std::min(from.size(), begin + kCopyChunk);
        for (std::size_t i = begin; i < end; ++i) values[at + i] = transform(from[i]);
    });
}

template <class T>
void copy_whole(const std::vector<T>& from, std::vector<T>& values) {
    grow_to(values, from.size());
    copy_mapped(std::span<const T>(from), values, 0, [](const T& x) { return x; });
}

// weld_candidates over the edges below `edges`, in pieces on the pool,
// joined in edge order. Right after the copy is appended, the edges from
// the copy's first on end at copy vertices (n and up), which the weld skips.
std::vector<WeldCandidate> weld_candidates_on_pool(const Mesh& mesh, std::uint32_t axis, VertexId n, float distance,
                                                   EdgeId edges) {
    const std::uint32_t pieces = (edges + kCopyChunk - 1) / kCopyChunk;
    std::vector<std::vector<WeldCandidate>> found(pieces);
    base::for_each_index(pool_for(edges), pieces, std::uint32_t{1}, [&](std::uint32_t piece) {
        const EdgeId first = piece * static_cast<EdgeId>(kCopyChunk);
        const EdgeId end = std::min<EdgeId>(edges, first + static_cast<EdgeId>(kCopyChunk));
        internal::append_weld_candidates(mesh, axis, n, distance, first, end, found[piece]);
    });
    std::vector<WeldCandidate> candidates;
    for (const auto& piece : found) candidates.insert(candidates.end(), piece.begin(), piece.end());
    return candidates;
}

// The half-edges of faces [first, end) whose twin has no face, in face
// order and loop order from each face's handle, found in pieces on the
// pool.
std::vector<HalfEdgeId> border_halfedges_on_pool(const Topology& t, FaceId first, FaceId end) {
    const FaceId count = end - first;
    const auto pieces = static_cast<std::uint32_t>((count + kCopyChunk - 1) / kCopyChunk);
    std::vector<std::vector<HalfEdgeId>> found(pieces);
    base::for_each_index(pool_for(count), pieces, std::uint32_t{1}, [&](std::uint32_t piece) {
        const FaceId from = first + piece * static_cast<FaceId>(kCopyChunk);
        const FaceId to = std::min<FaceId>(end, from + static_cast<FaceId>(kCopyChunk));
        for (FaceId f = from; f < to; ++f) {
            const HalfEdgeId start = t.fcon[f];
            HalfEdgeId h = start;
            do {
                if (t.hcon[twin(h)].face == kNone) found[piece].push_back(h);
                h = t.hcon[h].next;
            } while (h != start);
        }
    });
    std::vector<HalfEdgeId> border;
    for (const auto& piece : found) border.insert(border.end(), piece.begin(), piece.end());
    return border;
}

// out[i] = first(in[i]) when `both`, and out[n + i] = second(in[i]), for
// the n entries of `in`, in pieces on the pool; `in` may be `out` (then
// without `both`: its entries stay).
template <class T, class First, class Second>
void mirror_array(const std::vector<T>& in, std::vector<T>& out, bool both, const First& first, const Second& second) {
    const std::size_t n = in.size();
    grow_to(out, 2 * n);
    const std::size_t chunks = (n + kCopyChunk - 1) / kCopyChunk;
    base::for_each_index(pool_for(n), chunks, std::size_t{1}, [&](std::size_t c) {
        const std::size_t begin = c * kCopyChunk;
        const std::size_t end = std::min(n, begin + kCopyChunk);
        for (std::size_t i = begin; i < end; ++i) {
            const T x = in[i];
            if (both) out[i] = first(x);
            out[n + i] = second(x);
        }
    });
}

// Every array as long as its count: the append concatenates the arrays as
// they are, and the gathered copy assumes they line up.
bool lengths_line_up(const Mesh& m) {
    const std::size_t v = m.vertex_count(), f = m.face_count(), h = m.halfedge_count();
    return m.vdata.positions.size() == v && m.vdata.flags.size() == v && m.vdata.cage_offsets.size() == v &&
           m.edata.flags.size() == m.edge_count() && m.fdata.loop_tags.size() == f && m.fdata.uv_islands.size() == f &&
           m.fdata.flags.size() == f && m.hdata.uvs.size() == h && m.hdata.normal.size() == h &&
           m.hdata.flags.size() == h && h % 2 == 0;
}

// check_loops_close on the pool.
bool loops_close(const Topology& t) {
    std::atomic<bool> ok{true};
    base::for_each_index(pool_for(t.halfedge_count()), t.halfedge_count(), kWriterGrain, [&](HalfEdgeId h) {
        const HalfEdge& r = t.hcon[h];
        if (!t.is_halfedge(r.next) || !t.is_halfedge(r.prev) || !t.is_vertex(r.vertex) || t.hcon[r.next].prev != h)
            ok.store(false, std::memory_order_relaxed);
    });
    base::for_each_index(pool_for(t.face_count()), t.face_count(), kWriterGrain, [&](FaceId f) {
        if (!t.is_halfedge(t.fcon[f])) ok.store(false, std::memory_order_relaxed);
    });
    return ok.load();
}

std::uint64_t corner_key(FaceId f, std::uint32_t j) { return ((std::uint64_t{f} << 32) | j) + 1; }

Vec2 apply_uv_policy(Vec2 uv, SymmetryUVPolicy policy, float shift) {
    switch (policy) {
        case SymmetryUVPolicy::Overlap: break;
        case SymmetryUVPolicy::SymmetryX: uv.x = 1.0f - uv.x; break;
        case SymmetryUVPolicy::SymmetryY: uv.y = 1.0f - uv.y; break;
        case SymmetryUVPolicy::ShiftSpace: uv.x = uv.x + shift; break;
    }
    return uv;
}

void mark_plane_seams_on_pool(Mesh& mesh, std::uint32_t axis) {
    const Topology& t = mesh.topology;
    base::for_each_index(pool_for(t.edge_count()), t.edge_count(), kWriterGrain, [&](EdgeId e) {
        const VertexId a = t.hcon[2 * e].vertex;
        const VertexId b = t.hcon[2 * e + 1].vertex;
        if (a != b && lies_on_plane(mesh.vdata.positions[a], mesh.vdata.positions[b], axis)) {
            mesh.edata.flags[e] = static_cast<std::uint8_t>(mesh.edata.flags[e] | kEdgeSeam);
        }
    });
}

}  // namespace

bool SymmetryWriter::mirror_append(const Mesh& in, Mesh& m, std::uint32_t axis, SymmetryUVPolicy policy, float shift,
                                   const Mat4Columns* frame) {
    const Topology& ti = in.topology;
    Topology& t = m.topology;
    if (!lengths_line_up(in) || !loops_close(ti) || !internal::face_loops_are_whole(ti)) return false;
    const VertexId V = ti.vertex_count();
    const FaceId F = ti.face_count();
    const HalfEdgeId H = ti.halfedge_count();
    if (std::uint64_t{2} * H >= kNone || std::uint64_t{2} * V >= kNone || std::uint64_t{2} * F >= kNone) return false;
    const bool both = &in != &m;

    // The last corner reaching each vertex. Each piece walks its faces
    // backwards, so that within a piece only a vertex's first visit raises
    // its slot: the later ones see a larger key and skip the exchange.
    last_corner_.assign(V, 0);
    const std::uint32_t face_pieces = (F + kWriterGrain - 1) / kWriterGrain;
    base::for_each_index(pool_for(F), face_pieces, std::uint32_t{1}, [&](std::uint32_t piece) {
        const FaceId first = piece * kWriterGrain;
        for (FaceId f = std::min(F, first + kWriterGrain); f-- > first;) {
            const HalfEdgeId start = ti.fcon[f];
            HalfEdgeId h = start;
            std::uint32_t j = 0;
            do {
                std::atomic_ref<std::uint64_t> slot(last_corner_[ti.hcon[h].vertex]);
                const std::uint64_t key = corner_key(f, j++);
                std::uint64_t seen = slot.load(std::memory_order_relaxed);
                while (seen < key && !slot.compare_exchange_weak(seen, key, std::memory_order_relaxed)) {
                }
                h = ti.hcon[h].next;
            } while (h != start);
        }
    });

    const auto same = [](const auto& x) { return x; };
    mirror_array(
        in.vdata.positions, m.vdata.positions, both,
        [frame](Vec3 p) { return frame != nullptr ? transform_point(*frame, p) : p; },
        [frame, axis](Vec3 p) {
            if (frame != nullptr) p = transform_point(*frame, p);
            float& c = axis == 0 ? p.x : (axis == 1 ? p.y : p.z);
            c = -c;
            return p;
        });
    mirror_array(in.vdata.flags, m.vdata.flags, both, same, same);
    mirror_array(in.vdata.cage_offsets, m.vdata.cage_offsets, both, same, same);
    mirror_array(in.edata.flags, m.edata.flags, both, same, same);
    mirror_array(in.fdata.loop_tags, m.fdata.loop_tags, both, same, same);
    mirror_array(in.fdata.uv_islands, m.fdata.uv_islands, both, same, same);
    mirror_array(in.fdata.flags, m.fdata.flags, both, same, same);
    mirror_array(ti.fcon, t.fcon, both, same, [H](HalfEdgeId h) { return h + H; });
    // A face half-edge takes its reversed links and its former prev's target
    // and corner data; a boundary half-edge moves over as it is (the
    // boundary pass below reverses the loops next to a face).
    grow_to(t.hcon, 2 * std::size_t{H});
    grow_to(m.hdata.uvs, 2 * std::size_t{H});
    grow_to(m.hdata.normal, 2 * std::size_t{H});
    grow_to(m.hdata.flags, 2 * std::size_t{H});
    const std::size_t chunks = (H + kCopyChunk - 1) / kCopyChunk;
    base::for_each_index(pool_for(H), chunks, std::size_t{1}, [&](std::size_t c) {
        const auto begin = static_cast<HalfEdgeId>(c * kCopyChunk);
        const auto end = static_cast<HalfEdgeId>(std::min<std::size_t>(H, begin + kCopyChunk));
        for (HalfEdgeId h = begin; h < end; ++h) {
            const HalfEdge r = ti.hcon[h];
            HalfEdgeId source = h;
            if (r.face == kNone) {
                t.hcon[H + h] = HalfEdge{kNone, r.vertex + V, r.prev + H, r.next + H};
            } else {
                source = r.prev;
                t.hcon[H + h] = HalfEdge{r.face + F, ti.hcon[source].vertex + V, r.next + H, source + H};
            }
            m.hdata.uvs[H + h] = apply_uv_policy(in.hdata.uvs[source], policy, shift);
            m.hdata.normal[H + h] = in.hdata.normal[source];
            m.hdata.flags[H + h] = in.hdata.flags[source];
            if (both) {
                t.hcon[h] = r;
                m.hdata.uvs[h] = in.hdata.uvs[h];
                m.hdata.normal[h] = in.hdata.normal[h];
                m.hdata.flags[h] = in.hdata.flags[h];
            }
        }
    });
    // Each vertex's handle: the reversed half-edge of the last corner that
    // reached it, or its own handle moved over when no face reaches it.
    grow_to(t.vcon, 2 * std::size_t{V});
    base::for_each_index(pool_for(V), V, kWriterGrain, [&](VertexId v) {
        const HalfEdgeId handle = ti.vcon[v];
        if (both) t.vcon[v] = handle;
        if (last_corner_[v] == 0) t.vcon[V + v] = handle == kNone ? kNone : handle + H;
    });
    base::for_each_index(pool_for(F), F, kWriterGrain, [&](FaceId f) {
        const HalfEdgeId start = ti.fcon[f];
        HalfEdgeId h = start;
        std::uint32_t j = 0;
        do {
            const VertexId v = ti.hcon[h].vertex;
            if (last_corner_[v] == corner_key(f, j++)) t.vcon[V + v] = H + h;
            h = ti.hcon[h].next;
        } while (h != start);
    });

    // Mesh::mirror's boundary pass, on the copy's faces: the half-edges it
    // would look at are found on the pool, then visited in its order. A
    // reversal writes boundary half-edges and handles alone, so the list
    // stays what the serial walk would meet; whether a loop is still to be
    // reversed is asked as the walk asks it, in turn.
    internal::LoopScratch scratch;
    for (const HalfEdgeId h : border_halfedges_on_pool(t, F, 2 * F)) {
        const HalfEdgeId outside = twin(h);
        if (t.hcon[outside].vertex == t.hcon[h].vertex) internal::reverse_loop(m, outside, scratch);
    }
    return true;
}

// Mesh::apply_removals, renumbering only what moved. The partition is the
// same, so the ids are: a weld retires a few hundred border vertices and
// edges, each trading places with one from the back, and every other id
// stays. So only the records that name a moved element are rewritten: the
// half-edges arriving at a moved vertex, the neighbours in their loops of a
// moved half-edge, the loops of moved faces, and the handles of the
// elements at either end. The serial pass also rebuilds every prev from
// next; in a mesh whose merges passed, the links are inverse already, so
// rebuilding the prevs that a moved half-edge's next names gives the same.
// Where a rotation does not close within its budget the whole renumbering
// runs on the pool instead.
void SymmetryWriter::compact(Mesh& m, const RemovalSet& set) {
    if (set.is_empty()) return;
    Topology& t = m.topology;
    const std::uint32_t vertices = t.vertex_count();
    const std::uint32_t faces = t.face_count();
    const std::uint32_t edges = t.edge_count();
    const std::uint32_t halfedges = 2 * edges;
    // The maps stay the identity between calls; the swaps are undone below.
    const auto identity_up_to = [](std::vector<std::uint32_t>& map, std::uint32_t n) {
        const auto old = static_cast<std::uint32_t>(map.size());
        if (old >= n) return;
        map.resize(n);
        base::for_each_index(pool_for(n - old), n - old, kWriterGrain,
                             [&](std::uint32_t i) { map[old + i] = old + i; });
    };
    identity_up_to(vertex_map_, vertices);
    identity_up_to(edge_map_, edges);
    identity_up_to(face_map_, faces);
    using Swaps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    Swaps vertex_swaps, edge_swaps, face_swaps;
    const auto swaps_of = [](const std::vector<std::uint8_t>& marks, Swaps& swaps) {
        return partition_marked(marks, [&](std::uint32_t a, std::uint32_t b) { swaps.emplace_back(a, b); });
    };
    const std::uint32_t kept_vertices = swaps_of(set.vertex_marks(), vertex_swaps);
    const std::uint32_t kept_edges = swaps_of(set.edge_marks(), edge_swaps);
    const std::uint32_t kept_faces = swaps_of(set.face_marks(), face_swaps);
    const std::uint32_t kept_halfedges = 2 * kept_edges;

    // What names a moved element, in ids before the swaps.
    std::vector<HalfEdgeId> touched_halfedges;
    std::vector<VertexId> touched_vertices;
    std::vector<FaceId> touched_faces;
    bool sparse = true;
    for (const auto& [hole, moved] : vertex_swaps) {
        touched_vertices.push_back(moved);
        const HalfEdgeId start = t.vcon[moved];
        if (start >= halfedges) continue;
        HalfEdgeId h = start;
        std::uint32_t budget = edges + 1;
        do {
            touched_halfedges.push_back(twin(h));
            h = t.hcon[twin(h)].next;
        } while (h != start && h < halfedges && --budget != 0);
        if (h != start) sparse = false;
    }
    for (const auto& [hole, moved] : edge_swaps) {
        for (const HalfEdgeId x : {2 * moved, 2 * moved + 1}) {
            const HalfEdge& r = t.hcon[x];
            touched_halfedges.insert(touched_halfedges.end(), {x, r.prev, r.next});
            touched_vertices.push_back(r.vertex);
            if (r.face != kNone) touched_faces.push_back(r.face);
        }
    }
    for (const auto& [hole, moved] : face_swaps) {
        touched_faces.push_back(moved);
        HalfEdgeId h = t.fcon[moved];
        std::uint32_t budget = halfedges + 1;
        do {
            touched_halfedges.push_back(h);
            h = t.hcon[h].next;
        } while (h != t.fcon[moved] && h < halfedges && --budget != 0);
        if (h != t.fcon[moved]) sparse = false;
    }

    for (const auto& [a, b] : vertex_swaps) {
        std::swap(m.vdata.positions[a], m.vdata.positions[b]);
        std::swap(m.vdata.flags[a], m.vdata.flags[b]);
        std::swap(m.vdata.cage_offsets[a], m.vdata.cage_offsets[b]);
        std::swap(t.vcon[a], t.vcon[b]);
        std::swap(vertex_map_[a], vertex_map_[b]);
    }
    for (const auto& [a, b] : edge_swaps) {
        std::swap(m.edata.flags[a], m.edata.flags[b]);
        std::swap(t.hcon[2 * a], t.hcon[2 * b]);
        std::swap(t.hcon[2 * a + 1], t.hcon[2 * b + 1]);
        m.hdata.swap(2 * a, 2 * b);
        m.hdata.swap(2 * a + 1, 2 * b + 1);
        std::swap(edge_map_[a], edge_map_[b]);
    }
    for (const auto& [a, b] : face_swaps) {
        std::swap(m.fdata.loop_tags[a], m.fdata.loop_tags[b]);
        std::swap(m.fdata.uv_islands[a], m.fdata.uv_islands[b]);
        std::swap(m.fdata.flags[a], m.fdata.flags[b]);
        std::swap(t.fcon[a], t.fcon[b]);
        std::swap(face_map_[a], face_map_[b]);
    }
    const auto new_halfedge = [&](HalfEdgeId h) { return 2 * edge_map_[h >> 1] + (h & 1u); };
    const auto remap_halfedge = [&](HalfEdgeId h) {
        HalfEdge& r = t.hcon[h];
        r.vertex = vertex_map_[r.vertex];
        r.next = new_halfedge(r.next);
        if (r.face != kNone) r.face = face_map_[r.face];
    };
    const auto remap_vertex = [&](VertexId v) {
        if (t.vcon[v] < halfedges) t.vcon[v] = new_halfedge(t.vcon[v]);
    };
    const auto remap_face = [&](FaceId f) { t.fcon[f] = new_halfedge(t.fcon[f]); };

    if (sparse) {
        // Each record once: the maps are involutions, so twice would undo.
        const auto renumber_unique = [](std::vector<std::uint32_t>& ids, const auto& renumber, std::uint32_t kept) {
            for (std::uint32_t& x : ids) x = renumber(x);
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            ids.erase(std::lower_bound(ids.begin(), ids.end(), kept), ids.end());
        };
        renumber_unique(touched_halfedges, new_halfedge, kept_halfedges);
        renumber_unique(
            touched_vertices, [&](VertexId v) { return vertex_map_[v]; }, kept_vertices);
        renumber_unique(
            touched_faces, [&](FaceId f) { return face_map_[f]; }, kept_faces);
        for (const HalfEdgeId h : touched_halfedges) remap_halfedge(h);
        for (const HalfEdgeId h : touched_halfedges) t.hcon[t.hcon[h].next].prev = h;
        for (const VertexId v : touched_vertices) remap_vertex(v);
        for (const FaceId f : touched_faces) remap_face(f);
    } else {
        base::for_each_index(pool_for(kept_vertices), kept_vertices, kWriterGrain, remap_vertex);
        base::for_each_index(pool_for(kept_halfedges), kept_halfedges, kWriterGrain, remap_halfedge);
        base::for_each_index(pool_for(kept_halfedges), kept_halfedges, kWriterGrain,
                             [&](HalfEdgeId h) { t.hcon[t.hcon[h].next].prev = h; });
        base::for_each_index(pool_for(kept_faces), kept_faces, kWriterGrain, remap_face);
    }
    for (const auto& [a, b] : vertex_swaps) vertex_map_[a] = a, vertex_map_[b] = b;
    for (const auto& [a, b] : edge_swaps) edge_map_[a] = a, edge_map_[b] = b;
    for (const auto& [a, b] : face_swaps) face_map_[a] = a, face_map_[b] = b;
    m.vdata.resize(kept_vertices);
    t.vcon.resize(kept_vertices);
    m.hdata.resize(kept_halfedges);
    t.hcon.resize(kept_halfedges);
    m.edata.flags.resize(kept_edges);
    m.fdata.resize(kept_faces);
    t.fcon.resize(kept_faces);
}

TopologyStatus SymmetryWriter::weld_in_place(Mesh& m, std::uint32_t axis, VertexId n, float snap_threshold,
                                             bool shortest_first) {
    std::vector<WeldCandidate> candidates =
        weld_candidates_on_pool(m, axis, n, 2.0f * snap_threshold, m.edge_count() / 2);
    if (!candidates.empty()) {
        // The pairs of weld_plane's first try, or of its second.
        std::vector<VertexPair> pairs;
        std::vector<bool> taken(n, false);
        if (!shortest_first) {
            for (const WeldCandidate& c : candidates) {
                for (const VertexId v : {c.a, c.b}) {
                    if (taken[v]) continue;
                    taken[v] = true;
                    pairs.emplace_back(v, v + n);
                }
            }
        } else {
            std::stable_sort(candidates.begin(), candidates.end(), [](const WeldCandidate& l, const WeldCandidate& r) {
                return total_order_key(l.squared_length) < total_order_key(r.squared_length);
            });
            for (const WeldCandidate& c : candidates) {
                if (taken[c.a] || taken[c.b]) continue;
                taken[c.a] = taken[c.b] = true;
                pairs.emplace_back(c.a, c.a + n);
                pairs.emplace_back(c.b, c.b + n);
            }
        }
        // A refusal leaves the merges before it done: the caller writes the
        // mesh again for the next try.
        RemovalSet removals(m.vertex_count(), m.face_count(), m.edge_count());
        for (const auto& [retired, kept] : pairs) {
            if (auto merged = m.merge_vertices(retired, kept, true, removals); !merged) return merged;
        }
        compact(m, removals);
    }
    mark_plane_seams_on_pool(m, axis);
    return {};
}

TopologyStatus SymmetryWriter::write(const Mesh& cage, const Symmetry& symmetry, bool weld, Mesh& out) {
    fell_back_ = false;
    out.note_change();
    out.note_normals_change();
    const auto plain = [&]() -> TopologyStatus {
        fell_back_ = true;
        out = cage.clone();
        out.note_normals_change();
        return apply_symmetry_traced(out, symmetry, weld, nullptr);
    };
    // A weld whose first try the vertex merge refuses as unsupported is
    // tried again shortest first, as weld_plane does, on the mesh written
    // again (the refused try has merged some pairs); after any other
    // refusal the axis stays unwelded, with weld_plane's log line, written
    // once the whole pass is through so that a restart does not repeat it.
    std::array<WeldTry, 3> tries{};
    for (;;) {
        const auto refused = write_once(cage, symmetry, weld, tries, out);
        if (!refused) return plain();
        if (*refused == 3) break;
        WeldTry& next = tries[*refused];
        next = next == WeldTry::First && last_refusal_ == TopologyError::MergeUnsupported ? WeldTry::ShortestFirst
                                                                                          : WeldTry::Unwelded;
    }
    for (const WeldTry t : tries) {
        if (t == WeldTry::Unwelded) base::log_error("Symmetrical boundary merge failed");
    }
    return {};
}

std::optional<std::uint32_t> SymmetryWriter::write_once(const Mesh& cage, const Symmetry& symmetry, bool weld,
                                                        const std::array<WeldTry, 3>& tries, Mesh& out) {
    const auto& enabled = symmetry.axis_enabled;
    const bool framed = (enabled[0] || enabled[1] || enabled[2]) && symmetry.local_space_inv != kIdentityColumns;
    out.vdata.uv_vertices = cage.vdata.uv_vertices;
    out.fdata.islands = cage.fdata.islands;
    // The first axis reads the cage and writes both halves; the frame's
    // transform comes first, as in the plain path.
    const Mesh* in = &cage;
    float shift = 1.0f;
    for (std::uint32_t axis = 0; axis < 3; ++axis) {
        if (!enabled[axis]) continue;
        const VertexId n = in->vertex_count();
        const Mat4Columns* frame = in == &cage && framed ? &symmetry.local_space_inv : nullptr;
        if (!mirror_append(*in, out, axis, symmetry.uv_policy[axis], shift, frame)) return std::nullopt;
        in = &out;
        if (symmetry.uv_policy[axis] == SymmetryUVPolicy::ShiftSpace) shift += 1.0f;
        if (!weld || tries[axis] == WeldTry::Unwelded) continue;
        const auto welded = weld_in_place(out, axis, n, symmetry.snap_threshold, tries[axis] == WeldTry::ShortestFirst);
        if (!welded) {
            last_refusal_ = welded.error();
            return axis;
        }
    }
    if (in == &cage) {
        copy_whole(cage.topology.vcon, out.topology.vcon);
        copy_whole(cage.topology.fcon, out.topology.fcon);
        copy_whole(cage.topology.hcon, out.topology.hcon);
        copy_whole(cage.vdata.positions, out.vdata.positions);
        copy_whole(cage.vdata.flags, out.vdata.flags);
        copy_whole(cage.vdata.cage_offsets, out.vdata.cage_offsets);
        copy_whole(cage.edata.flags, out.edata.flags);
        copy_whole(cage.fdata.loop_tags, out.fdata.loop_tags);
        copy_whole(cage.fdata.uv_islands, out.fdata.uv_islands);
        copy_whole(cage.fdata.flags, out.fdata.flags);
        copy_whole(cage.hdata.uvs, out.hdata.uvs);
        copy_whole(cage.hdata.normal, out.hdata.normal);
        copy_whole(cage.hdata.flags, out.hdata.flags);
        return 3;
    }
    if (framed) {
        copy_mapped(std::span<const Vec3>(out.vdata.positions), out.vdata.positions, 0,
                    [&](Vec3 p) { return transform_point(symmetry.local_space, p); });
    }
    return 3;
}

}  // namespace tv::editmesh
