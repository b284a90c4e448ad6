/*
 * Joins polygon meshes held as flat arrays, builds such arrays from a half-edge mesh or from
 * triangle pieces, and marks UV seams on a half-edge mesh. The arrays run in three lengths that
 * have to stay in step: per vertex (positions, colors), per face (sizes, material indices) and per
 * corner (indices, UVs, normals, tangents). Corners are stored face after face, so the face sizes
 * alone tell where each face begins. Joining therefore shifts the incoming indices and pads an
 * optional array that only one side has.
 */
#include "formatio/import/mesh_arrays_ops.h"

#include <cmath>

#include "editmesh/corner_records.h"
#include "editmesh/octahedral.h"
#include "editmesh/tangents.h"

namespace tv::formatio {
namespace {

using base::Vec2;
using base::Vec3;

// Merges one optional array by the filler rule; `before` and `after` are
// self's and other's element counts of the array's kind.
template <class T, class Source>
void merge_optional(std::optional<std::vector<T>>& mine, Source&& theirs, std::size_t before, std::size_t after,
                    const T& filler) {
    // An array that neither side has stays absent instead of being made up of fillers.
    if (!mine && !theirs) return;
    // The elements self already had get the filler first, so the new ones land at the right
    // positions. With 3 vertices in self without colors and 2 colored ones in other, the result is
    // 3 fillers followed by 2 colors.
    if (!mine) mine.emplace(before, filler);
    mine->reserve(before + after);
    if (theirs) mine->insert(mine->end(), std::begin(*theirs), std::end(*theirs));
    else mine->resize(before + after, filler);
}

// Both public append forms end here. `other` is only read, its elements are copied, and the name
// of `self` stays.
template <class Other>
base::Status<SceneIoError> append_impl(MeshArrays& self, Other&& other) {
    const std::uint64_t offset = self.positions.size();
    // The highest index is the vertex count less one, so exactly 2^32 vertices still fit 32-bit
    // indices. The sum is taken in 64 bits, and the test comes before any change, so a refused
    // append leaves `self` as it was.
    if (offset + other.positions.size() > std::uint64_t{UINT32_MAX} + 1)
        return std::unexpected(scene_error(SceneIoError::Kind::InvalidExport, "scene vertex count overflow"));
    // The old counts are taken before the inserts below, since merge_optional needs to know how
    // many elements `self` had before them.
    const std::size_t vertices = self.positions.size(), faces = self.face_sizes.size(), corners = self.indices.size();
    self.positions.insert(self.positions.end(), other.positions.begin(), other.positions.end());
    self.indices.reserve(corners + other.indices.size());
    // With 4 vertices already in `self`, index 2 of `other` becomes 6.
    for (std::uint32_t index : other.indices) self.indices.push_back(static_cast<std::uint32_t>(index + offset));
    self.face_sizes.insert(self.face_sizes.end(), other.face_sizes.begin(), other.face_sizes.end());
    // The fillers are transparent black, material 0, zero UVs and normals, and a unit tangent
    // along x with sign 1. Each call passes the count of its own kind: vertices, faces or corners.
    merge_optional(self.colors, other.colors, vertices, other.positions.size(), target::Rgba{0, 0, 0, 0});
    merge_optional(self.material_indices, other.material_indices, faces, other.face_sizes.size(), std::uint32_t{0});
    merge_optional(self.uvs, other.uvs, corners, other.indices.size(), Vec2{0, 0});
    merge_optional(self.normals, other.normals, corners, other.indices.size(), Vec3{0, 0, 0});
    merge_optional(self.tangents, other.tangents, corners, other.indices.size(), target::Tangent{1, 0, 0, 1});
    self.vertices_unshared = self.vertices_unshared || other.vertices_unshared;
    return {};
}

// One tangent frame per half-edge, computed on a copy so that the caller's
// corner normals stay as they are.
std::vector<editmesh::EditMeshVertex> tangent_frames(const editmesh::Mesh& mesh) {
    editmesh::Mesh copy = mesh.clone();
    // Comes before corner_records, so that the records taken from the copy hold the fresh normals
    // that the tangents are then computed from.
    copy.compute_corner_normals();
    std::vector<editmesh::EditMeshVertex> records = editmesh::corner_records(copy);
    editmesh::generate_tangents(copy.halfedge_count(), records, editmesh::triangle_corners(copy));
    return records;
}

// A zero vector comes back unchanged instead of being divided by zero.
Vec3 unit(Vec3 v) {
    const float length = std::sqrt(base::dot(v, v));
    return length > 0.0f ? v * (1.0f / length) : v;
}

}  // namespace

base::Status<SceneIoError> append(MeshArrays& self, const MeshArrays& other) { return append_impl(self, other); }

base::Status<SceneIoError> append_owned(MeshArrays& self, MeshArrays&& other) {
    // When `self` holds no geometry, the arrays of `other` are taken over without copying an
    // element. Otherwise `other` is copied from and keeps its contents.
    if (self.positions.empty() && self.indices.empty() && self.face_sizes.empty() && !self.colors &&
        !self.material_indices && !self.uvs && !self.normals && !self.tangents) {
        // The assignment replaces the whole object, name included, so the name of `self` is set
        // aside and put back.
        std::string name = std::move(self.name);
        self = std::move(other);
        self.name = std::move(name);
        return {};
    }
    return append_impl(self, other);
}

MeshArrays from_edit_mesh(const editmesh::Mesh& mesh, bool tangents) {
    MeshArrays out;
    if (mesh.face_count() == 0) return out;
    const std::vector<editmesh::EditMeshVertex> frames =
        tangents ? tangent_frames(mesh) : std::vector<editmesh::EditMeshVertex>{};
    std::vector<Vec3> normals;
    std::vector<target::Tangent> corner_tangents;
    const auto& topology = mesh.topology;
    // All vertices are copied, even those no kept face uses, so the vertex numbers of the
    // half-edge mesh serve as indices unchanged.
    out.positions = mesh.vdata.positions;
    bool has_uvs = false;
    // UVs that are all zero count as absent, and the result then has no UV array.
    for (const Vec2& uv : mesh.hdata.uvs) has_uvs = has_uvs || !(uv == Vec2{0, 0});
    std::vector<Vec2> uvs;
    for (editmesh::FaceId f = 0; f < mesh.face_count(); ++f) {
        const auto loop = topology.face_halfedges(topology.fcon[f]);
        // A skipped face adds neither a size nor corners, which keeps the corner arrays in step
        // with the face sizes.
        if (loop.size() < 3) continue;
        for (editmesh::HalfEdgeId h : loop) {
            out.indices.push_back(topology.hcon[h].vertex);
            if (has_uvs) uvs.push_back(h < mesh.hdata.uvs.size() ? mesh.hdata.uvs[h] : Vec2{});
            if (tangents) {
                // Records are numbered by half-edge, not by output corner, so `h` is the index
                // even after faces were skipped. `frames` is empty without `tangents`, hence the
                // test around this.
                const editmesh::EditMeshVertex& frame = frames[h];
                normals.push_back(unit(editmesh::decode_octahedral_normal(frame.normal)));
                const Vec3 t = unit(editmesh::decode_octahedral_normal(frame.tangent));
                corner_tangents.push_back({t.x, t.y, t.z, editmesh::tangent_sign(frame)});
            }
        }
        out.face_sizes.push_back(static_cast<std::uint16_t>(loop.size()));
    }
    if (has_uvs && !uvs.empty()) out.uvs = std::move(uvs);
    if (tangents && !out.indices.empty()) {
        out.normals = std::move(normals);
        out.tangents = std::move(corner_tangents);
    }
    return out;
}

MeshArrays from_targets(std::span<const target::TargetGeometry> pieces) {
    MeshArrays out;
    for (const target::TargetGeometry& piece : pieces) {
        const auto offset = static_cast<std::uint32_t>(out.positions.size());
        out.positions.insert(out.positions.end(), piece.positions.begin(), piece.positions.end());
        // Each piece numbers its vertices from 0, so its indices move up by the vertices gathered
        // before it.
        for (std::uint32_t index : piece.indices) out.indices.push_back(index + offset);
        if (piece.uvs) {
            if (!out.uvs) out.uvs.emplace();
            out.uvs->insert(out.uvs->end(), piece.uvs->begin(), piece.uvs->end());
        }
        if (piece.colors) {
            if (!out.colors) out.colors.emplace();
            for (const target::Rgb8& c : *piece.colors)
                out.colors->push_back({c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f});
        }
    }
    // The indices are read as triangles: 12 of them give 4 faces of size 3.
    out.face_sizes.assign(out.indices.size() / 3, 3);
    return out;
}

void mark_seams_from_uv_discontinuities(editmesh::Mesh& mesh) {
    const auto& topology = mesh.topology;
    const auto& uvs = mesh.hdata.uvs;
    // Compares the UVs of two corners. If only one has a UV they differ; if neither has, they
    // agree. The limit is on the squared distance, so it is 0.001 in UV units: a gap of 0.0005
    // gives 2.5e-7 and passes, one of 0.002 gives 4e-6 and differs.
    auto differ = [&](editmesh::HalfEdgeId a, editmesh::HalfEdgeId b) {
        const bool has_a = a < uvs.size(), has_b = b < uvs.size();
        if (has_a != has_b) return true;
        if (!has_a) return false;
        const Vec2 d = uvs[a] - uvs[b];
        return d.x * d.x + d.y * d.y > 1e-6f;
    };
    mesh.edata.flags.resize(topology.edge_count(), 0);
    for (editmesh::EdgeId e = 0; e < topology.edge_count(); ++e) {
        std::uint8_t& flags = mesh.edata.flags[e];
        // Clears only the seam bit and keeps the other flags. It runs before the boundary test, so
        // a boundary edge loses an earlier seam mark and gets no new one.
        flags &= static_cast<std::uint8_t>(~editmesh::kEdgeSeam);
        // Edge e owns half-edges 2e and 2e + 1, one in each direction. The UV of a half-edge
        // belongs to the vertex it points to, so the corner at the start of `h` is that of its
        // `prev`, which meets the corner of `t`.
        const editmesh::HalfEdgeId h = 2 * e, t = 2 * e + 1;
        if (topology.halfedge_is_boundary(h) || topology.halfedge_is_boundary(t)) continue;
        // The corner at each end of the edge, seen from either face.
        if (differ(topology.hcon[h].prev, t) || differ(h, topology.hcon[t].prev)) flags |= editmesh::kEdgeSeam;
    }
}

}  // namespace tv::formatio
