// Visibility refresh: per cluster, a two-pointer partition puts the visible
// triangles first, so drawing a cluster is drawing its first visible_count
// triangles.

#include "target/visibility.h"

#include <optional>
#include <utility>

#include "base/assert.h"

namespace tv::target {
namespace {

// Lazily-taken private copies of the arrays that a swap changes.
struct Reorder {
    // The three pointers stay null until the first swap of a refresh and are then reused for every
    // later cluster. A refresh that moves nothing therefore asks for no private copy of these
    // arrays.
    TargetGeometry& g;
    std::vector<std::uint32_t>* indices = nullptr;
    std::vector<Vec2>* uvs = nullptr;
    std::vector<std::uint8_t>* components = nullptr;

    // Exchanges two whole triangles in every per-triangle array, so that one index keeps naming
    // the same triangle in all of them. Triangle 2, for example, owns index and uv slots 6, 7 and
    // 8.
    void swap(std::uint64_t a, std::uint64_t b, Regions* regions) {
        if (indices == nullptr) {
            indices = &g.indices.make_mutable();
            if (g.uvs) uvs = &g.uvs->make_mutable();
            components = &g.triangle_component.make_mutable();
        }
        for (int i = 0; i < 3; ++i) std::swap((*indices)[3 * a + i], (*indices)[3 * b + i]);
        if (uvs != nullptr) {
            for (int i = 0; i < 3; ++i) std::swap((*uvs)[3 * a + i], (*uvs)[3 * b + i]);
        }
        std::swap((*components)[a], (*components)[b]);
        const bool hidden_a = g.triangle_hidden.get(a);
        g.triangle_hidden.set(a, g.triangle_hidden.get(b));
        g.triangle_hidden.set(b, hidden_a);
        if (regions != nullptr) std::swap((*regions)[a], (*regions)[b]);
    }
};

// Both bounds are inclusive. Everything below i is visible and everything above j is hidden, and
// the two ends meet at the boundary. With A and C hidden in A B C D, A and D swap, giving D B C A:
// the visible ones lead, but order within a kind is not kept.
void partition(Reorder& reorder, std::uint64_t first, std::uint64_t last, Regions* regions) {
    // A reference to the live bits, so reads after a swap see the exchanged values.
    const BitVec& hidden = reorder.g.triangle_hidden;
    std::uint64_t i = first;
    std::uint64_t j = last;
    while (i < j) {
        if (!hidden.get(i)) {
            ++i;
        } else {
            if (!hidden.get(j)) {
                reorder.swap(i, j, regions);
                ++i;
            }
            --j;
        }
    }
}

}  // namespace

void refresh_visibility(TargetGeometry& g) {
    TV_ASSERT(g.triangle_hidden.is_consistent() && g.triangle_hidden.size == g.triangle_count());
    g.triangle_hidden_count = g.triangle_hidden.count_ones();
    const bool has_regions = g.has_regions();
    Reorder reorder{g};
    std::vector<TargetCluster>& clusters = g.clusters.make_mutable();
    for (TargetCluster& cluster : clusters) {
        TV_ASSERT(cluster.first_triangle + cluster.triangle_count <= g.triangle_count());
        std::uint64_t visible = 0;
        for (std::uint64_t t = cluster.first_triangle; t < cluster.first_triangle + cluster.triangle_count; ++t) {
            visible += g.triangle_hidden.get(t) ? 0 : 1;
        }
        // The guard lives for one pass of the loop, so the lock is released between clusters.
        std::optional<RegionsLock::WriteGuard> regions;
        if (has_regions) regions.emplace(g.write_regions());
        // Regions cleared by a recovery in between no longer match the triangles.
        Regions* per_triangle = regions && (*regions)->size() == g.triangle_count() ? &**regions : nullptr;
        // A cluster of one kind is already in order. The test also keeps out an empty cluster,
        // whose triangle_count - 1 would wrap around.
        if (visible > 0 && visible < cluster.triangle_count) {
            partition(reorder, cluster.first_triangle, cluster.first_triangle + cluster.triangle_count - 1,
                      per_triangle);
        }
        cluster.visible_count = visible;
    }
    // Runs even when no triangle moved.
    g.bvh.reset();
}

}  // namespace tv::target
