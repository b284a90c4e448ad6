/*
 * Builds a small mesh from a few parameter bytes and flattens it into vertex, corner and size
 * lists. A request first goes to a shared cache; on a miss a base layout of quads or a triangle
 * fan is made, edge loops refine the quad layouts, and the result is numbered from a start vertex
 * on the boundary. Half-edges come in pairs, 2e and 2e + 1 for edge e, so h ^ 1 is the twin and h
 * / 2 the edge. A step that fails may leave its mesh half edited; the builder then drops that mesh
 * and yields a null fill.
 */
#include "solver/face_pattern.h"

#include <algorithm>

#include "base/assert.h"
#include "base/small_vector.h"
#include "solver/internal/sharded_cache.h"

namespace tv::solver {

// Sets how many bytes after the kind take part in equality and hashing. The counts must cover what
// build_quads reads for the same kind; if one were too low, two different layouts would share a
// cache entry.
std::size_t FacePattern::used_parameters() const {
    switch (kind()) {
        case 2: return 2;
        case 3:
        case 4: return 4;
        case 0:
        case 1:
        case 5: return 5;
        default: return 3;
    }
}

// Bytes the kind does not use are skipped, so two kind 2 patterns that differ in byte 3 are equal
// and share one cached fill.
bool operator==(const FacePattern& a, const FacePattern& b) {
    if (a.kind() != b.kind()) return false;
    std::size_t used = a.used_parameters();
    return std::equal(a.bytes.begin() + 1, a.bytes.begin() + 1 + static_cast<std::ptrdiff_t>(used),
                      b.bytes.begin() + 1);
}

// Covers the same bytes as operator==, which hashed lookup needs: equal patterns must give equal
// hashes. Mixing after each byte makes the order of the parameters matter.
std::uint64_t hash_value(const FacePattern& pattern) {
    std::uint64_t h = pattern.kind();
    for (std::size_t i = 1; i <= pattern.used_parameters(); ++i) h = mix_hash(h * 257 + pattern.bytes[i]);
    return h;
}

namespace {

// The point count belongs to the key because the same pattern can succeed for one count and fail
// for a smaller one.
struct PatternKey {
    FacePattern pattern;
    std::uint64_t count = 0;
    friend bool operator==(const PatternKey&, const PatternKey&) = default;
};

struct PatternKeyHash {
    std::size_t operator()(const PatternKey& key) const { return mix_hash(hash_value(key.pattern) ^ key.count); }
};

using PatternFillCache = ShardedCache<PatternKey, SharedPatternFill, PatternKeyHash>;

// A function-local static is constructed on first use, and C++ makes concurrent first callers wait
// for that one construction.
PatternFillCache& pattern_fill_cache() {
    static PatternFillCache cache(8u << 20);
    return cache;
}

// Vertices come first so that the faces can refer to ids 0 to vertices - 1; this relies on the
// topology being empty at the start.
bool add_faces(Topology& topology, std::uint32_t vertices, std::span<const std::array<std::uint32_t, 4>> faces) {
    for (std::uint32_t v = 0; v < vertices; ++v) topology.add_vertex();
    for (const auto& face : faces) {
        if (!topology.add_face(face)) return false;
    }
    return true;
}

// Moves kept elements from the back into removed slots at the front.
std::vector<std::uint32_t> compaction_map(const std::vector<bool>& removed, std::size_t& kept) {
    // Gives each old index its new one, or kNone if removed. Elements outside the moves keep their
    // index, so order is not preserved. With 1 and 4 of six removed, 5 moves into slot 1 and the
    // map is {0, none, 2, 3, none, 1}, with kept = 4.
    std::vector<std::uint32_t> map(removed.size());
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint32_t>(i);
    std::size_t front = 0;
    std::size_t back = removed.size();
    while (true) {
        while (front < back && !removed[front]) ++front;
        while (back > front && removed[back - 1]) --back;
        if (front + 1 >= back) break;
        map[back - 1] = static_cast<std::uint32_t>(front);
        map[front] = kNone;
        ++front;
        --back;
    }
    kept = 0;
    for (bool r : removed) kept += r ? 0 : 1;
    // Removed slots at the tail were skipped by the scan and still map to themselves, so they are
    // cleared here.
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (removed[i]) map[i] = kNone;
    }
    return map;
}

// Rebuilds the half-edge and face arrays without the removed entries. Vertex ids do not change.
// Links, face starts and vertex starts that survive must no longer refer to a removed edge,
// because map_he would then do arithmetic on kNone and produce a meaningless id. Unlinking
// therefore has to come first.
void compact(Topology& topology, const std::vector<bool>& removed_edges, const std::vector<bool>& removed_faces) {
    std::size_t edges_kept = 0;
    std::size_t faces_kept = 0;
    auto edge_map = compaction_map(removed_edges, edges_kept);
    auto face_map = compaction_map(removed_faces, faces_kept);
    // Maps the edge and keeps the side bit, so twins stay paired after the move.
    auto map_he = [&](std::uint32_t h) { return h == kNone ? kNone : edge_map[h / 2] * 2 + (h & 1u); };
    auto map_face = [&](std::uint32_t f) { return f == kNone ? kNone : face_map[f]; };
    std::vector<HalfEdge> halfedges(edges_kept * 2);
    for (std::size_t e = 0; e < removed_edges.size(); ++e) {
        if (removed_edges[e]) continue;
        for (std::uint32_t side = 0; side < 2; ++side) {
            HalfEdge r = topology.halfedges[e * 2 + side];
            halfedges[edge_map[e] * 2 + side] = {map_face(r.face), r.head, map_he(r.prev), map_he(r.next)};
        }
    }
    std::vector<std::uint32_t> faces(faces_kept);
    for (std::size_t f = 0; f < removed_faces.size(); ++f) {
        if (!removed_faces[f]) faces[face_map[f]] = map_he(topology.face_halfedges[f]);
    }
    for (auto& h : topology.vertex_halfedges) {
        if (h != kNone) h = map_he(h);
    }
    topology.halfedges = std::move(halfedges);
    topology.face_halfedges = std::move(faces);
}

// Merges the two triangles on either side of the edge 3-1 of a fan.
bool merge_fan_quad(Topology& topology) {
    // Edge 3-1 is shared by the fan's triangles before and after vertex 1. Taking it out turns (3,
    // p, 1) and (3, 1, n) into the quad 3, p, 1, n; the other triangles stay as they are.
    auto edge = topology.find_edge(3, 1);
    if (!edge) return false;
    std::uint32_t even = *edge * 2;
    std::uint32_t odd = even + 1;
    if (topology.is_boundary(even) || topology.is_boundary(odd)) return false;
    // Both ends need a third edge, so that each still has two when this one is gone.
    if (topology.vertex_valence(3) < 3 || topology.vertex_valence(1) < 3) return false;
    // Read before unlinking, while the odd side still names the face that is to disappear.
    std::uint32_t removed_face = topology.halfedges[odd].face;
    if (!topology.unlink_halfedge(even) || !topology.unlink_halfedge(odd)) return false;
    std::uint32_t kept_face = topology.halfedges[even].face;
    std::uint32_t start = topology.face_halfedges[kept_face];
    // The joined loop still holds half-edges labelled with the removed face. They must take the
    // kept face's id before compact maps face ids, or they would end up with no face.
    for (std::uint32_t h : collect_face_halfedges(topology, start, start)) {
        if (!topology.valid_halfedge(h)) return false;
        topology.halfedges[h].face = kept_face;
    }
    std::vector<bool> removed_edges(topology.edge_count(), false);
    std::vector<bool> removed_faces(topology.face_count(), false);
    removed_edges[*edge] = true;
    removed_faces[removed_face] = true;
    compact(topology, removed_edges, removed_faces);
    return true;
}

// Vertex 3 is the hub and the outline runs 0, side_b points, 1, side_a points, 2. With side_a = 1
// and side_b = 2 it is 0, 4, 5, 1, 6, 2: seven vertices and five triangles, four faces after the
// merge. The last vertex is not joined back to 0, so the hub lies on the boundary.
bool build_fan(Topology& topology, std::uint8_t side_a, std::uint8_t side_b) {
    std::uint32_t vertices = (std::uint32_t{side_a} + side_b + 4) & 0xFFu;
    std::vector<std::uint32_t> outline{0};
    for (std::uint32_t i = 0; i < side_b; ++i) outline.push_back(4 + i);
    outline.push_back(1);
    for (std::uint32_t i = 0; i < side_a; ++i) outline.push_back(4 + side_b + i);
    outline.push_back(2);
    TV_ASSERT(outline.size() == std::size_t{side_a} + side_b + 3);
    // The vertex count wraps at 256, so this holds only while side_a + side_b is at most 251.
    TV_ASSERT(vertices == outline.size() + 1);
    for (std::uint32_t v = 0; v < vertices; ++v) topology.add_vertex();
    for (std::size_t j = 0; j + 1 < outline.size(); ++j) {
        std::array<std::uint32_t, 3> triangle{3, outline[j], outline[j + 1]};
        if (!topology.add_face(triangle)) return false;
    }
    return merge_fan_quad(topology);
}

struct Loop {
    std::uint32_t a, b;
    std::uint8_t count;
};

// Lays down the base quads, then refines them with loops, and sets start to the boundary vertex
// where numbering begins. For kind 2 with p1 = 1 and p2 = 2, one quad becomes a 2 by 3 grid: 12
// vertices, 10 of them on the boundary.
bool build_quads(Topology& topology, const FacePattern& p, std::uint8_t& start) {
    using Face = std::array<std::uint32_t, 4>;
    const auto& b = p.bytes;
    auto run = [&](std::uint32_t vertices, std::initializer_list<Face> faces, std::initializer_list<Loop> loops) {
        if (!add_faces(topology, vertices, std::span(faces.begin(), faces.size()))) return false;
        // Each loop is found by its two end vertices, so an earlier loop must not have split that
        // edge. In these layouts the rings through the listed edges do not cut one another's
        // listed edge; a new layout has to keep that.
        for (const Loop& loop : loops) {
            if (!insert_edge_loops(topology, loop.a, loop.b, loop.count)) return false;
        }
        return true;
    };
    switch (p.kind()) {
        case 2: start = 0; return run(4, {{0, 1, 2, 3}}, {{1, 2, b[1]}, {0, 1, b[2]}});
        case 3:
            start = b[1];
            return run(7, {{0, 4, 5, 6}, {4, 1, 2, 5}, {5, 2, 3, 6}}, {{1, 2, b[2]}, {2, 3, b[3]}, {4, 1, b[4]}});
        case 4:
            start = b[1];
            return run(8, {{0, 4, 7, 3}, {4, 5, 6, 7}, {5, 1, 2, 6}, {7, 6, 2, 3}},
                       {{1, 2, b[2]}, {2, 3, b[3]}, {5, 1, b[4]}});
        case 0:
        case 1:
        case 5:
            start = b[1];
            return run(10, {{0, 4, 9, 7}, {4, 5, 8, 9}, {5, 1, 6, 8}, {7, 9, 8, 3}, {8, 6, 2, 3}},
                       {{1, 6, b[2]}, {2, 3, b[3]}, {4, 5, b[4]}, {6, 2, b[5]}});
        default: start = b[1]; return build_fan(topology, b[2], b[3]);
    }
}

SharedPatternFill compute_pattern_fill(const FacePattern& pattern, std::uint64_t count) {
    base::SmallVector<std::uint32_t, 64> values;
    // Values are the plain indices 0 to count - 1, so a boundary vertex's value is its position
    // along the boundary.
    for (std::uint64_t i = 0; i < count; ++i) values.push_back(static_cast<std::uint32_t>(i));
    Topology topology;
    std::uint8_t start = 0;
    if (!build_quads(topology, pattern, start)) return nullptr;
    auto fill = extract_pattern_fill(topology, start, std::span(values.begin(), values.size()));
    if (!fill) return nullptr;
    return std::make_shared<const PatternFill>(std::move(*fill));
}

// Walks one quad of a ring: splits the opposite side of `entering` (whose
// edge is already split and ends at the new vertex) and the quad. Gives the
// half-edge that enters the next quad, or kNone at the end of the ring.
std::optional<std::uint32_t> cut_quad(Topology& topology, std::uint32_t entering) {
    // Refers to the vector and not to an element, so it stays usable when the splits below grow
    // the array.
    auto& he = topology.halfedges;
    std::uint32_t x = entering;
    // The split gave the quad a fifth side, so the side opposite `entering` is three next links
    // away, not two.
    for (int i = 0; i < 3; ++i) {
        if (!topology.valid_halfedge(x)) return std::nullopt;
        x = he[x].next;
    }
    std::uint32_t opposite = x;
    if (!topology.valid_halfedge(opposite)) return std::nullopt;
    std::uint32_t far_face = he[opposite ^ 1u].face;
    // Must be tested before the split below, which adds a side to the neighbour's loop and would
    // make a quad count as five.
    bool far_quad = far_face != kNone && topology.loop_size(opposite ^ 1u) == std::optional<std::size_t>(4);
    std::uint32_t v = topology.add_vertex();
    auto next_entering = topology.split_edge(opposite, v);
    if (!next_entering) return std::nullopt;
    if (!topology.split_face(entering, opposite)) return std::nullopt;
    return far_quad ? *next_entering : kNone;
}

bool insert_one_loop(Topology& topology, std::uint32_t edge) {
    auto& he = topology.halfedges;
    // First walks through the quads on one side to an end of the ring: a boundary or a face that
    // is not a quad. The cut then starts there and crosses the whole ring in one direction. A ring
    // that closes on itself has no such end and fails at the step limit.
    std::uint32_t h = edge * 2 + 1;
    for (std::size_t steps = 0;; ++steps) {
        if (steps > 999 || !topology.valid_halfedge(h)) return false;
        if (he[h].face == kNone) break;
        auto size = topology.loop_size(h);
        if (!size) return false;
        if (*size != 4) break;
        // Two next links reach the opposite side of the quad, and its twin lies in the
        // neighbouring face.
        h = he[he[h].next].next ^ 1u;
    }
    // Turns back into the last quad passed, or into the other side of the starting edge if no step
    // was taken.
    std::uint32_t c = h ^ 1u;
    if (!topology.valid_halfedge(c) || he[c].face == kNone || topology.loop_size(c) != std::optional<std::size_t>(4)) {
        return false;
    }
    // Taken before the cut, because each split adds edges and a live count would grow along with
    // the loop it limits.
    const std::size_t bound = topology.edge_count();
    std::uint32_t v = topology.add_vertex();
    if (!topology.split_edge(c, v)) return false;
    std::uint32_t entering = c;
    for (std::size_t quads = 0; entering != kNone; ++quads) {
        if (quads > bound) return false;
        auto next = cut_quad(topology, entering);
        if (!next) return false;
        entering = *next;
    }
    return true;
}

}  // namespace

