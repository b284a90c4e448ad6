// The inner voxels of a closed target piece (target_interior.h).
//
// Margins, against the piece's scale S (its largest coordinate): a leaf box
// marks every voxel it comes within 2^-17 S of, so an unmarked voxel keeps
// that far from every triangle; the crossing count and the query demand
// the same distance from triangle edges, voxel faces and zero, all in
// doubles from the floats the hierarchy holds. The grid is the piece's box
// with one voxel more on every side, so its border voxels lie outside.

#include "document/update/target_interior.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/union_find.h"
#include "editmesh/wide_lanes.h"

namespace tv::document {

namespace {

using base::Vec3;

// About this many voxels along the piece's longest side.
constexpr double kVoxelsAlongLongestSide = 48.0;
// Where along its stretch through the inner voxels' box a ray is probed.
// More probes (seven) or finer voxels (64 or 96 along the longest side)
// settled more rays but cost more than their walks.
// Not simple fractions: the inner voxels' box often spans a multiple of
// four voxels, and a probe on a voxel's face settles nothing.
constexpr float kProbes[] = {0.4913f, 0.2718f, 0.7389f};

struct D3 {
    double v[3] = {0.0, 0.0, 0.0};
    double operator[](int a) const { return v[a]; }
};

D3 widen(Vec3 p) { return {{p.x, p.y, p.z}}; }
D3 operator-(D3 a, D3 b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
double dot(D3 a, D3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross(D3 a, D3 b) {
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
D3 unit(D3 a) {
    const double length = std::sqrt(dot(a, a));
    return {{a[0] / length, a[1] / length, a[2] / length}};
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// The same for every copy of a corner, -0 and +0 alike.
std::uint64_t corner_hash(Vec3 p) {
    const float coordinates[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    std::uint32_t bits[3];
    std::memcpy(bits, coordinates, sizeof bits);
    return mix(mix(mix(bits[0]) ^ bits[1]) ^ bits[2]);
}

// The two hashes of an edge named by its corners' hashes, either order.
struct EdgeHash {
    std::uint64_t first = 0, second = 0;
};

EdgeHash edge_hash(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t edge = mix(std::min(a, b) ^ mix(std::max(a, b) + 0x9e3779b97f4a7c15ull));
    return {edge, mix(edge ^ 0xd6e8feb86659fd93ull)};
}

// Calls visit(hash, corner p, corner q) for each edge of each triangle, in
// the index list's order (which reads the triangles from memory in turn);
// false, having visited only some, for an index out of range or a corner
// that is not finite.
template <class Visit>
bool for_each_edge(const editmesh::MeshBvh& bvh, const Visit& visit) {
    const auto positions = bvh.positions();
    const auto indices = bvh.indices();
    for (std::size_t entry = 0; entry + 2 < indices.size(); entry += 3) {
        std::uint64_t corner[3];
        Vec3 p[3];
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t index = indices[entry + k];
            if (index >= positions.size()) return false;
            p[k] = positions[index];
            if (!std::isfinite(p[k].x) || !std::isfinite(p[k].y) || !std::isfinite(p[k].z)) return false;
            corner[k] = corner_hash(p[k]);
        }
        for (int k = 0; k < 3; ++k) visit(edge_hash(corner[k], corner[(k + 1) % 3]), p[k], p[(k + 1) % 3]);
    }
    return true;
}

// Edges go to buckets by their hash's top bits, each bucket summed as the
// whole list was: a bucket whose sums clear holds each of its edges an
// even number of times, and only the others need their edges counted.
constexpr int kCrackBucketBits = 16;
// More cracks than this, and the piece counts as open.
constexpr std::size_t kMostCracks = std::size_t{1} << 16;

// A position's bits, -0 and +0 alike: what names a corner.
std::array<std::uint32_t, 3> corner_bits(Vec3 p) {
    const float coordinates[3] = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};
    std::array<std::uint32_t, 3> bits;
    std::memcpy(bits.data(), coordinates, sizeof coordinates);
    return bits;
}

// The edges that belong to an odd number of triangles (none for closed
// triangles), or nothing when the triangles are unreadable or hold more
// such edges than kMostCracks.
std::optional<std::vector<TargetInterior::Crack>> odd_edges(const editmesh::MeshBvh& bvh) {
    // The order holds each triangle once.
    if (bvh.triangle_order().size() != bvh.indices().size() / 3) return std::nullopt;
    std::vector<EdgeHash> sums(std::size_t{1} << kCrackBucketBits);
    const auto bucket_of = [](const EdgeHash& h) { return static_cast<std::size_t>(h.first >> (64 - kCrackBucketBits)); };
    const bool readable = for_each_edge(bvh, [&](const EdgeHash& h, Vec3, Vec3) {
        EdgeHash& sum = sums[bucket_of(h)];
        sum.first ^= h.first;
        sum.second ^= h.second;
    });
    if (!readable) return std::nullopt;
    // The edges of the buckets that did not clear, each with its corners in
    // the order of their names, so that copies of an edge sort together.
    struct Entry {
        std::array<std::uint32_t, 6> name;
        Vec3 a, b;
    };
    std::vector<Entry> entries;
    for_each_edge(bvh, [&](const EdgeHash& h, Vec3 p, Vec3 q) {
        const EdgeHash& sum = sums[bucket_of(h)];
        if (sum.first == 0 && sum.second == 0) return;
        auto pa = corner_bits(p), qa = corner_bits(q);
        if (qa < pa) {
            std::swap(pa, qa);
            std::swap(p, q);
        }
        entries.push_back({{pa[0], pa[1], pa[2], qa[0], qa[1], qa[2]}, p, q});
    });
    std::sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.name < y.name; });
    std::vector<TargetInterior::Crack> cracks;
    for (std::size_t run = 0; run < entries.size();) {
        std::size_t end = run + 1;
        while (end < entries.size() && entries[end].name == entries[run].name) ++end;
        if ((end - run) % 2 == 1) {
            if (cracks.size() == kMostCracks) return std::nullopt;
            cracks.push_back({entries[run].a, entries[run].b});
        }
        run = end;
    }
    return cracks;
}

// How far the cracks' corners move when each goes to the first corner of
// its cluster (corners within `weld` of each other, chained), provided the
// cracks then pair up (every edge between two clusters an even number of
// times, those within one cluster left out): the surface the cracks bound
// lies that close to them. Nothing when they do not pair up.
std::optional<double> crack_weld_shift(std::span<const TargetInterior::Crack> cracks, double weld) {
    std::vector<Vec3> corners;
    for (const TargetInterior::Crack& crack : cracks) corners.insert(corners.end(), {crack.a, crack.b});
    std::sort(corners.begin(), corners.end(), [](Vec3 x, Vec3 y) { return corner_bits(x) < corner_bits(y); });
    corners.erase(std::unique(corners.begin(), corners.end(),
                              [](Vec3 x, Vec3 y) { return corner_bits(x) == corner_bits(y); }),
                  corners.end());
    const auto index_of = [&](Vec3 p) {
        const auto at = std::lower_bound(corners.begin(), corners.end(), p,
                                         [](Vec3 x, Vec3 y) { return corner_bits(x) < corner_bits(y); });
        return static_cast<std::uint32_t>(at - corners.begin());
    };
    // Clusters by union-find over the pairs within `weld`, found through
    // cells of that side: a pair lies in the same or neighbouring cells.
    base::UnionFind clusters(corners.size());
    const auto root = [&](std::uint32_t i) { return clusters.find(i); };
    using Cell = std::array<std::int64_t, 3>;
    const auto cell_of = [&](Vec3 p) {
        return Cell{static_cast<std::int64_t>(std::floor(p.x / weld)), static_cast<std::int64_t>(std::floor(p.y / weld)),
                    static_cast<std::int64_t>(std::floor(p.z / weld))};
    };
    std::vector<std::pair<Cell, std::uint32_t>> cells;
    for (std::uint32_t i = 0; i < corners.size(); ++i) cells.push_back({cell_of(corners[i]), i});
    std::sort(cells.begin(), cells.end());
    for (std::uint32_t i = 0; i < corners.size(); ++i) {
        const Cell home = cell_of(corners[i]);
        for (std::int64_t dz = -1; dz <= 1; ++dz)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const Cell near{home[0] + dx, home[1] + dy, home[2] + dz};
                    auto it = std::lower_bound(cells.begin(), cells.end(), std::pair<Cell, std::uint32_t>{near, 0});
                    for (; it != cells.end() && it->first == near; ++it) {
                        const D3 gap = widen(corners[it->second]) - widen(corners[i]);
                        if (dot(gap, gap) <= weld * weld) clusters.unite(it->second, i);
                    }
                }
    }
    // Each corner goes to its cluster's first (lowest) corner.
    std::vector<std::uint32_t> first(corners.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::uint32_t i = 0; i < corners.size(); ++i) first[root(i)] = std::min(first[root(i)], i);
    double shift = 0.0;
    for (std::uint32_t i = 0; i < corners.size(); ++i) {
        const D3 gap = widen(corners[first[root(i)]]) - widen(corners[i]);
        shift = std::max(shift, std::sqrt(dot(gap, gap)));
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> welded;
    for (const TargetInterior::Crack& crack : cracks) {
        const std::uint32_t a = first[root(index_of(crack.a))], b = first[root(index_of(crack.b))];
        if (a != b) welded.push_back({std::min(a, b), std::max(a, b)});
    }
    std::sort(welded.begin(), welded.end());
    for (std::size_t run = 0; run < welded.size();) {
        std::size_t end = run + 1;
        while (end < welded.size() && welded[end] == welded[run]) ++end;
        if ((end - run) % 2 == 1) return std::nullopt;
        run = end;
    }
    return shift;
}

enum class Crossing : std::uint8_t { None, Once, Unsure };

// Whether the half-line from `from` along unit `along` (with unit axes
// `u`, `w` across it) crosses triangle (a, b, c), well inside it and well
// away from `from`.
Crossing crossing_of(D3 from, D3 along, D3 u, D3 w, D3 a, D3 b, D3 c, double margin) {
    const D3 pa = a - from, pb = b - from, pc = c - from;
    const double ax = dot(pa, u), ay = dot(pa, w), bx = dot(pb, u), by = dot(pb, w), cx = dot(pc, u), cy = dot(pc, w);
    const auto side = [&](double px, double py, double qx, double qy) {
        const double area = px * qy - py * qx;
        const double reach = margin * std::hypot(qx - px, qy - py);
        return area > reach ? 1 : (area < -reach ? -1 : 0);
    };
    const int ab = side(ax, ay, bx, by), bc = side(bx, by, cx, cy), ca = side(cx, cy, ax, ay);
    if ((ab > 0 || bc > 0 || ca > 0) && (ab < 0 || bc < 0 || ca < 0)) return Crossing::None;
    if (!((ab > 0 && bc > 0 && ca > 0) || (ab < 0 && bc < 0 && ca < 0))) return Crossing::Unsure;
    const D3 normal = cross(b - a, c - a);
    const double facing = dot(normal, along);
    if (!(std::fabs(facing) >= 0x1p-10 * std::sqrt(dot(normal, normal)))) return Crossing::Unsure;
    const double t = dot(normal, pa) / facing;
    if (t > margin) return Crossing::Once;
    return t < -margin ? Crossing::None : Crossing::Unsure;
}

// How many triangles of the hierarchy the half-line crosses, or none when
// some triangle comes too near its edges to tell.
std::optional<std::size_t> crossings(const editmesh::MeshBvh& bvh, D3 from, D3 along, double margin) {
    const auto nodes = bvh.nodes();
    const auto order = bvh.triangle_order();
    const auto positions = bvh.positions();
    const auto indices = bvh.indices();
    const D3 helper = std::fabs(along[0]) < 0.6 ? D3{{1.0, 0.0, 0.0}} : D3{{0.0, 1.0, 0.0}};
    const D3 u = unit(cross(along, helper)), w = cross(along, u);
    std::size_t count = 0;
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const editmesh::BvhNode& node = nodes[stack.back()];
        stack.pop_back();
        double enter = 0.0, leave = std::numeric_limits<double>::infinity();
        const D3 low = widen(node.bounds_min), high = widen(node.bounds_max);
        for (int a = 0; a < 3; ++a) {
            const double lo = low[a] - margin - from[a], hi = high[a] + margin - from[a];
            if (along[a] == 0.0) {
                if (lo > 0.0 || hi < 0.0) leave = -1.0;
                continue;
            }
            const double t0 = lo / along[a], t1 = hi / along[a];
            enter = std::max(enter, std::min(t0, t1));
            leave = std::min(leave, std::max(t0, t1));
        }
        if (!(enter <= leave)) continue;
        if (node.count == 0) {
            stack.push_back(node.first);
            stack.push_back(node.first + 1);
            continue;
        }
        for (std::uint32_t k = 0; k < node.count; ++k) {
            const std::uint32_t entry = order[node.first + k];
            const D3 a = widen(positions[indices[entry]]), b = widen(positions[indices[entry + 1]]),
                     c = widen(positions[indices[entry + 2]]);
            switch (crossing_of(from, along, u, w, a, b, c, margin)) {
                case Crossing::None: break;
                case Crossing::Once: ++count; break;
                case Crossing::Unsure: return std::nullopt;
            }
        }
    }
    return count;
}

class InteriorBuilder {
public:
    InteriorBuilder(const editmesh::MeshBvh& bvh, TargetInterior& out) : bvh_(bvh), out_(out) {}
    bool build();

private:
    std::size_t index(std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
        return (std::size_t{z} * out_.size[1] + y) * out_.size[0] + x;
    }
    void mark_leaf_boxes();
    bool inside_by_crossings(std::span<const std::size_t> voxels) const;
    bool find_inner_voxels();
    void bound_inner_voxels();

