// Target clusters by recursive median split.
//
// Each range above the cluster limit is split at its median along the
// longest axis of its triangles' centroids (a selection, not a sort); the
// clusters come out in triangle order, and large halves split as tasks of
// the TBB pool. The triangles are reordered once at the end.

#include "target/internal/clusterizer.h"

#include <algorithm>
#include <limits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_invoke.h>
#include <tbb/parallel_reduce.h>

#include "base/assert.h"
#include "base/fresh_pages.h"
#include "base/saturate.h"
#include "target/internal/parallel_chunks.h"
#include "target/target_bvh.h"

namespace tv::target {
namespace {

int widest_axis(Vec3 lo, Vec3 hi) {
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    if (ex >= ey && ex >= ez) return 0;
    return ey >= ez ? 1 : 2;
}

Vec3 min3(Vec3 a, Vec3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
Vec3 max3(Vec3 a, Vec3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

constexpr float kInf = std::numeric_limits<float>::infinity();

TargetCluster make_cluster(std::span<const ClusterTriangle> records, std::uint64_t start,
                           std::span<const Vec3> positions, std::span<const std::uint32_t> indices) {
    TargetCluster cluster;
    cluster.triangle_count = records.size();
    cluster.visible_count = records.size();
    cluster.first_triangle = start;
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (const ClusterTriangle& r : records) {
        for (int i = 0; i < 3; ++i) {
            const Vec3 p = positions[indices[3 * r.triangle + i]];
            lo = min3(lo, p);
            hi = max3(hi, p);
        }
    }
    cluster.bounds_min = lo;
    cluster.bounds_max = hi;
    return cluster;
}

template <class T>
std::vector<T> gather_triples(const std::vector<T>& values, std::span<const ClusterTriangle> order) {
    std::vector<T> out;
    base::resize_faulted_in(out, 3 * order.size());
    internal::for_each_chunk(order.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p)
            std::copy_n(values.begin() + std::ptrdiff_t(3 * order[p].triangle), 3, out.begin() + std::ptrdiff_t(3 * p));
    });
    return out;
}

// Ranges at least this large split their two halves as two tasks, and
// find their centroid bounds on the pool in pieces of kBoundsGrain.
constexpr std::uint64_t kTaskTriangles = std::uint64_t{1} << 16;
constexpr std::size_t kBoundsGrain = std::size_t{1} << 14;

struct Bounds {
    Vec3 lo{kInf, kInf, kInf};
    Vec3 hi{-kInf, -kInf, -kInf};
};

// The box of the records' centroids. Min and max pass a NaN centroid over,
// so the bounds are the same in any order but for the sign of a zero, which
// the widest axis does not see.
Bounds centroid_bounds(std::span<const ClusterTriangle> range) {
    const auto scan = [&](std::size_t begin, std::size_t end, Bounds b) {
        for (std::size_t i = begin; i < end; ++i) {
            b.lo = min3(b.lo, range[i].center());
            b.hi = max3(b.hi, range[i].center());
        }
        return b;
    };
    if (range.size() < kTaskTriangles) return scan(0, range.size(), {});
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, range.size(), kBoundsGrain), Bounds{},
        [&](const tbb::blocked_range<std::size_t>& r, Bounds b) { return scan(r.begin(), r.end(), b); },
        [](Bounds a, const Bounds& b) { return Bounds{min3(a.lo, b.lo), max3(a.hi, b.hi)}; });
}

}  // namespace

std::uint8_t color_byte(float channel) { return base::saturating_cast<std::uint8_t>(channel * 255.0f); }