bool insert_edge_loops(Topology& topology, std::uint32_t a, std::uint32_t b, std::uint8_t count) {
    if (count == 0) return true;
    // Looked up once: after the first pass a and b are no longer neighbours. The edge id still
    // names one piece of the split edge, and later passes cut that piece again.
    auto edge = topology.find_edge(a, b);
    if (!edge) return false;
    for (std::uint8_t pass = 0; pass < count; ++pass) {
        if (!insert_one_loop(topology, *edge)) return false;
    }
    return true;
}

std::optional<PatternFill> extract_pattern_fill(const Topology& topology, std::uint8_t start,
                                                std::span<const std::uint32_t> values) {
    if (start >= topology.vertex_count() || topology.vertex_halfedges[start] == kNone) return std::nullopt;
    std::uint32_t first = topology.vertex_halfedges[start];
    if (!topology.valid_halfedge(first)) return std::nullopt;
    TV_ASSERT_MSG(topology.is_boundary(first),
                  "extract: vertex_halfedge of initial vertex must be a boundary halfedge");
    std::vector<std::uint32_t> index(topology.vertex_count(), kNone);
    PatternFill fill;
    std::uint32_t h = first;
    do {
        // Besides limiting the boundary to the given values, this ends the walk if the prev links
        // never return to `first`.
        if (fill.vertices.size() >= values.size() || fill.vertices.size() > topology.halfedges.size()) {
            return std::nullopt;
        }
        std::uint32_t v = topology.tail(h);
        if (v >= index.size()) return std::nullopt;
        index[v] = static_cast<std::uint32_t>(fill.vertices.size());
        fill.vertices.push_back({0, values[fill.vertices.size()]});
        // Boundary half-edges run against the faces, so following prev gives the faces' own
        // direction. A single quad 0, 1, 2, 3 started at 0 is numbered 0, 1, 2, 3.
        h = topology.halfedges[h].prev;
        if (!topology.valid_halfedge(h)) return std::nullopt;
    } while (h != first);
    // Vertices the boundary walk did not reach count as interior and follow in id order, so after
    // this each vertex has an index.
    for (std::size_t v = 0; v < index.size(); ++v) {
        if (index[v] != kNone) continue;
        index[v] = static_cast<std::uint32_t>(fill.vertices.size());
        fill.vertices.push_back({1, 0});
    }
    for (std::size_t f = 0; f < topology.face_count(); ++f) {
        std::uint32_t s = topology.face_halfedges[f];
        auto size = topology.loop_size(s);
        if (!size || *size > 255) return std::nullopt;
        std::uint32_t x = s;
        for (std::size_t k = 0; k < *size; ++k) {
            std::uint32_t vi = index[topology.tail(x)];
            // Checked before the cast, since a larger index would silently wrap in the byte-sized
            // corner list.
            if (vi >= 256) return std::nullopt;
            fill.corners.push_back(static_cast<std::uint8_t>(vi));
            x = topology.halfedges[x].next;
        }
        fill.sizes.push_back(static_cast<std::uint8_t>(*size));
    }
    return fill;
}

SharedPatternFill build_face_pattern_fill(const FacePattern& pattern, std::uint64_t boundary_points) {
    PatternKey key{pattern, boundary_points};
    // The weight counts the contents of the three lists on top of a fixed part. A quad with 4
    // vertices, 4 corners and 1 size weighs 336 + 32 + 4 + 1 = 373; a remembered failure weighs
    // the fixed part.
    return pattern_fill_cache().get_or_compute(
        key, [&] { return compute_pattern_fill(pattern, boundary_points); },
        [](const SharedPatternFill& fill) -> std::uint64_t {
            if (!fill) return 336;
            return 336 + 8 * fill->vertices.size() + fill->corners.size() + fill->sizes.size();
        });
}

PatternCacheStats face_pattern_cache_stats() { return {pattern_fill_cache().hits(), pattern_fill_cache().misses()}; }

}  // namespace tv::solver
