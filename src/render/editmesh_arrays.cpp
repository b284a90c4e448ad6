// Corner records and index lists of the edit-mesh buffers (see the
// glossary in editmesh_arrays.h). Triangles follow the display
// triangulation: triangles as they are, quads along
// triangulate_quad_shorter_diagonal's diagonal, larger faces through
// triangulate_polygon.

#include "render/editmesh_arrays.h"

#include <array>
#include <span>

#include "editmesh/tangents.h"
#include "base/index_loop.h"
#include "base/small_vector.h"
#include "editmesh/face_loops.h"
#include "editmesh/triangulate.h"

namespace tv::render {

namespace {

using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;

template <class T>
T at_or_zero(const std::vector<T>& values, std::size_t i) {
    return i < values.size() ? values[i] : T{};
}

class ListBuilder {
public:
    explicit ListBuilder(const Mesh& mesh) : mesh_(mesh), t_(mesh.topology) {}

    bool has_face(HalfEdgeId h) const { return t_.hcon[h].face != kNone; }
    bool has_shown_face(HalfEdgeId h) const {
        const FaceId f = t_.hcon[h].face;
        return f != kNone && (at_or_zero(mesh_.fdata.flags, f) & editmesh::kFaceHidden) == 0;
    }
    bool is_visible(EdgeId e) const { return has_shown_face(2 * e) || has_shown_face(2 * e + 1); }
    bool has_any_face(EdgeId e) const { return has_face(2 * e) || has_face(2 * e + 1); }
    std::uint8_t edge_flags(EdgeId e) const { return at_or_zero(mesh_.edata.flags, e); }

