// UV island numbering and the per-island records of unwrapping and packing.
//
// Call flow of UvIslands::build: number the islands (compute_uv_island_ids),
// bucket the faces by island with a counting sort, number the UV vertices of
// the whole mesh in one pass (one rotation per mesh vertex), then emit each
// island's lists, renumbering its UV vertices locally in first-use order.

#include "editmesh/uv_islands.h"

#include <algorithm>
#include <limits>


#include "base/index_loop.h"
#include "base/union_find.h"
#include "editmesh/circulators.h"
#include "editmesh/internal/uv_island_ids.h"
#include "editmesh/internal/whole_face_loops.h"

namespace tv::editmesh {

namespace {

bool is_seam(const Mesh& mesh, HalfEdgeId h) {
    const EdgeId e = edge_of(h);
    return e < mesh.edata.flags.size() && (mesh.edata.flags[e] & kEdgeSeam) != 0;
}

bool has_face(const Topology& t, HalfEdgeId h) { return t.is_halfedge(h) && t.hcon[h].face != kNone; }

// The UV vertex of every corner over the whole mesh, and whether its mesh
// vertex is on a cut.
struct GlobalUvVertices {
    std::vector<std::uint32_t> id;  // per half-edge; kNone without one
    std::vector<std::uint8_t> cut;  // per half-edge
    std::uint32_t count = 0;
};

// Numbers the corners around P = target(e), the first corner met at P. The
// fan is walked from the first corner after the boundary gap when there is
// one, else after the last seam met, so that each wedge gets one id and a
// seam crossed starts the next.
void number_vertex_corners(const Mesh& mesh, HalfEdgeId e, GlobalUvVertices& out) {
    const Topology& t = mesh.topology;
    const std::uint32_t max_steps = t.halfedge_count();
    bool cut = false;
    HalfEdgeId last_seam = e;
    HalfEdgeId start = kNone;
    HalfEdgeId u = e;
    for (std::uint32_t steps = 0; steps <= max_steps; ++steps) {
        const HalfEdgeId outgoing = twin(u);
        if (!t.is_halfedge(outgoing)) break;
        const HalfEdgeId before = t.hcon[outgoing].prev;
        if (!t.is_halfedge(before)) break;
        if (t.hcon[before].face == kNone) {
            cut = true;
            start = u;
            break;
        }
        if (is_seam(mesh, u)) {
            cut = true;
            last_seam = u;
        }
        const HalfEdgeId next = t.hcon[u].next;
        if (!t.is_halfedge(next)) break;
        u = twin(next);
        if (u == e || !t.is_halfedge(u)) break;
    }
    if (start == kNone) start = last_seam;

    HalfEdgeId v = start;
    for (std::uint32_t steps = 0; steps <= max_steps; ++steps) {
        if (has_face(t, v)) {
            if (v != start && is_seam(mesh, v)) ++out.count;
            out.id[v] = out.count;
            out.cut[v] = cut ? 1 : 0;
        }
        const HalfEdgeId next = t.hcon[v].next;
        if (!t.is_halfedge(next)) break;
        v = twin(next);
        if (v == start || !t.is_halfedge(v)) break;
    }
    ++out.count;
}

GlobalUvVertices number_uv_vertices(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    GlobalUvVertices out;
    out.id.assign(t.halfedge_count(), kNone);
    out.cut.assign(t.halfedge_count(), 0);
    std::vector<std::uint8_t> seen(t.vertex_count(), 0);
    for (FaceId f = 0; f < t.face_count(); ++f) {
        FaceLoopWalk walk(t, t.fcon[f]);
        while (auto e = walk.next()) {
            if (!t.is_halfedge(*e)) break;
            const VertexId p = t.hcon[*e].vertex;
            if (p >= seen.size() || seen[p]) continue;
            seen[p] = 1;
            number_vertex_corners(mesh, *e, out);
        }
    }
    return out;
}

}  // namespace

namespace {

// From this many faces the islands are numbered on the pool.
constexpr std::uint32_t kParallelIslandFaces = 16384;
constexpr std::uint32_t kIslandGrain = 2048;

using IslandIds = std::pair<std::vector<std::uint64_t>, std::uint64_t>;

// A flood fill from each face not yet reached, in face order.
IslandIds flood_island_ids(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    const std::uint32_t face_total = t.face_count();
    std::vector<std::uint64_t> ids(face_total, 0);
    std::vector<std::uint8_t> visited(face_total, 0);
    std::vector<FaceId> stack;
    std::uint64_t island = 0;
    for (FaceId first = 0; first < face_total; ++first) {
        if (visited[first]) continue;
        visited[first] = 1;
        stack.push_back(first);
        while (!stack.empty()) {
            const FaceId f = stack.back();
            stack.pop_back();
            ids[f] = island;
            FaceLoopWalk walk(t, t.fcon[f]);
            while (auto c = walk.next()) {
                if (!t.is_halfedge(*c)) break;
                if (is_seam(mesh, *c)) continue;
                const HalfEdgeId across = twin(*c);
                if (!t.is_halfedge(across)) continue;
                const FaceId g = t.hcon[across].face;
                if (g == kNone || g >= face_total || visited[g]) continue;
                visited[g] = 1;
                stack.push_back(g);
            }
        }
        ++island;
    }
    return {std::move(ids), island};
}

// The same numbering as the flood fill: an island's number is the rank of
// its lowest face among the islands' lowest faces. Needs whole face loops,
// so that the islands are the components of an undirected graph, which the
// pool may join in any order.
IslandIds joined_island_ids(const Mesh& mesh) {
    const Topology& t = mesh.topology;
    const std::uint32_t faces = t.face_count();
    // Every root ends as its island's lowest face.
    base::ConcurrentUnionFind islands(faces);
    base::for_each_index(base::Execution::Parallel, faces, kIslandGrain, [&](FaceId f) {
        FaceLoopWalk walk(t, t.fcon[f]);
        while (auto c = walk.next()) {
            if (is_seam(mesh, *c) || !t.is_halfedge(twin(*c))) continue;
            const FaceId g = t.hcon[twin(*c)].face;
            // Each shared edge is joined once, from its higher face.
            if (g != kNone && g < f) islands.unite(f, g);
        }
    });
    const std::uint32_t blocks = (faces + kIslandGrain - 1) / kIslandGrain;
    std::vector<std::uint64_t> roots_before(std::size_t{blocks} + 1, 0);
    std::vector<FaceId> root(faces);
    base::for_each_index(base::Execution::Parallel, blocks, std::uint32_t{1}, [&](std::uint32_t b) {
        std::uint64_t count = 0;
        for (FaceId f = b * kIslandGrain; f < std::min(faces, (b + 1) * kIslandGrain); ++f) {
            root[f] = islands.find(f);
            count += root[f] == f ? 1 : 0;
        }
        roots_before[b + 1] = count;
    });
    for (std::uint32_t b = 0; b < blocks; ++b) roots_before[b + 1] += roots_before[b];
    std::vector<std::uint64_t> ids(faces, 0);
    base::for_each_index(base::Execution::Parallel, blocks, std::uint32_t{1}, [&](std::uint32_t b) {
        std::uint64_t next = roots_before[b];
        for (FaceId f = b * kIslandGrain; f < std::min(faces, (b + 1) * kIslandGrain); ++f) {
            if (root[f] == f) ids[f] = next++;
        }
    });
    // The roots' numbers are all written by now; only the other faces take one.
    base::for_each_index(base::Execution::Parallel, faces, kIslandGrain, [&](FaceId f) {
        if (root[f] != f) ids[f] = ids[root[f]];
    });
    return {std::move(ids), roots_before[blocks]};
}

}  // namespace

namespace internal {

IslandIds uv_island_ids(const Mesh& mesh, base::Execution execution) {
    const Topology& t = mesh.topology;
    const base::Execution pass = base::resolve(execution, t.face_count() >= kParallelIslandFaces);
    if (pass == base::Execution::Parallel && internal::face_loops_are_whole(t)) return joined_island_ids(mesh);
    return flood_island_ids(mesh);
}

IslandIds uv_island_ids(const Mesh& mesh, base::Execution execution, bool loops_are_whole) {
    const base::Execution pass = base::resolve(execution, mesh.face_count() >= kParallelIslandFaces);
    if (pass == base::Execution::Parallel && loops_are_whole) return joined_island_ids(mesh);
    return flood_island_ids(mesh);
}

}  // namespace internal

std::pair<std::vector<std::uint64_t>, std::uint64_t> Mesh::compute_uv_island_ids() const {
    return internal::uv_island_ids(*this, base::Execution::Automatic);
}

std::expected<std::vector<PackIsland>, UnwrapError> UvIslands::build(const Mesh& mesh,
                                                                     std::shared_ptr<const Mesh> owner) {
    const Topology& t = mesh.topology;
    const auto [ids, island_count] = mesh.compute_uv_island_ids();

    // Faces bucketed by island, each bucket in ascending face order.
    std::vector<std::uint32_t> offsets(island_count + 1, 0);
    for (const std::uint64_t id : ids) {
        if (id >= island_count) return std::unexpected(UnwrapErrorKind::BrokenInputTopology);
        ++offsets[id + 1];
    }
    for (std::uint64_t i = 0; i < island_count; ++i) offsets[i + 1] += offsets[i];
    std::vector<FaceId> faces(ids.size());
    {
        std::vector<std::uint32_t> cursor(offsets.begin(), offsets.end() - 1);
        for (FaceId f = 0; f < ids.size(); ++f) faces[cursor[ids[f]]++] = f;
    }

    const GlobalUvVertices uv = number_uv_vertices(mesh);
    std::vector<std::uint32_t> local_of(uv.count, kNone);
    std::vector<std::uint32_t> touched;

    std::vector<PackIsland> islands;
    islands.reserve(island_count);
    for (std::uint64_t i = 0; i < island_count; ++i) {
        for (const std::uint32_t g : touched) local_of[g] = kNone;
        touched.clear();
        PackIsland island;
        for (std::uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
            const FaceId f = faces[k];
            const FaceHalfedges4 corners = t.face_halfedges_small4(t.fcon[f]);
            for (const HalfEdgeId c : corners)
                if (!t.is_halfedge(c)) return std::unexpected(UnwrapErrorKind::BrokenInputTopology);
            if (corners.size() < 3 || corners.size() > std::numeric_limits<std::uint16_t>::max())
                return std::unexpected(UnwrapErrorKind::BrokenInputFace);
            island.face_sizes.push_back(static_cast<std::uint16_t>(corners.size()));
            for (const HalfEdgeId c : corners) {
                const std::uint32_t g = uv.id[c];
                if (g == kNone) return std::unexpected(UnwrapErrorKind::IslandBrokenUVVertexMap);
                if (local_of[g] == kNone) {
                    const VertexId p = t.hcon[c].vertex;
                    if (p >= mesh.vdata.positions.size() || c >= mesh.hdata.uvs.size())
                        return std::unexpected(UnwrapErrorKind::BrokenInputTopology);
                    local_of[g] = static_cast<std::uint32_t>(island.vertex_positions.size());
                    touched.push_back(g);
                    island.vertex_positions.push_back(mesh.vdata.positions[p]);
                    island.vertex_on_cut.push_back(uv.cut[c]);
                    island.vertex_uvs.push_back(mesh.hdata.uvs[c]);
                }
                island.corner_uv_vertices.push_back(local_of[g]);
                island.corner_halfedges.push_back(c);
                const bool edge_cut = !has_face(t, c) || !has_face(t, twin(c)) || is_seam(mesh, c);
                island.corner_edge_cut.push_back(edge_cut ? 1 : 0);
            }
        }
        island.owner = owner;
        island.reserved_counter = 0;
        islands.push_back(std::move(island));
    }
    return islands;
}

}  // namespace tv::editmesh
