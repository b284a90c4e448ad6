// Triangle copies of a mesh for picking and snapping, and the ray query that
// reports a hit in mesh terms (face, half-edges).
//
// Quad diagonals. Three rules cut quads in this system, and on a non-planar
// quad they can disagree about which surface the quad has:
//   - picking (this file): always the diagonal from the handle's corner to
//     the third corner, with no look at the positions, so that a pick is
//     cheap and stable while a vertex is dragged;
//   - drawing: the display triangulation takes triangulate_quad_shorter_
//     diagonal's choice (the consistent diagonal, else the shorter one);
//   - "Triangulate Faces" and the triangulated export: Mesh::triangulate_faces
//     (the shorter diagonal of a convex quad, ear clipping otherwise).
// A pick near the fold of a strongly bent quad can therefore land a little
// off the drawn surface.

#include "editmesh/triangulated_mesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "editmesh/face_loops.h"
#include "editmesh/moved_vertices.h"
#include "editmesh/triangulate.h"

namespace tv::editmesh {

namespace {

struct Builder {
    const Mesh& mesh;
    std::vector<std::uint32_t>& indices;
    TriangulatedMesh& out;

    // Appends the triangle unless one of its targets has no vertex: the BVH
    // may only see indices below the position count.
    void add(FaceId f, HalfEdgeId a, HalfEdgeId b, HalfEdgeId c) {
        const Topology& t = mesh.topology;
        if (!t.is_halfedge(a) || !t.is_halfedge(b) || !t.is_halfedge(c)) return;
        const VertexId va = t.hcon[a].vertex, vb = t.hcon[b].vertex, vc = t.hcon[c].vertex;
        const std::uint32_t vertex_count = t.vertex_count();
        if (va >= vertex_count || vb >= vertex_count || vc >= vertex_count) return;
        indices.insert(indices.end(), {va, vb, vc});
        out.triangle_faces.push_back(f);
        out.triangle_halfedges.push_back({a, b, c});
    }

