/*
 * Helpers shared by the stroke gestures, covering mesh and stroke tests, conversions between the
 * screen and the object, and the edits that build new faces. A gesture turns its stroke points
 * into vertex ids with corner_vertex and hands those ids to add_face_facing_view. Nothing is kept
 * between calls.
 */
#include "tools/internal/gesture_terms.h"

#include "document/update/object_edits.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools::gesture_terms {

namespace {

// Cosine limit: a step may turn up to about 45 degrees from the stroke's overall direction.
constexpr float kStraightAligned = 0.7f;
constexpr float kStraightShare = 0.8f;

}  // namespace

// Only the stored outgoing half-edge is examined, so this relies on vcon of a border vertex naming
// a boundary half-edge. A vertex without any half-edge counts as open.
bool is_open_vertex(const editmesh::Topology& topology, VertexId v) {
    if (!topology.is_vertex(v)) return false;
    const editmesh::HalfEdgeId out = topology.vcon[v];
    return out == editmesh::kNone || (topology.is_halfedge(out) && topology.halfedge_is_boundary(out));
}

bool edge_is_open(const editmesh::Topology& topology, editmesh::EdgeId e) {
    // Edge e owns half-edges 2e and 2e + 1: edge 3 has 6 and 7.
    return topology.halfedge_is_boundary(2 * e) || topology.halfedge_is_boundary(2 * e + 1);
}

bool stroke_is_straight(std::span<const StrokePoint> points) {
    if (points.empty()) return true;
    const Vec2 u = unit(points.back().position - points.front().position);
    std::size_t counted = 0, aligned = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec2 step = points[i + 1].position - points[i].position;
        // Steps shorter than 0.001 have no dependable direction, so they don't count either way.
        if (dot(step, step) < 1e-6f) continue;
        ++counted;
        if (dot(u, unit(step)) > kStraightAligned) ++aligned;
    }
    // The share must be exceeded: of 10 counted steps, 9 must be aligned, as 8 fail.
    return counted == 0 || static_cast<float>(aligned) > kStraightShare * static_cast<float>(counted);
}

std::optional<Vec2> segments_crossing(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const auto crossing = stroke_geometry::segments_crossing(a, b, c, d);
    if (!crossing) return std::nullopt;
    return a + (b - a) * crossing->t;
}

document::ViewportView viewport_view_of(const view::ViewCache& view) {
    return {view.key.camera, static_cast<std::int32_t>(view.key.width), static_cast<std::int32_t>(view.key.height)};
}

std::optional<Vec2> point_screen_position(const view::ViewCache& view, base::Vec3 point) {
    if (!view.pick) return std::nullopt;
    const auto at = document::project_to_pixel(point, static_cast<std::int32_t>(view.key.width),
                                               static_cast<std::int32_t>(view.key.height), view.pick->view_projection);
    return Vec2{at.x, at.y};
}

std::optional<VertexId> vertex_on_target(document::Object& object, const view::ViewCache& view, Vec2 pixel) {
    const auto hit = raycast_target_at_pointer(view, object, pixel.x, pixel.y);
    if (!hit) return std::nullopt;
    return object.editmesh.source_mesh.add_vertex(*hit);
}

std::optional<VertexId> corner_vertex(document::Object& object, const view::ViewCache& view, const StrokePoint& p) {
    // Reusing the vertex under the point joins the new face to the existing mesh; otherwise a
    // vertex is added, changing the object.
    if (p.vertex) return p.vertex;
    return vertex_on_target(object, view, p.position);
}

bool add_face_facing_view(document::Object& object, const view::ViewCache& view, std::span<const VertexId> corners) {
    return document::add_face_facing_camera(object, corners, viewport_view_of(view)).has_value();
}

}  // namespace tv::tools::gesture_terms
