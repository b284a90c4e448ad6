// Connected pieces of a seam request's snapshot: components over the
// vertices of the face loops, then one renumbered SeamMesh per component
// with faces.

#include "inference/seam/seam_pieces.h"

#include "base/union_find.h"
#include "inference/seam/seam_graph_parts.h"

namespace tv::inference::seam {
namespace {

using editmesh::kNone;

// Relaxed order is enough because the flag is only a stop signal: no other data is read here on
// the strength of its value.
bool is_cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The vertices, faces and edges of one component, in index order.
struct ComponentElements {
    std::vector<std::uint32_t> vertices, faces, edges;
};

// `vertex_label` and `used` are indexed by snapshot vertex, `members` by label. A vertex on no
// face loop still gets a label of its own, so some members stay without elements.
struct Components {
    std::vector<std::uint32_t> vertex_label;
    std::vector<std::uint8_t> used;
    std::vector<ComponentElements> members;
};

// Unites the vertices of each face loop, then hands vertices, faces and edges to the component of
// their label. Sharing one vertex is enough to join: triangles 0,1,2 and 2,3,4 form one component
// although they have no edge in common.
SeamResult<Components> find_components(const editmesh::Topology& t, const std::atomic<bool>& cancel) {
    Components c;
    c.used.assign(t.vertex_count(), 0);
    base::UnionFind sets(t.vertex_count());
    for (std::uint32_t f = 0; f < t.face_count(); ++f) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        const editmesh::HalfEdgeId h0 = t.fcon[f];
        // Refusing here also lets the face pass below follow `fcon` to a vertex without testing it
        // again.
        if (!t.is_halfedge(h0) || !t.is_vertex(t.hcon[h0].vertex))
            return std::unexpected(SeamError::message("Empty face"));
        const std::uint32_t a = t.hcon[h0].vertex;
        c.used[a] = 1;
        editmesh::HalfEdgeId h = t.hcon[h0].next;
        // The step limit ends the walk when a damaged `next` chain never comes back to `h0`. An
        // out-of-range vertex is passed over here and refused in the edge pass, if its half-edge
        // has a face.
        for (std::uint32_t steps = 0; h != h0 && t.is_halfedge(h) && steps < t.halfedge_count(); ++steps) {
            const std::uint32_t b = t.hcon[h].vertex;
            if (t.is_vertex(b)) {
                c.used[b] = 1;
                sets.unite(a, b);
            }
            h = t.hcon[h].next;
        }
    }
    const std::uint32_t count = sets.dense_labels(c.vertex_label);
    c.members.resize(count);
    for (std::uint32_t v = 0; v < t.vertex_count(); ++v)
        if (c.used[v]) c.members[c.vertex_label[v]].vertices.push_back(v);
    for (std::uint32_t f = 0; f < t.face_count(); ++f)
        c.members[c.vertex_label[t.hcon[t.fcon[f]].vertex]].faces.push_back(f);
    // Half-edges 2e and 2e+1 are the two sides of edge e. An edge with no face on either side is a
    // wire edge, dropped only when both its ends are valid and unused.
    for (std::uint32_t e = 0; e < t.edge_count(); ++e) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        const editmesh::HalfEdge& first = t.hcon[2 * e];
        const editmesh::HalfEdge& second = t.hcon[2 * e + 1];
        const bool in_range = t.is_vertex(first.vertex) && t.is_vertex(second.vertex);
        if (!in_range && (first.face != kNone || second.face != kNone))
            return std::unexpected(SeamError::message(topology_error_text(editmesh::TopologyError::InvalidHandle)));
        if (first.face == kNone && second.face == kNone) {
            if (in_range && !c.used[first.vertex] && !c.used[second.vertex]) continue;
            return std::unexpected(
                SeamError::message("Remove wire edges attached to polygon vertices before seam inference"));
        }
        c.members[c.vertex_label[first.vertex]].edges.push_back(e);
    }
    return c;
}

// Copies one component into a mesh of its own. The index tables span the whole snapshot and hold
// kNone for elements of other components, so a reference leaving the piece turns into kNone.
SeamResult<SeamPiece> build_piece(const editmesh::Mesh& mesh, const ComponentElements& members,
                                  const std::atomic<bool>& cancel) {
    const editmesh::Topology& t = mesh.topology;
    std::vector<std::uint32_t> vertex_index(t.vertex_count(), kNone), face_index(t.face_count(), kNone),
        edge_index(t.edge_count(), kNone);
    for (std::uint32_t i = 0; i < members.vertices.size(); ++i) vertex_index[members.vertices[i]] = i;
    for (std::uint32_t i = 0; i < members.faces.size(); ++i) face_index[members.faces[i]] = i;
    for (std::uint32_t i = 0; i < members.edges.size(); ++i) edge_index[members.edges[i]] = i;
    // The low bit tells the two sides of an edge apart and is kept. If snapshot edge 10 becomes
    // piece edge 3, half-edge 21 maps to 2 * 3 + 1 = 7.
    const auto map_halfedge = [&](editmesh::HalfEdgeId h) -> editmesh::HalfEdgeId {
        if (!t.is_halfedge(h) || edge_index[editmesh::edge_of(h)] == kNone) return kNone;
        return 2 * edge_index[editmesh::edge_of(h)] + (h & 1u);
    };
    const auto map_of = [](const std::vector<std::uint32_t>& index, std::uint32_t id) {
        return id < index.size() ? index[id] : kNone;
    };
    SeamPiece piece;
    SeamMesh& out = piece.mesh;
    for (std::uint32_t v : members.vertices) {
        out.topology.vcon.push_back(map_halfedge(t.vcon[v]));
        out.positions.push_back(mesh.vdata.positions[v]);
    }
    for (std::uint32_t f : members.faces) out.topology.fcon.push_back(map_halfedge(t.fcon[f]));
    for (std::uint32_t e : members.edges) {
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        // Both sides are appended together, first side first, which puts them at exactly the ids
        // `map_halfedge` hands out.
        for (std::uint32_t h = 2 * e; h <= 2 * e + 1; ++h) {
            const editmesh::HalfEdge& r = t.hcon[h];
            out.topology.hcon.push_back({map_of(face_index, r.face), map_of(vertex_index, r.vertex),
                                         map_halfedge(r.prev), map_halfedge(r.next)});
        }
        SeamEdgeRecord record;
        // An edge beyond the end of the flags array counts as unmarked.
        record.seam_mark = e < mesh.edata.flags.size() && (mesh.edata.flags[e] & editmesh::kEdgeSeam) ? 1 : 0;
        out.edges.push_back(record);
        // Appended in step with `out.edges`, so one index serves both when the kept edges are
        // written back to the snapshot.
        piece.snapshot_edges.push_back(e);
    }
    out.face_data_count = out.topology.face_count();
    out.halfedge_data_count = out.topology.halfedge_count();
    return piece;
}

}  // namespace

SeamResult<std::vector<SeamPiece>> split_seam_pieces(const editmesh::Mesh& mesh, const std::atomic<bool>& cancel) {
    auto components = find_components(mesh.topology, cancel);
    if (!components) return std::unexpected(components.error());
    std::vector<SeamPiece> pieces;
    for (const ComponentElements& members : components->members) {
        // Components without faces come from unused vertices and have nothing to cut.
        if (members.faces.empty()) continue;
        if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
        auto piece = build_piece(mesh, members, cancel);
        if (!piece) return std::unexpected(piece.error());
        pieces.push_back(std::move(*piece));
    }
    return pieces;
}

}  // namespace tv::inference::seam