    void add_face(FaceId f) {
        const Topology& t = mesh.topology;
        const HalfEdgeId h0 = t.fcon[f];
        if (!t.is_halfedge(h0)) return;
        const HalfEdgeId h1 = t.hcon[h0].next;
        if (!t.is_halfedge(h1)) return;
        const HalfEdgeId h2 = t.hcon[h1].next;
        if (!t.is_halfedge(h2)) return;
        const HalfEdgeId h3 = t.hcon[h2].next;
        if (h3 == h0) {
            add(f, h0, h1, h2);
            return;
        }
        if (!t.is_halfedge(h3)) return;
        if (t.hcon[h3].next == h0) {
            add(f, h0, h1, h2);
            add(f, h0, h2, h3);
            return;
        }
        const FaceHalfedges corners = t.face_halfedges(h0);
        const auto loop_closes = [&] {
            const HalfEdgeId last = corners.back();
            return t.is_halfedge(last) && t.hcon[last].next == h0;
        };
        if (!loop_closes()) return;
        if (corners.size() == 3) {
            add(f, corners[0], corners[1], corners[2]);
            return;
        }
        out.cut_by_positions = true;
        if (corners.size() == 4) {
            // Reached only when the loop changed between the two walks above;
            // kept for completeness of the rule.
            std::array<std::uint32_t, 4> ids{corners[0], corners[1], corners[2], corners[3]};
            std::array<Vec3, 4> positions;
            for (std::size_t i = 0; i < 4; ++i) {
                const VertexId v = t.hcon[ids[i]].vertex;
                positions[i] = v < mesh.vdata.positions.size() ? mesh.vdata.positions[v] : Vec3{};
            }
            const auto tri = triangulate_quad_shorter_diagonal(ids, positions);
            add(f, tri[0], tri[1], tri[2]);
            add(f, tri[3], tri[4], tri[5]);
        } else {
            const auto triangles = triangulate_polygon(mesh, corners.span());
            if (!triangles) return;
            for (std::size_t i = 0; i + 2 < triangles->size(); i += 3)
                add(f, (*triangles)[i], (*triangles)[i + 1], (*triangles)[i + 2]);
        }
    }
};

}  // namespace

TriangulatedMesh TriangulatedMesh::build(const Mesh& mesh) {
    TriangulatedMesh out;
    out.mesh_revision = mesh.revision();
    const std::uint32_t vertex_count = mesh.vertex_count();
    auto positions = std::make_shared<std::vector<Vec3>>(vertex_count);
    const std::size_t copied = std::min<std::size_t>(vertex_count, mesh.vdata.positions.size());
    std::copy_n(mesh.vdata.positions.begin(), copied, positions->begin());

    auto indices = std::make_shared<std::vector<std::uint32_t>>();
    indices->reserve(std::size_t{mesh.face_count()} * 6);
    out.triangle_faces.reserve(std::size_t{mesh.face_count()} * 2);
    out.triangle_halfedges.reserve(std::size_t{mesh.face_count()} * 2);
    Builder builder{mesh, *indices, out};
    for (FaceId f = 0; f < mesh.face_count(); ++f) builder.add_face(f);

    out.positions = std::move(positions);
    out.indices = std::move(indices);
    if (!out.triangle_faces.empty()) {
        MeshBvhInput input;
        input.positions = out.positions;
        input.indices = out.indices;
        input.coarse_leaves = true;
        out.bvh = MeshBvh::build(std::move(input));
    }
    return out;
}

bool TriangulatedMesh::refit(const Mesh& mesh, std::span<const std::uint32_t> entering_counts) {
    const std::uint32_t vertex_count = mesh.vertex_count();
    if (!bvh || cut_by_positions || mesh.revision() != mesh_revision || !positions || !indices ||
        positions->size() != vertex_count || mesh.vdata.positions.size() != vertex_count ||
        entering_counts.size() != vertex_count)
        return false;
    // Written in place: only this copy and its hierarchy may hold them.
    if (positions.use_count() != 2 || indices.use_count() != 2) return false;
    const std::vector<VertexId> moved = find_moved_vertices(*positions, mesh.vdata.positions);
    if (moved.size() > vertex_count / 8) return false;
    if (moved.empty()) return true;
    // The triangles naming a moved vertex are those of the faces of the
    // half-edges entering it; a face's triangles lie together.
    const Topology& t = mesh.topology;
    std::vector<HalfEdgeId> entering;
    for (const VertexId v : moved)
        if (!collect_entering_halfedges(t, v, entering_counts[v], entering)) return false;
    std::vector<std::uint32_t> touched;
    for (const HalfEdgeId h : entering) {
        const FaceId f = t.hcon[h].face;
        if (f == kNone) continue;
        const auto [first, last] = std::equal_range(triangle_faces.begin(), triangle_faces.end(), f);
        for (auto it = first; it != last; ++it) touched.push_back(static_cast<std::uint32_t>(it - triangle_faces.begin()));
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    auto& written = const_cast<std::vector<Vec3>&>(*positions);
    std::vector<Vec3> before;
    before.reserve(moved.size());
    for (const VertexId v : moved) {
        before.push_back(written[v]);
        written[v] = mesh.vdata.positions[v];
    }
    const bool done = bvh->refit(touched);
    // A refusal leaves the copy as it was.
    if (!done)
        for (std::size_t i = 0; i < moved.size(); ++i) written[moved[i]] = before[i];
    return done;
}

std::optional<RaycastHit> MeshBvh::raycast(const TriangulatedMesh& mesh, Vec3 origin, Vec3 direction) {
    if (!mesh.bvh) return std::nullopt;
    const auto hit = mesh.bvh->traverse_ray(origin, direction, std::numeric_limits<float>::infinity());
    if (!hit) return std::nullopt;

    RaycastHit out;
    out.triangle = hit->triangle;
    out.point = hit->point;
    out.w0 = hit->w0;
    out.w1 = hit->w1;
    out.w2 = hit->w2;
    if (hit->triangle < mesh.triangle_faces.size()) out.face = mesh.triangle_faces[hit->triangle];
    if (hit->triangle < mesh.triangle_halfedges.size()) out.halfedges = mesh.triangle_halfedges[hit->triangle];

    const float dd = dot(direction, direction);
    out.distance = dd <= 1.1920929e-7f ? 0.0f : dot(direction, hit->point - origin) / dd;

    // The corners the query read: the same floats as the positions, without
    // a second trip through the index list.
    const auto [p0, p1, p2] = mesh.bvh->hit_corners(*hit);
    const Vec3 n = cross(p1 - p0, p2 - p0);
    const float r = 1.0f / std::sqrt(dot(n, n));
    if (std::isfinite(r) && r > 0.0f) out.normal = n * r;
    return out;
}

}  // namespace tv::editmesh
