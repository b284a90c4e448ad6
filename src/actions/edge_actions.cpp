// Edge actions: bridge two runs of selected boundary edges with quads,
// close the gap beside each selected boundary edge, cut the mesh open along
// the selected edges, dissolve them, or delete the faces beside them. Each
// runs in the mesh-edit frame (face_actions_frame.cpp) on a copy of the
// object's mesh, so a bridge or detach that fails half-way leaves the mesh
// as it was.

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actions/internal/mesh_edit_actions.h"
#include "base/log.h"
#include "editmesh/detach.h"
#include "editmesh/vertex_relax.h"

namespace tv::actions::internal {

namespace {

using document::Object;
using editmesh::ChainEdge;
using editmesh::EdgeId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::TopologyError;
using editmesh::VertexId;

constexpr base::TranslatableText kDetachFailed{"actions.edges.detach_failed", "Failed to detach selected edges"};
constexpr base::TranslatableText kDetached{"actions.edges.detached", "Detached %{count} vertices"};

std::string_view debug_name(TopologyError error) {
    switch (error) {
        case TopologyError::InvalidHandle: return "InvalidHandle";
        case TopologyError::InvalidArguments: return "InvalidArguments";
        case TopologyError::Corruption: return "TopologyCorruption";
        case TopologyError::ComplexVertex: return "TopologyComplexVertex";
        case TopologyError::ComplexEdge: return "TopologyComplexEdge";
        case TopologyError::FaceInvalidLinking: return "TopologyFaceInvalidLinking";
        case TopologyError::FaceNonUniqueVertices: return "TopologyFaceNonUniqueVertices";
        case TopologyError::MergeUnsupported: return "TopologyMergeUnsupported";
    }
    return "TopologyError";
}

bool is_selected_edge(const Mesh& mesh, EdgeId e) {
    return e < mesh.edata.flags.size() && (mesh.edata.flags[e] & editmesh::kEdgeSelected) != 0;
}

bool has_face(const Mesh& mesh, HalfEdgeId h) { return mesh.topology.hcon[h].face != kNone; }

std::vector<EdgeId> selected_edges(const Mesh& mesh) {
    std::vector<EdgeId> out;
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        if (is_selected_edge(mesh, e)) out.push_back(e);
    }
    return out;
}

// --- Bridge Edges ------------------------------------------------------------------

// A run of boundary half-edges, each followed by the next along the boundary.
struct Chain {
    std::vector<ChainEdge> edges;  // (start, end) of each half-edge
    bool closed = false;
};

ChainEdge chain_edge(const Mesh& mesh, HalfEdgeId h) {
    return {mesh.topology.hcon[editmesh::twin(h)].vertex, mesh.topology.hcon[h].vertex};
}

// The runs of selected boundary edges, each grown backward and forward from
// its lowest edge.
std::vector<Chain> bridge_chains(const Mesh& mesh) {
    const auto& t = mesh.topology;
    std::vector<std::uint8_t> candidate(mesh.edge_count(), 0), visited(mesh.edge_count(), 0);
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        candidate[e] = is_selected_edge(mesh, e) && (!has_face(mesh, 2 * e) || !has_face(mesh, 2 * e + 1));
    }
    const auto joins = [&](HalfEdgeId h) {
        return t.is_halfedge(h) && candidate[editmesh::edge_of(h)] && !has_face(mesh, h) &&
               !visited[editmesh::edge_of(h)];
    };
    std::vector<Chain> chains;
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) {
        if (!candidate[e] || visited[e]) continue;
        const HalfEdgeId h0 = has_face(mesh, 2 * e) ? 2 * e + 1 : 2 * e;
        std::vector<HalfEdgeId> run;
        for (HalfEdgeId h = t.hcon[h0].prev; h != h0 && joins(h); h = t.hcon[h].prev) {
            visited[editmesh::edge_of(h)] = 1;
            run.push_back(h);
        }
        std::reverse(run.begin(), run.end());
        visited[e] = 1;
        run.push_back(h0);
        for (HalfEdgeId h = t.hcon[h0].next; h != h0 && joins(h); h = t.hcon[h].next) {
            visited[editmesh::edge_of(h)] = 1;
            run.push_back(h);
        }
        Chain chain;
        for (const HalfEdgeId h : run) chain.edges.push_back(chain_edge(mesh, h));
        chain.closed = t.hcon[run.back()].next == run.front();
        chains.push_back(std::move(chain));
    }
    return chains;
}

