#include "target/target_lod.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

namespace tv::target {

namespace {

using base::Vec3;

constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kShared = kUnused - 1;

// A hash table of 64-bit keys for one cluster's vertices or edges, in one
// allocation (a node per entry made the allocator the levels' main cost).
// The all-ones key is not stored.
template <class Value>
class FlatTable {
public:
    explicit FlatTable(std::size_t most) : slots_(std::bit_ceil(std::max<std::size_t>(2 * most, 16))) {}

    // The entry of `key`, made with `value` when there is none; whether it
    // was made.
    std::pair<Value*, bool> try_emplace(std::uint64_t key, Value value) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = mix(key) & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.key == key) return {&slot.value, false};
            if (slot.key == kEmpty) {
                slot = {key, value};
                return {&slot.value, true};
            }
        }
    }
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.key != kEmpty) visit(slot.key, slot.value);
        }
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
    static std::uint64_t mix(std::uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        return key ^ (key >> 33);
    }
    struct Slot {
        std::uint64_t key = kEmpty;
        Value value{};
    };
    std::vector<Slot> slots_;
};

std::uint64_t hash_of(std::array<std::uint32_t, 3> words) {
    std::uint64_t h = (std::uint64_t{words[0]} << 32 | words[1]) * 0x9e3779b97f4a7c15ull;
    h = (h ^ (h >> 29) ^ words[2]) * 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

// The indices with each vertex replaced by the first vertex of the same
// place, `place_of` giving three words per vertex.
template <class PlaceOf>
std::vector<std::uint32_t> indices_welded_by(std::size_t vertex_count, std::span<const std::uint32_t> indices,
                                             PlaceOf&& place_of) {
    // Vertices by a hash of their place, then by number: equal places run
    // together, the first of them leading.
    struct Keyed {
        std::uint64_t hash;
        std::uint32_t vertex;
        bool operator<(const Keyed& other) const {
            return hash != other.hash ? hash < other.hash : vertex < other.vertex;
        }
    };
    std::vector<Keyed> order(vertex_count);
    tbb::parallel_for(std::size_t{0}, order.size(), [&](std::size_t v) {
        order[v] = {hash_of(place_of(static_cast<std::uint32_t>(v))), static_cast<std::uint32_t>(v)};
    });
    tbb::parallel_sort(order.begin(), order.end());
    std::vector<std::uint32_t> first(vertex_count);
    std::size_t lead = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].hash != order[lead].hash) lead = i;
        // A hash shared by different places (all but never) leaves the
        // vertex on its own.
        const std::uint32_t v = order[i].vertex;
        first[v] = i != lead && place_of(order[lead].vertex) == place_of(v) ? order[lead].vertex : v;
    }
    std::vector<std::uint32_t> welded(indices.size());
    tbb::parallel_for(std::size_t{0}, indices.size(), [&](std::size_t i) { welded[i] = first[indices[i]]; });
    return welded;
}

// The indices with each vertex replaced by the first vertex at the same
// position: a surface split where its colours or texture coordinates
// change is one surface to the levels, so its split edges are neither open
// nor able to part.
std::vector<std::uint32_t> welded_indices(std::span<const Vec3> positions, std::span<const std::uint32_t> indices) {
    return indices_welded_by(positions.size(), indices, [&](std::uint32_t v) {
        // +0 and -0 are one place.
        const Vec3 p = positions[v];
        return std::array<std::uint32_t, 3>{std::bit_cast<std::uint32_t>(p.x + 0.0f),
                                            std::bit_cast<std::uint32_t>(p.y + 0.0f),
                                            std::bit_cast<std::uint32_t>(p.z + 0.0f)};
    });
}

