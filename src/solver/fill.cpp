/*
 * Turns an evaluated patch into a filled mesh and can lay its vertices out in the plane. The
 * combinatorial part is computed once per template, edge assignment and face patterns: edges are
 * subdivided, each face receives its pattern, and local vertex numbers become patch-wide ones.
 * That result is cached and shared, in both directions round the boundary. Each call then matches
 * its own boundary points to one direction and records their sources. Relaxation runs on a
 * finished fill and places interior vertices by averaging their neighbours.
 */
#include "solver/fill.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/assert.h"
#include "solver/internal/sharded_cache.h"

namespace tv::solver {

namespace {

// Immutable once published. Vertex ids are stored as bytes, so a vertex used by a face must have
// an id of at most 255.
struct FillTopology {
    SharedBytes boundary_forward;  // shared with every fill built from it
    SharedBytes boundary_backward;
    SharedBytes corners_forward;
    SharedBytes corners_backward;
    SharedBytes face_sizes;
    SharedAdjacency interior_adjacency;
    std::uint64_t vertex_count = 0;
};

// Either a built topology or a remembered failure.
struct CachedFill {
    // A null topology marks a failure; `failure` has meaning only then.
    std::shared_ptr<const FillTopology> topology;
    PatchSolverError failure;
};

// The graph itself is not part of the key, so a template_id must stand for one graph for as long
// as entries live.
struct FillKey {
    std::uint64_t template_id = 0;
    std::shared_ptr<const std::vector<std::uint64_t>> assignment;
    std::shared_ptr<const std::vector<FacePattern>> patterns;