    const editmesh::MeshBvh& bvh_;
    TargetInterior& out_;
    double margin_ = 0.0;
    std::vector<std::uint8_t> surface_;
    std::vector<std::uint8_t> inner_;  // per voxel, 1 inner; out_.inner's bits once found
};

void InteriorBuilder::mark_leaf_boxes() {
    const D3 origin = widen(out_.origin);
    for (const editmesh::BvhNode& node : bvh_.nodes()) {
        if (node.count == 0) continue;
        std::uint32_t from[3], to[3];
        const D3 low = widen(node.bounds_min), high = widen(node.bounds_max);
        for (int a = 0; a < 3; ++a) {
            const double last = static_cast<double>(out_.size[a] - 1);
            from[a] = static_cast<std::uint32_t>(std::clamp(std::floor((low[a] - margin_ - origin[a]) / out_.voxel), 0.0, last));
            to[a] = static_cast<std::uint32_t>(std::clamp(std::floor((high[a] + margin_ - origin[a]) / out_.voxel), 0.0, last));
        }
        for (std::uint32_t z = from[2]; z <= to[2]; ++z)
            for (std::uint32_t y = from[1]; y <= to[1]; ++y)
                for (std::uint32_t x = from[0]; x <= to[0]; ++x) surface_[index(x, y, z)] = 1;
    }
}

// Whether a set of connected free voxels lies inside: an odd crossing count
// from the middle of one of them, along one of a few slanted directions.
bool InteriorBuilder::inside_by_crossings(std::span<const std::size_t> voxels) const {
    static constexpr double kDirections[3][3] = {{0.8174, 0.4631, 0.3428}, {-0.2917, 0.9013, -0.3202},
                                                 {0.3511, -0.4109, 0.8413}};
    const std::size_t tries = std::min<std::size_t>(voxels.size(), 4);
    for (std::size_t k = 0; k < tries; ++k) {
        const std::size_t at = voxels[k * voxels.size() / tries];
        const std::size_t x = at % out_.size[0], y = at / out_.size[0] % out_.size[1],
                          z = at / (std::size_t{out_.size[0]} * out_.size[1]);
        const D3 centre{{out_.origin.x + (static_cast<double>(x) + 0.5) * out_.voxel,
                         out_.origin.y + (static_cast<double>(y) + 0.5) * out_.voxel,
                         out_.origin.z + (static_cast<double>(z) + 0.5) * out_.voxel}};
        for (const auto& direction : kDirections) {
            const auto count = crossings(bvh_, centre, unit(D3{{direction[0], direction[1], direction[2]}}), margin_);
            if (count) return *count % 2 == 1;
        }
    }
    return false;
}

bool InteriorBuilder::find_inner_voxels() {
    const std::size_t total = surface_.size();
    inner_.assign(total, 0);
    std::vector<std::uint8_t> seen(total, 0);
    std::vector<std::size_t> component;
    bool any = false;
    const std::uint32_t nx = out_.size[0], ny = out_.size[1], nz = out_.size[2];
    for (std::size_t start = 0; start < total; ++start) {
        if (surface_[start] || seen[start]) continue;
        component.assign(1, start);
        seen[start] = 1;
        bool touches_border = false;
        for (std::size_t head = 0; head < component.size(); ++head) {
            const std::size_t at = component[head];
            const std::uint32_t x = static_cast<std::uint32_t>(at % nx), y = static_cast<std::uint32_t>(at / nx % ny),
                                z = static_cast<std::uint32_t>(at / (std::size_t{nx} * ny));
            if (x == 0 || y == 0 || z == 0 || x + 1 == nx || y + 1 == ny || z + 1 == nz) touches_border = true;
            const auto visit = [&](std::uint32_t vx, std::uint32_t vy, std::uint32_t vz) {
                const std::size_t next = index(vx, vy, vz);
                if (surface_[next] || seen[next]) return;
                seen[next] = 1;
                component.push_back(next);
            };
            if (x > 0) visit(x - 1, y, z);
            if (x + 1 < nx) visit(x + 1, y, z);
            if (y > 0) visit(x, y - 1, z);
            if (y + 1 < ny) visit(x, y + 1, z);
            if (z > 0) visit(x, y, z - 1);
            if (z + 1 < nz) visit(x, y, z + 1);
        }
        if (touches_border || !inside_by_crossings(component)) continue;
        for (const std::size_t at : component) inner_[at] = 1;
        any = true;
    }
    out_.inner.assign((total + 63) / 64, 0);
    for (std::size_t at = 0; at < total; ++at) out_.inner[at >> 6] |= std::uint64_t{inner_[at]} << (at & 63);
    return any;
}

// The box of the inner voxels, a voxel wider on every side: where the
// probes of a ray lie.
void InteriorBuilder::bound_inner_voxels() {
    std::uint32_t from[3] = {out_.size[0], out_.size[1], out_.size[2]}, to[3] = {0, 0, 0};
    for (std::size_t at = 0; at < inner_.size(); ++at) {
        if (!inner_[at]) continue;
        const std::uint32_t cell[3] = {static_cast<std::uint32_t>(at % out_.size[0]),
                                       static_cast<std::uint32_t>(at / out_.size[0] % out_.size[1]),
                                       static_cast<std::uint32_t>(at / (std::size_t{out_.size[0]} * out_.size[1]))};
        for (int a = 0; a < 3; ++a) {
            from[a] = std::min(from[a], cell[a]);
            to[a] = std::max(to[a], cell[a]);
        }
    }
    const float grid[3] = {out_.origin.x, out_.origin.y, out_.origin.z};
    float low[3], high[3];
    for (int a = 0; a < 3; ++a) {
        low[a] = grid[a] + static_cast<float>(from[a]) * out_.voxel - out_.voxel;
        high[a] = grid[a] + static_cast<float>(to[a] + 1) * out_.voxel + out_.voxel;
    }
    out_.inner_min = {low[0], low[1], low[2]};
    out_.inner_max = {high[0], high[1], high[2]};
}

bool InteriorBuilder::build() {
    const auto nodes = bvh_.nodes();
    if (nodes.empty()) return false;
    std::optional<std::vector<TargetInterior::Crack>> cracks = odd_edges(bvh_);
    if (!cracks) return false;
    const Vec3 low = nodes[0].bounds_min, high = nodes[0].bounds_max;
    const double scale = std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(low.z), std::fabs(high.x),
                                   std::fabs(high.y), std::fabs(high.z)});
    const double extent[3] = {double{high.x} - low.x, double{high.y} - low.y, double{high.z} - low.z};
    const double longest = std::max({extent[0], extent[1], extent[2]});
    if (!(longest > 0.0) || !std::isfinite(scale)) return false;
    const double voxel = longest / kVoxelsAlongLongestSide;
    margin_ = std::ldexp(scale, -17);
    if (!(margin_ < voxel / 8.0)) return false;
    if (!cracks->empty()) {
        // The parity rays of the inner voxels keep the margin from every
        // edge they count a crossing near, and the voxels keep it from every
        // leaf box: neither meets the surface the cracks bound, which lies
        // within a quarter of the margin of them.
        const std::optional<double> shift = crack_weld_shift(*cracks, std::ldexp(scale, -20));
        if (!shift || !(*shift <= margin_ / 4.0)) return false;
        out_.cracks = std::move(*cracks);
        out_.crack_clearance = static_cast<float>(margin_);
    }
    out_.box_min = low;
    out_.box_max = high;
    out_.voxel = static_cast<float>(voxel);
    out_.margin = static_cast<float>(margin_);
    const double low_d[3] = {low.x, low.y, low.z};
    float origin[3];
    for (int a = 0; a < 3; ++a) {
        out_.size[a] = static_cast<std::uint32_t>(std::floor(extent[a] / out_.voxel)) + 3;
        origin[a] = static_cast<float>(low_d[a] - out_.voxel);
    }
    out_.origin = {origin[0], origin[1], origin[2]};
    surface_.assign(std::size_t{out_.size[0]} * out_.size[1] * out_.size[2], 0);
    mark_leaf_boxes();
    if (!find_inner_voxels()) return false;
    bound_inner_voxels();
    return true;
}

