// Patches of a fill proposal that lie over the edit mesh (see the header).

#include "inference/patch/internal/mesh_overlap.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "base/normalize.h"
#include "editmesh/mesh_bvh.h"

namespace tv::inference::patch {
namespace {

using solver::SolutionVertex;

// How near to the mesh, as a share of how far the face's centre lies from
// its own nearest side, a face's centre lies over it. A face beside the
// mesh, even a thin one sharing one of its open edges, has its centre at
// least that far from the mesh; one over a face, on the same surface,
// about nothing.
constexpr float kOverShare = 0.5f;

// The edit mesh's faces as a fan of triangles each.
editmesh::MeshBvh mesh_triangles(const segmentation::SegmentationView& view) {
    const solver::Topology& mesh = view.mesh;
    auto indices = std::make_shared<std::vector<std::uint32_t>>();
    const std::size_t limit = mesh.halfedges.size();
    std::vector<std::uint32_t> loop;
    for (const std::uint32_t start : mesh.face_halfedges) {
        loop.clear();
        std::uint32_t h = start;
        while (mesh.valid_halfedge(h) && loop.size() <= limit) {
            if (mesh.halfedges[h].head >= view.mesh_positions.size()) break;
            loop.push_back(mesh.halfedges[h].head);
            h = mesh.halfedges[h].next;
            if (h == start) break;
        }
        if (h != start) continue;  // a broken loop holds no face to stay off
        for (std::size_t i = 1; i + 1 < loop.size(); ++i) indices->insert(indices->end(), {loop[0], loop[i], loop[i + 1]});
    }
    if (indices->empty()) return {};
    return editmesh::MeshBvh::build(
        {.positions = std::make_shared<const std::vector<base::Vec3>>(view.mesh_positions), .indices = indices});
}

base::Vec3 position_of(const SolutionVertex& v, const segmentation::SegmentationView& view) {
    if (v.kind == SolutionVertex::Kind::New) return v.position;
    return v.existing < view.mesh_positions.size() ? view.mesh_positions[v.existing] : base::Vec3{NAN, NAN, NAN};
}

base::Vec3 closest_on_side(base::Vec3 p, base::Vec3 a, base::Vec3 b) {
    const base::Vec3 ab = b - a;
    const float ll = base::dot(ab, ab);
    const float t = ll > 0.0f ? std::clamp(base::dot(p - a, ab) / ll, 0.0f, 1.0f) : 0.0f;
    return a + ab * t;
}

bool face_over_mesh(std::span<const std::uint32_t> corners, const std::vector<SolutionVertex>& vertices,
                    const segmentation::SegmentationView& view, const editmesh::MeshBvh& bvh) {
    base::Vec3 centre{0.0f, 0.0f, 0.0f};
    for (const std::uint32_t c : corners) centre = centre + position_of(vertices[c], view);
    centre = centre * (1.0f / static_cast<float>(corners.size()));
    float inner = INFINITY;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const base::Vec3 a = position_of(vertices[corners[i]], view);
        const base::Vec3 b = position_of(vertices[corners[(i + 1) % corners.size()]], view);
        inner = std::fmin(inner, base::vector_length(closest_on_side(centre, a, b) - centre));
    }
    const auto nearest = bvh.closest_point(centre);
    return nearest && base::vector_length(nearest->point - centre) < kOverShare * inner;
}

}  // namespace

std::size_t drop_patches_over_mesh(solver::SolutionTopology& solution, const segmentation::SegmentationView& view) {
    if (!solution.vertices || !solution.faces || !solution.corners || solution.faces->empty()) return 0;
    const editmesh::MeshBvh bvh = mesh_triangles(view);
    const std::vector<SolutionVertex>& vertices = *solution.vertices;
    const std::vector<solver::SolutionFace>& faces = *solution.faces;
    const std::vector<std::uint32_t>& corners = *solution.corners;

    std::set<std::uint16_t> over;
    std::size_t first = 0;
    for (const solver::SolutionFace& face : faces) {
        if (first + face.vertex_count > corners.size()) return 0;
        const std::span<const std::uint32_t> loop(corners.data() + first, face.vertex_count);
        for (const std::uint32_t c : loop) {
            if (c >= vertices.size()) return 0;
        }
        if (face.vertex_count >= 3 && face_over_mesh(loop, vertices, view, bvh)) over.insert(face.patch);
        first += face.vertex_count;
    }
    if (over.empty()) return 0;

    // The kept faces, and their vertices in the order they had.
    auto kept_faces = std::make_shared<std::vector<solver::SolutionFace>>();
    std::vector<std::uint8_t> used(vertices.size(), 0);
    first = 0;
    for (const solver::SolutionFace& face : faces) {
        const std::size_t begin = first;
        first += face.vertex_count;
        if (over.contains(face.patch)) continue;
        kept_faces->push_back(face);
        for (std::size_t i = begin; i < first; ++i) {
            if (corners[i] < used.size()) used[corners[i]] = 1;
        }
    }
    auto kept_vertices = std::make_shared<std::vector<SolutionVertex>>();
    std::vector<std::uint32_t> renumbered(vertices.size(), solver::kNone);
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        if (!used[v]) continue;
        renumbered[v] = static_cast<std::uint32_t>(kept_vertices->size());
        kept_vertices->push_back(vertices[v]);
    }
    auto kept_corners = std::make_shared<std::vector<std::uint32_t>>();
    first = 0;
    for (const solver::SolutionFace& face : faces) {
        const std::size_t begin = first;
        first += face.vertex_count;
        if (over.contains(face.patch)) continue;
        for (std::size_t i = begin; i < first; ++i) kept_corners->push_back(renumbered[corners[i]]);
    }
    solution.vertices = std::move(kept_vertices);
    solution.faces = std::move(kept_faces);
    solution.corners = std::move(kept_corners);
    return over.size();
}

}  // namespace tv::inference::patch
