// Replaying a preview build for moved vertices.

#include "editmesh/subdivision_cache.h"

#include <bit>
#include <cmath>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace tv::editmesh {
namespace {

constexpr std::uint32_t kParallelVertices = 4096;
constexpr std::uint32_t kGrain = 1024;
constexpr float kOnPlane = 1e-4f;  // as the plane seams are marked

float& coordinate(Vec3& p, std::uint32_t axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }
float coordinate(const Vec3& p, std::uint32_t axis) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); }

bool same_bits(const Vec3& a, const Vec3& b) {
    return std::bit_cast<std::uint32_t>(a.x) == std::bit_cast<std::uint32_t>(b.x) &&
           std::bit_cast<std::uint32_t>(a.y) == std::bit_cast<std::uint32_t>(b.y) &&
           std::bit_cast<std::uint32_t>(a.z) == std::bit_cast<std::uint32_t>(b.z);
}

bool same_bits(std::span<const Vec3> a, std::span<const Vec3> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_bits(a[i], b[i])) return false;
    return true;
}

// One level, each new vertex summed exactly as the level summed it.
void evaluate_level(const LevelStencils& level, std::span<const Vec3> in, std::vector<Vec3>& out) {
    const StencilTable& table = level.table;
    const auto count = static_cast<std::uint32_t>(table.offsets.size() - 1);
    out.resize(count);
    const std::uint32_t V = level.old_vertices;
    const std::uint32_t E = level.old_edges;
    const auto place = [&](std::uint32_t x) {
        const std::size_t begin = table.offsets[x];
        const std::size_t end = table.offsets[x + 1];
        if (level.linear && x < V) {
            out[x] = in[table.sources[begin]];
        } else if (level.linear && x < V + E) {
            out[x] = in[table.sources[begin]] * 0.5f + in[table.sources[begin + 1]] * 0.5f;
        } else {
            Vec3 position{};
            for (std::size_t i = begin; i < end; ++i) position = position + in[table.sources[i]] * table.weights[i];
            out[x] = position;
        }
    };
    if (count < kParallelVertices) {
        for (std::uint32_t x = 0; x < count; ++x) place(x);
        return;
    }
    tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, count, kGrain),
                      [&](const tbb::blocked_range<std::uint32_t>& r) {
                          for (std::uint32_t x = r.begin(); x != r.end(); ++x) place(x);
                      });
}

Mesh snapshot_of(const Mesh& source) {
    Mesh snapshot = source.clone();
    snapshot.vdata.positions.clear();
    snapshot.hdata.normal.clear();
    return snapshot;
}

}  // namespace

std::expected<void, MeshError> SubdivisionCache::build_preview(const Mesh& source, const PreviewBuildSettings& settings,
                                                               Mesh& preview,
                                                               std::unique_ptr<SubdivisionCache>* cache) {
    preview = source.clone();
    if (cache == nullptr) {
        preview.apply_symmetry(settings.symmetry, settings.subdivide);
        if (!settings.subdivide) return {};
        return preview.subdivide(settings.scheme, settings.levels);
    }

    // The old cache goes only once the new one exists, so a new cache never
    // takes the old one's address.
    auto made = std::make_unique<SubdivisionCache>();
    const auto drop_old = [&] { cache->reset(); };
    apply_symmetry_traced(preview, settings.symmetry, settings.subdivide, &made->trace_);
    if (settings.subdivide) {
        auto result = subdivide_recorded(preview, settings.scheme, settings.levels, &made->levels_);
        if (!result) {
            drop_old();
            return result;
        }
    }
    for (const SymmetryAxisTrace& axis : made->trace_.axes) {
        if (axis.retried) {
            drop_old();
            return {};
        }
    }
    made->settings_ = settings;
    made->snapshot_ = snapshot_of(source);
    made->preview_vertices_ = preview.vertex_count();
    std::vector<Vec3> replayed;
    if (!made->reevaluate_positions(source.vdata.positions, replayed) ||
        !same_bits(replayed, preview.vdata.positions)) {
        drop_old();
        return {};
    }
    *cache = std::move(made);
    return {};
}