// The box of the drawn triangles' finite corners.
struct Box {
    Vec3 min{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    Vec3 max{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
             -std::numeric_limits<float>::max()};
};

bool is_finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// How many times over, on average, the drawn triangles cover the largest
// side of their box: about 1 for a height field, pi for a sphere, a few
// for folded cloth; as many as there are layers for a pile of triangles
// over one place, each of which a rasteriser fills again.
double overdraw(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                std::span<const ClusterTriangles> clusters, Box& box) {
    double area = 0.0;
    for (const ClusterTriangles& c : clusters) {
        for (std::size_t i = std::size_t{c.first} * 3; i < (std::size_t{c.first} + c.count) * 3; i += 3) {
            const Vec3 a = positions[indices[i]], b = positions[indices[i + 1]], d = positions[indices[i + 2]];
            if (!is_finite(a) || !is_finite(b) || !is_finite(d)) continue;
            for (const Vec3 p : {a, b, d}) {
                box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
                box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
            }
            const Vec3 n = base::cross(b - a, d - a);
            area += 0.5 * std::sqrt(double{n.x} * n.x + double{n.y} * n.y + double{n.z} * n.z);
        }
    }
    if (!(box.min.x <= box.max.x)) return 0.0;
    const double x = double{box.max.x} - box.min.x, y = double{box.max.y} - box.min.y,
                 z = double{box.max.z} - box.min.z;
    const double side = std::max({x * y, y * z, z * x});
    return side > 0.0 ? area / side : 0.0;
}

// A pile this deep is not a surface: its triangles are welded on a coarse
// grid (below), where a surface keeps its exact corners.
constexpr double kMostOverdraw = 64.0;
// The grid's cells a side of the box.
constexpr float kPileCells = 1024.0f;

// The indices with each vertex replaced by the first vertex in its cell of
// a grid of kPileCells a side over `box`: triangles of a pile that almost
// coincide (a hair apart) become repeats of one another. (Those smaller
// than a cell stay: they cost a rasteriser little.) Vertices that are not
// finite stay apart.
std::vector<std::uint32_t> pile_welded_indices(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                                               const Box& box) {
    const float extent = std::fmax(std::fmax(box.max.x - box.min.x, box.max.y - box.min.y), box.max.z - box.min.z);
    const float cell = extent / kPileCells;
    return indices_welded_by(positions.size(), indices, [&](std::uint32_t v) {
        const Vec3 p = positions[v];
        if (!is_finite(p) || !(cell > 0.0f)) {
            // Above every cell number: a place of its own.
            return std::array<std::uint32_t, 3>{~0u, v, 0u};
        }
        const auto at = [&](float x, float low) {
            return static_cast<std::uint32_t>(std::clamp(std::floor((x - low) / cell), 0.0f, kPileCells));
        };
        return std::array<std::uint32_t, 3>{at(p.x, box.min.x), at(p.y, box.min.y), at(p.z, box.min.z)};
    });
}

// The drawn triangles without repeats (see the header).
struct DrawnTriangles {
    std::vector<std::uint32_t> indices;    // the welded corners of the triangles kept
    std::vector<std::uint32_t> triangles;  // the piece triangle of each
    std::vector<ClusterTriangles> clusters;
};

// Nothing when no drawn triangle repeats an earlier one (the piece then
// draws as it is); the first of equal triangles is the one kept.
std::optional<DrawnTriangles> without_repeats(std::span<const std::uint32_t> welded,
                                              std::span<const ClusterTriangles> clusters) {
    // The corners turned so that the least leads: one key per triangle and
    // turn, so a triangle facing the other way is not a repeat.
    const auto corners_of = [&](std::uint32_t t) {
        std::array<std::uint32_t, 3> c{welded[3 * std::size_t{t}], welded[3 * std::size_t{t} + 1],
                                       welded[3 * std::size_t{t} + 2]};
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        return c;
    };
    // One entry per drawn triangle in the clusters' order. Clusters may
    // share a triangle: each of them keeps drawing it, only other triangles
    // with its corners are repeats.
    std::vector<std::uint32_t> triangles;
    for (const ClusterTriangles& c : clusters) {
        for (std::uint32_t t = c.first; t < c.first + c.count; ++t) triangles.push_back(t);
    }
    struct Keyed {
        std::uint64_t hash;
        std::uint32_t entry;
        bool operator<(const Keyed& other) const { return hash != other.hash ? hash < other.hash : entry < other.entry; }
    };
    std::vector<Keyed> order(triangles.size());
    tbb::parallel_for(std::size_t{0}, order.size(), [&](std::size_t i) {
        order[i] = {hash_of(corners_of(triangles[i])), static_cast<std::uint32_t>(i)};
    });
    tbb::parallel_sort(order.begin(), order.end());
    std::vector<bool> repeated(triangles.size(), false);
    bool any = false;
    for (std::size_t i = 1, lead = 0; i < order.size(); ++i) {
        if (order[i].hash != order[lead].hash) {
            lead = i;
        } else if (const std::uint32_t t = triangles[order[i].entry], first = triangles[order[lead].entry];
                   t != first && corners_of(t) == corners_of(first)) {
            repeated[order[i].entry] = any = true;
        }
    }
    if (!any) return std::nullopt;
    DrawnTriangles drawn;
    std::size_t entry = 0;
    for (const ClusterTriangles& c : clusters) {
        const auto first = static_cast<std::uint32_t>(drawn.triangles.size());
        for (std::uint32_t t = c.first; t < c.first + c.count; ++t) {
            if (repeated[entry++]) continue;
            drawn.triangles.push_back(t);
            const auto corners = welded.subspan(3 * std::size_t{t}, 3);
            drawn.indices.insert(drawn.indices.end(), corners.begin(), corners.end());
        }
        drawn.clusters.push_back({first, static_cast<std::uint32_t>(drawn.triangles.size()) - first});
    }
    return drawn;
}

// Per vertex the one cluster whose drawn triangles use it, kShared when
// several do, kUnused when none does.
std::vector<std::uint32_t> vertex_owners(std::size_t vertex_count, std::span<const std::uint32_t> indices,
                                         std::span<const ClusterTriangles> clusters) {
    std::vector<std::uint32_t> owners(vertex_count, kUnused);
    for (std::uint32_t c = 0; c < clusters.size(); ++c) {
        const std::size_t begin = std::size_t{clusters[c].first} * 3;
        const std::size_t end = begin + std::size_t{clusters[c].count} * 3;
        for (std::size_t i = begin; i < end; ++i) {
            std::uint32_t& owner = owners[indices[i]];
            owner = owner == kUnused || owner == c ? c : kShared;
        }
    }
    return owners;
}

float mean_edge(std::span<const Vec3> positions, std::span<const std::uint32_t> corners) {
    double sum = 0.0;
    std::size_t edges = 0;
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        for (int k = 0; k < 3; ++k) {
            const Vec3 d = positions[corners[i + (k + 1) % 3]] - positions[corners[i + k]];
            const double length = std::sqrt(double{d.x} * d.x + double{d.y} * d.y + double{d.z} * d.z);
            if (!std::isfinite(length)) continue;
            sum += length;
            ++edges;
        }
    }
    return edges == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(edges));
}

