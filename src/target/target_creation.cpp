// The target creation pipeline. Every stage replaces whole arrays; the
// vertex bookkeeping uses flat per-vertex arrays, with a hash map only for
// the rare second, third, ... texture coordinate of a vertex. The passes
// over vertices and triangles run in fixed chunks on the TBB pool and
// number what they keep in chunk order, so the result is that of one pass
// whatever the number of threads.

#include "target/target_creation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <unordered_map>

#include <tbb/parallel_invoke.h>

#include "base/assert.h"
#include "base/fresh_pages.h"
#include "base/log.h"
#include "base/union_find.h"
#include "target/internal/clusterizer.h"
#include "target/internal/parallel_chunks.h"
#include "target/internal/vertex_triangles.h"
#include "target/internal/vertex_weld.h"
#include "target/mesh_validation.h"
#include "target/validate.h"

namespace tv::target {
namespace {

constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();

std::uint32_t checked_index(std::uint64_t index, const char* message) {
    if (index > std::numeric_limits<std::uint32_t>::max()) base::panic(message);
    return std::uint32_t(index);
}

// Keeps the referenced vertices in their order, renumbered densely: marks
// on the pool, then numbers chunk by chunk in vertex order.
void remove_unreferenced_vertices(MeshArrays& mesh) {
    const std::size_t n = mesh.positions.size();
    const auto remap = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    internal::for_each_chunk(n, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::fill(remap.get() + begin, remap.get() + end, kUnset);
    });
    internal::for_each_chunk(mesh.indices.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c)
            std::atomic_ref<std::uint32_t>(remap[mesh.indices[c]]).store(0, std::memory_order_relaxed);
    });
    std::vector<std::uint64_t> kept(internal::chunk_count(n));
    internal::for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        kept[c] = std::uint64_t(std::count(remap.get() + begin, remap.get() + end, 0u));
    });
    const std::uint64_t kept_count = internal::chunk_offsets(kept);
    if (kept_count == n) return;
    std::vector<Vec3> positions(kept_count);
    std::optional<std::vector<Rgba>> colors;
    if (mesh.colors) colors.emplace(kept_count);
    internal::for_each_chunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        auto next = std::uint32_t(kept[c]);
        for (std::size_t v = begin; v < end; ++v) {
            if (remap[v] == kUnset) continue;
            remap[v] = next;
            positions[next] = mesh.positions[v];
            if (colors) (*colors)[next] = (*mesh.colors)[v];
            ++next;
        }
    });
    internal::for_each_chunk(mesh.indices.size(), [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) mesh.indices[c] = remap[mesh.indices[c]];
    });
    mesh.positions = std::move(positions);
    mesh.colors = std::move(colors);
}

// One vertex per distinct (vertex, texture coordinate bits), numbered in
// order of first use.
void split_vertices_by_uv(MeshArrays& mesh) {
    if (!mesh.uvs) return;
    const std::vector<Vec2>& uvs = *mesh.uvs;
    const auto bits = [](Vec2 uv) {
        return (std::uint64_t(std::bit_cast<std::uint32_t>(uv.x)) << 32) | std::bit_cast<std::uint32_t>(uv.y);
    };
    struct FirstUse {
        std::uint64_t uv = 0;
        std::uint32_t vertex = kUnset;
    };
    std::vector<FirstUse> first(mesh.positions.size());
    // Later texture coordinates of a vertex; most vertices have just one.
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::uint32_t>>> buckets;
    std::vector<Vec3> positions;
    positions.reserve(mesh.positions.size());
    std::optional<std::vector<Rgba>> colors;
    if (mesh.colors) colors.emplace().reserve(mesh.positions.size());
    const auto add_vertex = [&](std::uint32_t source) {
        const std::uint32_t index = checked_index(positions.size(), "scene index overflow");
        positions.push_back(mesh.positions[source]);
        if (colors) colors->push_back((*mesh.colors)[source]);
        return index;
    };
    for (std::size_t c = 0; c < mesh.indices.size(); ++c) {
        const std::uint32_t v = mesh.indices[c];
        const std::uint64_t uv = bits(uvs[c]);
        FirstUse& slot = first[v];
        if (slot.vertex == kUnset) {
            slot = {uv, add_vertex(v)};
            mesh.indices[c] = slot.vertex;
            continue;
        }
        if (slot.uv == uv) {
            mesh.indices[c] = slot.vertex;
            continue;
        }
        auto& bucket = buckets[v];
        const auto it = std::find_if(bucket.begin(), bucket.end(), [uv](const auto& e) { return e.first == uv; });
        if (it != bucket.end()) {
            mesh.indices[c] = it->second;
        } else {
            bucket.emplace_back(uv, add_vertex(v));
            mesh.indices[c] = bucket.back().second;
        }
    }
    mesh.positions = std::move(positions);
    mesh.colors = std::move(colors);
}

