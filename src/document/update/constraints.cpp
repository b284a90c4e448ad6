// Vertex constraints (UV grid and pixel snapping, the symmetry-plane clamp,
// projection onto the target) and neighbour rings.

#include "document/update/constraints.h"

#include <cmath>
#include <limits>
#include <span>

#include "base/vec_length.h"
#include "document/update/update_pass.h"
#include "editmesh/circulators.h"
#include "editmesh/geometry.h"
#include "editmesh/symmetry.h"
#include "editmesh/uv_vertices.h"

namespace tv::document {

using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Mesh;
using editmesh::Topology;

namespace {

// Start bound of the nearest-point searches. They accept only a strictly smaller squared distance,
// so a distance that overflowed to infinity or is NaN is never chosen.
constexpr float kLargestFloat = std::numeric_limits<float>::max();

// A face id beyond the flags array counts as visible, so a missing flag never exempts an element
// from its constraints.
bool is_hidden(const Mesh& mesh, editmesh::FaceId f) {
    return f < mesh.fdata.flags.size() && (mesh.fdata.flags[f] & editmesh::kFaceHidden) != 0;
}

// Whether every face the circulator walks is hidden; false when it walks
// none (a vertex without faces is not hidden).
template <class FaceCirculator>
bool has_only_hidden_faces(const Mesh& mesh, FaceCirculator faces) {
    bool met_face = false;
    while (const auto f = faces.next()) {
        if (!is_hidden(mesh, *f)) return false;
        met_face = true;
    }
    return met_face;
}

// Writes `uv` to the k corners of a UV vertex from h0, stepping
// h -> twin(next(h)). A corner beyond the UV array is skipped; a half-edge
// beyond the topology ends the writing.
void write_uv_corners(Mesh& mesh, HalfEdgeId h0, std::uint32_t k, Vec2 uv) {
    // Noted before the loop, so corners already written stay announced when a broken half-edge
    // ends the walk early.
    mesh.note_change();
    const Topology& t = mesh.topology;
    HalfEdgeId h = h0;
    // The corner count is what ends the walk: the stepping has no end test of its own and would go
    // round a closed fan again.
    for (std::uint32_t i = 0; i < k; ++i) {
        if (!t.is_halfedge(h)) return;
        if (h < mesh.hdata.uvs.size()) mesh.hdata.uvs[h] = uv;
        h = editmesh::twin(t.hcon[h].next);
    }
}

// round(u / step) · step, half away from zero. An infinite step (from 32
// grid divisions on) would give NaN, so that component is left alone.
float snap_to_step(float value, float step) {
    if (!std::isfinite(step)) return value;
    // With a step of 0.25, 0.4 gives 1.6, rounds to 2 and lands on 0.5; −0.375 gives −1.5, rounds
    // to −2 and lands on −0.5.
    return std::round(value / step) * step;
}

// Snaps the coordinate of the first corner and writes the result to all corners of the UV vertex,
// so they end up equal. The grid comes first and the pixel lattice second; with both on, the pixel
// lattice decides the final place.
void constrain_uv_vertex(Mesh& mesh, const ConstraintContext& context, std::uint32_t index) {
    const editmesh::UvVertices& uv_vertices = mesh.vdata.uv_vertices;
    if (index >= uv_vertices.uv_vertex_count()) return;
    const HalfEdgeId h0 = uv_vertices.uv_vertices[index].first_corner;
    const std::uint32_t k = uv_vertices.uv_vertices[index].corner_count;

    if (has_only_hidden_faces(mesh, editmesh::VertexFacesIter(mesh.topology, h0, k))) return;

    const SnapSettings& snap = *context.snap_settings;
    const ConstraintCache& cache = *context.cache;
    const Vec2 step = cache.uv_grid_step;
    // The comparisons with 0 also reject a NaN step and prevent a division by zero. An infinite
    // step passes here and is handled per component in snap_to_step, so the other axis can still
    // snap.
    if (snap.uv2d_grid.value && step.x > 0.0f && step.y > 0.0f && h0 < mesh.hdata.uvs.size() && k > 0) {
        const Vec2 uv = mesh.hdata.uvs[h0];
        write_uv_corners(mesh, h0, k, {snap_to_step(uv.x, step.x), snap_to_step(uv.y, step.y)});
    }
    const Vec2 pixel = cache.uv_pixel_size;
    if (snap.uv2d_pixel.value && pixel.x > 0.0f && pixel.y > 0.0f && h0 < mesh.hdata.uvs.size()) {
        // Read again rather than reused from the grid step, so that pixel snapping starts from the
        // grid's result.
        const Vec2 uv = mesh.hdata.uvs[h0];
        const Vec2 a{uv.x / pixel.x, uv.y / pixel.y};
        Vec2 q;
        if (snap.uv2d_pixel_mode.value == SnapUVPixel::Corner) {
            q = {std::round(a.x) * pixel.x, std::round(a.y) * pixel.y};
        } else {
            // The centre of the pixel that holds the coordinate. With a pixel size of 0.25, 0.4
            // gives 1.6, floors to 1 and becomes 0.375, where corner mode gives 0.5. A coordinate
            // exactly on a border goes to the pixel above it, and −0.1 floors to −1 and becomes
            // −0.125.
            q = {std::floor(a.x) * pixel.x + 0.5f * pixel.x, std::floor(a.y) * pixel.y + 0.5f * pixel.y};
        }
        if (k > 0) write_uv_corners(mesh, h0, k, q);
    }
}

// A boundary vertex on the wrong side of an enabled symmetry plane (judged
// by which side its boundary face lies on) is put onto the plane.
void clamp_to_symmetry_plane(Mesh& mesh, const Symmetry& symmetry, editmesh::VertexId v) {
    const Topology& t = mesh.topology;
    const HalfEdgeId h = t.vcon[v];
    // Only the vertex's handle is tested, so a boundary vertex is recognised by a handle that is
    // itself a boundary half-edge.
    if (!t.is_halfedge(h) || !t.halfedge_is_boundary(h)) return;
    const HalfEdgeId inside = editmesh::twin(h);
    if (!t.is_halfedge(inside)) return;
    const editmesh::FaceId f = t.hcon[inside].face;
    if (!t.is_face(f)) return;

    // Corners in the symmetry frame, where each plane is a coordinate equal to 0. They are
    // gathered before any clamping, so the result of one axis does not affect another.
    base::SmallVector<Vec3, 8> local_corners;
    editmesh::FaceLoopWalk walk(t, t.fcon[f]);
    while (const auto corner = walk.next()) {
        if (!t.is_halfedge(*corner)) break;
        const editmesh::VertexId w = t.hcon[*corner].vertex;
        if (w < mesh.vdata.positions.size())
            local_corners.push_back(editmesh::transform_point(symmetry.local_space_inv, mesh.vdata.positions[w]));
    }
    if (v >= mesh.vdata.positions.size()) return;
    Vec3 l = editmesh::transform_point(symmetry.local_space_inv, mesh.vdata.positions[v]);
    float* const coordinates[3] = {&l.x, &l.y, &l.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (!symmetry.axis_enabled[axis] || local_corners.empty()) continue;
        // The sign of the sum is the side of the face's centroid. Corners at −0.1, 1 and 1 sum to
        // 1.9, so a vertex at −0.1 moves to 0. A sum of exactly 0 favours no side and leaves the
        // coordinate alone.
        float sum = 0.0f;
        for (const Vec3& c : local_corners) sum += axis == 0 ? c.x : axis == 1 ? c.y : c.z;
        float& la = *coordinates[axis];
        if ((sum > 0.0f && la < 0.0f) || (sum < 0.0f && la > 0.0f)) la = 0.0f;
    }
    mesh.vdata.positions[v] = editmesh::transform_point(symmetry.local_space, l);
}

// The nearest target point over all pieces, then the corner or edge point
// of its triangle that the snap geometry asks for. Nothing while any piece
// is pending.
void project_onto_target(Mesh& mesh, const ConstraintContext& context, editmesh::VertexId v) {
    if (context.target == nullptr || !context.target->has_value()) return;
    const target::TargetMeshPieces* pieces = (*context.target)->pieces();
    if (pieces == nullptr || pieces->empty()) return;
    const Vec3 p = mesh.vdata.positions[v];

    float best = kLargestFloat;
    std::optional<editmesh::ClosestPoint> best_point;
    const editmesh::MeshBvh* best_bvh = nullptr;
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const editmesh::MeshBvh* bvh = built_target_bvh(*context.object, i);
        // A nearest point over only the built pieces could lie on the wrong surface, so one
        // missing hierarchy ends the projection before anything is written.
        if (bvh == nullptr) return;
        const auto closest = bvh->closest_point(p);
        if (!closest) continue;
        const float d = base::squared_distance(closest->point, p);
        // On a tie the earlier piece wins.
        if (d < best) {
            best = d;
            best_point = closest;
            // The triangle number has meaning only in the hierarchy that returned it, so the two
            // are kept together.
            best_bvh = bvh;
        }
    }
    if (!best_point) return;

