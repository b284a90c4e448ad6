// UV vertices around an edit (internal/cage_snapshot.h).
//
// Why the numbering stays exact. While next and prev are inverse
// permutations, every rotation x -> twin(next(x)) is a cycle, and a
// vertex's runs are read from the records of its own cycle alone: x, its
// twin's prev p (whose face is read) and the seam of x's edge. A changed
// record h is such an x for the owner of h, the twin of such an x for the
// owner of twin(h), and such a p for the owner of twin(next(p)), which is
// p's successor on its own cycle: the owner of h again. The snapshot's
// owners name them. A vertex that none of these
// reach, whose handle stayed, walks the same cycle and finds the same runs.
// The others are walked again; ids only move when their run counts change.

#include <algorithm>
#include <span>

#include "editmesh/internal/cage_snapshot.h"
#include "editmesh/internal/uv_vertex_runs.h"

namespace tv::editmesh::internal {

namespace {

// Inverse links hold everywhere when they held before and hold at every
// changed record and at its old neighbours: a link between two unchanged
// records is as it was.
bool links_stay_inverse(const Topology& t, const CageSnapshot& old, std::span<const HalfEdgeId> changed) {
    for (const HalfEdgeId h : changed) {
        if (!links_inverse_at(t, h)) return false;
        if (h < old.hcon.size() && (!links_inverse_at(t, old.hcon[h].next) || !links_inverse_at(t, old.hcon[h].prev)))
            return false;
    }
    return true;
}

std::vector<VertexId> reached_vertices(const CageSnapshot& old, const CageChanges& changes,
                                       std::span<const VertexId> owner) {
    std::vector<VertexId> vertices(changes.vertices);
    const auto add = [&](HalfEdgeId x) {
        if (x < old.hcon.size() && owner[x] != kNone) vertices.push_back(owner[x]);
    };
    for (const HalfEdgeId h : changes.halfedges) {
        if (h >= old.hcon.size()) continue;
        add(h);
        add(twin(h));
    }
    for (const EdgeId e : changes.seam_edges) {
        add(2 * e);
        add(2 * e + 1);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    return vertices;
}

// The runs of the reached vertices, walked again.
struct NewRuns {
    std::vector<UvVertex> runs;
    std::vector<std::uint32_t> run_offsets{0};  // per reached vertex, into runs
    std::vector<std::pair<HalfEdgeId, std::uint32_t>> corners;  // corner, run index among its vertex's
    std::vector<std::uint32_t> corner_offsets{0};

    std::uint32_t count(std::size_t i) const { return run_offsets[i + 1] - run_offsets[i]; }
};

// Takes v's cycle for v; false when a cycle of another vertex holds one of
// its half-edges or it does not close.
bool claim_cycle(const Topology& t, VertexId v, std::vector<VertexId>& owner) {
    const HalfEdgeId handle = t.vcon[v];
    if (!t.is_halfedge(handle)) return true;
    const HalfEdgeId c = twin(handle);
    HalfEdgeId x = c;
    for (std::uint32_t step = 0;; ++step) {
        if (step >= t.halfedge_count() || owner[x] != kNone) return false;
        owner[x] = v;
        x = twin(t.hcon[x].next);
        if (x == c) return true;
    }
}

// Gives up v's old cycle, walked in the snapshot.
void release_cycle(const CageSnapshot& old, VertexId v, std::vector<VertexId>& owner, UvVertices& uv) {
    const HalfEdgeId handle = old.vcon[v];
    if (handle >= old.hcon.size()) return;
    const HalfEdgeId c = twin(handle);
    HalfEdgeId x = c;
    for (std::size_t step = 0; step < old.hcon.size() && owner[x] == v; ++step) {
        owner[x] = kNone;
        uv.corner_map[x] = 0;
        x = twin(old.hcon[x].next);
        if (x == c) return;
    }
}

// Renumbers every UV vertex: the reached vertices' runs replace their old
// ones and the other vertices' ids move by what the runs before them gained
// or lost.
void splice_runs(const Topology& t, std::span<const VertexId> reached, const NewRuns& fresh,
                 std::span<const VertexId> owner, UvVertices& uv) {
    const std::vector<UvVertexRange> old_ranges = std::move(uv.vertex_ranges);
    const std::vector<UvVertex> old_runs = std::move(uv.uv_vertices);
    uv.vertex_ranges.assign(t.vertex_count(), {});
    uv.uv_vertices.clear();
    uv.uv_vertices.reserve(old_runs.size() + fresh.runs.size());
    std::size_t k = 0;
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        const auto first = static_cast<UvVertexId>(uv.uv_vertices.size());
        if (k < reached.size() && reached[k] == v) {
            uv.uv_vertices.insert(uv.uv_vertices.end(), fresh.runs.begin() + fresh.run_offsets[k],
                                  fresh.runs.begin() + fresh.run_offsets[k + 1]);
            ++k;
        } else {
            const UvVertexRange r = old_ranges[v];
            uv.uv_vertices.insert(uv.uv_vertices.end(), old_runs.begin() + r.first, old_runs.begin() + r.first + r.count);
        }
        uv.vertex_ranges[v] = {first, static_cast<std::uint32_t>(uv.uv_vertices.size()) - first};
    }
    for (HalfEdgeId x = 0; x < owner.size(); ++x) {
        const VertexId w = owner[x];
        // Corners without a face keep 0.
        if (w == kNone || t.hcon[x].face == kNone || std::binary_search(reached.begin(), reached.end(), w)) continue;
        uv.corner_map[x] = uv.corner_map[x] - old_ranges[w].first + uv.vertex_ranges[w].first;
    }
}

}  // namespace

bool update_uv_vertices_locally(const Mesh& mesh, const CageSnapshot& old, const CageChanges& changes,
                                std::vector<VertexId>& owner, UvVertices& uv) {
    const Topology& t = mesh.topology;
    const std::size_t old_vertices = old.vcon.size();
    if (owner.size() != old.hcon.size() || uv.vertex_ranges.size() != old_vertices ||
        uv.corner_map.size() != old.hcon.size() || !links_stay_inverse(t, old, changes.halfedges))
        return false;
    const std::vector<VertexId> reached = reached_vertices(old, changes, owner);

    owner.resize(t.halfedge_count(), kNone);
    uv.corner_map.resize(t.halfedge_count(), 0);
    for (const VertexId v : reached)
        if (v < old_vertices) release_cycle(old, v, owner, uv);

    NewRuns fresh;
    bool same_counts = true;
    for (std::size_t i = 0; i < reached.size(); ++i) {
        const VertexId v = reached[i];
        if (!claim_cycle(t, v, owner)) return false;
        append_uv_vertex_runs(
            mesh, v, 0, fresh.runs, [&](HalfEdgeId x, UvVertexId id) { fresh.corners.emplace_back(x, id); },
            [](HalfEdgeId) {});
        fresh.run_offsets.push_back(static_cast<std::uint32_t>(fresh.runs.size()));
        fresh.corner_offsets.push_back(static_cast<std::uint32_t>(fresh.corners.size()));
        if (v < old_vertices && fresh.count(i) != uv.vertex_ranges[v].count) same_counts = false;
    }

    if (same_counts) {
        // Every id stays; vertices past the old count (all reached) append.
        for (std::size_t i = 0; i < reached.size(); ++i) {
            const VertexId v = reached[i];
            if (v >= old_vertices) uv.vertex_ranges.push_back({uv.uv_vertex_count(), fresh.count(i)});
            const UvVertexId first = uv.vertex_ranges[v].first;
            if (v >= old_vertices) uv.uv_vertices.resize(std::size_t{first} + fresh.count(i));
            std::copy(fresh.runs.begin() + fresh.run_offsets[i], fresh.runs.begin() + fresh.run_offsets[i + 1],
                      uv.uv_vertices.begin() + first);
        }
    } else {
        splice_runs(t, reached, fresh, owner, uv);
    }
    for (std::size_t i = 0; i < reached.size(); ++i) {
        const UvVertexId first = uv.vertex_ranges[reached[i]].first;
        for (std::uint32_t c = fresh.corner_offsets[i]; c < fresh.corner_offsets[i + 1]; ++c)
            uv.corner_map[fresh.corners[c].first] = first + fresh.corners[c].second;
    }
    return uv.vertex_ranges.size() == t.vertex_count();
}

UvVertices build_uv_vertices_with_owners(const Mesh& mesh, std::vector<VertexId>& owner, bool& apart) {
    const Topology& t = mesh.topology;
    UvVertices out;
    out.corner_map.assign(t.halfedge_count(), 0);
    out.vertex_ranges.resize(t.vertex_count());
    owner.assign(t.halfedge_count(), kNone);
    apart = true;
    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        const UvVertexId first_id = out.uv_vertex_count();
        const bool closed = append_uv_vertex_runs(
            mesh, v, first_id, out.uv_vertices, [&](HalfEdgeId x, UvVertexId id) { out.corner_map[x] = id; },
            [&](HalfEdgeId x) {
                if (!t.is_halfedge(x) || owner[x] != kNone) {
                    apart = false;
                } else {
                    owner[x] = v;
                }
            });
        apart = apart && closed;
        out.vertex_ranges[v] = {first_id, out.uv_vertex_count() - first_id};
    }
    return out;
}

}  // namespace tv::editmesh::internal
