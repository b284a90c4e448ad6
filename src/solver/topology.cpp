/*
 * Builds and edits half-edge meshes held as index arrays, where twins are neighbours and need no
 * stored link. Lookups by vertex circulate by going to the twin and then its next, with a step
 * limit so that broken links cannot hang the walk. add_face depends on a vertex storing a boundary
 * half-edge whenever it has one; adjust_outgoing_halfedge restores that after an edit. BuildMesh
 * wraps the topology and grows its own arrays in step.
 */
#include "solver/topology.h"

#include <algorithm>

#include "base/assert.h"
#include "base/small_vector.h"

namespace tv::solver {

namespace {

// A pending join: from.next becomes to, and to.prev becomes from. One corner queues at most three,
// so a quad needs no more than 12.
struct Link {
    std::uint32_t from;
    std::uint32_t to;
};
using Links = base::SmallVector<Link, 12>;

struct VertexUpdate {
    std::uint32_t vertex;
    std::uint32_t halfedge;
};

}  // namespace

std::uint32_t Topology::add_vertex() {
    vertex_halfedges.push_back(kNone);
    return static_cast<std::uint32_t>(vertex_halfedges.size() - 1);
}

std::uint32_t Topology::new_edge(std::uint32_t from, std::uint32_t to) {
    auto h = static_cast<std::uint32_t>(halfedges.size());
    // Both halves go in together, which keeps the length even and makes h ^ 1 the twin: after 6
    // half-edges the pair is 6 and 7, edge 3. Each half links to itself until the caller wires it.
    halfedges.push_back({.face = kNone, .head = to, .prev = h, .next = h});
    halfedges.push_back({.face = kNone, .head = from, .prev = h + 1, .next = h + 1});
    return h;
}

// Walks the half-edges leaving a: the twin of h arrives at a, and its next leaves a again. An
// isolated or unknown vertex and a broken link all give none.
std::optional<std::uint32_t> Topology::find_halfedge(std::uint32_t a, std::uint32_t b) const {
    if (a >= vertex_count()) return std::nullopt;
    std::uint32_t start = vertex_halfedges[a];
    if (!valid_halfedge(start)) return std::nullopt;
    std::uint32_t h = start;
    for (std::size_t steps = 0; steps <= halfedges.size(); ++steps) {
        if (halfedges[h].head == b) return h;
        std::uint32_t t = h ^ 1u;
        if (!valid_halfedge(t) || !valid_halfedge(halfedges[t].next)) return std::nullopt;
        h = halfedges[t].next;
        if (h == start) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Topology::find_edge(std::uint32_t a, std::uint32_t b) const {
    auto h = find_halfedge(a, b);
    if (!h) return std::nullopt;
    return *h / 2;
}

std::size_t Topology::vertex_valence(std::uint32_t v) const {
    if (v >= vertex_count() || !valid_halfedge(vertex_halfedges[v])) return 0;
    std::uint32_t start = vertex_halfedges[v];
    std::uint32_t h = start;
    std::size_t count = 0;
    do {
        ++count;
        std::uint32_t t = h ^ 1u;
        if (!valid_halfedge(t) || !valid_halfedge(halfedges[t].next)) break;
        h = halfedges[t].next;
    } while (h != start && count <= halfedges.size());
    return count;
}

// Turns round v and stores the first boundary half-edge found. A vertex without one keeps what it
// had, which is how add_face recognises a closed fan.
void Topology::adjust_outgoing_halfedge(std::uint32_t v) {
    if (v >= vertex_count() || !valid_halfedge(vertex_halfedges[v])) return;
    std::uint32_t start = vertex_halfedges[v];
    std::uint32_t h = start;
    for (std::size_t steps = 0; steps <= halfedges.size(); ++steps) {
        if (is_boundary(h)) {
            vertex_halfedges[v] = h;
            return;
        }
        std::uint32_t t = h ^ 1u;
        if (!valid_halfedge(t) || !valid_halfedge(halfedges[t].next)) return;
        h = halfedges[t].next;
        if (h == start) return;
    }
}

std::optional<std::size_t> Topology::loop_size(std::uint32_t start) const {
    if (!valid_halfedge(start)) return std::nullopt;
    std::uint32_t face = halfedges[start].face;
    std::uint32_t h = start;
    std::size_t count = 0;
    do {
        std::uint32_t n = halfedges[h].next;
        // The back link check also rules out a cycle that misses start: its entry would need two
        // different prev values.
        if (!valid_halfedge(n) || halfedges[n].prev != h || halfedges[n].face != face) return std::nullopt;
        h = n;
        if (++count > halfedges.size()) return std::nullopt;
    } while (h != start);
    return count;
}

// Finds which corner edges exist, queues moves of faces in the way, appends missing edges, queues
// the links at each corner, then writes. For a first triangle 0, 1, 2 on isolated vertices, he
// becomes 0, 2, 4 and the twins form the outer loop 1, 5, 3.
TopologyResult<std::uint32_t> Topology::add_face(std::span<const std::uint32_t> corners) {
    const std::size_t n = corners.size();
    TV_ASSERT(n > 2);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (corners[i] == corners[j]) return std::unexpected(TopologyError::TopologyFaceNonUniqueVertices);
        }
    }
    const auto count = static_cast<std::uint32_t>(halfedges.size());
    auto in_range = [&](std::uint32_t h) { return h < count; };
    base::SmallVector<std::uint32_t, 4> he;
    base::SmallVector<std::uint8_t, 4> is_new;
    base::SmallVector<std::uint8_t, 4> needs_adjust;
    he.resize(n);
    is_new.resize(n);
    needs_adjust.resize(n);
    std::fill(he.begin(), he.end(), kNone);
    std::fill(is_new.begin(), is_new.end(), std::uint8_t{1});

    // Corner scan.
    for (std::size_t k = 0; k < n; ++k) {
        std::uint32_t v = corners[k];
        std::uint32_t w = corners[(k + 1) % n];
        if (v >= vertex_count()) return std::unexpected(TopologyError::InvalidHandle);
        std::uint32_t h = vertex_halfedges[v];
        if (h == kNone) continue;
        if (!in_range(h)) return std::unexpected(TopologyError::InvalidHandle);
        // The stored half-edge is a boundary one whenever the vertex has any, so an inner one here
        // means a closed fan with no room for another face.
        if (!is_boundary(h)) return std::unexpected(TopologyError::TopologyComplexVertex);
        std::uint32_t x = h;
        for (std::uint32_t steps = 0; steps < count; ++steps) {
            if (halfedges[x].head == w) {
                he[k] = x;
                is_new[k] = 0;
                break;
            }
            std::uint32_t t = x ^ 1u;
            if (!in_range(t) || !in_range(halfedges[t].next)) break;
            x = halfedges[t].next;
            if (x == h) break;
        }
        if (!is_new[k] && !is_boundary(he[k])) return std::unexpected(TopologyError::TopologyComplexEdge);
    }

    // Relinking: faces between two existing corner half-edges are moved aside.
    Links links;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t k1 = (k + 1) % n;
        if (is_new[k] || is_new[k1]) continue;
        std::uint32_t inner_prev = he[k];
        std::uint32_t inner_next = he[k1];
        // If these already follow each other, nothing lies between them. Otherwise the patch
        // between them has to move to another gap in the vertex's fan.
        if (halfedges[inner_prev].next == inner_next) continue;
        std::uint32_t boundary_prev = inner_next ^ 1u;
        std::uint32_t steps = 0;
        // Steps from one half-edge arriving at the vertex to the next, until a boundary one other
        // than inner_prev marks a gap.
        do {
            if (!in_range(boundary_prev) || !in_range(halfedges[boundary_prev].next)) {
                return std::unexpected(TopologyError::InvalidHandle);
            }
            boundary_prev = halfedges[boundary_prev].next ^ 1u;
            if (!in_range(boundary_prev)) return std::unexpected(TopologyError::InvalidHandle);
            // A broken next cycle would circle for ever.
            if (++steps > count) return std::unexpected(TopologyError::TopologyFaceInvalidLinking);
        } while (!is_boundary(boundary_prev) || boundary_prev == inner_prev);
        std::uint32_t boundary_next = halfedges[boundary_prev].next;
        if (!in_range(boundary_next)) return std::unexpected(TopologyError::InvalidHandle);
        TV_ASSERT(is_boundary(boundary_next));
        if (boundary_next == inner_next) return std::unexpected(TopologyError::TopologyFaceInvalidLinking);
        // The patch runs from patch_start to patch_end. It is spliced between boundary_prev and
        // boundary_next, after which inner_prev can lead straight to inner_next.
        std::uint32_t patch_start = halfedges[inner_prev].next;
        std::uint32_t patch_end = halfedges[inner_next].prev;
        links.push_back({boundary_prev, patch_start});
        links.push_back({patch_end, boundary_next});
        links.push_back({inner_prev, inner_next});
    }