// Which edge of B meets A's i-th edge: B[(offset + i) mod n], walked
// backwards when reversed.
struct Pairing {
    std::uint32_t offset = 0;
    bool reversed = false;

    std::size_t partner(std::size_t i, std::size_t n) const {
        const std::size_t j = (offset + i) % n;
        return reversed ? n - 1 - j : j;
    }
};

// The cheapest pairing: over every offset of two closed chains (the lowest
// offset, then forward, wins a tie), else offset 0 only.
Pairing best_pairing(const Mesh& mesh, const Chain& a, const Chain& b) {
    const auto& positions = mesh.vdata.positions;
    if (!a.closed || !b.closed) {
        const float forward = editmesh::bridge_loop_cost_forward(positions, a.edges, b.edges, 0);
        const float reversed = editmesh::bridge_loop_cost_reversed(positions, a.edges, b.edges, 0);
        return {0, reversed < forward};
    }
    Pairing best;
    float best_cost = std::numeric_limits<float>::max();
    for (std::uint32_t k = 0; k < a.edges.size(); ++k) {
        for (const bool reversed : {false, true}) {
            const float cost = reversed ? editmesh::bridge_loop_cost_reversed(positions, a.edges, b.edges, k)
                                        : editmesh::bridge_loop_cost_forward(positions, a.edges, b.edges, k);
            if (cost < best_cost) {
                best_cost = cost;
                best = {k, reversed};
            }
        }
    }
    return best;
}

editmesh::TopologyStatus bridge(Mesh& mesh) {
    const std::vector<Chain> chains = bridge_chains(mesh);
    if (chains.empty()) return {};
    if (chains.size() != 2 || chains[0].edges.size() != chains[1].edges.size()) {
        return std::unexpected(TopologyError::InvalidArguments);
    }
    const Chain& a = chains[0];
    const Chain& b = chains[1];
    const Pairing pairing = best_pairing(mesh, a, b);
    const std::size_t n = a.edges.size();
    for (std::size_t i = 0; i < n; ++i) {
        const ChainEdge& other = b.edges[pairing.partner(i, n)];
        if (auto face = mesh.add_face({a.edges[i][0], a.edges[i][1], other[0], other[1]}); !face) {
            return std::unexpected(face.error());
        }
    }
    return {};
}

bool bridge_edges(const Object&, Mesh& mesh) {
    if (auto done = bridge(mesh); !done) {
        base::log_error("Failed to bridge edges: {}", debug_name(done.error()));
        return false;
    }
    return true;
}

// --- Bridge Edge Next --------------------------------------------------------------

// The quad over the boundary half-edges before, at and after edge e's
// boundary side, closing the gap with an edge from c3 to c0; the selection
// moves onto that edge. False when e is no boundary edge or the quad cannot
// be made.
bool bridge_next(Mesh& mesh, EdgeId e) {
    const auto& t = mesh.topology;
    const HalfEdgeId k = !has_face(mesh, 2 * e) ? 2 * e : !has_face(mesh, 2 * e + 1) ? 2 * e + 1 : kNone;
    if (k == kNone) return false;
    const HalfEdgeId p = t.hcon[k].prev;
    const HalfEdgeId x = t.hcon[k].next;
    if (!t.is_halfedge(p) || !t.is_halfedge(x)) return false;
    const VertexId c[4] = {t.hcon[editmesh::twin(p)].vertex, t.hcon[editmesh::twin(k)].vertex, t.hcon[k].vertex,
                           t.hcon[x].vertex};
    for (int i = 0; i < 4; ++i) {
        if (!editmesh::is_boundary_vertex(t, c[i])) return false;
        for (int j = 0; j < i; ++j) {
            if (c[i] == c[j]) return false;
        }
    }
    if (!mesh.add_face({c[0], c[1], c[2], c[3]})) return false;
    mesh.edata.flags[e] &= static_cast<std::uint8_t>(~editmesh::kEdgeSelected);
    if (const auto closing = mesh.topology.find_edge(c[0], c[3])) mesh.edata.flags[*closing] |= editmesh::kEdgeSelected;
    return true;
}

bool bridge_edge_next(const Object&, Mesh& mesh) {
    for (const EdgeId e : selected_edges(mesh)) bridge_next(mesh, e);
    return true;
}

// --- Detach Edges --------------------------------------------------------------------