    Vec3 result = best_point->point;
    const SnapTargetGeomety geometry = context.snap_settings->rt_target_geometry.value;
    if (geometry != SnapTargetGeomety::Face) {
        // The hierarchy numbers its own (visible) triangles.
        const std::span<const std::uint32_t> indices = best_bvh->indices();
        const std::span<const Vec3> positions = best_bvh->positions();
        // Three indices per triangle: triangle 5 uses entries 15 to 17. An entry or position out
        // of range leaves the vertex unmoved.
        const std::size_t first = std::size_t{best_point->triangle} * 3;
        if (first + 2 >= indices.size()) return;
        Vec3 c[3];
        for (std::size_t i = 0; i < 3; ++i) {
            const std::uint32_t index = indices[first + i];
            if (index >= positions.size()) return;
            c[i] = positions[index];
        }
        if (geometry == SnapTargetGeomety::Vertex) {
            // Measured from the vertex's own position, not from the surface point found above.
            // Equal distances go to the lower corner number.
            const float d0 = base::squared_distance(c[0], p);
            const float d1 = base::squared_distance(c[1], p);
            const float d2 = base::squared_distance(c[2], p);
            result = (d0 <= d1 && d0 <= d2) ? c[0] : (d1 <= d2 ? c[1] : c[2]);
        } else {
            float bound = kLargestFloat;
            for (int i = 0; i < 3; ++i) {
                // The segment from p to p has no length, which turns this into the nearest point
                // on an edge to p. The modulo closes the triangle with the edge from corner 2 to
                // corner 0.
                const Vec3 q = editmesh::segment_segment_closest_points(c[i], c[(i + 1) % 3], p, p).on_first;
                const float d = base::squared_distance(q, p);
                if (d < bound) {
                    bound = d;
                    result = q;
                }
            }
        }
    }
    mesh.vdata.positions[v] = result;
}

// Clamps to the symmetry plane first, then projects the clamped position, so the target decides
// the final place. A vertex without a valid handle skips the hidden test and the clamp but can
// still be projected, which needs only a position.
void constrain_vertex(Mesh& mesh, const ConstraintContext& context, editmesh::VertexId v) {
    const Topology& t = mesh.topology;
    if (t.is_vertex(v) && t.is_halfedge(t.vcon[v]) &&
        has_only_hidden_faces(mesh, editmesh::VertexFaceCirculator(t, t.vcon[v]))) {
        return;
    }
    const Symmetry& symmetry = *context.symmetry;
    const bool any_axis = symmetry.axis_enabled[0] || symmetry.axis_enabled[1] || symmetry.axis_enabled[2];
    if (context.snap_settings->rt_symmetry.value && any_axis && t.is_vertex(v))
        clamp_to_symmetry_plane(mesh, symmetry, v);
    if (v < mesh.vdata.positions.size()) project_onto_target(mesh, context, v);
}

}  // namespace