    // New edges and the face are appended; any later refusal truncates them
    // again before anything else was written.
    const std::size_t faces_before = face_halfedges.size();
    auto refuse = [&](TopologyError error) -> TopologyResult<std::uint32_t> {
        // Cutting back to the saved sizes is enough, because links and vertex updates are still
        // only queued.
        halfedges.resize(count);
        face_halfedges.resize(faces_before);
        return std::unexpected(error);
    };
    for (std::size_t k = 0; k < n; ++k) {
        if (is_new[k]) he[k] = new_edge(corners[k], corners[(k + 1) % n]);
    }
    const auto face = static_cast<std::uint32_t>(face_halfedges.size());
    face_halfedges.push_back(he[n - 1]);
    const auto total = static_cast<std::uint32_t>(halfedges.size());
    auto ok = [&](std::uint32_t h) { return h < total; };

    base::SmallVector<VertexUpdate, 4> vertex_updates;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t k1 = (k + 1) % n;
        std::uint32_t inner_prev = he[k];
        std::uint32_t inner_next = he[k1];
        std::uint32_t v = corners[k1];
        std::uint32_t outer_prev = inner_next ^ 1u;
        std::uint32_t outer_next = inner_prev ^ 1u;
        bool prev_new = is_new[k] != 0;
        bool next_new = is_new[k1] != 0;
        // Only the incoming edge is new. Its twin replaces inner_next on the boundary and becomes
        // v's stored half-edge, since inner_next is about to get a face.
        if (prev_new && !next_new) {
            std::uint32_t p = halfedges[inner_next].prev;
            if (!ok(p)) return refuse(TopologyError::InvalidHandle);
            links.push_back({p, outer_next});
            vertex_updates.push_back({v, outer_next});
        } else if (!prev_new && next_new) {
            std::uint32_t nx = halfedges[inner_prev].next;
            if (!ok(nx)) return refuse(TopologyError::InvalidHandle);
            links.push_back({outer_prev, nx});
            vertex_updates.push_back({v, nx});
        } else if (prev_new && next_new) {
            std::uint32_t boundary_next = vertex_halfedges[v];
            // v was isolated, so the two twins meet directly: in the first triangle, 3 is followed
            // by 1 at corner 1.
            if (boundary_next == kNone) {
                vertex_updates.push_back({v, outer_next});
                links.push_back({outer_prev, outer_next});
            } else {
                if (!ok(boundary_next) || !ok(halfedges[boundary_next].prev)) {
                    return refuse(TopologyError::InvalidHandle);
                }
                // The fan at v shares neither edge with this face, so the twins go into its
                // boundary gap, between boundary_prev and boundary_next. The stored half-edge
                // stays on the boundary and needs no update.
                std::uint32_t boundary_prev = halfedges[boundary_next].prev;
                links.push_back({boundary_prev, outer_next});
                links.push_back({outer_prev, boundary_next});
            }
        } else {
            // Both edges exist, and the relinking pass has dealt with their join. Only a stored
            // half-edge that the face now covers needs replacing.
            if (vertex_halfedges[v] == inner_next) needs_adjust[k1] = 1;
            continue;
        }
        links.push_back({inner_prev, inner_next});
    }
    for (auto [a, b] : links) {
        if (!ok(a) || !ok(b)) return refuse(TopologyError::InvalidHandle);
    }

    // Everything is checked: write.
    for (std::size_t k = 0; k < n; ++k) halfedges[he[k]].face = face;
    for (auto [a, b] : links) {
        halfedges[a].next = b;
        halfedges[b].prev = a;
    }
    for (auto u : vertex_updates) vertex_halfedges[u.vertex] = u.halfedge;
    // Runs last, because the walk follows the new links and tells the boundary by the new face
    // ids.
    for (std::size_t k = 0; k < n; ++k) {
        if (needs_adjust[k]) adjust_outgoing_halfedge(corners[k]);
    }
    return face;
}