    friend bool operator==(const FillKey& a, const FillKey& b) {
        // Equal pointers settle the comparison without reading the vectors. Two nulls are equal,
        // while null and an empty vector differ.
        auto same = [](const auto& x, const auto& y) { return x == y || (x && y && *x == *y); };
        return a.template_id == b.template_id && same(a.assignment, b.assignment) && same(a.patterns, b.patterns);
    }
};

// Hashes contents, not pointers, to agree with operator==: separately allocated but equal vectors
// must find the same entry.
struct FillKeyHash {
    std::size_t operator()(const FillKey& key) const {
        std::uint64_t h = mix_hash(key.template_id);
        if (key.assignment) {
            for (std::uint64_t v : *key.assignment) h = mix_hash(h ^ v);
        }
        if (key.patterns) {
            for (const FacePattern& p : *key.patterns) h = mix_hash(h ^ hash_value(p));
        }
        return h;
    }
};

using FillCache = ShardedCache<FillKey, CachedFill, FillKeyHash>;

FillCache& fill_cache() {
    static FillCache cache(32u << 20);
    return cache;
}

using Error = PatchSolverError;
template <class T>
using Result = std::expected<T, Error>;

std::unexpected<Error> mesh_error(TopologyError e) { return std::unexpected(Error::from_mesh(e)); }

// Inserts assignment[e] new vertices into each edge e, numbered from the tail of half-edge 2e
// towards its head. With 4 vertices and assignment[0] = 2, edge 0 reads tail, 4, 5, head.
Result<void> subdivide_edges(Topology& g, const std::vector<std::uint64_t>& assignment) {
    // Fixed before the loop, because splitting appends edges that have no assignment of their own.
    const std::size_t edges = g.edge_count();
    for (std::size_t e = 0; e < edges; ++e) {
        if (e >= assignment.size()) return std::unexpected(Error::invalid_input());
        auto h = static_cast<std::uint32_t>(2 * e);
        for (std::uint64_t i = 0; i < assignment[e]; ++i) {
            // Fills hold at most 256 vertices; stop before splitting for ever.
            if (g.vertex_count() >= 256) return std::unexpected(Error::invalid_input());
            auto split = g.split_edge(h, g.add_vertex());
            if (!split) return mesh_error(split.error());
            // After a split h ends at the new vertex, so next is the remaining piece, where the
            // following split belongs.
            h = g.halfedges[h].next;
        }
    }
    return {};
}

// Lists the boundary vertices once, beginning with vertex 0. Vertex 0 must exist and its stored
// half-edge must lie on the boundary. The direction depends on how the graph stores that edge,
// which is why both directions are kept later and matched against the points.
Result<std::vector<std::uint8_t>> walk_boundary(const Topology& g) {
    if (g.vertex_count() == 0) return mesh_error(TopologyError::InvalidHandle);
    std::uint32_t h0 = g.vertex_halfedges[0];
    if (h0 == kNone) return std::unexpected(Error::computation_failed());
    if (!g.valid_halfedge(h0)) return mesh_error(TopologyError::InvalidHandle);
    if (!g.is_boundary(h0)) return mesh_error(TopologyError::InvalidArguments);
    std::uint32_t b = (h0 & ~1u);
    if (!g.is_boundary(b)) b |= 1u;
    // If the boundary half-edge leaves vertex 0, the walk follows next and takes heads; if it
    // enters, it follows prev and takes tails. Either way the first vertex added is a neighbour of
    // 0.
    bool leaves = g.tail(b) == 0;
    if (!leaves && g.halfedges[b].head != 0) return mesh_error(TopologyError::InvalidArguments);
    std::vector<std::uint8_t> loop{0};
    std::uint32_t x = b;
    for (std::size_t steps = 0;; ++steps) {
        // The step limit ends a walk whose links never come back to vertex 0.
        if (steps > g.halfedges.size() || !g.valid_halfedge(x)) return mesh_error(TopologyError::InvalidHandle);
        std::uint32_t v = leaves ? g.halfedges[x].head : g.tail(x);
        if (v == 0) break;
        if (v > 255) return std::unexpected(Error::invalid_input());
        loop.push_back(static_cast<std::uint8_t>(v));
        x = leaves ? g.halfedges[x].next : g.halfedges[x].prev;
    }
    return loop;
}

// The boundary vertices of face f from its start vertex s, along next links.
Result<std::vector<std::uint32_t>> face_boundary(const Topology& g, std::uint32_t f, std::uint32_t s) {
    if (s == kNone) return std::unexpected(Error::invalid_input());
    if (s >= g.vertex_count()) return mesh_error(TopologyError::InvalidHandle);
    std::uint32_t first = g.vertex_halfedges[s];
    if (first == kNone) return mesh_error(TopologyError::InvalidArguments);
    std::uint32_t h = first;
    std::uint32_t found = kNone;
    // Turns round s through its outgoing half-edges: the twin comes into s, and the twin's next
    // leaves it again. The search stops at the one that belongs to f, or when it is back at the
    // first.
    for (std::size_t steps = 0; steps <= g.halfedges.size(); ++steps) {
        if (!g.valid_halfedge(h)) return mesh_error(TopologyError::InvalidHandle);
        if (g.halfedges[h].face == f) {
            found = h;
            break;
        }
        std::uint32_t t = h ^ 1u;
        if (!g.valid_halfedge(t)) return mesh_error(TopologyError::InvalidHandle);
        h = g.halfedges[t].next;
        if (h == first) break;
    }
    if (found == kNone) return std::unexpected(Error::invalid_input());
    auto size = g.loop_size(found);
    if (!size) return mesh_error(TopologyError::InvalidHandle);
    std::vector<std::uint32_t> vertices;
    // Starts at the half-edge leaving s, so s is entry 0 and lines up with boundary index 0 of the
    // face's pattern.
    for (std::size_t k = 0; k < *size; ++k, found = g.halfedges[found].next) vertices.push_back(g.tail(found));
    return vertices;
}

Result<std::shared_ptr<const FillTopology>> compute_fill_topology(const EvaluatedPatch& patch) {
    if (!patch.graph || !patch.assignment || !patch.face_patterns) return std::unexpected(Error::invalid_input());
    // A copy, since subdivision changes the mesh and the patch's graph is held through a pointer.
    Topology g = *patch.graph;
    std::vector<std::uint32_t> starts;
    // Start vertices are recorded before subdivision. Splitting makes the odd half-edge of an edge
    // begin at the inserted vertex, so reading its tail afterwards could give a different start
    // and turn the pattern.
    for (std::uint32_t fh : g.face_halfedges) starts.push_back(g.valid_halfedge(fh) ? g.tail(fh) : kNone);
    if (auto ok = subdivide_edges(g, *patch.assignment); !ok) return std::unexpected(ok.error());
    auto forward = walk_boundary(g);
    if (!forward) return std::unexpected(forward.error());

    std::vector<std::uint8_t> corners;
    std::vector<std::uint8_t> sizes;
    // Interior vertices are numbered after the subdivided graph's own. If that has 6 vertices and
    // the first face adds two, they become 6 and 7, and the next face continues at 8.
    std::uint64_t next_vertex = g.vertex_count();
    for (std::uint32_t f = 0; f < starts.size(); ++f) {
        auto boundary = face_boundary(g, f, starts[f]);
        if (!boundary) return std::unexpected(boundary.error());
        if (f >= patch.face_patterns->size()) return std::unexpected(Error::invalid_input());
        // The pattern is asked for with the subdivided face's point count, so a change in the edge
        // assignment can select another cached pattern fill.
        auto pattern = build_face_pattern_fill((*patch.face_patterns)[f], boundary->size());
        if (!pattern) return std::unexpected(Error::computation_failed());
        std::vector<std::uint64_t> ids;
        for (const auto& v : pattern->vertices) {
            if (v.tag == 0) {
                TV_ASSERT(v.value < boundary->size());
                // A boundary vertex takes its existing patch id, which is how neighbouring faces
                // come to share the vertices on their common edge.
                ids.push_back((*boundary)[v.value]);
            } else {
                ids.push_back(next_vertex++);
            }
        }
        for (std::uint8_t local : pattern->corners) {
            if (local >= ids.size() || ids[local] > 255) return std::unexpected(Error::invalid_input());
            corners.push_back(static_cast<std::uint8_t>(ids[local]));
        }
        sizes.insert(sizes.end(), pattern->sizes.begin(), pattern->sizes.end());
    }

    auto topology = std::make_shared<FillTopology>();
    topology->vertex_count = next_vertex;
    std::vector<std::uint8_t> reversed{0};
    // Keeps vertex 0 in front and reverses the rest: {0, 1, 2, 3} gives {0, 3, 2, 1}. Both loops
    // can then be matched from the same starting point.
    reversed.insert(reversed.end(), forward->rbegin(), forward->rend() - 1);
    topology->boundary_forward = std::make_shared<const std::vector<std::uint8_t>>(*forward);
    topology->boundary_backward = std::make_shared<const std::vector<std::uint8_t>>(std::move(reversed));
    std::vector<std::uint8_t> backward = corners;
    std::size_t at = 0;
    for (std::uint8_t size : sizes) {
        if (at + size > backward.size()) return std::unexpected(Error::invalid_input());
        // Reverses the corners within each face, so that all faces turn the other way while their
        // order and sizes stay the same. With sizes 4 and 3, {0, 1, 2, 3, 2, 1, 4} becomes {3, 2,
        // 1, 0, 4, 1, 2}.
        std::reverse(backward.begin() + static_cast<std::ptrdiff_t>(at),
                     backward.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    }
    // Must run before corners and sizes are moved from below. One adjacency serves both
    // directions, because neighbours do not depend on how a face turns.
    topology->interior_adjacency = build_interior_adjacency(next_vertex, *forward, corners, sizes);
    topology->corners_forward = std::make_shared<const std::vector<std::uint8_t>>(std::move(corners));
    topology->corners_backward = std::make_shared<const std::vector<std::uint8_t>>(std::move(backward));
    topology->face_sizes = std::make_shared<const std::vector<std::uint8_t>>(std::move(sizes));
    return topology;
}

// Counts the key's vectors and, on success, the lists. Boundary and corners count twice, because
// the forward and backward copies have the same length.
std::uint64_t weigh(const FillKey& key, const CachedFill& value) {
    std::uint64_t w =
        352 + 6 * (key.patterns ? key.patterns->size() : 0) + 8 * (key.assignment ? key.assignment->size() : 0);
    if (const auto& t = value.topology) {
        const auto& a = *t->interior_adjacency;
        w += 272 + 2 * t->boundary_forward->size() + 2 * t->corners_forward->size() + t->face_sizes->size() +
             8 * a.interior_vertices.size() + a.neighbours.size() + 2 * a.offsets.size();
    }
    return w;
}

// The first boundary point that carries template vertex 0.
std::optional<std::size_t> start_point(const std::vector<MappedBoundaryPoint>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].carries_vertex && points[i].template_vertex == 0) return i;
    }
    return std::nullopt;
}

