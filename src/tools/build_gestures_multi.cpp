// The build gestures that lean on the shape of the boundary rather than on
// the stroke's own corners: a quad completing a boundary corner, and a grid
// filling the L between two legs of a boundary path.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "tools/build_gestures.h"
#include "tools/internal/gesture_terms.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::Topology;
using editmesh::VertexId;
using namespace gesture_terms;

constexpr std::size_t kMaxCornerStrokePoints = 9;
// The completed side lengths may differ from the opposite sides by 40 %.
constexpr float kCornerSideTolerance = 0.4f;
// The middle point's side runs within about 66 degrees of the opposite side.
constexpr float kCornerSideParallel = 0.4f;
// cos 70 degrees: every corner of the completed quad within 20 degrees of
// a right angle.
constexpr float kRightCorner = 0.3420201f;
// The boundary corner of a grid path is sharper than about 127 degrees.
constexpr float kMinCornerScore = 0.2f;
// The stroke's first leg does not head for the corner (about 66 degrees).
constexpr float kFirstLegOffCorner = 0.4f;

// The vertex after `b` on the boundary, going away from `from` along the
// boundary edge e (which joins from and b); none when e is no boundary edge
// at b or a walk fails.
std::optional<VertexId> boundary_vertex_beyond(const Topology& topology, VertexId b, editmesh::EdgeId e) {
    const auto at_b = topology.edge_boundary_halfedge_at(b, e);
    if (!at_b || !topology.is_halfedge(at_b->halfedge)) return std::nullopt;
    const editmesh::HalfEdge& record = topology.hcon[at_b->halfedge];
    // Leaving b the edge heads back to `from`: continue behind it.
    const HalfEdgeId beyond = at_b->leaves_vertex ? record.prev : record.next;
    if (!topology.is_halfedge(beyond)) return std::nullopt;
    const VertexId c = at_b->leaves_vertex ? topology.hcon[editmesh::twin(beyond)].vertex : topology.hcon[beyond].vertex;
    return topology.is_vertex(c) ? std::optional(c) : std::nullopt;
}

// Every corner of the quadrilateral within 20 degrees of a right angle.
bool corners_nearly_right(const std::array<Vec2, 4>& quad) {
    for (std::size_t i = 0; i < 4; ++i) {
        const Vec2 here = quad[i];
        const Vec2 side1 = quad[(i + 1) % 4] - here, side2 = quad[(i + 3) % 4] - here;
        if (std::fabs(dot(unit(side1), unit(side2))) > kRightCorner) return false;
    }
    return true;
}

// The boundary loop from v, v first, walked through edge e until it comes
// back to v, cut after the first `until`; none when e is no boundary edge
// at v. Bounded by the half-edge count.
std::optional<std::vector<VertexId>> boundary_path(const Topology& topology, VertexId v, editmesh::EdgeId e,
                                                   VertexId until) {
    const auto at = topology.edge_boundary_halfedge_at(v, e);
    if (!at) return std::nullopt;
    std::vector<VertexId> path{v};
    HalfEdgeId h = at->halfedge;
    for (std::uint32_t steps = 0; steps < topology.halfedge_count() && topology.is_halfedge(h); ++steps) {
        const editmesh::HalfEdge& record = topology.hcon[h];
        const VertexId next = at->leaves_vertex ? record.vertex : topology.hcon[editmesh::twin(h)].vertex;
        if (next == v) break;
        path.push_back(next);
        if (next == until) break;
        h = at->leaves_vertex ? record.next : record.prev;
    }
    return path;
}

// Screen lengths along a vertex list: entry i is the length up to vertex i
// (pairs with an unprojectable vertex count 0).
std::vector<float> screen_lengths(const view::ViewCache& view, const document::Object& object,
                                  std::span<const VertexId> path) {
    std::vector<float> lengths{0.0f};
    for (std::size_t i = 1; i < path.size(); ++i) {
        const auto a = vertex_screen_position(view, object, path[i - 1]);
        const auto b = vertex_screen_position(view, object, path[i]);
        const float step = a && b ? length(*b - *a) : 0.0f;
        lengths.push_back(lengths.back() + (std::isfinite(step) ? step : 0.0f));
    }
    return lengths;
}

