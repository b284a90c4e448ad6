/*
 * Converts a patch template's edit-mesh topology into the solver's Topology, keeping all indices
 * as they are, and holds the result in a cache shared by all calls.
 */
#include "solver/internal/sharded_cache.h"
#include "solver/patch_template.h"

namespace tv::solver {

namespace {

std::shared_ptr<const Topology> convert(const editmesh::Topology& mesh) {
    auto graph = std::make_shared<Topology>();
    graph->vertex_halfedges = mesh.vcon;
    graph->face_halfedges = mesh.fcon;
    graph->halfedges.reserve(mesh.hcon.size());
    for (const editmesh::HalfEdge& h : mesh.hcon) graph->halfedges.push_back({h.face, h.vertex, h.prev, h.next});
    return graph;
}

}  // namespace

std::shared_ptr<const Topology> template_graph(const PatchTemplate& t) {
    // Serials are unique per built template, so they key the graphs safely.
    static ShardedCache<std::uint64_t, std::shared_ptr<const Topology>> graphs(4u << 20);
    // Answered before the cache is touched, so a template without a mesh never stores an empty
    // graph under its serial.
    if (!t.mesh) return std::make_shared<const Topology>();
    return graphs.get_or_compute(
        t.serial, [&] { return convert(*t.mesh); },
        [&](const std::shared_ptr<const Topology>&) { return 64 + 16 * t.mesh->hcon.size(); });
}

}  // namespace tv::solver