// In a quad with loop 0, 2, 4, 6 and 8 half-edges in all, a = 0 and b = 4 give c = 8. Face f keeps
// 0, 8, 6 and the new face gets 2, 4, 9.
TopologyResult<std::uint32_t> Topology::split_face(std::uint32_t a, std::uint32_t b) {
    if (!valid_halfedge(a) || !valid_halfedge(b)) return std::unexpected(TopologyError::InvalidHandle);
    std::uint32_t f = halfedges[a].face;
    if (f == kNone || halfedges[b].face != f) return std::unexpected(TopologyError::InvalidArguments);
    if (f >= face_count()) return std::unexpected(TopologyError::InvalidHandle);
    std::uint32_t na = halfedges[a].next;
    std::uint32_t nb = halfedges[b].next;
    if (!valid_halfedge(na) || !valid_halfedge(nb)) return std::unexpected(TopologyError::InvalidHandle);
    // The part from na up to b becomes the new face: walk it before writing.
    std::vector<std::uint32_t> moved;
    for (std::uint32_t h = na;; h = halfedges[h].next) {
        // Passing the limit without meeting b means that b is not on a's loop, although it carries
        // the same face id.
        if (!valid_halfedge(h) || moved.size() > halfedges.size()) return std::unexpected(TopologyError::InvalidHandle);
        moved.push_back(h);
        if (h == b) break;
    }
    std::uint32_t c = new_edge(halfedges[a].head, halfedges[b].head);
    std::uint32_t ct = c ^ 1u;
    auto g = static_cast<std::uint32_t>(face_halfedges.size());
    // A stored half-edge of f may have moved to the new face, so both faces get one known to be in
    // their loop.
    face_halfedges.push_back(b);
    face_halfedges[f] = a;
    halfedges[a].next = c;
    halfedges[c].prev = a;
    halfedges[c].next = nb;
    halfedges[nb].prev = c;
    halfedges[c].face = f;
    halfedges[b].next = ct;
    halfedges[ct].prev = b;
    halfedges[ct].next = na;
    halfedges[na].prev = ct;
    halfedges[ct].face = g;
    for (std::uint32_t h : moved) halfedges[h].face = g;
    return c;
}