bool SubdivisionCache::matches(const Mesh& source, const PreviewBuildSettings& settings) const {
    const Mesh& s = snapshot_;
    return settings == settings_ && source.vdata.positions.size() == s.vdata.cage_offsets.size() &&
           source.topology == s.topology && source.vdata.cage_offsets == s.vdata.cage_offsets &&
           source.vdata.flags == s.vdata.flags && source.vdata.uv_vertices == s.vdata.uv_vertices &&
           source.edata == s.edata && source.fdata == s.fdata && source.hdata.uvs == s.hdata.uvs &&
           source.hdata.flags == s.hdata.flags && source.hdata.normal.size() == source.hdata.uvs.size();
}

bool SubdivisionCache::replay_symmetry(std::span<const Vec3> positions, std::vector<Vec3>& out) const {
    out.assign(positions.begin(), positions.end());
    const Symmetry& symmetry = settings_.symmetry;
    const auto& enabled = symmetry.axis_enabled;
    if (!enabled[0] && !enabled[1] && !enabled[2]) return true;
    const bool framed = symmetry.local_space_inv != kIdentityColumns;
    if (framed) {
        for (Vec3& p : out) p = transform_point(symmetry.local_space_inv, p);
    }
    const float distance = 2.0f * symmetry.snap_threshold;
    std::vector<std::uint8_t> retired;
    for (const SymmetryAxisTrace& t : trace_.axes) {
        const std::size_t n = out.size();
        if (n != t.n) return false;
        out.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            Vec3 q = out[i];
            float& c = coordinate(q, t.axis);
            c = -c;
            out[n + i] = q;
        }
        if (!t.welding) continue;
        for (std::size_t k = 0; k < t.border_edges.size(); ++k) {
            const Vec3 pa = out[t.border_edges[k].first];
            const Vec3 pb = out[t.border_edges[k].second];
            const bool candidate = pa != pb && std::fabs(coordinate(pa, t.axis)) < distance &&
                                   std::fabs(coordinate(pb, t.axis)) < distance;
            if (candidate != (t.candidate[k] != 0)) return false;
        }
        if (!t.welded) continue;
        if (!t.pairs.empty()) {
            retired.assign(out.size(), 0);
            for (const auto& [u, w] : t.pairs) {
                out[w] = out[u] * 0.5f + out[w] * 0.5f;
                retired[u] = 1;
            }
            // The merge compacts by moving the last surviving vertex into
            // each hole, front to back.
            std::size_t front = 0;
            std::size_t back = out.size();
            for (;;) {
                while (front < back && retired[front] == 0) ++front;
                while (back > front && retired[back - 1] != 0) --back;
                if (front >= back) break;
                out[front] = out[back - 1];
                ++front;
                --back;
            }
            out.resize(front);
        }
        for (std::size_t k = 0; k < t.edges.size(); ++k) {
            const auto [a, b] = t.edges[k];
            if (a >= out.size() || b >= out.size()) return false;
            const bool on_plane = a != b && std::fabs(coordinate(out[a], t.axis)) < kOnPlane &&
                                  std::fabs(coordinate(out[b], t.axis)) < kOnPlane;
            if (on_plane != (t.on_plane[k] != 0)) return false;
        }
    }
    if (framed) {
        for (Vec3& p : out) p = transform_point(symmetry.local_space, p);
    }
    return true;
}

bool SubdivisionCache::reevaluate_positions(std::span<const Vec3> positions, std::vector<Vec3>& out) {
    if (positions.size() != snapshot_.vdata.cage_offsets.size()) return false;
    // Each level reads the one before and writes the next of two buffers
    // kept between moves, the last level straight into `out`, so a drag
    // neither allocates nor clears memory after its first move.
    std::vector<Vec3>* current = levels_.empty() ? &out : &level_buffers_[0];
    if (!replay_symmetry(positions, *current)) return false;
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        const LevelStencils& level = levels_[i];
        if (current->size() < std::size_t{level.old_vertices}) return false;
        std::vector<Vec3>& next = i + 1 == levels_.size() ? out : level_buffers_[(i + 1) % 2];
        evaluate_level(level, *current, next);
        current = &next;
    }
    return out.size() == preview_vertices_;
}

}  // namespace tv::editmesh
