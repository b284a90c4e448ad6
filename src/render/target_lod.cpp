/*
 * Builds simplified index lists for clusters by merging vertices on ever larger grids, without
 * creating new vertices. Ownership of vertices is worked out first over the whole piece, since it
 * decides which ones may move; after that it is only read, so clusters can be processed in
 * parallel. Each cluster fills its own output with ranges counted from zero, using a per-thread
 * scratch array that must be handed back reset. A final serial pass joins the outputs in cluster
 * order and shifts the ranges to their place after the piece's own triangles.
 */
#include "render/target_lod.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

namespace tv::render {

namespace {

using base::Vec3;

constexpr std::uint32_t kUnused = std::numeric_limits<std::uint32_t>::max();
// Cluster indices share the value space with these two markers, so they must stay below both.
constexpr std::uint32_t kShared = kUnused - 1;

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
            // Once shared, an owner equals neither kUnused nor any c, so it stays shared. A vertex
            // used by clusters 0, 2 and 2 again goes 0, kShared, kShared.
            owner = owner == kUnused || owner == c ? c : kShared;
        }
    }
    return owners;
}

// An edge between two triangles of the cluster counts twice, once from each side. The result is 0
// when there is no edge of finite length.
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

// Callers pass the piece's original triangle as `before`, not one from the previous level, so
// small turns cannot add up from level to level.
bool keeps_facing(std::span<const Vec3> positions, std::span<const std::uint32_t> before,
                  std::array<std::uint32_t, 3> after) {
    const auto normal = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        return base::cross(positions[b] - positions[a], positions[c] - positions[a]);
    };
    const Vec3 n0 = normal(before[0], before[1], before[2]);
    const Vec3 n1 = normal(after[0], after[1], after[2]);
    // Within 60 degrees: a sliver turned on its edge lights like a speck.
    const float along = base::dot(n0, n1);
    // Squared form of cos > 0.5, which spares the square roots; the sign test is needed because
    // squaring loses the sign. A triangle without area before or after has a zero normal, so
    // `along` is 0 and it is rejected.
    return along > 0.0f && along * along > 0.25f * base::dot(n0, n0) * base::dot(n1, n1);
}

// Both lists grow and shrink together: three indices for each source.
struct ClusterOutput {
    ClusterLevels levels;
    std::vector<std::uint32_t> indices;  // the levels one after another
    std::vector<std::uint32_t> sources;  // piece triangle per output triangle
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
    // Resets only the entries touched, so a cluster costs its own size and not the piece's vertex
    // count. Skipping it would give the thread's next cluster stale places.
    for (const std::uint32_t v : local.vertices) slots[v] = kUnused;
    return local;
}

// One level: each vertex only this cluster uses moves to the first such
// vertex met in its grid cell; triangles left with a repeated corner go.
std::uint32_t append_level(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                           ClusterTriangles cluster, const LocalVertices& local,
                           std::span<const std::uint32_t> owners, std::uint32_t self, Vec3 origin, float cell,
                           ClusterOutput& out) {
    std::unordered_map<std::uint64_t, std::uint32_t> firsts;
    firsts.reserve(local.vertices.size());
    std::vector<std::uint32_t> moved(local.vertices.size());
    for (std::size_t i = 0; i < local.vertices.size(); ++i) {
        const std::uint32_t v = local.vertices[i];
        moved[i] = v;
        // A vertex skipped here is not entered in `firsts` either, so no other vertex is merged
        // into it.
        if (owners[v] != self) continue;
        const Vec3 p = positions[v] - origin;
        const float x = std::floor(p.x / cell), y = std::floor(p.y / cell), z = std::floor(p.z / cell);
        // Beyond 2^20 cells a side (or not finite) the vertex stays put.
        constexpr float kMost = 1048576.0f;
        // Written as a negated conjunction so that NaN, which fails every comparison, is caught
        // too. It must come before the casts below, which are undefined for values the integer
        // cannot hold.
        if (!(x >= 0.0f && y >= 0.0f && z >= 0.0f && x < kMost && y < kMost && z < kMost)) continue;
        // Each coordinate is below 2^20 and gets 21 bits, so different cells cannot collide: cell
        // (3, 1, 0) gives 3 + 2097152 = 2097155.
        const std::uint64_t key = static_cast<std::uint64_t>(x) | static_cast<std::uint64_t>(y) << 21 |
                                  static_cast<std::uint64_t>(z) << 42;
        // try_emplace leaves an existing entry alone, so later vertices of the cell get the first
        // one's index.
        moved[i] = firsts.try_emplace(key, v).first->second;
    }
    std::uint32_t kept = 0;
    for (std::uint32_t k = 0; k < cluster.count; ++k) {
        const std::uint32_t a = moved[local.corners[3 * k]], b = moved[local.corners[3 * k + 1]],
                            c = moved[local.corners[3 * k + 2]];
        if (a == b || b == c || a == c) continue;
        const std::uint32_t t = cluster.first + k;
        // A triangle that the moves turned over or on its edge would show its
        // back or a wrong light as a speck: it goes too, the triangles around
        // it cover its place.
        if (!keeps_facing(positions, indices.subspan(3 * std::size_t{t}, 3), {a, b, c})) continue;
        out.indices.insert(out.indices.end(), {a, b, c});
        out.sources.push_back(t);
        ++kept;
    }
    return kept;
}