bool keeps_facing(std::span<const Vec3> positions, std::span<const std::uint32_t> before,
                  std::array<std::uint32_t, 3> after) {
    const auto normal = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return base::cross(positions[b] - positions[a], positions[c] - positions[a]);
    };
    const Vec3 n0 = normal(before[0], before[1], before[2]);
    const Vec3 n1 = normal(after[0], after[1], after[2]);
    // Within 60 degrees: a sliver turned on its edge lights like a speck.
    const float along = base::dot(n0, n1);
    return along > 0.0f && along * along > 0.25f * base::dot(n0, n0) * base::dot(n1, n1);
}

using DirectedEdge = std::pair<std::uint32_t, std::uint32_t>;

struct ClusterOutput {
    ClusterLevels levels;
    std::vector<std::uint32_t> indices;  // the levels one after another
    std::vector<std::uint32_t> sources;  // piece triangle per output triangle
    // The cluster's edges no other of its triangles runs back (piece
    // vertices, in the direction the triangle runs them).
    std::vector<DirectedEdge> open_edges;
    bool tangled = false;  // an edge with three triangles, or two running it the same way
};

// A cluster's vertices in the order its triangles first use them, and each
// corner as a place in that list. `slots` is per-vertex scratch holding
// kUnused, left so.
struct LocalVertices {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> corners;
};

LocalVertices local_vertices(std::span<const std::uint32_t> corners, std::vector<std::uint32_t>& slots) {
    LocalVertices local;
    local.corners.reserve(corners.size());
    for (const std::uint32_t v : corners) {
        if (slots[v] == kUnused) {
            slots[v] = static_cast<std::uint32_t>(local.vertices.size());
            local.vertices.push_back(v);
        }
        local.corners.push_back(slots[v]);
    }
    for (const std::uint32_t v : local.vertices) slots[v] = kUnused;
    return local;
}