// The index (1 .. size - 2) of the sharpest boundary corner of the path,
// the later one on a tie; none below the minimum score.
std::optional<std::size_t> sharpest_corner(const view::ViewCache& view, const document::Object& object,
                                           std::span<const VertexId> path) {
    const Topology& topology = object.editmesh.source_mesh.topology;
    std::optional<std::size_t> best;
    float best_score = -std::numeric_limits<float>::infinity();
    for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        const VertexId x = path[i];
        const HalfEdgeId out = topology.vcon[x];
        if (!topology.is_halfedge(out)) continue;
        const HalfEdgeId before = topology.hcon[out].prev;
        if (!topology.is_halfedge(before)) continue;
        const auto px = vertex_screen_position(view, object, x);
        const auto p1 = vertex_screen_position(view, object, topology.hcon[out].vertex);
        const auto p2 = vertex_screen_position(view, object, topology.hcon[editmesh::twin(before)].vertex);
        if (!px || !p1 || !p2) continue;
        const float score = (dot(unit(*p1 - *px), unit(*p2 - *px)) + 1.0f) * 0.5f;
        if (score >= best_score) {
            best_score = score;
            best = i;
        }
    }
    if (!best || best_score < kMinCornerScore) return std::nullopt;
    return best;
}

}  // namespace

bool BuildQuadCornerN::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    const document::Object* object = active_object(model);
    if (points.empty() || points.size() > kMaxCornerStrokePoints || object == nullptr || !stroke.view) return false;
    if (std::ranges::any_of(points, [](const StrokePoint& p) { return p.vertex.has_value(); })) return false;
    const view::ViewCache& view = *stroke.view;
    const Vec2 m = points[points.size() / 2].position;
    const auto e = nearest_boundary_vertex(view, model, *model.active_object, m.x, m.y,
                                           std::numeric_limits<float>::max());
    if (!e) return false;
    const Topology& topology = object->editmesh.source_mesh.topology;
    const HalfEdgeId out = topology.vcon[*e];
    if (!topology.is_halfedge(out) || !topology.halfedge_is_boundary(out)) return false;
    const HalfEdgeId in = topology.hcon[out].prev;
    for (const HalfEdgeId h : {out, in}) {
        if (!topology.is_halfedge(h) || !edge_is_open(topology, editmesh::edge_of(h))) continue;
        const VertexId head = topology.hcon[h].vertex, tail = topology.hcon[editmesh::twin(h)].vertex;
        if (head != *e && tail != *e) continue;
        const VertexId b = head == *e ? tail : head;
        const auto c = boundary_vertex_beyond(topology, b, editmesh::edge_of(h));
        if (!c || *c == *e) continue;
        const auto pe = vertex_screen_position(view, *object, *e);
        const auto pb = vertex_screen_position(view, *object, b);
        const auto pc = vertex_screen_position(view, *object, *c);
        if (!pe || !pb || !pc) continue;
        const float me = length(m - *pe), mc = length(m - *pc);
        const bool candidate = std::fabs(me - length(*pb - *pc)) <= kCornerSideTolerance * me &&
                               std::fabs(mc - length(*pb - *pe)) <= kCornerSideTolerance * mc &&
                               std::fabs(dot(unit(m - *pe), unit(*pb - *pc))) >= kCornerSideParallel;
        if (!candidate) continue;
        target_point_ = raycast_target_at_pointer(view, *object, m.x, m.y);
        e_ = *e;
        b_ = b;
        c_ = *c;
        const std::array<Vec2, 4> quad = {m, *pe, *pb, *pc};
        return corners_nearly_right(quad) && !segments_cross_strictly(m, *pe, *pb, *pc) &&
               !segments_cross_strictly(*pe, *pb, *pc, m);
    }
    return false;
}