ClusterOutput cluster_levels(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                             ClusterTriangles cluster, std::span<const std::uint32_t> owners, std::uint32_t self,
                             std::vector<std::uint32_t>& slots) {
    ClusterOutput out;
    const auto corners = indices.subspan(std::size_t{cluster.first} * 3, std::size_t{cluster.count} * 3);
    out.levels.mean_edge = mean_edge(positions, corners);
    // Stops before a zero cell size could be divided by; all levels then stay empty.
    if (!(out.levels.mean_edge > 0.0f)) return out;
    Vec3 origin{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                std::numeric_limits<float>::max()};
    // The minimum covers shared vertices as well, so finite positions have no negative cell
    // coordinates.
    for (const std::uint32_t v : corners) {
        const Vec3 p = positions[v];
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
            origin = {std::fmin(origin.x, p.x), std::fmin(origin.y, p.y), std::fmin(origin.z, p.z)};
        }
    }
    const LocalVertices local = local_vertices(corners, slots);
    std::uint32_t previous = cluster.count;
    float cell = out.levels.mean_edge;
    for (TriangleRange& level : out.levels.levels) {
        // Doubled before use: a mean edge of 0.5 gives cells of 1, 2 and 4.
        cell *= 2.0f;
        const std::size_t start = out.sources.size();
        const std::uint32_t kept = append_level(positions, indices, cluster, local, owners, self, origin, cell, out);
        // A level that keeps most triangles costs memory and saves little.
        if (kept == 0 || std::uint64_t{kept} * 3 > std::uint64_t{previous} * 2) {
            // append_level has already written the rejected triangles, so both lists are cut back
            // to where this level began.
            out.indices.resize(start * 3);
            out.sources.resize(start);
            break;
        }
        level = {static_cast<std::uint32_t>(start), kept};
        previous = kept;
    }
    return out;
}

}  // namespace

TargetLevels build_target_levels(std::span<const Vec3> positions, std::span<const std::uint32_t> indices,
                                 std::span<const ClusterTriangles> clusters) {
    const std::vector<std::uint32_t> owners = vertex_owners(positions.size(), indices, clusters);
    std::vector<ClusterOutput> outputs(clusters.size());
    // Each worker thread makes its own array on first use, one entry per vertex of the piece.
    tbb::enumerable_thread_specific<std::vector<std::uint32_t>> slots(
        [&] { return std::vector<std::uint32_t>(positions.size(), kUnused); });
    tbb::parallel_for(std::size_t{0}, clusters.size(), [&](std::size_t c) {
        // Every task writes only its own element of the presized vector, so no lock is needed.
        outputs[c] =
            cluster_levels(positions, indices, clusters[c], owners, static_cast<std::uint32_t>(c), slots.local());
    });
    TargetLevels levels;
    const auto base = static_cast<std::uint32_t>(indices.size() / 3);
    for (ClusterOutput& out : outputs) {
        // Taken before this cluster's sources are appended, so it counts the coarse triangles of
        // the clusters before it.
        const auto offset = static_cast<std::uint32_t>(levels.sources.size());
        for (TriangleRange& level : out.levels.levels) {
            // With 100 piece triangles and 10 earlier coarse ones, a level starting at 4 becomes
            // 114. Empty levels keep first 0.
            if (level.count != 0) level.first += base + offset;
        }
        levels.clusters.push_back(out.levels);
        levels.indices.insert(levels.indices.end(), out.indices.begin(), out.indices.end());
        levels.sources.insert(levels.sources.end(), out.sources.begin(), out.sources.end());
    }
    return levels;
}

}  // namespace tv::render