// Per local vertex whether it lies on an open edge of the cluster (its
// border with other clusters, or the surface's own), with those edges and
// whether some edge is tangled into `out`.
std::vector<bool> open_edge_vertices(const LocalVertices& local, ClusterOutput& out) {
    struct Use {
        std::uint32_t from;
        std::uint32_t count;
    };
    FlatTable<Use> uses(local.corners.size());
    for (std::size_t t = 0; t + 2 < local.corners.size(); t += 3) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t a = local.corners[t + k], b = local.corners[t + (k + 1) % 3];
            if (a == b) continue;
            const std::uint64_t key = std::uint64_t{std::min(a, b)} << 32 | std::max(a, b);
            const auto [use, fresh] = uses.try_emplace(key, Use{a, 1});
            if (fresh) continue;
            if (use->from == a) out.tangled = true;
            ++use->count;
        }
    }
    std::vector<bool> pinned(local.vertices.size(), false);
    uses.for_each([&](std::uint64_t key, const Use& use) {
        if (use.count > 2) out.tangled = true;
        if (use.count != 1) return;
        const auto low = static_cast<std::uint32_t>(key >> 32), high = static_cast<std::uint32_t>(key);
        pinned[low] = pinned[high] = true;
        const std::uint32_t to = use.from == low ? high : low;
        out.open_edges.emplace_back(local.vertices[use.from], local.vertices[to]);
    });
    return pinned;
}

// Whether every open edge of every cluster is met by exactly one other,
// running the other way: together the clusters close.
bool open_edges_pair_up(std::vector<DirectedEdge> edges) {
    std::sort(edges.begin(), edges.end());
    if (std::adjacent_find(edges.begin(), edges.end()) != edges.end()) return false;
    return std::all_of(edges.begin(), edges.end(), [&](const DirectedEdge& e) {
        return std::binary_search(edges.begin(), edges.end(), DirectedEdge{e.second, e.first});
    });
}

// The cone of the unit normals of the cluster's triangles: the normalised
// mean as the axis, the least dot product with it as the cosine (a little
// less, for the rounding of the culling pass's own arithmetic). The coarse
// levels stand in for the fine triangles within a cell of them, so the
// fine ones decide which way the cluster faces.
void set_normal_cone(std::span<const Vec3> positions, std::span<const std::uint32_t> corners, ClusterLevels& levels) {
    const auto for_each_normal = [&](auto&& use) {
        for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
            const Vec3 a = positions[corners[i]];
            const Vec3 n = base::cross(positions[corners[i + 1]] - a, positions[corners[i + 2]] - a);
            const float length = std::sqrt(base::dot(n, n));
            // A triangle without area covers no pixel.
            if (length > 0.0f && std::isfinite(length)) use(n * (1.0f / length));
        }
    };
    Vec3 sum{};
    for_each_normal([&](Vec3 n) { sum = sum + n; });
    const float length = std::sqrt(base::dot(sum, sum));
    if (!(length > 0.0f) || !std::isfinite(length)) return;
    const Vec3 axis = sum * (1.0f / length);
    float least = 1.0f;
    for_each_normal([&](Vec3 n) { least = std::fmin(least, base::dot(n, axis)); });
    levels.cone_axis = axis;
    levels.cone_cos = std::fmax(least - 1e-4f, -1.0f);
}

// What one cluster's levels are made from.
struct ClusterSource {
    std::span<const Vec3> positions;
    std::span<const std::uint32_t> indices;
    ClusterTriangles cluster;
    const LocalVertices& local;
    std::span<const std::uint32_t> owners;  // per piece vertex (vertex_owners)
    std::uint32_t self;
};