TopologyResult<void> Topology::unlink_halfedge(std::uint32_t h) {
    std::uint32_t t = h ^ 1u;
    if (!valid_halfedge(t) || !valid_halfedge(h)) return std::unexpected(TopologyError::InvalidHandle);
    std::uint32_t v = halfedges[t].head;
    if (v >= vertex_count()) return std::unexpected(TopologyError::InvalidHandle);
    std::uint32_t f = halfedges[h].face;
    if (f == kNone) return std::unexpected(TopologyError::InvalidArguments);
    if (f >= face_count()) return std::unexpected(TopologyError::InvalidHandle);
    // p arrives at h's head and q leaves it. Linking them bypasses h and its twin at that vertex;
    // the links at v, where h starts, are not written.
    std::uint32_t p = halfedges[t].prev;
    std::uint32_t q = halfedges[h].next;
    if (!valid_halfedge(p) || !valid_halfedge(q)) return std::unexpected(TopologyError::InvalidHandle);
    if (vertex_halfedges[v] == h) vertex_halfedges[v] = halfedges[t].next;
    if (face_halfedges[f] == h) face_halfedges[f] = q;
    halfedges[p].next = q;
    halfedges[q].prev = p;
    return {};
}

// With h running from u to w and 10 as the first new id, h's loop becomes h, 10, old next, and the
// twin's becomes old previous, 11, t. t keeps its head u but now starts at v.
TopologyResult<std::uint32_t> Topology::split_edge(std::uint32_t h, std::uint32_t v) {
    std::uint32_t t = h ^ 1u;
    if (!valid_halfedge(h) || !valid_halfedge(t) || v >= vertex_count()) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    std::uint32_t w = halfedges[h].head;
    std::uint32_t h_next = halfedges[h].next;
    std::uint32_t t_prev = halfedges[t].prev;
    if (w >= vertex_count() || !valid_halfedge(h_next) || !valid_halfedge(t_prev)) {
        return std::unexpected(TopologyError::InvalidHandle);
    }
    std::uint32_t f = new_edge(v, w);
    std::uint32_t nt = f ^ 1u;
    halfedges[f].face = halfedges[h].face;
    halfedges[nt].face = halfedges[t].face;
    halfedges[h].head = v;
    halfedges[h].next = f;
    halfedges[f].prev = h;
    halfedges[f].next = h_next;
    halfedges[h_next].prev = f;
    halfedges[t_prev].next = nt;
    halfedges[nt].prev = t_prev;
    halfedges[nt].next = t;
    halfedges[t].prev = nt;
    std::uint32_t tf = halfedges[t].face;
    if (tf != kNone && tf < face_count()) face_halfedges[tf] = nt;
    vertex_halfedges[v] = f;
    adjust_outgoing_halfedge(v);
    // w may have stored t, which now leaves v instead. nt does leave w, and the adjustment then
    // looks for a boundary half-edge.
    vertex_halfedges[w] = nt;
    adjust_outgoing_halfedge(w);
    return nt;
}