bool BuildQuadCornerN::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    if (object == nullptr || !target_point_ || !e_ || !b_ || !c_ || !stroke.view) return false;
    const VertexId added = object->editmesh.source_mesh.add_vertex(*target_point_);
    const std::array<VertexId, 4> corners = {added, *e_, *b_, *c_};
    return add_face_facing_view(*object, *stroke.view, corners);
}

bool BuildGrid2::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    const document::Object* object = active_object(model);
    if (points.size() != 3 || object == nullptr || !stroke.view) return false;
    const auto v0 = points[0].vertex, v2 = points[2].vertex;
    if (!v0 || !v2 || points[1].vertex || *v0 == *v2) return false;
    const Topology& topology = object->editmesh.source_mesh.topology;
    if (!is_open_vertex(topology, *v0) || !is_open_vertex(topology, *v2)) return false;
    const HalfEdgeId h = topology.vcon[*v0];
    if (!topology.is_halfedge(h)) return false;
    const HalfEdgeId g = topology.hcon[h].prev;
    if (!topology.is_halfedge(g)) return false;
    const auto along_h = boundary_path(topology, *v0, editmesh::edge_of(h), *v2);
    const auto along_g = boundary_path(topology, *v0, editmesh::edge_of(g), *v2);
    if (!along_h || !along_g) return false;
    const std::vector<VertexId>& path = along_h->size() < along_g->size() ? *along_h : *along_g;
    if (path.size() <= 3) return false;
    const view::ViewCache& view = *stroke.view;
    const auto corner = sharpest_corner(view, *object, path);
    if (!corner) return false;
    const auto corner_pixel = vertex_screen_position(view, *object, path[*corner]);
    if (!corner_pixel) return false;
    plan_ = Plan{{path.begin(), path.begin() + static_cast<std::ptrdiff_t>(*corner) + 1},
                 {path.begin() + static_cast<std::ptrdiff_t>(*corner), path.end()},
                 *corner_pixel};
    const Vec2 p0 = points[0].position, p1 = points[1].position;
    return dot(unit(p1 - p0), unit(plan_->corner_pixel - p0)) < kFirstLegOffCorner;
}

bool BuildGrid2::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    if (object == nullptr || !plan_ || stroke.points.size() < 2 || !stroke.view) return false;
    const view::ViewCache& view = *stroke.view;
    const Vec2 p0 = stroke.points[0].position, p1 = stroke.points[1].position;
    const std::vector<float> along_first = screen_lengths(view, *object, plan_->first_leg);
    const std::vector<float> along_second = screen_lengths(view, *object, plan_->second_leg);
    const float first_length = along_first.back(), second_length = along_second.back();
    std::vector<VertexId> previous = plan_->first_leg;
    for (std::size_t j = 1; j < plan_->second_leg.size(); ++j) {
        const VertexId s = plan_->second_leg[j];
        const Vec2 start = p0 + (p1 - p0) * (along_second[j] / second_length);
        const auto end = vertex_screen_position(view, *object, s);
        if (!end) return false;
        std::vector<VertexId> row;
        for (std::size_t k = 0; k + 1 < previous.size(); ++k) {
            const Vec2 at = start + (*end - start) * (along_first[k] / first_length);
            const auto v = vertex_on_target(*object, view, at);
            if (!v) return false;
            row.push_back(*v);
        }
        row.push_back(s);
        for (std::size_t k = 0; k + 1 < row.size(); ++k) {
            const std::array<VertexId, 4> quad = {previous[k], row[k], row[k + 1], previous[k + 1]};
            if (!add_face_facing_view(*object, view, quad)) return false;
        }
        previous = std::move(row);
    }
    return true;
}

}  // namespace tv::tools