// Cuts along the selected interior edges, then gives every boundary fan of
// a vertex its own vertex. Appends (old, new) vertex pairs.
editmesh::TopologyStatus detach(Mesh& mesh, std::vector<editmesh::VertexPair>& pairs) {
    std::vector<std::uint8_t> markers(mesh.edge_count(), 0);
    for (EdgeId e = 0; e < mesh.edge_count(); ++e) markers[e] = is_selected_edge(mesh, e) ? 1 : 0;
    const EdgeId edges = mesh.edge_count();
    for (EdgeId e = 0; e < edges; ++e) {
        if ((markers[e] & 1u) == 0 || !has_face(mesh, 2 * e) || !has_face(mesh, 2 * e + 1)) continue;
        for (std::uint32_t attempt = 0; attempt < 4; ++attempt) {
            const std::uint32_t side = attempt & 1u;
            const auto cut = attempt < 2 ? mesh.detach_edge_at_boundary(markers, e, side, pairs)
                                         : mesh.detach_edges_at_vertex(markers, e, side, pairs);
            if (!cut) return std::unexpected(cut.error());
            if (*cut) break;
        }
    }
    for (VertexId v = 0; v < mesh.vertex_count(); ++v) {
        const HalfEdgeId h = mesh.topology.vcon[v];
        if (!mesh.topology.is_halfedge(h) || has_face(mesh, h)) continue;
        if (auto split = mesh.split_boundary_fans(v, h, pairs); !split) return split;
    }
    return {};
}

// --- Dissolve and Delete Edges ---------------------------------------------------

// Every selected edge is dissolved into one removal set and the mesh is
// compacted once at the end, so edge ids keep their meaning between the
// dissolves and only the selected edges go. An edge that cannot be
// dissolved is reported and left.
bool dissolve_edges(const Object&, Mesh& mesh) {
    editmesh::RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    for (const EdgeId e : selected_edges(mesh)) {
        if (!mesh.dissolve_edge(set, e, true)) base::log_error("Failed to dissolve edge Edge({})", e);
    }
    if (set.is_empty()) return true;
    if (!mesh.apply_removals(std::move(set))) {
        base::log_error("Failed to dissolve selected edges");
        return false;
    }
    return true;
}

bool delete_edges(const Object&, Mesh& mesh) {
    editmesh::RemovalSet set(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    for (const EdgeId e : selected_edges(mesh)) {
        if (set.is_edge_marked(e)) continue;
        const editmesh::FaceId faces[2] = {mesh.topology.hcon[2 * e].face, mesh.topology.hcon[2 * e + 1].face};
        for (const editmesh::FaceId f : faces) {
            if (f != kNone && !mesh.topology.remove_face(f, set)) {
                base::log_error("Failed to delete selected edges");
                return false;
            }
        }
    }
    if (set.is_empty()) return true;
    if (!mesh.apply_removals(std::move(set))) {
        base::log_error("Failed to delete selected edges");
        return false;
    }
    return true;
}

}  // namespace

void handle_action(ActionContext& ctx, const BridgeEdges& m) {
    run_mesh_edit(ctx, m.object, "Bridge Edges", MeshChange::Topology, bridge_edges);
}
void handle_action(ActionContext& ctx, const BridgeEdgeNext& m) {
    run_mesh_edit(ctx, m.object, "Bridge Edge Next", MeshChange::Topology, bridge_edge_next);
}

// A failed detach is reported as a failure; the count of new vertices is
// confirmed only for a detach that was done (or had nothing to cut).
void handle_action(ActionContext& ctx, const DetachEdges& m) {
    bool failed = false;
    std::size_t detached = 0;
    const bool pushed =
        run_mesh_edit(ctx, m.object, "Detach Edges", MeshChange::Topology, [&](const Object& object, Mesh& mesh) {
            const VertexId n = mesh.vertex_count();
            std::vector<editmesh::VertexPair> pairs;
            if (!detach(mesh, pairs)) {
                base::log_error("Failed to detach selected edges");
                failed = true;
                return false;
            }
            detached = pairs.size();
            constrain_new_vertices(object, mesh, n);
            return true;
        });
    if (failed) {
        notify_failure(ctx.state, kDetachFailed);
    } else if (pushed || detached == 0) {
        const std::pair<std::string_view, std::string> count[] = {{"count", std::to_string(detached)}};
        notify_info(ctx.state, kDetached, count);
    }
}

void handle_action(ActionContext& ctx, const DissolveEdges& m) {
    run_mesh_edit(ctx, m.object, "Dissolve Edges", MeshChange::Topology, dissolve_edges);
}
void handle_action(ActionContext& ctx, const DeleteEdges& m) {
    run_mesh_edit(ctx, m.object, "Delete Edges", MeshChange::Topology, delete_edges);
}

}  // namespace tv::actions::internal
