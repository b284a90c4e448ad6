// Corner records and index lists of the edit-mesh buffers (see the
// glossary in editmesh_arrays.h). Triangles follow the display
// triangulation: triangles as they are, quads along
// triangulate_quad_shorter_diagonal's diagonal, larger faces through
// triangulate_polygon.

#include "render/editmesh_arrays.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include <tbb/parallel_invoke.h>

#include "editmesh/tangents.h"
#include "base/index_loop.h"
#include "base/small_vector.h"
#include "editmesh/moved_vertices.h"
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

StorageVertex corner_record(const Mesh& mesh, HalfEdgeId h) {
    const editmesh::HalfEdge& record = mesh.topology.hcon[h];
    if (record.face == kNone) return StorageVertex{};
    const std::uint32_t v = record.vertex;
    const FaceId f = record.face;
    const std::uint32_t island = at_or_zero(mesh.fdata.uv_islands, f);
    std::uint32_t selection = 0;
    if (at_or_zero(mesh.fdata.flags, f) & editmesh::kFaceSelected) selection |= kCornerFaceSelected;
    if (at_or_zero(mesh.vdata.flags, v) & editmesh::kVertexSelected) selection |= kCornerVertexSelected;
    if (at_or_zero(mesh.hdata.flags, h) & editmesh::kCornerSelected) selection |= kCornerUvSelected;
    if (at_or_zero(mesh.fdata.islands, island) == 1) selection |= kCornerIslandSelected;
    StorageVertex corner{};
    corner.position = at_or_zero(mesh.vdata.positions, v);
    corner.cage_offset = at_or_zero(mesh.vdata.cage_offsets, v);
    corner.normal = at_or_zero(mesh.hdata.normal, h);
    corner.uv = at_or_zero(mesh.hdata.uvs, h);
    corner.tangent = {};
    corner.data = std::uint32_t{at_or_zero(mesh.fdata.loop_tags, f)} | (island << 16);
    corner.data2 = selection;
    return corner;
}