std::vector<std::uint8_t> saturate_components(const std::vector<std::uint32_t>& components) {
    std::vector<std::uint8_t> bytes(components.size());
    for (std::size_t t = 0; t < components.size(); ++t)
        bytes[t] = std::uint8_t(std::min<std::uint32_t>(components[t], 255));
    return bytes;
}

int widest_axis(Vec3 lo, Vec3 hi) {
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    if (ex >= ey && ex >= ez) return 0;
    return ey >= ez ? 1 : 2;
}

// The piece of each triangle: rank along the widest centroid axis / limit.
std::vector<std::uint32_t> piece_of_triangles(const MeshArrays& mesh, std::uint64_t limit) {
    const std::uint64_t triangles = mesh.indices.size() / 3;
    std::vector<float> key(triangles);
    std::vector<Vec3> centroids(triangles);
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    for (std::uint64_t t = 0; t < triangles; ++t) {
        const Vec3 a = mesh.positions[mesh.indices[3 * t]];
        const Vec3 b = mesh.positions[mesh.indices[3 * t + 1]];
        const Vec3 c = mesh.positions[mesh.indices[3 * t + 2]];
        const Vec3 s = (a + b) + c;
        centroids[t] = {s.x / 3.0f, s.y / 3.0f, s.z / 3.0f};
        lo = {std::min(lo.x, centroids[t].x), std::min(lo.y, centroids[t].y), std::min(lo.z, centroids[t].z)};
        hi = {std::max(hi.x, centroids[t].x), std::max(hi.y, centroids[t].y), std::max(hi.z, centroids[t].z)};
    }
    const int axis = widest_axis(lo, hi);
    for (std::uint64_t t = 0; t < triangles; ++t) {
        key[t] = axis == 0 ? centroids[t].x : axis == 1 ? centroids[t].y : centroids[t].z;
    }
    std::vector<std::uint32_t> ranked(triangles);
    std::iota(ranked.begin(), ranked.end(), 0u);
    std::stable_sort(ranked.begin(), ranked.end(), [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
    std::vector<std::uint32_t> piece(triangles);
    for (std::uint64_t rank = 0; rank < triangles; ++rank) piece[ranked[rank]] = std::uint32_t(rank / limit);
    return piece;
}

// The triangles of one piece in input order, vertices renumbered by first use.
MeshArrays extract_piece(const MeshArrays& mesh, const std::vector<std::uint32_t>& piece_of, std::uint32_t piece,
                         const std::vector<std::uint8_t>& components, std::vector<std::uint8_t>& piece_components) {
    MeshArrays out;
    if (mesh.uvs) out.uvs.emplace();
    if (mesh.colors) out.colors.emplace();
    std::vector<std::uint32_t> remap(mesh.positions.size(), kUnset);
    for (std::uint64_t t = 0; t < piece_of.size(); ++t) {
        if (piece_of[t] != piece) continue;
        checked_index(t, "scene face index overflow");
        for (std::uint64_t c = 3 * t; c < 3 * t + 3; ++c) {
            const std::uint32_t v = mesh.indices[c];
            if (remap[v] == kUnset) {
                remap[v] = checked_index(out.positions.size(), "scene index overflow");
                out.positions.push_back(mesh.positions[v]);
                if (out.colors) out.colors->push_back((*mesh.colors)[v]);
            }
            out.indices.push_back(remap[v]);
            if (out.uvs) out.uvs->push_back((*mesh.uvs)[c]);
        }
        out.face_sizes.push_back(3);
        piece_components.push_back(components[t]);
    }
    return out;
}

}  // namespace

void triangulate(MeshArrays& mesh) {
    if (std::all_of(mesh.face_sizes.begin(), mesh.face_sizes.end(), [](std::uint16_t s) { return s == 3; })) return;
    std::vector<std::uint64_t> corners;  // source corner of each new corner
    std::vector<std::uint16_t> face_sizes;
    std::optional<std::vector<std::uint32_t>> materials;
    if (mesh.material_indices) materials.emplace();
    std::uint64_t d = 0;
    for (std::size_t f = 0; f < mesh.face_sizes.size(); ++f) {
        const std::uint64_t n = mesh.face_sizes[f];
        for (std::uint64_t m = 0; n >= 3 && m + 2 < n; ++m) {
            corners.insert(corners.end(), {d, d + m + 1, d + m + 2});
            face_sizes.push_back(3);
            if (materials) materials->push_back((*mesh.material_indices)[f]);
        }
        d += n;
    }
    const auto gather = [&](auto& values) {
        if (!values) return;
        std::remove_reference_t<decltype(*values)> out;
        out.reserve(corners.size());
        for (const std::uint64_t c : corners) out.push_back((*values)[c]);
        *values = std::move(out);
    };
    std::optional<std::vector<std::uint32_t>> indices = std::move(mesh.indices);
    gather(indices);
    mesh.indices = std::move(*indices);
    gather(mesh.uvs);
    gather(mesh.normals);
    gather(mesh.tangents);
    mesh.face_sizes = std::move(face_sizes);
    mesh.material_indices = std::move(materials);
}

MeshArrays triangulate_fan(MeshArrays mesh) {
    triangulate(mesh);
    return mesh;
}

std::vector<std::uint32_t> triangle_components(std::span<const std::uint32_t> indices) {
    if (indices.size() % 3 != 0) base::panic("expected triangle indices");
    const std::uint64_t triangles = indices.size() / 3;
    if (triangles > std::numeric_limits<std::uint32_t>::max()) base::panic("too many triangles for component IDs");
    const internal::VertexTriangles around(indices);
    base::ConcurrentUnionFind sets(triangles);
    // Two triangles share the edge {a, b} when both hold a and b (any two
    // corners of a triangle are joined by one of its edges) or, for a = b,
    // when both hold a twice. Each edge is met at its smaller vertex: the
    // triangles around that vertex are sorted by the edge's other end, and
    // equal ends are united, so that a vertex of high valence (the centre
    // of a fan, a face repeated many times) costs its valence times a log,
    // not its valence squared.
    internal::for_each_chunk(around.vertices(), [&](std::size_t, std::size_t begin, std::size_t end) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // (other end, triangle)
        for (std::size_t v = begin; v < end; ++v) {
            const auto a = std::uint32_t(v);
            const std::span<const std::uint32_t> triangles = around.of(a);
            if (triangles.size() < 2) continue;
            ends.clear();
            for (const std::uint32_t t : triangles) {
                const std::uint32_t* corners = &indices[3 * std::size_t{t}];
                for (int i = 0; i < 3; ++i) {
                    const std::uint32_t x = corners[i], y = corners[(i + 1) % 3];
                    if (std::min(x, y) == a) ends.emplace_back(std::max(x, y), t);
                }
            }
            std::sort(ends.begin(), ends.end());
            for (std::size_t i = 1; i < ends.size(); ++i)
                if (ends[i].first == ends[i - 1].first) sets.unite(ends[i].second, ends[i - 1].second);
        }
    });
    // The root of a set is its first triangle: components are numbered in
    // the order of their roots.
    std::vector<std::uint32_t> components;
    base::resize_faulted_in(components, triangles);
    std::vector<std::uint64_t> roots(internal::chunk_count(triangles));
    internal::for_each_chunk(triangles, [&](std::size_t c, std::size_t begin, std::size_t end) {
        std::uint64_t count = 0;
        for (std::size_t t = begin; t < end; ++t) {
            components[t] = sets.find(std::uint32_t(t));
            count += components[t] == t;
        }
        roots[c] = count;
    });
    internal::chunk_offsets(roots);
    internal::for_each_chunk(triangles, [&](std::size_t c, std::size_t begin, std::size_t end) {
        auto next = std::uint32_t(roots[c]);
        for (std::size_t t = begin; t < end; ++t)
            if (components[t] == t) components[t] = next++;
    });
    internal::for_each_chunk(triangles, [&](std::size_t, std::size_t begin, std::size_t end) {
        for (std::size_t t = begin; t < end; ++t)
            if (!sets.is_root(std::uint32_t(t))) components[t] = components[components[t]];
    });
    return components;
}