// Passing the same id as start and current gives the whole loop. An id out of range still goes
// into the result, as its last entry.
std::vector<std::uint32_t> collect_face_halfedges(const Topology& topology, std::uint32_t start, std::uint32_t current,
                                                  bool active) {
    std::vector<std::uint32_t> out;
    if (!active) return out;
    out.reserve(4);
    out.push_back(current);
    if (!topology.valid_halfedge(current)) return out;
    std::uint32_t x = topology.halfedges[current].next;
    while (x != start && out.size() <= topology.halfedges.size()) {
        out.push_back(x);
        if (!topology.valid_halfedge(x)) break;
        x = topology.halfedges[x].next;
    }
    return out;
}

// Gathers into a second array, since writing in place would overwrite positions still to be read.
// Order {2, 0, 1} puts old position 2 first.
void reorder_positions(std::vector<base::Vec3>& positions, std::span<const std::uint32_t> order) {
    TV_ASSERT(order.size() == positions.size());
    std::vector<base::Vec3> out(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        TV_ASSERT(order[i] < positions.size());
        out[i] = positions[order[i]];
    }
    positions = std::move(out);
}

std::uint32_t BuildMesh::add_vertex() {
    positions.push_back({});
    existing_vertices.push_back(std::nullopt);
    origins.push_back(VertexOrigin::Fresh);
    return topology.add_vertex();
}

TopologyResult<std::uint32_t> BuildMesh::add_face(std::span<const std::uint32_t> corners) {
    auto face = topology.add_face(corners);
    // A refused face gets no entry, which keeps patches indexed by face id.
    if (face) patches.push_back(0);
    return face;
}

}  // namespace tv::solver
