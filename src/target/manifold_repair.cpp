// Non-manifold edge and vertex splits.
//
// Edges: a bad edge (more than two uses, or two uses in one direction) is
// cut in two phases. Phase 1 numbers the components of faces joined through
// good interior edges and gives each component beyond the first at a bad
// vertex its own copy of it; that separates sheets that only meet along the
// edge without cutting any sheet. Phase 2 detaches every face that still
// lies on a bad edge (its faces are connected elsewhere) with copies of
// both endpoints. Every list of new vertices is sorted, so the result does
// not depend on hash-map order.
//
// Vertices: corners are united across every edge that two faces walk in
// opposite directions; each class of corners around a vertex is one fan,
// and every fan after the first gets a new vertex.

#include "target/manifold_repair.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/assert.h"
#include "base/sort_unique.h"
#include "base/union_find.h"

namespace tv::target {
namespace {

constexpr std::uint64_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

std::uint64_t edge_key(std::uint32_t a, std::uint32_t b) {
    return (std::uint64_t(std::min(a, b)) << 32) | std::max(a, b);
}

bool is_bad(const base::SmallVector<EdgeUse, 2>& uses) {
    return uses.size() > 2 || (uses.size() == 2 && uses[0].forward == uses[1].forward);
}

std::vector<std::uint64_t> face_starts(const MeshArrays& mesh) {
    std::vector<std::uint64_t> starts(mesh.face_sizes.size() + 1, 0);
    for (std::size_t f = 0; f < mesh.face_sizes.size(); ++f) starts[f + 1] = starts[f] + mesh.face_sizes[f];
    return starts;
}

using Pair = std::pair<std::uint32_t, std::uint32_t>;  // (vertex, component or face)

// Appends a copy per (vertex, key) pair (sorted, unique) and moves every
// corner of face f whose (vertex, key_of(f)) has a copy onto it.
template <class KeyOf>
void split_by_pairs(MeshArrays& mesh, const std::vector<Pair>& pairs, KeyOf key_of) {
    if (mesh.positions.size() + pairs.size() > kMaxIndex + 1) base::panic("scene index overflow");
    const auto first_new = std::uint32_t(mesh.positions.size());
    std::vector<std::uint32_t> sources;
    sources.reserve(pairs.size());
    for (const Pair& p : pairs) sources.push_back(p.first);
    append_vertex_copies(mesh, sources);
    const std::vector<std::uint64_t> starts = face_starts(mesh);
    for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
        const std::uint32_t key = key_of(f);
        for (std::uint64_t c = starts[f]; c < starts[f + 1]; ++c) {
            const auto it = std::lower_bound(pairs.begin(), pairs.end(), Pair{mesh.indices[c], key});
            if (it != pairs.end() && *it == Pair{mesh.indices[c], key}) {
                mesh.indices[c] = first_new + std::uint32_t(it - pairs.begin());
            }
        }
    }
}

// Components of faces joined through good edges with two uses.
std::vector<std::uint32_t> face_components(const MeshArrays& mesh, const EdgeMap& edges) {
    const std::size_t faces = mesh.face_sizes.size();
    std::vector<Pair> links;
    for (const auto& [key, uses] : edges) {
        if (uses.size() == 2 && !is_bad(uses)) {
            links.emplace_back(uses[0].face, uses[1].face);
            links.emplace_back(uses[1].face, uses[0].face);
        }
    }
    base::sort_unique(links);
    std::vector<std::uint64_t> first(faces + 1, 0);
    for (const Pair& l : links) ++first[l.first + 1];
    for (std::size_t f = 0; f < faces; ++f) first[f + 1] += first[f];
    constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> component(faces, kUnset);
    std::vector<std::uint32_t> queue;
    std::uint32_t next = 0;
    for (std::size_t f = 0; f < faces; ++f) {
        if (component[f] != kUnset) continue;
        component[f] = next;
        queue.assign(1, std::uint32_t(f));
        for (std::size_t q = 0; q < queue.size(); ++q) {
            for (std::uint64_t l = first[queue[q]]; l < first[queue[q] + 1]; ++l) {
                const std::uint32_t g = links[l].second;
                if (component[g] == kUnset) {
                    component[g] = next;
                    queue.push_back(g);
                }
            }
        }
        ++next;
    }
    return component;
}

void split_by_component(MeshArrays& mesh, const EdgeMap& edges) {
    std::vector<bool> bad_vertex(mesh.positions.size(), false);
    for (const auto& [key, uses] : edges) {
        if (!is_bad(uses)) continue;
        bad_vertex[key >> 32] = true;
        bad_vertex[key & 0xffffffffu] = true;
    }
    const std::vector<std::uint32_t> component = face_components(mesh, edges);
    const std::vector<std::uint64_t> starts = face_starts(mesh);
    std::vector<Pair> seen;
    for (std::size_t f = 0; f < component.size(); ++f) {
        for (std::uint64_t c = starts[f]; c < starts[f + 1]; ++c) {
            if (bad_vertex[mesh.indices[c]]) seen.emplace_back(mesh.indices[c], component[f]);
        }
    }
    base::sort_unique(seen);
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The smallest component of each vertex keeps it.
        if (i > 0 && seen[i - 1].first == seen[i].first) pairs.push_back(seen[i]);
    }
    if (pairs.empty()) return;
    split_by_pairs(mesh, pairs, [&](std::size_t f) { return component[f]; });
}

