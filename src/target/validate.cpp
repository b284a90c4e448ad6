// Range and count checks of decoded targets. Each check is written so that
// it cannot overflow on hostile counts (sizes are compared, never summed
// past what was already checked).

#include "target/validate.h"

#include <atomic>
#include <cstdint>

#include <fmt/format.h>

#include "target/internal/parallel_chunks.h"

namespace tv::target {
namespace {

using Result = std::expected<void, std::string>;

Result fail(std::string text) { return std::unexpected(std::move(text)); }

Result check_clusters(const TargetGeometry& g) {
    const std::uint64_t triangles = g.triangle_count();
    std::uint64_t next = 0;
    for (std::size_t i = 0; i < g.clusters.size(); ++i) {
        const TargetCluster& c = g.clusters[i];
        if (c.first_triangle != next) {
            return fail(fmt::format("TargetGeometry.clusters[{}].first_triangle is {}, expected {}", i,
                                    c.first_triangle, next));
        }
        if (c.triangle_count == 0 || c.triangle_count > kMaxClusterTriangles) {
            return fail(fmt::format("TargetGeometry.clusters[{}].triangle_count is {}, not within 1 to {}", i,
                                    c.triangle_count, kMaxClusterTriangles));
        }
        if (c.triangle_count > triangles - next) {
            return fail(
                fmt::format("TargetGeometry.clusters[{}] ends past the last triangle ({} triangles from {}, "
                            "triangle count {})",
                            i, c.triangle_count, c.first_triangle, triangles));
        }
        if (c.visible_count > c.triangle_count) {
            return fail(fmt::format("TargetGeometry.clusters[{}].visible_count is {}, above its triangle_count {}", i,
                                    c.visible_count, c.triangle_count));
        }
        next += c.triangle_count;
    }
    if (next != triangles) {
        return fail(fmt::format("TargetGeometry.clusters cover {} triangles, expected {}", next, triangles));
    }
    return {};
}

}  // namespace

Result validate_geometry(const TargetGeometry& g) {
    const std::uint64_t vertices = g.positions.size();
    if (g.indices.size() % 3 != 0) {
        return fail(fmt::format("TargetGeometry.indices has {} entries, not a multiple of 3", g.indices.size()));
    }
    // The first index out of range, found by chunks on the pool.
    std::atomic<std::size_t> first_bad{g.indices.size()};
    internal::for_each_chunk(g.indices.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            if (g.indices[i] < vertices) continue;
            std::size_t held = first_bad.load(std::memory_order_relaxed);
            while (i < held && !first_bad.compare_exchange_weak(held, i, std::memory_order_relaxed)) {
            }
            return;
        }
    });
    if (const std::size_t i = first_bad.load(); i < g.indices.size()) {
        return fail(fmt::format("TargetGeometry.indices[{}] is {}, not below the vertex count {}", i, g.indices[i],
                                vertices));
    }
    const std::uint64_t triangles = g.triangle_count();
    if (g.uvs && g.uvs->size() != g.indices.size()) {
        return fail(fmt::format("TargetGeometry.uvs has {} entries, expected one per index ({})", g.uvs->size(),
                                g.indices.size()));
    }
    if (g.colors && g.colors->size() != vertices) {
        return fail(fmt::format("TargetGeometry.colors has {} entries, expected one per vertex ({})", g.colors->size(),
                                vertices));
    }
    {
        auto regions = g.regions_lock().read();
        if (!regions) return fail("TargetGeometry.regions: the regions lock is poisoned");
        const std::uint64_t count = (*regions)->size();
        if (count != 0 && count != triangles) {
            return fail(fmt::format("TargetGeometry.regions has {} entries, expected 0 or one per triangle ({})", count,
                                    triangles));
        }
    }
    const BitVec& hidden = g.triangle_hidden;
    if (!hidden.is_consistent()) {
        return fail(fmt::format("TargetGeometry.triangle_hidden has {} words for {} bits, expected {}",
                                hidden.bits.size(), hidden.size, BitVec::words_for(hidden.size)));
    }
    if (hidden.size != triangles) {
        return fail(fmt::format("TargetGeometry.triangle_hidden.size is {}, expected the triangle count {}",
                                hidden.size, triangles));
    }
    if (const std::uint64_t ones = hidden.count_ones(); g.triangle_hidden_count != ones) {
        return fail(fmt::format("TargetGeometry.triangle_hidden_count is {}, but {} bits are set",
                                g.triangle_hidden_count, ones));
    }
    if (g.triangle_component.size() != triangles) {
        return fail(fmt::format("TargetGeometry.triangle_component has {} entries, expected the triangle count {}",
                                g.triangle_component.size(), triangles));
    }
    return check_clusters(g);
}

Result validate_target(const Target& target) {
    const TargetMeshPieces* pieces = target.pieces();
    if (pieces == nullptr) return {};
    // Ray hits name their piece in 16 bits.
    if (pieces->size() > kMaxTargetPieces) {
        return fail(fmt::format("Target has {} pieces, more than {}", pieces->size(), kMaxTargetPieces));
    }
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        if (auto checked = validate_geometry((*pieces)[i]); !checked) {
            return fail(fmt::format("piece {}: {}", i, checked.error()));
        }
    }
    return {};
}

}  // namespace tv::target