    // (prev(h), h); a prev out of range falls back to h itself so that no
    // list ever holds an index beyond the corner records.
    void side(std::vector<std::uint32_t>& list, HalfEdgeId h) const {
        const HalfEdgeId prev = t_.hcon[h].prev;
        list.push_back(prev < t_.halfedge_count() ? prev : h);
        list.push_back(h);
    }
    void one_side(std::vector<std::uint32_t>& list, EdgeId e) const { side(list, has_face(2 * e) ? 2 * e : 2 * e + 1); }
    void both_sides(std::vector<std::uint32_t>& list, EdgeId e) const {
        const HalfEdgeId even = 2 * e, odd = 2 * e + 1;
        side(list, has_face(even) ? even : odd);
        side(list, has_face(odd) ? odd : even);
    }

private:
    const Mesh& mesh_;
    const editmesh::Topology& t_;
};

// Half-edges and faces per parallel task.
constexpr std::uint32_t kGrain = 8192;

base::Execution execution_for(std::uint32_t count) {
    return count > kGrain ? base::Execution::Parallel : base::Execution::Serial;
}

void fill_corners(const Mesh& mesh, std::vector<StorageVertex>& out) {
    const editmesh::Topology& t = mesh.topology;
    out.resize(t.halfedge_count());
    base::for_each_index(execution_for(t.halfedge_count()), t.halfedge_count(), kGrain, [&](HalfEdgeId h) {
        const editmesh::HalfEdge& record = t.hcon[h];
        if (record.face == kNone) {
            out[h] = StorageVertex{};
            return;
        }
        const std::uint32_t v = record.vertex;
        const FaceId f = record.face;
        const std::uint32_t island = at_or_zero(mesh.fdata.uv_islands, f);
        std::uint32_t selection = 0;
        if (at_or_zero(mesh.fdata.flags, f) & editmesh::kFaceSelected) selection |= kCornerFaceSelected;
        if (at_or_zero(mesh.vdata.flags, v) & editmesh::kVertexSelected) selection |= kCornerVertexSelected;
        if (at_or_zero(mesh.hdata.flags, h) & editmesh::kCornerSelected) selection |= kCornerUvSelected;
        if (at_or_zero(mesh.fdata.islands, island) == 1) selection |= kCornerIslandSelected;
        StorageVertex& corner = out[h];
        corner.position = at_or_zero(mesh.vdata.positions, v);
        corner.cage_offset = at_or_zero(mesh.vdata.cage_offsets, v);
        corner.normal = at_or_zero(mesh.hdata.normal, h);
        corner.uv = at_or_zero(mesh.hdata.uvs, h);
        corner.tangent = {};
        corner.data = std::uint32_t{at_or_zero(mesh.fdata.loop_tags, f)} | (island << 16);
        corner.data2 = selection;
    });
}

// The corners of face f in loop order, or nothing when the loop is broken.
bool face_corners(const editmesh::Topology& t, FaceId f, base::SmallVector<HalfEdgeId, 8>& corners) {
    corners.clear();
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    for (std::uint32_t steps = 0; steps <= t.halfedge_count(); ++steps) {
        if (h >= t.halfedge_count() || t.hcon[h].face != f) return false;
        corners.push_back(h);
        h = t.hcon[h].next;
        if (h == start) return corners.size() >= 3;
    }
    return false;
}

// Appends the display triangles of faces [first, last) to `out`.
void append_triangles(const Mesh& mesh, FaceId first, FaceId last, std::vector<std::uint32_t>& out) {
    const editmesh::Topology& t = mesh.topology;
    base::SmallVector<HalfEdgeId, 8> corners;
    for (FaceId f = first; f < last; ++f) {
        if (at_or_zero(mesh.fdata.flags, f) & editmesh::kFaceHidden) continue;
        if (!face_corners(t, f, corners)) continue;
        if (corners.size() == 3) {
            out.insert(out.end(), {corners[0], corners[1], corners[2]});
        } else if (corners.size() == 4) {
            std::array<std::uint32_t, 4> ids{corners[0], corners[1], corners[2], corners[3]};
            std::array<base::Vec3, 4> positions;
            for (std::size_t i = 0; i < 4; ++i) positions[i] = at_or_zero(mesh.vdata.positions, t.hcon[ids[i]].vertex);
            const auto tri = editmesh::triangulate_quad_shorter_diagonal(ids, positions);
            out.insert(out.end(), tri.begin(), tri.end());
        } else {
            const auto triangles = editmesh::triangulate_polygon(mesh, std::span(corners.data(), corners.size()));
            if (!triangles) continue;
            for (std::size_t i = 0; i + 2 < triangles->size(); i += 3) {
                out.insert(out.end(), {(*triangles)[i], (*triangles)[i + 1], (*triangles)[i + 2]});
            }
        }
    }
}

// Blocks of faces are triangulated in parallel and joined in block order,
// so the list is the same as a serial pass.
void fill_triangles(const Mesh& mesh, std::vector<std::uint32_t>& out) {
    out.clear();
    const std::uint32_t faces = mesh.topology.face_count();
    const std::uint32_t blocks = (faces + kGrain - 1) / kGrain;
    if (blocks <= 1) {
        append_triangles(mesh, 0, faces, out);
        return;
    }
    std::vector<std::vector<std::uint32_t>> parts(blocks);
    base::for_each_index(base::Execution::Parallel, blocks, 1u, [&](std::uint32_t b) {
        parts[b].reserve(std::size_t{kGrain} * 6);
        append_triangles(mesh, b * kGrain, std::min(faces, (b + 1) * kGrain), parts[b]);
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    out.reserve(total);
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
}

void fill_source_lists(const Mesh& mesh, EditMeshRenderArrays& out) {
    const editmesh::Topology& t = mesh.topology;
    const ListBuilder lists(mesh);
    for (auto* list : {&out.source_wires, &out.seam_wires, &out.sharp_wires, &out.cage_wires, &out.vertex_selection,
                       &out.edge_selection, &out.uv_vertex_selection, &out.uv_boundary}) {
        list->clear();
    }
    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        if (!lists.has_any_face(e)) continue;
        const std::uint8_t flags = lists.edge_flags(e);
        const bool seam = (flags & editmesh::kEdgeSeam) != 0;
        const bool sharp = (flags & editmesh::kEdgeSharp) != 0;
        if (lists.is_visible(e)) {
            seam ? lists.both_sides(out.source_wires, e) : lists.one_side(out.source_wires, e);
            if (seam) lists.both_sides(out.seam_wires, e);
            if (sharp) lists.one_side(out.sharp_wires, e);
            sharp ? lists.both_sides(out.cage_wires, e) : lists.one_side(out.cage_wires, e);
        }
        if (flags & editmesh::kEdgeSelected) {
            seam ? lists.both_sides(out.edge_selection, e) : lists.one_side(out.edge_selection, e);
        }
        if (seam) {
            lists.both_sides(out.uv_boundary, e);
        } else if (!lists.has_face(2 * e) || !lists.has_face(2 * e + 1)) {
            lists.one_side(out.uv_boundary, e);
        }
    }
    for (editmesh::VertexId v = 0; v < t.vertex_count(); ++v) {
        if ((at_or_zero(mesh.vdata.flags, v) & editmesh::kVertexSelected) == 0) continue;
        HalfEdgeId h = t.vcon[v];
        if (h >= t.halfedge_count()) continue;
        if (!lists.has_face(h)) h = editmesh::twin(h);
        out.vertex_selection.push_back(h);
    }
    for (const editmesh::UvVertex& uv_vertex : mesh.vdata.uv_vertices.uv_vertices) {
        const HalfEdgeId h = uv_vertex.first_corner;
        if (h >= t.halfedge_count() || !lists.has_face(h)) continue;
        if (at_or_zero(mesh.hdata.flags, h) & editmesh::kCornerSelected) out.uv_vertex_selection.push_back(h);
    }
}

void fill_eval_wires(const Mesh& mesh, std::vector<std::uint32_t>& out) {
    out.clear();
    const ListBuilder lists(mesh);
    for (EdgeId e = 0; e < mesh.topology.edge_count(); ++e) {
        if (!lists.has_any_face(e)) continue;
        (lists.edge_flags(e) & editmesh::kEdgeSeam) ? lists.both_sides(out, e) : lists.one_side(out, e);
    }
}

}  // namespace

void build_render_arrays(const Mesh& source, const Mesh& evaluated, bool with_tangents, EditMeshRenderArrays& out) {
    fill_corners(source, out.source_vertices);
    fill_corners(evaluated, out.eval_vertices);
    fill_triangles(source, out.source_triangles);
    fill_triangles(evaluated, out.eval_triangles);
    if (with_tangents) {
        // The bake view draws the evaluated mesh while subdivision shows and
        // the source mesh otherwise, so both need frames for its normal maps.
        editmesh::generate_tangents(source.halfedge_count(), out.source_vertices, out.source_triangles);
        editmesh::generate_tangents(evaluated.halfedge_count(), out.eval_vertices, out.eval_triangles);
    }
    fill_source_lists(source, out);
    fill_eval_wires(evaluated, out.eval_wires);
}

}  // namespace tv::render
