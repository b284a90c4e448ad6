#include "editmesh/preview_patch.h"

#include <algorithm>

namespace tv::editmesh {

PreviewPatch PreviewPatch::make(std::vector<PatchVertex> vertices, std::vector<std::uint32_t> corners,
                                std::vector<std::uint8_t> face_sizes) {
    return PreviewPatch{std::make_shared<const std::vector<PatchVertex>>(std::move(vertices)),
                        std::make_shared<const std::vector<std::uint32_t>>(std::move(corners)),
                        std::make_shared<const std::vector<std::uint8_t>>(std::move(face_sizes))};
}

std::size_t PreviewPatch::new_vertex_count() const {
    if (!vertices) return 0;
    return static_cast<std::size_t>(
        std::ranges::count_if(*vertices, [](const PatchVertex& v) { return std::holds_alternative<NewVertex>(v); }));
}

namespace {

// Patch vertex index -> mesh vertex id; new vertices are appended on the way.
std::vector<VertexId> map_patch_vertices(Mesh& mesh, const std::vector<PatchVertex>& vertices) {
    std::vector<VertexId> ids;
    ids.reserve(vertices.size());
    for (const PatchVertex& vertex : vertices) {
        if (const auto* existing = std::get_if<ExistingVertex>(&vertex)) {
            ids.push_back(existing->id);
        } else {
            ids.push_back(mesh.add_vertex(std::get<NewVertex>(vertex).position));
        }
    }
    return ids;
}

}  // namespace

TopologyStatus add_patch_faces(Mesh& mesh, const PreviewPatch& patch) {
    mesh.note_change();
    if (!patch.vertices || !patch.corners || !patch.face_sizes) return std::unexpected(TopologyError::InvalidArguments);
    const auto& corners = *patch.corners;
    const auto& sizes = *patch.face_sizes;
    mesh.topology.vcon.reserve(mesh.topology.vcon.size() + patch.new_vertex_count());
    mesh.topology.fcon.reserve(mesh.topology.fcon.size() + sizes.size());
    mesh.topology.hcon.reserve(mesh.topology.hcon.size() + 2 * corners.size());

    const std::vector<VertexId> ids = map_patch_vertices(mesh, *patch.vertices);
    std::vector<VertexId> face;
    std::size_t next = 0;
    for (const std::uint8_t size : sizes) {
        if (size <= 2 || corners.size() - next < size) return std::unexpected(TopologyError::InvalidArguments);
        face.clear();
        for (std::size_t k = next; k < next + size; ++k) {
            if (corners[k] >= ids.size()) return std::unexpected(TopologyError::InvalidArguments);
            face.push_back(ids[corners[k]]);
        }
        next += size;
        if (auto added = mesh.add_face(face); !added) return std::unexpected(added.error());
    }
    if (next != corners.size()) return std::unexpected(TopologyError::InvalidArguments);
    return {};
}

std::optional<std::vector<VertexId>> walk_boundary_loop(const Topology& topology, HalfEdgeId start) {
    if (!topology.is_halfedge(start)) return std::nullopt;
    HalfEdgeId h = start;
    if (!topology.halfedge_is_boundary(h)) {
        h = twin(start);
        if (!topology.is_halfedge(h) || !topology.halfedge_is_boundary(h)) return std::nullopt;
    }
    // A damaged loop that never returns to h ends the walk after every
    // half-edge has had its turn.
    std::vector<VertexId> loop;
    HalfEdgeId current = h;
    for (std::uint32_t steps = 0; steps <= topology.halfedge_count(); ++steps) {
        const HalfEdgeId back = twin(current);
        if (!topology.is_halfedge(back)) return std::nullopt;
        loop.push_back(topology.hcon[back].vertex);
        current = topology.hcon[current].next;
        if (!topology.is_halfedge(current)) return std::nullopt;
        if (current == h) return loop.size() < 3 ? std::nullopt : std::optional(std::move(loop));
    }
    return std::nullopt;
}

std::optional<std::vector<Vec3>> boundary_loop_positions(const Mesh& mesh, HalfEdgeId start) {
    const auto loop = walk_boundary_loop(mesh.topology, start);
    if (!loop) return std::nullopt;
    std::vector<Vec3> positions;
    positions.reserve(loop->size());
    for (const VertexId v : *loop) {
        if (v >= mesh.vdata.positions.size()) return std::nullopt;
        positions.push_back(mesh.vdata.positions[v]);
    }
    return positions;
}

}  // namespace tv::editmesh
