// Corner records and triangle lists. Corner normals come from
// Mesh::compute_corner_normals, which the caller runs on its mesh (a private
// copy, for the bake and the export) before the records are made.

#include "editmesh/corner_records.h"

#include <algorithm>
#include <array>
#include <span>

#include "editmesh/face_loops.h"
#include "editmesh/triangulate.h"

namespace tv::editmesh {

namespace {

// Reads by value and gives T{} past the end, so a per-element array that is shorter than the mesh,
// or empty, needs no check at the call site.
template <class T>
T value_at(const std::vector<T>& values, std::size_t i) {
    return i < values.size() ? values[i] : T{};
}

}  // namespace

std::vector<EditMeshVertex> corner_records(const editmesh::Mesh& mesh) {
    const editmesh::Topology& topology = mesh.topology;
    // Value-initialised, so the half-edges skipped below keep all-zero records. They still take a
    // slot: a record's index must equal its half-edge id, because triangle_corners emits those ids
    // as indices.
    std::vector<EditMeshVertex> records(mesh.halfedge_count());
    for (std::uint32_t h = 0; h < records.size(); ++h) {
        const editmesh::HalfEdge& he = topology.hcon[h];
        if (he.face == editmesh::kNone) continue;
        const std::uint32_t v = he.vertex;
        const std::uint32_t f = he.face;
        const std::uint16_t island = value_at(mesh.fdata.uv_islands, f);
        EditMeshVertex& r = records[h];
        r.position = value_at(mesh.vdata.positions, v);
        r.cage_offset = value_at(mesh.vdata.cage_offsets, v);
        r.normal = value_at(mesh.hdata.normal, h);
        r.uv = value_at(mesh.hdata.uvs, h);
        // Tag 5 on island 3 packs to 0x00030005. The island is widened before the shift so that
        // its top bit cannot land in a sign bit.
        r.data = std::uint32_t{value_at(mesh.fdata.loop_tags, f)} | (std::uint32_t{island} << 16);
        std::uint32_t selection = 0;
        if ((value_at(mesh.fdata.flags, f) & editmesh::kFaceSelected) != 0) selection |= 1u;
        if ((value_at(mesh.vdata.flags, v) & editmesh::kVertexSelected) != 0) selection |= 2u;
        if ((value_at(mesh.hdata.flags, h) & editmesh::kCornerSelected) != 0) selection |= 4u;
        // Indexed by island id, not by face. A face without an island entry reads as island 0 and
        // so takes that island's selection.
        if (value_at(mesh.fdata.islands, island) != 0) selection |= 8u;
        r.data2 = selection;
    }
    return records;
}

std::vector<std::uint32_t> triangle_corners(const editmesh::Mesh& mesh) {
    const editmesh::Topology& topology = mesh.topology;
    const auto& positions = mesh.vdata.positions;
    std::vector<std::uint32_t> out;
    // Six ids hold the two triangles of a quad. This is only a starting size: a pentagon's three
    // triangles need nine, and the vector then grows.
    out.reserve(static_cast<std::size_t>(mesh.face_count()) * 6);
    for (std::uint32_t f = 0; f < mesh.face_count(); ++f) {
        // A face beyond the end of the flags reads as 0 and counts as visible.
        if ((value_at(mesh.fdata.flags, f) & editmesh::kFaceHidden) != 0) continue;
        const auto loop = topology.face_halfedges_small6(topology.fcon[f]);
        const std::span<const std::uint32_t> ids(loop.data(), loop.size());
        // A broken loop ends with an id out of range: leave such a face out.
        if (std::any_of(ids.begin(), ids.end(), [&](std::uint32_t h) { return !topology.is_halfedge(h); })) continue;
        if (ids.size() < 3) continue;
        if (ids.size() == 3) {
            out.insert(out.end(), ids.begin(), ids.end());
            continue;
        }
        if (ids.size() == 4) {
            std::array<Vec3, 4> corners;
            bool in_range = true;
            for (std::size_t k = 0; k < 4; ++k) {
                const std::uint32_t v = topology.hcon[ids[k]].vertex;
                // Once one corner fails, in_range stays false and the remaining positions are not
                // read.
                in_range = in_range && v < positions.size();
                if (in_range) corners[k] = positions[v];
            }
            if (in_range) {
                const auto split = editmesh::triangulate_quad_shorter_diagonal(ids.first<4>(), corners);
                out.insert(out.end(), split.begin(), split.end());
            } else {
                // Without all four positions the diagonals cannot be compared, so the quad is
                // split from corner 0 to corner 2 and still yields two triangles.
                out.insert(out.end(), {ids[0], ids[1], ids[2], ids[0], ids[2], ids[3]});
            }
            continue;
        }
        // When the triangulation gives no result, the face adds no ids and the loop goes on.
        if (const auto triangles = editmesh::triangulate_polygon(mesh, ids)) {
            out.insert(out.end(), triangles->data(), triangles->data() + triangles->size());
        }
    }
    return out;
}

}  // namespace tv::editmesh