void fill_corners(const Mesh& mesh, std::vector<StorageVertex>& out) {
    const editmesh::Topology& t = mesh.topology;
    out.resize(t.halfedge_count());
    base::for_each_index(execution_for(t.halfedge_count()), t.halfedge_count(), kGrain,
                         [&](HalfEdgeId h) { out[h] = corner_record(mesh, h); });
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

// Appends the display triangles of faces [first, last) to `out`; `starts`,
// when given, receives where each face's triangles begin in `out`.
void append_triangles(const Mesh& mesh, FaceId first, FaceId last, std::vector<std::uint32_t>& out,
                      std::span<std::uint32_t> starts = {}) {
    const editmesh::Topology& t = mesh.topology;
    base::SmallVector<HalfEdgeId, 8> corners;
    for (FaceId f = first; f < last; ++f) {
        if (!starts.empty()) starts[f - first] = static_cast<std::uint32_t>(out.size());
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
void fill_triangles(const Mesh& mesh, std::vector<std::uint32_t>& out, std::vector<std::uint32_t>& starts) {
    out.clear();
    const std::uint32_t faces = mesh.topology.face_count();
    starts.resize(std::size_t{faces} + 1);
    const std::uint32_t blocks = (faces + kGrain - 1) / kGrain;
    if (blocks <= 1) {
        append_triangles(mesh, 0, faces, out, starts);
        starts[faces] = static_cast<std::uint32_t>(out.size());
        return;
    }
    std::vector<std::vector<std::uint32_t>> parts(blocks);
    base::for_each_index(base::Execution::Parallel, blocks, 1u, [&](std::uint32_t b) {
        parts[b].reserve(std::size_t{kGrain} * 6);
        const FaceId first = b * kGrain;
        const FaceId last = std::min(faces, (b + 1) * kGrain);
        append_triangles(mesh, first, last, parts[b], std::span(starts).subspan(first, last - first));
    });
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    out.reserve(total);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        const auto base_offset = static_cast<std::uint32_t>(out.size());
        const FaceId last = std::min(faces, (b + 1) * kGrain);
        for (FaceId f = b * kGrain; f < last; ++f) starts[f] += base_offset;
        out.insert(out.end(), parts[b].begin(), parts[b].end());
    }
    starts[faces] = static_cast<std::uint32_t>(out.size());
}

void remember_source(const Mesh& mesh, RenderArraySource& built) {
    built.revision = mesh.revision();
    built.normals_revision = mesh.normals_revision();
    built.positions.assign(mesh.vdata.positions.begin(), mesh.vdata.positions.end());
    editmesh::count_entering_halfedges(mesh.topology, built.vertex_corner_counts);
}

// What a refresh will write into one mesh's arrays, found before anything
// is written so that a refused refresh leaves the arrays as they were.
struct MeshRefreshPlan {
    std::vector<editmesh::VertexId> moved;
    std::vector<HalfEdgeId> corners;        // the half-edges that enter a moved vertex
    std::vector<FaceId> faces;              // the faces of `corners`, ascending
    std::vector<std::uint32_t> triangles;   // the new triangles of `faces`, in that order
    bool normals_changed = false;
};

bool plan_refresh(const Mesh& mesh, const RenderArraySource& built, MeshRefreshPlan& plan) {
    const editmesh::Topology& t = mesh.topology;
    if (built.revision == 0 || built.revision != mesh.revision()) return false;
    if (built.positions.size() != mesh.vdata.positions.size()) return false;
    if (built.face_triangle_starts.size() != std::size_t{t.face_count()} + 1) return false;
    plan.normals_changed = built.normals_revision != mesh.normals_revision();
    plan.moved = editmesh::find_moved_vertices(built.positions, mesh.vdata.positions);
    // A rotation that misses corners of a moved vertex leaves the refresh
    // to a whole build, which sees them all.
    for (const editmesh::VertexId v : plan.moved) {
        const std::uint32_t expected = v < built.vertex_corner_counts.size() ? built.vertex_corner_counts[v] : 0;
        if (!editmesh::collect_entering_halfedges(t, v, expected, plan.corners)) return false;
    }
    for (const HalfEdgeId corner : plan.corners)
        if (t.hcon[corner].face != kNone) plan.faces.push_back(t.hcon[corner].face);
    std::sort(plan.faces.begin(), plan.faces.end());
    plan.faces.erase(std::unique(plan.faces.begin(), plan.faces.end()), plan.faces.end());
    const std::uint32_t* starts = built.face_triangle_starts.data();
    for (const FaceId f : plan.faces) {
        if (f >= t.face_count()) return false;
        const std::size_t before = plan.triangles.size();
        append_triangles(mesh, f, f + 1, plan.triangles);
        if (plan.triangles.size() - before != std::size_t{starts[f + 1]} - starts[f]) return false;
    }
    return true;
}

void write_record(std::vector<StorageVertex>& records, HalfEdgeId h, const StorageVertex& record,
                  std::vector<std::uint32_t>& changed) {
    if (std::memcmp(&records[h], &record, sizeof(StorageVertex)) == 0) return;
    records[h] = record;
    changed.push_back(h);
}

void refresh_records(const Mesh& mesh, const MeshRefreshPlan& plan, std::vector<StorageVertex>& records,
                     std::vector<std::uint32_t>& changed) {
    if (plan.normals_changed) {
        // New normals may reach any corner: compare them all, in blocks
        // whose changes are joined in block order.
        const std::uint32_t count = mesh.halfedge_count();
        const std::uint32_t blocks = (count + kGrain - 1) / kGrain;
        std::vector<std::vector<std::uint32_t>> block_changes(blocks);
        base::for_each_index(execution_for(count), blocks, 1u, [&](std::uint32_t b) {
            const HalfEdgeId last = std::min(count, (b + 1) * kGrain);
            for (HalfEdgeId h = b * kGrain; h < last; ++h)
                write_record(records, h, corner_record(mesh, h), block_changes[b]);
        });
        for (const auto& block : block_changes) changed.insert(changed.end(), block.begin(), block.end());
        return;
    }
    // Positions alone: the corners that enter a moved vertex.
    for (const HalfEdgeId corner : plan.corners) write_record(records, corner, corner_record(mesh, corner), changed);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
}

void refresh_triangles(const MeshRefreshPlan& plan, const RenderArraySource& built,
                       std::vector<std::uint32_t>& triangles, std::vector<std::uint32_t>& changed) {
    std::size_t next = 0;
    for (const FaceId f : plan.faces) {
        for (std::uint32_t i = built.face_triangle_starts[f]; i < built.face_triangle_starts[f + 1]; ++i, ++next) {
            if (triangles[i] == plan.triangles[next]) continue;
            triangles[i] = plan.triangles[next];
            changed.push_back(i);
        }
    }
}

void apply_refresh(const Mesh& mesh, const MeshRefreshPlan& plan, RenderArraySource& built,
                   std::vector<StorageVertex>& records, std::vector<std::uint32_t>& triangles,
                   std::vector<std::uint32_t>& changed_records, std::vector<std::uint32_t>& changed_triangles) {
    changed_records.clear();
    changed_triangles.clear();
    refresh_records(mesh, plan, records, changed_records);
    refresh_triangles(plan, built, triangles, changed_triangles);
    for (const editmesh::VertexId v : plan.moved) built.positions[v] = mesh.vdata.positions[v];
    built.normals_revision = mesh.normals_revision();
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
    // The two meshes' arrays are disjoint: they are built side by side.
    // The bake view draws the evaluated mesh while subdivision shows and
    // the source mesh otherwise, so both need frames for its normal maps.
    const auto source_side = [&] {
        fill_corners(source, out.source_vertices);
        fill_triangles(source, out.source_triangles, out.source_built_from.face_triangle_starts);
        if (with_tangents)
            editmesh::generate_tangents(source.halfedge_count(), out.source_vertices, out.source_triangles);
        fill_source_lists(source, out);
        remember_source(source, out.source_built_from);
    };
    const auto eval_side = [&] {
        fill_corners(evaluated, out.eval_vertices);
        fill_triangles(evaluated, out.eval_triangles, out.eval_built_from.face_triangle_starts);
        if (with_tangents)
            editmesh::generate_tangents(evaluated.halfedge_count(), out.eval_vertices, out.eval_triangles);
        fill_eval_wires(evaluated, out.eval_wires);
        remember_source(evaluated, out.eval_built_from);
    };
    tbb::parallel_invoke(source_side, eval_side);
    out.with_tangents = with_tangents;
}

bool refresh_moved_positions(const Mesh& source, const Mesh& evaluated, bool with_tangents,
                             EditMeshRenderArrays& arrays, RenderArrayChanges& changes) {
    if (with_tangents || arrays.with_tangents) return false;
    if (arrays.source_vertices.size() != source.halfedge_count() ||
        arrays.eval_vertices.size() != evaluated.halfedge_count())
        return false;
    MeshRefreshPlan source_plan;
    MeshRefreshPlan eval_plan;
    if (!plan_refresh(source, arrays.source_built_from, source_plan)) return false;
    if (!plan_refresh(evaluated, arrays.eval_built_from, eval_plan)) return false;
    const auto changed = [](const MeshRefreshPlan& plan) { return !plan.moved.empty() || plan.normals_changed; };
    if (!changed(source_plan) && !changed(eval_plan)) return false;
    apply_refresh(source, source_plan, arrays.source_built_from, arrays.source_vertices, arrays.source_triangles,
                  changes.source_vertices, changes.source_triangles);
    apply_refresh(evaluated, eval_plan, arrays.eval_built_from, arrays.eval_vertices, arrays.eval_triangles,
                  changes.eval_vertices, changes.eval_triangles);
    return true;
}

}  // namespace tv::render