std::expected<Target, FaceRepairError> create_target(MeshArrays mesh, const TargetCreationOptions& options) {
    base::log_info("Creating Target from MeshArrays: {} vertices, {} triangles", mesh.positions.size(),
                   mesh.indices.size() / 3);
    const base::WorkProgress& progress = options.progress;
    // Reports `fraction` done; true once the build is to stop.
    const auto stop_at = [&](float fraction) {
        progress.report(fraction);
        return progress.cancelled();
    };
    const std::string name = mesh.name;
    const auto cancelled = [&] { return std::unexpected(FaceRepairError{name, std::nullopt, BuildCancelled{}}); };
    if (stop_at(0.0f)) return cancelled();
    if (auto valid = validate(mesh); !valid) return std::unexpected(valid.error());
    mesh.normals.reset();
    mesh.tangents.reset();
    if (stop_at(0.05f)) return cancelled();
    triangulate(mesh);
    remove_unreferenced_vertices(mesh);
    if (stop_at(0.15f)) return cancelled();
    if (mesh.vertices_unshared) internal::weld_coincident_vertices(mesh);
    mesh.material_indices.reset();
    if (stop_at(0.3f)) return cancelled();
    TargetMeshPieces pieces;
    const std::uint64_t triangles = mesh.indices.size() / 3;
    const std::uint64_t limit = std::max<std::uint64_t>(options.max_piece_triangles, 1);
    // Before the texture split, so that seams do not separate components;
    // a single piece's cluster order, which the split leaves unchanged, is
    // made at the same time.
    std::vector<std::uint8_t> components;
    std::optional<ClusterOrder> order;
    tbb::parallel_invoke([&] { components = saturate_components(triangle_components(mesh.indices)); },
                         [&] {
                             if (triangles <= limit) order = TargetClusterizer::order(mesh);
                         });
    if (stop_at(0.5f)) return cancelled();
    split_vertices_by_uv(mesh);
    if (stop_at(0.55f)) return cancelled();

    // The clusters and BVH of the pieces take the rest, but for the check.
    constexpr float kPiecesBegin = 0.55f, kPiecesEnd = 0.95f;
    if (triangles <= limit) {
        pieces.push_back(TargetClusterizer::build(std::move(mesh), std::move(components), std::move(*order)));
    } else {
        const std::vector<std::uint32_t> piece_of = piece_of_triangles(mesh, limit);
        const std::uint64_t count = (triangles + limit - 1) / limit;
        for (std::uint32_t p = 0; p < count; ++p) {
            std::vector<std::uint8_t> piece_components;
            MeshArrays piece = extract_piece(mesh, piece_of, p, components, piece_components);
            if (!piece.indices.empty())
                pieces.push_back(TargetClusterizer::build(std::move(piece), std::move(piece_components)));
            const float done = static_cast<float>(p + 1) / static_cast<float>(count);
            if (stop_at(kPiecesBegin + (kPiecesEnd - kPiecesBegin) * done)) return cancelled();
        }
    }
    if (stop_at(kPiecesEnd)) return cancelled();
    Target target{std::move(pieces)};
    // Our own output must meet the invariants the document reader checks;
    // the same function checks both.
    if (auto checked = validate_target(target); !checked) base::panic(checked.error());
    progress.report(1.0f);
    return target;
}

std::expected<Target, FaceRepairError> Target::from_mesh_arrays(MeshArrays mesh) {
    return create_target(std::move(mesh));
}

}  // namespace tv::target