// Per local vertex the piece vertex it moves to: of the vertices in its
// grid cell, the one nearest their mean (a vertex at the cell's corner
// would turn more triangles over), for each vertex only this cluster uses
// and no open edge holds; itself for the others.
std::vector<std::uint32_t> snapped_vertices(const ClusterSource& source, const std::vector<bool>& pinned, Vec3 origin,
                                            float cell) {
    const std::vector<std::uint32_t>& vertices = source.local.vertices;
    constexpr std::uint32_t kStays = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> cell_of(vertices.size(), kStays);
    FlatTable<std::uint32_t> cells(vertices.size());
    // Sums in double: a few far vertices (coordinates near the float range)
    // would overflow a float sum, and a mean of infinity is nearest to no
    // vertex.
    struct Cell {
        std::array<double, 3> sum{};
        std::uint32_t count = 0;
        std::uint32_t nearest = kStays;  // a local vertex
        double distance = std::numeric_limits<double>::infinity();
    };
    std::vector<Cell> found;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const std::uint32_t v = vertices[i];
        if (source.owners[v] != source.self || pinned[i]) continue;
        const Vec3 p = source.positions[v] - origin;
        const float x = std::floor(p.x / cell), y = std::floor(p.y / cell), z = std::floor(p.z / cell);
        // Beyond 2^20 cells a side (or not finite) the vertex stays put.
        constexpr float kMost = 1048576.0f;
        if (!(x >= 0.0f && y >= 0.0f && z >= 0.0f && x < kMost && y < kMost && z < kMost)) continue;
        const std::uint64_t key = static_cast<std::uint64_t>(x) | static_cast<std::uint64_t>(y) << 21 |
                                  static_cast<std::uint64_t>(z) << 42;
        const auto [slot, fresh] = cells.try_emplace(key, static_cast<std::uint32_t>(found.size()));
        if (fresh) found.emplace_back();
        cell_of[i] = *slot;
        Cell& c = found[*slot];
        c.sum = {c.sum[0] + p.x, c.sum[1] + p.y, c.sum[2] + p.z};
        ++c.count;
    }
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        if (cell_of[i] == kStays) continue;
        Cell& c = found[cell_of[i]];
        const Vec3 p = source.positions[vertices[i]] - origin;
        const double n = static_cast<double>(c.count);
        const double dx = p.x - c.sum[0] / n, dy = p.y - c.sum[1] / n, dz = p.z - c.sum[2] / n;
        const double distance = dx * dx + dy * dy + dz * dz;
        if (distance < c.distance) {
            c.distance = distance;
            c.nearest = static_cast<std::uint32_t>(i);
        }
    }
    // A cell whose distances are not numbers has no nearest vertex: its
    // vertices stay.
    std::vector<std::uint32_t> moved(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const bool stays = cell_of[i] == kStays || found[cell_of[i]].nearest == kStays;
        moved[i] = stays ? vertices[i] : vertices[found[cell_of[i]].nearest];
    }
    return moved;
}

// The cluster's triangles around each local vertex.
struct VertexTriangles {
    std::vector<std::uint32_t> starts;  // one more than the vertices
    std::vector<std::uint32_t> triangles;

    explicit VertexTriangles(const LocalVertices& local) : starts(local.vertices.size() + 1, 0) {
        for (const std::uint32_t v : local.corners) ++starts[v + 1];
        for (std::size_t v = 1; v < starts.size(); ++v) starts[v] += starts[v - 1];
        triangles.resize(local.corners.size());
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < local.corners.size(); ++i)
            triangles[next[local.corners[i]]++] = static_cast<std::uint32_t>(i / 3);
    }
    std::span<const std::uint32_t> around(std::uint32_t v) const {
        return std::span(triangles).subspan(starts[v], starts[v + 1] - starts[v]);
    }
};

// One level: the cluster's vertices snapped to a grid (snapped_vertices);
// triangles left with a repeated corner go. A triangle the moves would
// turn over or on its edge would show its back or a wrong light as a
// speck, and a hole if it went: its corners stay where they are instead,
// which can turn a neighbour in its turn, until none is turned (at worst
// the cluster's own triangles). Only a triangle that had no area to begin
// with can stay turned; it goes.
std::uint32_t append_level(const ClusterSource& source, const VertexTriangles& around,
                           const std::vector<bool>& pinned, Vec3 origin, float cell, ClusterOutput& out) {
    const std::vector<std::uint32_t>& corners = source.local.corners;
    std::vector<std::uint32_t> moved = snapped_vertices(source, pinned, origin, cell);
    const auto corners_after = [&](std::uint32_t k) -> std::array<std::uint32_t, 3> {
        return {moved[corners[3 * k]], moved[corners[3 * k + 1]], moved[corners[3 * k + 2]]};
    };
    const auto collapsed = [&](std::uint32_t k) {
        const auto [a, b, c] = corners_after(k);
        return a == b || b == c || a == c;
    };
    const auto turned = [&](std::uint32_t k) {
        const std::uint32_t t = source.cluster.first + k;
        return !collapsed(k) &&
               !keeps_facing(source.positions, source.indices.subspan(3 * std::size_t{t}, 3), corners_after(k));
    };
    std::vector<std::uint32_t> bad;
    for (std::uint32_t k = 0; k < source.cluster.count; ++k) {
        if (turned(k)) bad.push_back(k);
    }
    std::vector<bool> stays(moved.size(), false);
    while (!bad.empty()) {
        std::vector<std::uint32_t> staying;
        for (const std::uint32_t k : bad) {
            for (std::size_t i = 3 * std::size_t{k}; i < 3 * std::size_t{k} + 3; ++i) {
                const std::uint32_t v = corners[i];
                if (stays[v]) continue;
                stays[v] = true;
                moved[v] = source.local.vertices[v];
                staying.push_back(v);
            }
        }
        bad.clear();
        for (const std::uint32_t v : staying) {
            for (const std::uint32_t k : around.around(v)) {
                if (turned(k)) bad.push_back(k);
            }
        }
        std::sort(bad.begin(), bad.end());
        bad.erase(std::unique(bad.begin(), bad.end()), bad.end());
    }
    std::uint32_t kept = 0;
    for (std::uint32_t k = 0; k < source.cluster.count; ++k) {
        if (collapsed(k) || turned(k)) continue;
        const auto [a, b, c] = corners_after(k);
        out.indices.insert(out.indices.end(), {a, b, c});
        out.sources.push_back(source.cluster.first + k);
        ++kept;
    }
    return kept;
}

