// The weld runs on the TBB pool in three steps, each independent of the
// number of threads:
//   - the vertices are sorted into buckets by the top bits of their hash,
//     each bucket keeping vertex order (counts per chunk and bucket, then a
//     scatter of each vertex's position and number);
//   - each bucket is welded on its own through a small open-addressing
//     table that stays in cache: the first vertex of a point claims its
//     slot, so every later one finds the smallest vertex of its point;
//   - the kept vertices are numbered chunk by chunk in vertex order.
// The result is that of one pass over the vertices in order.

#include "target/internal/vertex_weld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "base/fresh_pages.h"
#include "target/internal/parallel_chunks.h"

namespace tv::target::internal {
namespace {

using base::Vec3;

constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

// The bits that identify a coordinate for welding: -0.0 is 0.0.
std::uint32_t weld_bits(float value) { return value == 0.0f ? 0u : std::bit_cast<std::uint32_t>(value); }

bool same_bits(Vec3 p, Vec3 q) {
    return weld_bits(p.x) == weld_bits(q.x) && weld_bits(p.y) == weld_bits(q.y) && weld_bits(p.z) == weld_bits(q.z);
}

bool same_color(const MeshArrays& mesh, std::uint32_t a, std::uint32_t b) {
    if (!mesh.colors) return true;
    const Rgba& c = (*mesh.colors)[a];
    const Rgba& d = (*mesh.colors)[b];
    for (int k = 0; k < 4; ++k)
        if (weld_bits(c[k]) != weld_bits(d[k])) return false;
    return true;
}

std::uint64_t weld_hash(Vec3 p) {
    std::uint64_t h = weld_bits(p.x) * 0x9E3779B97F4A7C15ull;
    h = (h ^ (h >> 29) ^ weld_bits(p.y)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 31) ^ weld_bits(p.z)) * 0x94D049BB133111EBull;
    return h ^ (h >> 32);
}

bool has_nan(Vec3 p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// A vertex as its bucket holds it. Plain floats without initialisers: the
// array is allocated untouched (a Vec3 would have it cleared on the calling
// thread first) and the scatter writes every entry.
struct Entry {
    float x, y, z;
    std::uint32_t vertex;

    Vec3 position() const { return {x, y, z}; }
};
static_assert(std::is_trivially_default_constructible_v<Entry>);

// Buckets of about this many vertices: their tables fit a core's cache.
constexpr std::size_t kBucketVertices = 32768;

}  // namespace

void weld_coincident_vertices(MeshArrays& mesh) {
    const std::size_t n = mesh.positions.size();
    const int bucket_bits = std::bit_width(std::bit_ceil(std::max<std::size_t>(n / kBucketVertices, 1))) - 1;
    const std::size_t buckets = std::size_t{1} << bucket_bits;
    const auto bucket_of = [&](Vec3 p) {
        return bucket_bits == 0 ? 0 : std::size_t(weld_hash(p) >> (64 - bucket_bits));
    };
    const std::size_t chunks = chunk_count(n);

    // Counts per chunk and bucket, then the place of each chunk's run in
    // its bucket: buckets one after another, chunks in order within each.
    std::vector<std::uint32_t> at(chunks * buckets, 0);
    for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::uint32_t* counts = &at[c * buckets];
        for (std::size_t v = begin; v < end; ++v)
            if (!has_nan(mesh.positions[v])) ++counts[bucket_of(mesh.positions[v])];
    });
    std::vector<std::size_t> bucket_start(buckets + 1, 0);
    for (std::size_t b = 0, total = 0; b < buckets; ++b) {
        bucket_start[b] = total;
        for (std::size_t c = 0; c < chunks; ++c) {
            const std::uint32_t count = at[c * buckets + b];
            at[c * buckets + b] = std::uint32_t(total);
            total += count;
        }
        bucket_start[b + 1] = total;
    }
    const std::size_t welded = bucket_start[buckets];
    const auto entries = std::make_unique_for_overwrite<Entry[]>(welded);
    // The first vertex of each vertex's point (itself when it has a NaN).
    const auto first = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::uint32_t* next = &at[c * buckets];
        for (std::size_t v = begin; v < end; ++v) {
            const Vec3 p = mesh.positions[v];
            if (has_nan(p)) {
                first[v] = std::uint32_t(v);
                continue;
            }
            entries[next[bucket_of(p)]++] = {p.x, p.y, p.z, std::uint32_t(v)};
        }
    });

    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, buckets, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        std::vector<std::uint32_t> table;
        for (std::size_t b = r.begin(); b < r.end(); ++b) {
            const Entry* bucket = entries.get() + bucket_start[b];
            const std::size_t count = bucket_start[b + 1] - bucket_start[b];
            const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2 * count, 16));
            table.assign(capacity, kUnset);
            for (std::size_t e = 0; e < count; ++e) {
                const Entry& entry = bucket[e];
                for (std::size_t slot = weld_hash(entry.position()) & (capacity - 1);;
                     slot = (slot + 1) & (capacity - 1)) {
                    if (table[slot] == kUnset) {
                        table[slot] = std::uint32_t(e);
                        first[entry.vertex] = entry.vertex;
                        break;
                    }
                    const Entry& held = bucket[table[slot]];
                    if (same_bits(held.position(), entry.position()) && same_color(mesh, held.vertex, entry.vertex)) {
                        first[entry.vertex] = held.vertex;
                        break;
                    }
                }
            }
        }
    });

    std::vector<std::uint64_t> kept(chunks);
    for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::uint64_t count = 0;
        for (std::size_t v = begin; v < end; ++v) count += first[v] == v;
        kept[c] = count;
    });
    const std::uint64_t kept_count = chunk_offsets(kept);
    std::vector<Vec3> positions;
    base::resize_faulted_in(positions, kept_count);
    std::optional<std::vector<Rgba>> colors;
    if (mesh.colors) colors.emplace(kept_count);
    const auto remap = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        auto next = std::uint32_t(kept[c]);
        for (std::size_t v = begin; v < end; ++v) {
            if (first[v] != v) continue;
            remap[v] = next;
            positions[next] = mesh.positions[v];
            if (colors) (*colors)[next] = (*mesh.colors)[v];
            ++next;
        }
    });
    // A vertex's first vertex comes before it, so its number is known.
    for_each_chunk(n, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v)
            if (first[v] != v) remap[v] = remap[first[v]];
    });
    for_each_chunk(mesh.indices.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) mesh.indices[c] = remap[mesh.indices[c]];
    });
    mesh.positions = std::move(positions);
    mesh.colors = std::move(colors);
}

}  // namespace tv::target::internal
