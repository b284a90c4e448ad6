#include "editmesh/mesh_stats.h"

#include <functional>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "editmesh/circulators.h"

namespace tv::editmesh {

namespace {

constexpr std::uint32_t kMaxLoopSteps = 999;
// From this many preview faces their triangles are counted on the pool.
constexpr std::uint32_t kParallelFaces = 16384;

// The corner count of f, or nothing when its loop does not close within
// 999 steps or leaves the arrays.
std::optional<std::uint32_t> face_size(const Topology& t, FaceId f) {
    const HalfEdgeId start = t.fcon[f];
    HalfEdgeId h = start;
    for (std::uint32_t steps = 1; steps <= kMaxLoopSteps; ++steps) {
        if (!t.is_halfedge(h)) return std::nullopt;
        h = t.hcon[h].next;
        if (h == start) return steps;
    }
    return std::nullopt;
}

// Sum of (size - 2) over the faces of at least two corners; integer sums in
// any order, so the pool gives the serial count.
std::uint64_t preview_triangle_count(const Topology& t) {
    const auto triangles_in = [&t](FaceId begin, FaceId end) {
        std::uint64_t sum = 0;
        for (FaceId f = begin; f < end; ++f)
            if (const auto size = face_size(t, f); size && *size >= 2) sum += *size - 2;
        return sum;
    };
    if (t.face_count() < kParallelFaces) return triangles_in(0, t.face_count());
    return tbb::parallel_reduce(
        tbb::blocked_range<FaceId>(0, t.face_count(), 4096), std::uint64_t{0},
        [&](const tbb::blocked_range<FaceId>& r, std::uint64_t sum) { return sum + triangles_in(r.begin(), r.end()); },
        std::plus<>());
}

bool has_bit(const std::vector<std::uint8_t>& flags, std::uint32_t i, std::uint8_t bit) {
    return i < flags.size() && (flags[i] & bit) != 0;
}

bool is_visible_face(const Mesh& mesh, FaceId f) {
    return f != kNone && f < mesh.face_count() && !has_bit(mesh.fdata.flags, f, kFaceHidden);
}

}  // namespace

MeshStats compute_mesh_stats(const Mesh& edit, const Mesh& preview) {
    MeshStats s;
    const Topology& t = edit.topology;
    s.vertices = t.vertex_count();
    s.edges = t.edge_count();
    s.faces = t.face_count();
    s.preview_vertices = preview.vertex_count();
    s.preview_edges = preview.edge_count();
    s.preview_faces = preview.face_count();
    s.preview_triangles = preview_triangle_count(preview.topology);

    for (FaceId f = 0; f < t.face_count(); ++f) {
        if (const auto size = face_size(t, f)) {
            if (*size == 3) {
                ++s.triangles;
            } else if (*size == 4) {
                ++s.quads;
            } else {
                ++s.ngons;
            }
        }
        if (!has_bit(edit.fdata.flags, f, kFaceHidden)) ++s.visible_faces;
        if (has_bit(edit.fdata.flags, f, kFaceSelected)) ++s.selected_faces;
    }

    for (VertexId v = 0; v < t.vertex_count(); ++v) {
        if (has_bit(edit.vdata.flags, v, kVertexSelected)) ++s.selected_vertices;
        if (!t.is_halfedge(t.vcon[v])) continue;
        VertexHalfedgeCirculator around(t, t.vcon[v]);
        while (auto h = around.next()) {
            if (!t.is_halfedge(*h)) break;
            if (is_visible_face(edit, t.hcon[*h].face)) {
                ++s.visible_vertices;
                break;
            }
        }
    }

    for (EdgeId e = 0; e < t.edge_count(); ++e) {
        if (has_bit(edit.edata.flags, e, kEdgeSelected)) ++s.selected_edges;
        const FaceId even = t.hcon[2 * e].face;
        const FaceId odd = t.hcon[2 * e + 1].face;
        if (is_visible_face(edit, even) || is_visible_face(edit, odd)) ++s.visible_edges;
    }
    return s;
}

}  // namespace tv::editmesh