Vec3 finite_minimum(std::span<const Vec3> positions, std::span<const std::uint32_t> corners) {
    Vec3 origin{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    for (const std::uint32_t v : corners) {
        const Vec3 p = positions[v];
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            origin = {std::fmin(origin.x, p.x), std::fmin(origin.y, p.y), std::fmin(origin.z, p.z)};
        }
    }
    return origin;
}

// The cluster's levels, each on a grid of twice the cell of the one before,
// until one would keep most of its triangles. Vertices on open edges stay.
void append_levels(const ClusterSource& source, const std::vector<bool>& pinned, ClusterOutput& out) {
    const ClusterTriangles cluster = source.cluster;
    const Vec3 origin = finite_minimum(
        source.positions, source.indices.subspan(std::size_t{cluster.first} * 3, std::size_t{cluster.count} * 3));
    const VertexTriangles around(source.local);
    std::uint32_t previous = cluster.count;
    float cell = out.levels.mean_edge;
    for (TriangleRange& level : out.levels.levels) {
        cell *= 2.0f;
        const std::size_t start = out.sources.size();
        const std::uint32_t kept = append_level(source, around, pinned, origin, cell, out);
        // A level that keeps most triangles costs memory and saves little.
        if (kept == 0 || std::uint64_t{kept} * 3 > std::uint64_t{previous} * 2) {
            out.indices.resize(start * 3);
            out.sources.resize(start);
            return;
        }
        level = {static_cast<std::uint32_t>(start), kept};
        previous = kept;
    }
}

// Puts the cluster's drawn list (the piece's corners of its triangles left
// after the repeats) in front of its levels, whose triangles the drawn list
// numbers, and names the piece's triangles as their sources.
void prepend_drawn_list(const DrawnTriangles& drawn, std::span<const std::uint32_t> piece_indices,
                        ClusterTriangles cluster, ClusterOutput& out) {
    std::vector<std::uint32_t> indices;
    std::vector<std::uint32_t> sources;
    indices.reserve(std::size_t{cluster.count} * 3 + out.indices.size());
    sources.reserve(cluster.count + out.sources.size());
    for (std::uint32_t k = cluster.first; k < cluster.first + cluster.count; ++k) {
        const std::uint32_t t = drawn.triangles[k];
        const auto corners = piece_indices.subspan(3 * std::size_t{t}, 3);
        indices.insert(indices.end(), corners.begin(), corners.end());
        sources.push_back(t);
    }
    indices.insert(indices.end(), out.indices.begin(), out.indices.end());
    for (const std::uint32_t k : out.sources) sources.push_back(drawn.triangles[k]);
    for (TriangleRange& level : out.levels.levels) {
        if (level.count != 0) level.first += cluster.count;
    }
    out.levels.drawn = TriangleRange{0, cluster.count};
    out.indices = std::move(indices);
    out.sources = std::move(sources);
}

ClusterOutput cluster_levels(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                             ClusterTriangles cluster, std::span<const std::uint32_t> owners, std::uint32_t self,
                             std::vector<std::uint32_t>& slots) {
    ClusterOutput out;
    const auto corners = indices.subspan(std::size_t{cluster.first} * 3, std::size_t{cluster.count} * 3);
    const LocalVertices local = local_vertices(corners, slots);
    const std::vector<bool> pinned = open_edge_vertices(local, out);
    out.levels.mean_edge = mean_edge(positions, corners);
    if (out.levels.mean_edge > 0.0f) append_levels({positions, indices, cluster, local, owners, self}, pinned, out);
    set_normal_cone(positions, corners, out.levels);
    return out;
}

}  // namespace