// Compares the points, read cyclically from s, with a loop that starts at vertex 0. Points that
// carry no template vertex match anything. The loop must have as many entries as there are points,
// which build_fill checks first. With n = 4 and s = 3, the points are read as 3, 0, 1, 2.
bool loop_matches(const std::vector<MappedBoundaryPoint>& points, std::size_t s,
                  const std::vector<std::uint8_t>& loop) {
    const std::size_t n = points.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto& p = points[(s + k) % n];
        if (p.carries_vertex && p.template_vertex != loop[k]) return false;
    }
    return true;
}

}  // namespace

std::expected<PatchFill, PatchSolverError> build_fill(EvaluatedPatch patch) {
    // Copies the shared pointers, so the key stays valid after the patch is moved into the result.
    FillKey key{patch.template_id, patch.assignment, patch.face_patterns};
    FillCache& cache = fill_cache();
    // Lookup and insert are separate steps, unlike the pattern cache's single call, so that a
    // failure can be inspected before it is stored. Two threads that miss on the same key may both
    // compute it.
    std::optional<CachedFill> cached = cache.lookup(key);
    if (cached) {
        cache.count_hit();
    } else {
        cache.count_miss();
        auto built = compute_fill_topology(patch);
        // A graph that is not consistent says nothing about the key's other
        // users: it is not remembered.
        if (!built && built.error().kind == PatchSolverErrorKind::Mesh) return std::unexpected(built.error());
        CachedFill value = built ? CachedFill{*built, {}} : CachedFill{nullptr, built.error()};
        std::uint64_t weight = weigh(key, value);
        cached = cache.insert(key, std::move(value), weight);
    }
    if (!cached->topology) return std::unexpected(cached->failure);
    // The local copy in `cached` holds a share of the topology, so this reference lives through
    // the call whatever happens to the cache entry.
    const FillTopology& t = *cached->topology;

    const auto& points = patch.boundary;
    const std::size_t n = points.size();
    if (n == 0 || t.boundary_forward->size() != n) return std::unexpected(Error::computation_failed());
    auto s = start_point(points);
    if (!s) return std::unexpected(Error::computation_failed());
    SharedBytes loop;
    SharedBytes corners;
    // The forward direction is tried first and wins when the points fit both, as can happen when
    // few of them carry a vertex.
    if (loop_matches(points, *s, *t.boundary_forward)) {
        loop = t.boundary_forward;
        corners = t.corners_forward;
    } else if (loop_matches(points, *s, *t.boundary_backward)) {
        loop = t.boundary_backward;
        corners = t.corners_backward;
    } else {
        return std::unexpected(Error::invalid_input());
    }
    // Sized for all vertices. The loop below fills in the boundary ones with the source of their
    // point; interior vertices keep the default record.
    std::vector<VertexRecord> records(t.vertex_count);
    for (std::size_t k = 0; k < loop->size(); ++k) records[(*loop)[k]] = {points[(*s + k) % n].source, true};

    PatchFill fill;
    fill.vertex_records = std::make_shared<const std::vector<VertexRecord>>(std::move(records));
    fill.boundary_loop = std::move(loop);
    fill.corners = std::move(corners);
    fill.face_sizes = t.face_sizes;
    fill.interior_adjacency = t.interior_adjacency;
    // Done last, because `points` refers into the patch.
    fill.patch = std::move(patch);
    return fill;
}

