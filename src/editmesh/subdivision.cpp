// The subdivision driver: checks once, runs the levels on copies and swaps
// the last one in, so a failure at any level leaves the mesh as it was.

#include <cstdint>
#include <utility>

#include <tbb/parallel_invoke.h>

#include "base/fresh_pages.h"
#include "editmesh/internal/fresh_arrays.h"
#include "editmesh/subdivision.h"

namespace tv::editmesh {
namespace {

// New vertex count from which a level builds its parts on the pool.
constexpr std::uint32_t kParallelVertices = 4096;

// Every attribute array must have the length of its element kind; levels
// index them by element id without further checks.
bool attribute_counts_agree(const Mesh& mesh) {
    const std::size_t v = mesh.vertex_count();
    const std::size_t e = mesh.edge_count();
    const std::size_t f = mesh.face_count();
    const std::size_t h = mesh.halfedge_count();
    const VertexDataContainer& vd = mesh.vdata;
    const FaceDataContainer& fd = mesh.fdata;
    const HalfedgeDataContainer& hd = mesh.hdata;
    return vd.positions.size() == v && vd.cage_offsets.size() == v && vd.flags.size() == v &&
           mesh.edata.flags.size() == e && fd.loop_tags.size() == f && fd.uv_islands.size() == f &&
           fd.flags.size() == f && hd.uvs.size() == h && hd.normal.size() == h && hd.flags.size() == h;
}

// Walks the counts of all levels before any work, so a level count that
// overflows is refused at once instead of after allocating the levels
// before it. After the first level every face is a quad.
std::expected<void, MeshError> check_level_counts(const Mesh& mesh, std::uint32_t levels) {
    std::uint64_t corners = 0;
    for (const HalfEdge& r : mesh.topology.hcon) corners += r.face != kNone ? 1 : 0;
    std::uint64_t v = mesh.vertex_count();
    std::uint64_t e = mesh.edge_count();
    std::uint64_t f = mesh.face_count();
    for (std::uint32_t level = 0; level < levels; ++level) {
        const auto counts = refined_counts(v, e, f, corners);
        if (!counts) return std::unexpected(counts.error());
        v = counts->vertices;
        e = counts->edges;
        f = counts->faces;
        corners = counts->corners;
    }
    return {};
}

// The stencils of a Linear level, in the order evaluate_linear sums them.
void linear_stencils(const Mesh& mesh, const RefinementTables& tables, StencilTable& table) {
    const std::uint32_t V = mesh.vertex_count();
    const std::uint32_t E = mesh.edge_count();
    table.offsets.clear();
    table.sources.clear();
    table.weights.clear();
    table.offsets.push_back(0);
    const auto put = [&](VertexId s, float w) {
        table.sources.push_back(s);
        table.weights.push_back(w);
    };
    for (VertexId v = 0; v < V; ++v) {
        put(v, 1.0f);
        table.offsets.push_back(table.sources.size());
    }
    for (EdgeId e = 0; e < E; ++e) {
        put(tables.edge_records[e].odd_vertex, 0.5f);
        put(tables.edge_records[e].even_vertex, 0.5f);
        table.offsets.push_back(table.sources.size());
    }
    for (const FaceSpan& span : tables.face_spans) {
        const float w = 1.0f / static_cast<float>(span.corner_count);
        for (std::uint32_t c = span.first_corner; c < span.first_corner + span.corner_count; ++c) {
            put(tables.corner_vertices[c], w);
        }
        table.offsets.push_back(table.sources.size());
    }
}

// `from` emptied into `to`, keeping its storage when it holds n elements;
// otherwise `to` gets new storage for n and a sixteenth more, so that a
// slightly larger level next time still fits. The pages of the first n of
// new storage are faulted in on the pool, as the level's own sizing would
// have done had it found no storage.
template <class T>
void take_emptied(std::vector<T>& from, std::vector<T>& to, std::uint64_t n) {
    to = std::move(from);
    to.clear();
    if (to.capacity() >= n) return;
    std::vector<T>().swap(to);
    to.reserve(static_cast<std::size_t>(n + n / 16));
    base::fault_in_pages(to.data(), static_cast<std::size_t>(n) * sizeof(T));
}

// Moves the arrays of `storage` that a level writes into `refined` (a new
// mesh) and `topology`, emptied.
void take_storage(Mesh& storage, const RefinedCounts& counts, Mesh& refined, Topology& topology) {
    take_emptied(storage.topology.vcon, topology.vcon, counts.vertices);
    take_emptied(storage.topology.fcon, topology.fcon, counts.faces);
    take_emptied(storage.topology.hcon, topology.hcon, counts.halfedges);
    take_emptied(storage.vdata.positions, refined.vdata.positions, counts.vertices);
    take_emptied(storage.vdata.cage_offsets, refined.vdata.cage_offsets, counts.vertices);
    take_emptied(storage.vdata.flags, refined.vdata.flags, counts.vertices);
    take_emptied(storage.edata.flags, refined.edata.flags, counts.edges);
    take_emptied(storage.fdata.loop_tags, refined.fdata.loop_tags, counts.faces);
    take_emptied(storage.fdata.uv_islands, refined.fdata.uv_islands, counts.faces);
    take_emptied(storage.fdata.flags, refined.fdata.flags, counts.faces);
    take_emptied(storage.hdata.uvs, refined.hdata.uvs, counts.halfedges);
    take_emptied(storage.hdata.normal, refined.hdata.normal, counts.halfedges);
    take_emptied(storage.hdata.flags, refined.hdata.flags, counts.halfedges);
}

// `storage`, when given, lends its arrays to the new level (take_storage).
std::expected<Mesh, MeshError> subdivide_level(const Mesh& mesh, RtEditmeshSubdivScheme scheme,
                                               base::Execution execution, LevelStencils* recorded = nullptr,
                                               Mesh* storage = nullptr) {
    const RefinementTables tables = RefinementTables::build(mesh, execution);
    Mesh refined;
    std::expected<Topology, MeshError> topology;
    const auto counts =
        refined_counts(mesh.vertex_count(), mesh.edge_count(), mesh.face_count(), tables.corner_count());
    Topology topology_storage;
    if (storage != nullptr && counts) take_storage(*storage, *counts, refined, topology_storage);
    const auto build_topology = [&] {
        topology = build_refined_topology(mesh, tables, execution, std::move(topology_storage));
    };
    if (counts && base::resolve(execution, counts->vertices >= kParallelVertices) == base::Execution::Parallel) {
        // Zero-filling the largest data arrays (and faulting in their pages)
        // needs nothing from the topology, so it runs beside its build; the
        // passes below then find them sized.
        const auto size_vertex_data = [&] {
            internal::resize_side_by_side(base::Execution::Parallel, counts->vertices, refined.vdata.positions,
                                          refined.vdata.flags, refined.vdata.cage_offsets);
        };
        const auto size_halfedge_data = [&] {
            internal::resize_side_by_side(base::Execution::Parallel, counts->halfedges, refined.hdata.uvs,
                                          refined.hdata.normal, refined.hdata.flags);
        };
        tbb::parallel_invoke(build_topology, size_vertex_data, size_halfedge_data);
    } else {
        build_topology();
    }
    if (!topology) return std::unexpected(topology.error());
    refined.topology = std::move(*topology);
    const base::Execution pass = base::resolve(execution, refined.vertex_count() >= kParallelVertices);
    // The vertex data and the edge, face and corner data are separate
    // containers, each filled by a fixed rule: they are built side by side.
    const auto vertices = [&] {
        internal::resize_side_by_side(pass, refined.vertex_count(), refined.vdata.positions, refined.vdata.flags,
                                      refined.vdata.cage_offsets);
        const std::vector<float> sharpness = edge_sharpness(mesh, scheme);
        const bool smooth = scheme == RtEditmeshSubdivScheme::CatmullClark;
        evaluate_subdivided_vertices(mesh, tables, refined, sharpness, smooth, execution,
                                     recorded != nullptr && smooth ? &recorded->table : nullptr);
        if (recorded != nullptr) {
            recorded->linear = !smooth;
            recorded->old_vertices = mesh.vertex_count();
            recorded->old_edges = mesh.edge_count();
            if (!smooth) linear_stencils(mesh, tables, recorded->table);
        }
    };
    const auto halfedges = [&] { propagate_halfedge_data(mesh, tables, refined, execution); };
    const auto rest = [&] {
        propagate_edge_flags(mesh, tables, refined, execution);
        propagate_face_data(mesh, tables, refined, execution);
    };
    if (pass == base::Execution::Parallel) {
        tbb::parallel_invoke(vertices, halfedges, rest);
    } else {
        vertices();
        halfedges();
        rest();
    }
    return refined;
}

}  // namespace

std::expected<Mesh, MeshError> subdivide_level_catmull_clark(const Mesh& mesh, base::Execution execution) {
    return subdivide_level(mesh, RtEditmeshSubdivScheme::CatmullClark, execution);
}

std::expected<Mesh, MeshError> subdivide_level_linear(const Mesh& mesh, base::Execution execution) {
    return subdivide_level(mesh, RtEditmeshSubdivScheme::Linear, execution);
}

std::expected<void, MeshError> Mesh::subdivide(RtEditmeshSubdivScheme scheme, std::uint32_t levels) {
    note_change();
    return subdivide_recorded(*this, scheme, levels, nullptr);
}

std::expected<void, MeshError> subdivide_recorded(Mesh& mesh, RtEditmeshSubdivScheme scheme, std::uint32_t levels,
                                                  std::vector<LevelStencils>* recorded) {
    return subdivide_recorded(mesh, scheme, levels, recorded, Mesh{});
}

std::expected<void, MeshError> subdivide_recorded(Mesh& mesh, RtEditmeshSubdivScheme scheme, std::uint32_t levels,
                                                  std::vector<LevelStencils>* recorded, Mesh storage) {
    mesh.note_change();
    if (recorded != nullptr) recorded->clear();
    if (levels == 0 || mesh.face_count() == 0) return {};
    if (!attribute_counts_agree(mesh)) {
        return std::unexpected(MeshError::invalid_topology("attribute counts disagree with topology"));
    }
    if (auto checked = mesh.check_subdividable(); !checked) return checked;
    if (auto counts = check_level_counts(mesh, levels); !counts) return counts;

    Mesh current;
    std::vector<LevelStencils> record(recorded != nullptr ? levels : 0);
    // Each level reads the previous one; only the last replaces the mesh.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const Mesh& input = level == 0 ? mesh : current;
        const bool last = level + 1 == levels;
        auto next = subdivide_level(input, scheme, base::Execution::Automatic,
                                    recorded != nullptr ? &record[level] : nullptr, last ? &storage : nullptr);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
    }
    mesh = std::move(current);
    if (recorded != nullptr) *recorded = std::move(record);
    return {};
}

}  // namespace tv::editmesh