TargetLevels build_target_levels(std::span<const Vec3> positions, std::span<const std::uint32_t> piece_indices,
                                 std::span<const ClusterTriangles> clusters) {
    std::vector<std::uint32_t> welded = welded_indices(positions, piece_indices);
    Box box;
    const bool pile = overdraw(positions, welded, clusters, box) > kMostOverdraw;
    if (pile) welded = pile_welded_indices(positions, piece_indices, box);
    const std::optional<DrawnTriangles> drawn = without_repeats(welded, clusters);
    const std::span<const std::uint32_t> indices = drawn ? std::span(drawn->indices) : std::span(welded);
    const std::span<const ClusterTriangles> drawn_clusters = drawn ? std::span(drawn->clusters) : clusters;
    const std::vector<std::uint32_t> owners = vertex_owners(positions.size(), indices, drawn_clusters);
    std::vector<ClusterOutput> outputs(clusters.size());
    tbb::enumerable_thread_specific<std::vector<std::uint32_t>> slots(
        [&] { return std::vector<std::uint32_t>(positions.size(), kUnused); });
    tbb::parallel_for(std::size_t{0}, clusters.size(), [&](std::size_t c) {
        outputs[c] = cluster_levels(positions, indices, drawn_clusters[c], owners, static_cast<std::uint32_t>(c),
                                    slots.local());
        if (drawn) prepend_drawn_list(*drawn, piece_indices, drawn_clusters[c], outputs[c]);
    });
    TargetLevels levels;
    const auto base = static_cast<std::uint32_t>(piece_indices.size() / 3);
    std::vector<DirectedEdge> open_edges;
    bool tangled = false, empty = true;
    for (ClusterOutput& out : outputs) {
        open_edges.insert(open_edges.end(), out.open_edges.begin(), out.open_edges.end());
        tangled = tangled || out.tangled;
        const auto offset = static_cast<std::uint32_t>(levels.sources.size());
        for (TriangleRange& level : out.levels.levels) {
            if (level.count != 0) level.first += base + offset;
        }
        if (out.levels.drawn) out.levels.drawn->first += base + offset;
        levels.clusters.push_back(out.levels);
        levels.indices.insert(levels.indices.end(), out.indices.begin(), out.indices.end());
        levels.sources.insert(levels.sources.end(), out.sources.begin(), out.sources.end());
    }
    for (const ClusterTriangles& cluster : clusters) empty = empty && cluster.count == 0;
    // Repeats are edges run more than twice: what they lie on is not one
    // closed surface.
    levels.closed = !empty && !tangled && !drawn && open_edges_pair_up(std::move(open_edges));
    return levels;
}

bool PieceLevels::describes(const TargetGeometry& piece) const {
    return positions.shares_with(piece.positions) && indices.shares_with(piece.indices) &&
           clusters.shares_with(piece.clusters);
}

std::shared_ptr<const PieceLevels> build_piece_levels(const TargetGeometry& piece) {
    // Hiding triangles moves each cluster's visible ones to its front, so a
    // cluster draws its first visible_count triangles and none it hides.
    std::vector<ClusterTriangles> drawn;
    drawn.reserve(piece.clusters.size());
    for (const TargetCluster& c : piece.clusters) {
        drawn.push_back({static_cast<std::uint32_t>(c.first_triangle),
                         static_cast<std::uint32_t>(std::min(c.visible_count, c.triangle_count))});
    }
    auto levels = std::make_shared<PieceLevels>();
    levels->positions = piece.positions;
    levels->indices = piece.indices;
    levels->clusters = piece.clusters;
    levels->levels = build_target_levels(piece.positions.span(), piece.indices.span(), drawn);
    return levels;
}

void prepare_piece_levels(Target& target) {
    TargetMeshPieces* pieces = target.pieces();
    if (pieces == nullptr) return;
    for (TargetGeometry& piece : *pieces) {
        if (!piece.draw_levels || !piece.draw_levels->describes(piece)) piece.draw_levels = build_piece_levels(piece);
    }
}

}  // namespace tv::target