void split_by_face(MeshArrays& mesh) {
    const EdgeMap edges = build_edge_map(mesh);
    std::vector<Pair> pairs;
    for (const auto& [key, uses] : edges) {
        if (!is_bad(uses)) continue;
        for (const EdgeUse& use : uses) {
            pairs.emplace_back(std::uint32_t(key >> 32), use.face);
            pairs.emplace_back(std::uint32_t(key & 0xffffffffu), use.face);
        }
    }
    if (pairs.empty()) return;
    base::sort_unique(pairs);
    split_by_pairs(mesh, pairs, [](std::size_t f) { return std::uint32_t(f); });
}

}  // namespace

EdgeMap build_edge_map(const MeshArrays& mesh) {
    EdgeMap edges;
    edges.reserve(mesh.indices.size());
    std::uint64_t first = 0;
    for (std::size_t f = 0; f < mesh.face_sizes.size(); ++f) {
        const std::uint64_t size = mesh.face_sizes[f];
        for (std::uint64_t i = 0; i < size; ++i) {
            const std::uint32_t a = mesh.indices[first + i];
            const std::uint32_t b = mesh.indices[first + (i + 1) % size];
            if (a == b) continue;
            auto& uses = edges[edge_key(a, b)];
            if (!uses.empty() && uses.back().face == f) {
                uses.back().forward = a < b;
            } else {
                uses.push_back(EdgeUse{std::uint32_t(f), a < b});
            }
        }
        first += size;
    }
    return edges;
}

void append_vertex_copies(MeshArrays& mesh, std::span<const std::uint32_t> sources) {
    mesh.positions.reserve(mesh.positions.size() + sources.size());
    for (const std::uint32_t s : sources) mesh.positions.push_back(mesh.positions[s]);
    if (mesh.colors) {
        mesh.colors->reserve(mesh.colors->size() + sources.size());
        for (const std::uint32_t s : sources) mesh.colors->push_back((*mesh.colors)[s]);
    }
}

void split_nonmanifold_edges(MeshArrays& mesh) {
    const EdgeMap edges = build_edge_map(mesh);
    if (std::none_of(edges.begin(), edges.end(), [](const auto& e) { return is_bad(e.second); })) return;
    split_by_component(mesh, edges);
    split_by_face(mesh);
}

void split_nonmanifold_vertices(MeshArrays& mesh) {
    const std::size_t corners = mesh.indices.size();
    if (corners == 0) return;
    if (mesh.positions.size() > kMaxIndex) base::panic("too many mesh vertices");
    if (corners > kMaxIndex) base::panic("too many mesh corners");
    const std::vector<std::uint64_t> starts = face_starts(mesh);
    if (starts.back() != corners) base::panic("face sizes must cover all corners");

    base::UnionFind classes(corners);
    std::unordered_map<std::uint64_t, Pair> open;  // edge -> (corner u, corner v) of its first walk
    open.reserve(corners);
    for (std::size_t f = 0; f + 1 < starts.size(); ++f) {
        const std::uint64_t size = starts[f + 1] - starts[f];
        for (std::uint64_t i = 0; i < size; ++i) {
            const auto u = std::uint32_t(starts[f] + i);
            const auto v = std::uint32_t(starts[f] + (i + 1) % size);
            const std::uint32_t a = mesh.indices[u];
            const std::uint32_t b = mesh.indices[v];
            const auto [it, inserted] = open.try_emplace(edge_key(a, b), Pair{u, v});
            if (inserted) continue;
            const auto [s, t] = it->second;
            open.erase(it);
            if (mesh.indices[s] == b && mesh.indices[t] == a) {
                classes.unite(u, t);
                classes.unite(v, s);
            }
        }
    }

    constexpr std::uint32_t kUnset = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> class_vertex(corners, kUnset);
    std::vector<bool> taken(mesh.positions.size(), false);
    std::vector<std::uint32_t> sources;
    std::vector<std::uint32_t> rewritten(mesh.indices);
    for (std::uint32_t c = 0; c < corners; ++c) {
        std::uint32_t& assigned = class_vertex[classes.find(c)];
        if (assigned == kUnset) {
            const std::uint32_t v = mesh.indices[c];
            if (!taken[v]) {
                taken[v] = true;
                assigned = v;
            } else {
                if (mesh.positions.size() + sources.size() >= kMaxIndex + 1) base::panic("too many mesh vertices");
                assigned = std::uint32_t(mesh.positions.size() + sources.size());
                sources.push_back(v);
            }
        }
        rewritten[c] = assigned;
    }
    if (sources.empty()) return;
    append_vertex_copies(mesh, sources);
    mesh.indices = std::move(rewritten);
}

void build_topology(MeshArrays& mesh) {
    split_nonmanifold_edges(mesh);
    split_nonmanifold_vertices(mesh);
}

void instance_every_mesh(std::span<const MeshArrays> meshes, std::vector<SceneInstance>& instances) {
    if (meshes.size() > kMaxIndex + 1) base::panic("scene index overflow");
    std::vector<SceneInstance> fresh;
    fresh.reserve(meshes.size());
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        SceneInstance instance;
        instance.name = meshes[i].name;
        instance.mesh = std::uint32_t(i);
        fresh.push_back(std::move(instance));
    }
    instances = std::move(fresh);
}

}  // namespace tv::target