void TargetClusterizer::split(std::span<ClusterTriangle> records, std::uint64_t start, std::uint64_t count,
                              std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                              std::vector<TargetCluster>& clusters) {
    if (count == 0) return;
    const std::span<ClusterTriangle> range = records.subspan(start, count);
    if (count <= kMaxClusterTriangles) {
        clusters.push_back(make_cluster(range, start, positions, indices));
        return;
    }
    const auto [lo, hi] = centroid_bounds(range);
    const int axis = widest_axis(lo, hi);
    const std::uint64_t m = count / 2;
    std::nth_element(range.begin(), range.begin() + std::ptrdiff_t(m), range.end(),
                     [axis](const ClusterTriangle& a, const ClusterTriangle& b) {
                         return a.centroid[axis] < b.centroid[axis];
                     });
    if (count < kTaskTriangles) {
        split(records, start, m, positions, indices, clusters);
        split(records, start + m, count - m, positions, indices, clusters);
        return;
    }
    // The halves are disjoint and each selection depends only on its own
    // half, so the records end in the same order on any number of threads.
    std::vector<TargetCluster> right;
    tbb::parallel_invoke([&] { split(records, start, m, positions, indices, clusters); },
                         [&] { split(records, start + m, count - m, positions, indices, right); });
    clusters.insert(clusters.end(), right.begin(), right.end());
}

ClusterOrder TargetClusterizer::order(const MeshArrays& piece) {
    TV_ASSERT(piece.indices.size() % 3 == 0);
    const std::uint64_t triangles = piece.indices.size() / 3;
    ClusterOrder order;
    order.records = std::make_unique_for_overwrite<ClusterTriangle[]>(triangles);
    order.record_count = triangles;
    const std::span<ClusterTriangle> records(order.records.get(), triangles);
    internal::for_each_chunk(triangles, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t) {
            const Vec3 a = piece.positions[piece.indices[3 * t]];
            const Vec3 b = piece.positions[piece.indices[3 * t + 1]];
            const Vec3 c = piece.positions[piece.indices[3 * t + 2]];
            records[t] = {t, {(a.x + b.x + c.x) / 3.0f, (a.y + b.y + c.y) / 3.0f, (a.z + b.z + c.z) / 3.0f}};
        }
    });
    split(records, 0, triangles, piece.positions, piece.indices, order.clusters);
    return order;
}

TargetGeometry TargetClusterizer::build(MeshArrays piece, std::vector<std::uint8_t> components) {
    ClusterOrder cluster_order = order(piece);
    return build(std::move(piece), std::move(components), std::move(cluster_order));
}

TargetGeometry TargetClusterizer::build(MeshArrays piece, std::vector<std::uint8_t> components, ClusterOrder order) {
    TV_ASSERT(piece.indices.size() % 3 == 0);
    const std::uint64_t triangles = piece.indices.size() / 3;
    TV_ASSERT(components.size() == triangles);
    TV_ASSERT(order.record_count == triangles);
    const std::span<const ClusterTriangle> records = order.record_span();

    // The arrays in cluster order are independent: made side by side.
    TargetGeometry g;
    std::vector<std::uint8_t> ordered_components(triangles);
    tbb::parallel_invoke(
        [&] { g.indices = SharedArray<std::uint32_t>(gather_triples(piece.indices, records)); },
        [&] {
            if (piece.uvs) g.uvs = SharedArray<Vec2>(gather_triples(*piece.uvs, records));
        },
        [&] {
            internal::for_each_chunk(triangles, [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t p = begin; p < end; ++p) ordered_components[p] = components[records[p].triangle];
            });
        },
        [&] {
            if (!piece.colors) return;
            std::vector<Rgb8> colors(piece.colors->size());
            internal::for_each_chunk(colors.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
                for (std::size_t v = begin; v < end; ++v) {
                    const Rgba& c = (*piece.colors)[v];
                    colors[v] = {color_byte(c[0]), color_byte(c[1]), color_byte(c[2])};
                }
            });
            g.colors = SharedArray<Rgb8>(std::move(colors));
        },
        [&] { g.triangle_hidden = BitVec(triangles); });
    g.positions = SharedArray<Vec3>(std::move(piece.positions));
    g.clusters = SharedArray<TargetCluster>(std::move(order.clusters));
    g.triangle_component = SharedArray<std::uint8_t>(std::move(ordered_components));
    g.triangle_hidden_count = 0;
    g.bvh = build_target_bvh(g);
    return g;
}

}  // namespace tv::target