// The context points into the object and copies nothing, so later changes to the settings are seen
// through it, and the object must neither move nor die while it is in use.
ConstraintContext constraint_context(const Object& object) {
    return {&object.snap_settings, &object.working_symmetry, &object.constraint_cache, &object.target, &object};
}

void apply_vertex_constraints(Mesh& mesh, const ConstraintContext& context, std::uint32_t kind, std::uint32_t index) {
    if (kind == kConstrainUvVertex) {
        constrain_uv_vertex(mesh, context, index);
    } else {
        constrain_vertex(mesh, context, index);
    }
}

// The temporary context lives until the call returns, which is long enough because the constraints
// keep no pointer to it.
void apply_vertex_constraints(Object& object, std::uint32_t kind, std::uint32_t index) {
    apply_vertex_constraints(object.editmesh.source_mesh, constraint_context(object), kind, index);
}

// The space and the kind must agree; a mixed pair passes both branches and returns the empty ring.
// Each entry carries its own kind, so callers can tell vertex ids from UV vertex ids.
VertexRing gather_vertex_ring(const Mesh& mesh, bool uv_space, std::uint32_t kind, std::uint32_t index) {
    VertexRing ring;
    const Topology& t = mesh.topology;
    if (!uv_space && kind != kConstrainUvVertex) {
        if (!t.is_vertex(index)) return ring;
        editmesh::VertexHalfedgeCirculator outgoing(t, t.vcon[index]);
        while (const auto h = outgoing.next()) ring.push_back({0, t.hcon[*h].vertex});
        return ring;
    }
    if (uv_space && kind == kConstrainUvVertex) {
        const editmesh::UvVertices& uv_vertices = mesh.vdata.uv_vertices;
        if (index >= uv_vertices.uv_vertex_count()) return ring;
        const editmesh::UvVertex uv_vertex = uv_vertices.uv_vertices[index];
        // An open fan of k corners has k + 1 neighbours and a closed one k, so four corners on a
        // border need room for five.
        ring.reserve(std::size_t{uv_vertex.corner_count} + 1);
        editmesh::UvRingIter neighbours(t, uv_vertices.corner_map, uv_vertex);
        while (const auto u = neighbours.next()) ring.push_back({1, *u});
    }
    return ring;
}

}  // namespace tv::document