SharedAdjacency build_interior_adjacency(std::uint64_t vertex_count, std::span<const std::uint8_t> boundary,
                                         std::span<const std::uint8_t> corners, std::span<const std::uint8_t> sizes) {
    std::vector<bool> on_boundary(vertex_count, false);
    for (std::uint8_t v : boundary) {
        if (v < vertex_count) on_boundary[v] = true;
    }
    auto adjacency = std::make_shared<InteriorAdjacency>();
    std::vector<std::uint32_t> position(vertex_count, kNone);
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        if (on_boundary[v]) continue;
        // An interior vertex's place in the compact list. Boundary vertices keep kNone, and the
        // test below uses that to tell the two apart.
        position[v] = static_cast<std::uint32_t>(adjacency->interior_vertices.size());
        adjacency->interior_vertices.push_back(v);
    }
    auto interior = [&](std::uint8_t v) { return v < vertex_count && position[v] != kNone; };
    // One bit per possible neighbour (ids are bytes): emitting the set bits
    // in order lists each vertex's neighbours ascending and once.
    const std::size_t count = adjacency->interior_vertices.size();
    std::vector<std::array<std::uint64_t, 4>> seen(count, std::array<std::uint64_t, 4>{});
    auto mark = [&](std::uint8_t from, std::uint8_t to) {
        // Needs an interior `from`, since its position is used as an index. Neighbour 130 sets bit
        // 2 of word 2, and the readout below gives it back as 64 * 2 + 2.
        seen[position[from]][to >> 6] |= std::uint64_t{1} << (to & 63);
    };
    std::size_t at = 0;
    for (std::uint8_t size : sizes) {
        if (at + size > corners.size()) break;
        for (std::size_t k = 0; k < size; ++k) {
            std::uint8_t x = corners[at + k];
            // The modulo closes the face: the last corner pairs with the first.
            std::uint8_t y = corners[at + (k + 1) % size];
            if (interior(x)) mark(x, y);
            if (interior(y)) mark(y, x);
        }
        at += size;
    }
    // One entry more than there are vertices, so the neighbours of j are the range from offsets[j]
    // to offsets[j + 1], even for the last one. Equal offsets mean no neighbours.
    adjacency->offsets.assign(count + 1, 0);
    for (std::size_t j = 0; j < count; ++j) {
        adjacency->offsets[j] = static_cast<std::uint16_t>(adjacency->neighbours.size());
        for (std::size_t word = 0; word < 4; ++word) {
            // bits & (bits - 1) clears the lowest set bit, the one just emitted.
            for (std::uint64_t bits = seen[j][word]; bits != 0; bits &= bits - 1) {
                adjacency->neighbours.push_back(static_cast<std::uint8_t>(64 * word + std::countr_zero(bits)));
            }
        }
    }
    adjacency->offsets[count] = static_cast<std::uint16_t>(adjacency->neighbours.size());
    return adjacency;
}