// Whether the ray's point at parameter t lies inside voxel (x, y, z) by the
// margin, in doubles: then t is a claim. A plain answer rather than an
// optional claim, which went through memory on every probe.
bool well_inside(const TargetInterior& interior, Vec3 origin, Vec3 direction, float t, std::uint32_t x, std::uint32_t y,
                 std::uint32_t z) {
    const double m = interior.margin, voxel = interior.voxel;
    const D3 o = widen(origin), d = widen(direction), grid = widen(interior.origin);
    const double cell[3] = {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
    for (int a = 0; a < 3; ++a) {
        const double point = o[a] + d[a] * static_cast<double>(t);
        const double cell_low = grid[a] + cell[a] * voxel;
        if (!(point - cell_low > m && cell_low + voxel - point > m)) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const TargetInterior> build_target_interior(const editmesh::MeshBvh& bvh) {
    auto interior = std::make_shared<TargetInterior>();
    InteriorBuilder builder(bvh, *interior);
    if (!builder.build()) return nullptr;
    return interior;
}

namespace {

// The squared distance between segments [p0, p1] and [q0, q1], in doubles
// (the closest points of the two, clamped into both).
double segment_distance_squared(D3 p0, D3 p1, D3 q0, D3 q1) {
    const D3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    double s = 0.0, t = 0.0;
    if (a <= 0.0 && e <= 0.0) {
        // both points
    } else if (a <= 0.0) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = dot(d1, r);
        if (e <= 0.0) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = dot(d1, d2), denominator = a * e - b * b;
            s = denominator > 0.0 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    const D3 gap{{r[0] + d1[0] * s - d2[0] * t, r[1] + d1[1] * s - d2[1] * t, r[2] + d1[2] * s - d2[2] * t}};
    return dot(gap, gap);
}

std::optional<float> claim_ignoring_cracks(const TargetInterior& interior, Vec3 origin, Vec3 direction, float max_t) {
    const float m = interior.margin;
    const Vec3 lo = interior.box_min, hi = interior.box_max;
    const bool inside_box = origin.x >= lo.x - m && origin.x <= hi.x + m && origin.y >= lo.y - m &&
                            origin.y <= hi.y + m && origin.z >= lo.z - m && origin.z <= hi.z + m;
    if (inside_box || !(max_t > 0.0f)) return std::nullopt;
    // The probes run in floats: they only find where to look. The point
    // they settle on is checked in doubles.
    const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
    const float low[3] = {interior.inner_min.x, interior.inner_min.y, interior.inner_min.z};
    const float high[3] = {interior.inner_max.x, interior.inner_max.y, interior.inner_max.z};
    const float grid[3] = {interior.origin.x, interior.origin.y, interior.origin.z};
    float enter = 0.0f, leave = max_t, widest = 0.0f;
    for (int a = 0; a < 3; ++a) {
        widest = std::max(widest, std::fabs(d[a]));
        if (d[a] == 0.0f) {
            if (o[a] < low[a] || o[a] > high[a]) return std::nullopt;
            continue;
        }
        const float t0 = (low[a] - o[a]) / d[a], t1 = (high[a] - o[a]) / d[a];
        enter = std::max(enter, std::min(t0, t1));
        leave = std::min(leave, std::max(t0, t1));
    }
    if (!(enter < leave) || !(widest > 0.0f)) return std::nullopt;
    const float to_cell = 1.0f / interior.voxel;
    const std::uint32_t nx = interior.size[0], ny = interior.size[1];
    const std::uint32_t last[3] = {interior.size[0] - 1, interior.size[1] - 1, interior.size[2] - 1};
    // Truncation is the floor here: the probes lie within the inner voxels'
    // box, a voxel inside the grid, and a cell off by one is only a worse
    // guess (the point is checked).
    const auto cell_of = [&](int a, float t) {
        const float at = (o[a] + d[a] * t - grid[a]) * to_cell;
        return std::min(static_cast<std::uint32_t>(std::max(at, 0.0f)), last[a]);
    };
    const auto inner_at = [&](float t, std::uint32_t& x, std::uint32_t& y, std::uint32_t& z) {
        x = cell_of(0, t);
        y = cell_of(1, t);
        z = cell_of(2, t);
        return interior.inner_at((std::size_t{z} * ny + y) * nx + x);
    };
    // A few points of the ray's stretch through the inner voxels' box, about
    // its middle first: a ray that crosses the piece is deepest inside there.
    // No march between them: stepping through the voxels cost more than
    // the walks it saved.
    for (const float share : kProbes) {
        const float t = enter + share * (leave - enter);
        std::uint32_t x = 0, y = 0, z = 0;
        if (!inner_at(t, x, y, z)) continue;
        if (well_inside(interior, origin, direction, t, x, y, z))
            return t < max_t ? std::optional<float>(t) : std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::optional<float> ray_inside_at(const TargetInterior& interior, Vec3 origin, Vec3 direction, float max_t) {
    const std::optional<float> claim = claim_ignoring_cracks(interior, origin, direction, max_t);
    if (!claim || interior.cracks.empty()) return claim;
    const D3 from = widen(origin), d = widen(direction), to{{from[0] + d[0] * *claim, from[1] + d[1] * *claim,
                                                              from[2] + d[2] * *claim}};
    const double clearance = interior.crack_clearance;
    for (const TargetInterior::Crack& crack : interior.cracks) {
        if (!(segment_distance_squared(from, to, widen(crack.a), widen(crack.b)) > clearance * clearance))
            return std::nullopt;
    }
    return claim;
}

namespace {

using editmesh::V4;
using editmesh::V4i;

V4 splat(float x) { return V4{x, x, x, x}; }
// std::min and std::max of each lane, ties and all.
V4 lane_min(V4 a, V4 b) { return b < a ? b : a; }
V4 lane_max(V4 a, V4 b) { return a < b ? b : a; }

// Whether ray_inside_at's lanes give its answer for this ray: a direction
// without zero or non-finite components (ray_inside_at treats those apart)
// and a reach above zero.
bool lane_ready(Vec3 d, float max_t) {
    const auto plain = [](float c) { return c != 0.0f && std::isfinite(c); };
    return plain(d.x) && plain(d.y) && plain(d.z) && max_t > 0.0f;
}

// Four of rays_inside_at's rays, lane by lane as ray_inside_at computes
// one: the stretch through the inner voxels' box, then the probes in turn.
void four_rays_inside_at(const TargetInterior& interior, Vec3 origin, const Vec3* directions, const float* max_ts,
                         float* claims) {
    const float o[3] = {origin.x, origin.y, origin.z};
    const float low[3] = {interior.inner_min.x, interior.inner_min.y, interior.inner_min.z};
    const float high[3] = {interior.inner_max.x, interior.inner_max.y, interior.inner_max.z};
    const float grid[3] = {interior.origin.x, interior.origin.y, interior.origin.z};
    const V4 d[3] = {{directions[0].x, directions[1].x, directions[2].x, directions[3].x},
                     {directions[0].y, directions[1].y, directions[2].y, directions[3].y},
                     {directions[0].z, directions[1].z, directions[2].z, directions[3].z}};
    const V4 reach{max_ts[0], max_ts[1], max_ts[2], max_ts[3]};
    V4 enter = splat(0.0f), leave = reach;
    for (int a = 0; a < 3; ++a) {
        const V4 t0 = (splat(low[a]) - splat(o[a])) / d[a], t1 = (splat(high[a]) - splat(o[a])) / d[a];
        enter = lane_max(enter, lane_min(t0, t1));
        leave = lane_min(leave, lane_max(t0, t1));
    }
    const unsigned open = editmesh::lane_mask(enter < leave);
    const float to_cell = 1.0f / interior.voxel;
    const float last[3] = {static_cast<float>(interior.size[0] - 1), static_cast<float>(interior.size[1] - 1),
                           static_cast<float>(interior.size[2] - 1)};
    const std::uint32_t nx = interior.size[0], ny = interior.size[1];
    float t[std::size(kProbes)][4];
    std::int32_t cell[std::size(kProbes)][3][4];
    for (std::size_t p = 0; p < std::size(kProbes); ++p) {
        const V4 at_t = enter + splat(kProbes[p]) * (leave - enter);
        for (int k = 0; k < 4; ++k) t[p][k] = at_t[k];
        for (int a = 0; a < 3; ++a) {
            const V4 at = (splat(o[a]) + d[a] * at_t - splat(grid[a])) * splat(to_cell);
            // Clamped in floats before truncation: the same cell as the
            // truncation clamped to the last one, last being whole.
            const V4 clamped = lane_min(lane_max(at, splat(0.0f)), splat(last[a]));
            const V4i whole = __builtin_convertvector(clamped, V4i);
            for (int k = 0; k < 4; ++k) cell[p][a][k] = whole[k];
        }
    }
    for (int k = 0; k < 4; ++k) {
        claims[k] = std::numeric_limits<float>::quiet_NaN();
        if ((open >> k & 1u) == 0) continue;
        for (std::size_t p = 0; p < std::size(kProbes); ++p) {
            const auto x = static_cast<std::uint32_t>(cell[p][0][k]), y = static_cast<std::uint32_t>(cell[p][1][k]),
                       z = static_cast<std::uint32_t>(cell[p][2][k]);
            if (!interior.inner_at((std::size_t{z} * ny + y) * nx + x)) continue;
            if (!well_inside(interior, origin, directions[k], t[p][k], x, y, z)) continue;
            if (t[p][k] < max_ts[k]) claims[k] = t[p][k];
            break;
        }
    }
}

}  // namespace

void rays_inside_at(const TargetInterior& interior, Vec3 origin, std::span<const Vec3> directions,
                    std::span<const float> max_ts, std::span<float> claims) {
    const std::size_t count = std::min({directions.size(), max_ts.size(), claims.size()});
    const float m = interior.margin;
    const Vec3 lo = interior.box_min, hi = interior.box_max;
    const bool inside_box = origin.x >= lo.x - m && origin.x <= hi.x + m && origin.y >= lo.y - m &&
                            origin.y <= hi.y + m && origin.z >= lo.z - m && origin.z <= hi.z + m;
    constexpr float kNone = std::numeric_limits<float>::quiet_NaN();
    if (inside_box) {
        std::fill_n(claims.begin(), count, kNone);
        return;
    }
    // Four rays that the lanes answer as ray_inside_at does go together;
    // the others, and the last few, one at a time.
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        bool ready = true;
        for (std::size_t k = i; k < i + 4; ++k) ready = ready && lane_ready(directions[k], max_ts[k]);
        if (ready) {
            four_rays_inside_at(interior, origin, &directions[i], &max_ts[i], &claims[i]);
            continue;
        }
        for (std::size_t k = i; k < i + 4; ++k)
            claims[k] = claim_ignoring_cracks(interior, origin, directions[k], max_ts[k]).value_or(kNone);
    }
    for (; i < count; ++i)
        claims[i] = claim_ignoring_cracks(interior, origin, directions[i], max_ts[i]).value_or(kNone);
}

}  // namespace tv::document
