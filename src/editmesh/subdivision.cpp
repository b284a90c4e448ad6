// The subdivision driver: checks once, runs the levels on copies and swaps
// the last one in, so a failure at any level leaves the mesh as it was.

#include <cstdint>
#include <utility>

#include "editmesh/subdivision.h"

namespace tv::editmesh {
namespace {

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

std::expected<Mesh, MeshError> subdivide_level(const Mesh& mesh, RtEditmeshSubdivScheme scheme,
                                               LoopExecution execution) {
    const RefinementTables tables = RefinementTables::build(mesh, execution);
    auto topology = build_refined_topology(mesh, tables, execution);
    if (!topology) return std::unexpected(topology.error());

    Mesh refined;
    refined.topology = std::move(*topology);
    refined.vdata.resize(refined.vertex_count());
    const std::vector<float> sharpness = edge_sharpness(mesh, scheme);
    evaluate_subdivided_vertices(mesh, tables, refined, sharpness, scheme == RtEditmeshSubdivScheme::CatmullClark,
                                 execution);
    propagate_edge_flags(mesh, tables, refined);
    propagate_face_data(mesh, tables, refined);
    propagate_halfedge_data(mesh, tables, refined);
    return refined;
}

}  // namespace

std::expected<Mesh, MeshError> subdivide_level_catmull_clark(const Mesh& mesh, LoopExecution execution) {
    return subdivide_level(mesh, RtEditmeshSubdivScheme::CatmullClark, execution);
}

std::expected<Mesh, MeshError> subdivide_level_linear(const Mesh& mesh, LoopExecution execution) {
    return subdivide_level(mesh, RtEditmeshSubdivScheme::Linear, execution);
}

std::expected<void, MeshError> Mesh::subdivide(RtEditmeshSubdivScheme scheme, std::uint32_t levels) {
    if (levels == 0 || face_count() == 0) return {};
    if (!attribute_counts_agree(*this)) {
        return std::unexpected(MeshError::invalid_topology("attribute counts disagree with topology"));
    }
    if (auto checked = check_subdividable(); !checked) return checked;
    if (auto counts = check_level_counts(*this, levels); !counts) return counts;

    Mesh current;
    // Each level reads the previous one; only the last replaces the mesh.
    for (std::uint32_t level = 0; level < levels; ++level) {
        const Mesh& input = level == 0 ? *this : current;
        auto next = scheme == RtEditmeshSubdivScheme::Linear ? subdivide_level_linear(input)
                                                              : subdivide_level_catmull_clark(input);
        if (!next) return std::unexpected(next.error());
        current = std::move(*next);
    }
    *this = std::move(current);
    return {};
}

}  // namespace tv::editmesh