// Moves each interior point part of the way to the mean of its neighbours. With factor 0.5, a
// point at (0, 0) and four neighbours summing to (16, 8), the weight is 0.125 and the point moves
// to (2, 1). Boundary points are read but never written.
void relax_interior_points(std::vector<base::Vec2>& points, const InteriorAdjacency& adjacency,
                           std::uint64_t iterations, const std::atomic<bool>& cancel, float factor) {
    const std::size_t count = adjacency.interior_vertices.size();
    if (count == 0) return;
    std::vector<float> weights(count, 0.0f);
    for (std::size_t j = 0; j < count; ++j) {
        std::size_t d = adjacency.offsets[j + 1] - adjacency.offsets[j];
        if (d > 0) weights[j] = factor / static_cast<float>(d);
    }
    for (std::uint64_t it = 0; it < iterations; ++it) {
        // Polled once per pass. On cancellation the points keep the state of the last finished
        // pass, and the caller gets no sign of it.
        if (cancel.load(std::memory_order_relaxed)) return;
        for (std::size_t j = 0; j < count; ++j) {
            std::size_t begin = adjacency.offsets[j];
            std::size_t end = adjacency.offsets[j + 1];
            if (begin == end) continue;
            base::Vec2 sum;
            for (std::size_t k = begin; k < end; ++k) sum = sum + points[adjacency.neighbours[k]];
            // Updated in place, so later vertices in the same pass already see the new position.
            // The result therefore depends on the order of the interior vertices.
            base::Vec2& p = points[adjacency.interior_vertices[j]];
            p = p * (1.0f - factor) + sum * weights[j];
        }
    }
}

// Adds plane positions for all vertices to a fill that build_fill has completed; its records, loop
// and adjacency are dereferenced without a check. A cancelled run still returns the fill, with the
// layout reached so far.
std::expected<PatchFill, PatchSolverError> relax_fill_layout(PatchFill fill, std::uint64_t iterations,
                                                             const std::atomic<bool>& cancel, float factor) {
    const auto& points = fill.patch.boundary;
    const std::size_t n = points.size();
    if (n == 0) return std::unexpected(Error::invalid_input());
    base::Vec2 sum;
    // Summing offsets from the first point keeps the numbers small when the patch lies far from
    // the origin, which limits float rounding.
    for (const auto& p : points) sum = sum + (p.plane - points[0].plane);
    base::Vec2 centre = points[0].plane + sum * (1.0f / static_cast<float>(n));
    // Vertices all begin at the centre. The loop below puts the boundary ones on their points, and
    // relaxation spreads the interior from there.
    std::vector<base::Vec2> layout(fill.vertex_records->size(), centre);
    auto s = start_point(points);
    if (!s) return std::unexpected(Error::computation_failed());
    const auto& loop = *fill.boundary_loop;
    // Uses the same start point and cyclic order as build_fill did for the records, so a vertex's
    // position and its source come from the same point.
    for (std::size_t k = 0; k < loop.size(); ++k) layout[loop[k]] = points[(*s + k) % n].plane;
    relax_interior_points(layout, *fill.interior_adjacency, iterations, cancel, factor);
    fill.layout_points = std::make_shared<const std::vector<base::Vec2>>(std::move(layout));
    return fill;
}

// The two counters are read one after the other, so lookups on other threads can fall between
// them.
FillCacheStats fill_cache_stats() { return {fill_cache().hits(), fill_cache().misses()}; }

}  // namespace tv::solver
