/*
 * Recognises strokes drawn on screen as requests for a new triangle or quad on the active object,
 * and builds that face. Each gesture is a pair: test checks the stroke's point count, shape and
 * found vertices without changing the model, and execute adds the face. Some tests also keep a
 * vertex, a vertex pair or an edge they found in the mesh, and their execute needs it, so it must
 * follow a successful test of the same stroke. The other gestures take their corners from the
 * stroke's points alone.
 */
#include "tools/build_gestures.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "document/update/object_edits.h"
#include "tools/internal/gesture_terms.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;
using editmesh::VertexId;
using namespace gesture_terms;

// Areas are in squared screen units, and a loop must exceed its limit: a 40 by 40 square (1600) is
// large enough for a quad, a 30 by 30 one (900) is not.
constexpr float kMinQuadArea = 1000.0f;
constexpr float kMinTriangleArea = 400.0f;
// A turn within 0.8 degrees of straight is flat.
constexpr float kFlatTurn = 0.9999025f;
// The cosine of 60 degrees: two sides count as parallel when their directions differ by less than
// that.
constexpr float kParallelSides = 0.5f;
// The angle at the shared corner between the stroke's ends lies between
// about 37 and 143 degrees.
constexpr float kCornerSpread = 0.8f;
// Neither leg of a bent stroke heads straight (within about 23 degrees) at
// the shared corner.
constexpr float kLegTowardsCorner = 0.92f;
// A strip stroke runs within about 45 degrees of the edge's direction.
constexpr float kStripAlignment = 0.7f;

// Compares the directions from b to its two neighbours. The absolute value makes both a straight
// run (-1) and a stroke doubling back on itself (1) flat.
bool turn_is_flat(Vec2 a, Vec2 b, Vec2 c) { return std::fabs(dot(unit(a - b), unit(c - b))) > kFlatTurn; }

// Sums cross products around the outline, and the modulo joins the last point to the first. The
// absolute value makes the drawing direction irrelevant. The points (0, 0), (40, 0), (0, 40) sum
// to 1600, an area of 800. A closing point that repeats the first adds nothing.
float polygon_area(std::span<const StrokePoint> points) {
    float sum = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i].position, b = points[(i + 1) % points.size()].position;
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum) * 0.5f;
}

// Corners keep the stroke's order, which becomes the order around the face. One point that yields
// no vertex is enough to give up before a face is added.
bool add_corners_face(document::Object& object, const view::ViewCache& view, std::span<const StrokePoint> points) {
    std::vector<VertexId> corners;
    for (const StrokePoint& p : points) {
        const auto v = corner_vertex(object, view, p);
        if (!v) return false;
        corners.push_back(*v);
    }
    return add_face_facing_view(object, view, corners);
}

// Segments a-b and c-d cross (touching ends included).
bool segments_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d) { return segments_crossing(a, b, c, d).has_value(); }

// Every vertex a point found is open, and no two points found the same one.
bool found_vertices_open_and_distinct(const editmesh::Topology& topology, std::span<const StrokePoint> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i].vertex) continue;
        if (!is_open_vertex(topology, *points[i].vertex)) return false;
        // Only later points need comparing, as earlier pairs are done. Points without a vertex
        // never match here, so several loose points are allowed.
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            if (points[j].vertex == points[i].vertex) return false;
        }
    }
    return true;
}

// Builds the face of the first `corners` points.
bool build_face_of_first_points(document::Model& model, const GestureStroke& stroke, std::size_t corners) {
    // A closed stroke ends with a point that returns to its start, so callers pass one less than
    // its size: 3 for a four-point triangle, 4 for a five-point quad. The size check comes first
    // because taking more points than there are is undefined.
    document::Object* object = active_object(model);
    if (object == nullptr || stroke.points.size() < corners || !stroke.view) return false;
    return add_corners_face(*object, *stroke.view, std::span(stroke.points).first(corners));
}

// A closed loop whose start and end found no vertex, over existing faces:
// loose faces may not be drawn over the mesh.
bool loose_loop_over_faces(const GestureStroke& stroke) {
    // Looks at every point, not just the ends: a single found vertex ties the loop to the mesh and
    // lets it run over faces.
    const auto& points = stroke.points;
    const bool none_found =
        std::none_of(points.begin(), points.end(), [](const StrokePoint& p) { return p.vertex.has_value(); });
    return none_found && stroke.any_over_face;
}

// The stroke starts and ends on the two ends of one edge, and every vertex
// its points found is open and found once.
bool ends_on_one_edge(const document::Model& model, std::span<const StrokePoint> points) {
    const document::Object* object = active_object(model);
    if (object == nullptr || points.empty() || !points.front().vertex || !points.back().vertex) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    // Also makes the two ends differ, so the edge lookup below gets two distinct vertices.
    if (!found_vertices_open_and_distinct(topology, points)) return false;
    return topology.find_edge(*points.front().vertex, *points.back().vertex).has_value();
}

// The first boundary neighbour of b, in b's fan order, that is also one of
// a's; none when there is none or a neighbour walk fails.
std::optional<VertexId> common_boundary_neighbour(const editmesh::Topology& topology, VertexId a, VertexId b) {
    const auto k = topology.shared_boundary_neighbour(a, b);
    if (!k || *k == editmesh::kNone) return std::nullopt;
    return *k;
}

}  // namespace

// Matches a single line between two open vertices that share a boundary neighbour. The line
// becomes the third side of a triangle whose other two sides run to that neighbour.
bool BuildTri1::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 2 || !stroke.all_on_target || !stroke.view) return false;
    const auto v0 = points[0].vertex, v1 = points[1].vertex;
    const document::Object* object = active_object(model);
    if (!v0 || !v1 || *v0 == *v1 || object == nullptr) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    if (!is_open_vertex(topology, *v0) || !is_open_vertex(topology, *v1)) return false;
    apex_ = common_boundary_neighbour(topology, *v0, *v1);
    if (!apex_) return false;
    const auto k = vertex_screen_position(*stroke.view, *object, *apex_);
    if (!k) return false;
    // The cosine of the angle at the apex must stay clear of both extremes: 90 degrees gives 0 and
    // passes, while 20 degrees (0.94) and 150 degrees (-0.87) would make a sliver and fail.
    return std::fabs(dot(unit(points[0].position - *k), unit(points[1].position - *k))) < kCornerSpread;
}

bool BuildTri1::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    const auto v0 = stroke.points.front().vertex, vl = stroke.points.back().vertex;
    if (object == nullptr || !apex_ || !v0 || !vl || !stroke.view) return false;
    // All three corners are existing vertices, so this gesture creates none.
    const std::array<VertexId, 3> corners = {*v0, *apex_, *vl};
    return document::add_face_facing_camera(*object, corners, viewport_view_of(*stroke.view)).has_value();
}

// Matches a bent stroke of two legs between open vertices with a common boundary neighbour. That
// neighbour is the fourth corner, and the bend is the one opposite it.
bool BuildQuad2::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 3 || !stroke.all_on_target || !stroke.view) return false;
    const Vec2 p0 = points[0].position, p1 = points[1].position, p2 = points[2].position;
    // Ends that nearly meet would make a closed stroke, and a flat bend would leave the quad with
    // only three real corners.
    if (length(p0 - p2) < kClosedStroke || turn_is_flat(p0, p1, p2)) return false;
    const auto v0 = points[0].vertex, v2 = points[2].vertex;
    const document::Object* object = active_object(model);
    if (!v0 || !v2 || object == nullptr) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    if (!found_vertices_open_and_distinct(topology, points)) return false;
    corner_ = common_boundary_neighbour(topology, *v0, *v2);
    if (!corner_) return false;
    const auto k = vertex_screen_position(*stroke.view, *object, *corner_);
    if (!k) return false;
    // Compares the way from the shared corner to each end with the way from the bend to that end.
    // With the corner at (0, 0), an end at (100, 0) and the bend at (100, 100), the result is 0
    // and passes; a bend at (10, 10) gives about 0.99, since that leg runs back along the side to
    // the corner.
    return dot(unit(p0 - *k), unit(p0 - p1)) < kLegTowardsCorner &&
           dot(unit(p2 - *k), unit(p2 - p1)) < kLegTowardsCorner;
}

bool BuildQuad2::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    if (object == nullptr || !corner_ || stroke.points.size() < 2 || !stroke.view) return false;
    const auto v0 = stroke.points.front().vertex, vl = stroke.points.back().vertex;
    const auto middle = corner_vertex(*object, *stroke.view, stroke.points[1]);
    if (!v0 || !vl || !middle) return false;
    // Goes around the outline, with the bend and the shared corner opposite each other; swapping
    // neighbours in this list would cross the sides.
    const std::array<VertexId, 4> corners = {*v0, *middle, *vl, *corner_};
    return document::add_face_facing_camera(*object, corners, viewport_view_of(*stroke.view)).has_value();
}

// Matches an open stroke of two legs between the ends of an existing edge. That edge is the
// triangle's third side, so only the middle point adds a corner.
bool BuildTri2::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 3 || !stroke.all_on_target) return false;
    if (length(points[0].position - points[2].position) < kClosedStroke) return false;
    return ends_on_one_edge(model, points);
}

bool BuildTri2::execute(document::Model& model, const GestureStroke& stroke) {
    return build_face_of_first_points(model, stroke, 3);
}

bool BuildTri3::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 4 || !stroke.all_on_target) return false;
    // Tells this loop from the four-point stroke of BuildQuad3, which needs a gap of at least
    // kClosedStroke; no stroke can match both.
    if (length(points[0].position - points[3].position) >= kClosedStroke) return false;
    if (segments_cross(points[0].position, points[1].position, points[2].position, points[3].position)) return false;
    const document::Object* object = active_object(model);
    if (object == nullptr) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    // The closing point is checked on its own because it may have found the same vertex as the
    // first, which the distinctness check below would reject. That check therefore covers just the
    // three real corners.
    if (points[3].vertex && !is_open_vertex(topology, *points[3].vertex)) return false;
    if (loose_loop_over_faces(stroke)) return false;
    if (points[0].vertex && points[3].vertex && *points[0].vertex != *points[3].vertex) return false;
    if (!found_vertices_open_and_distinct(topology, std::span(points).first(3))) return false;
    std::array<Vec2, 4> outline{};
    for (std::size_t i = 0; i < 4; ++i) outline[i] = points[i].position;
    if (!stroke_has_no_straight_joint(outline)) return false;
    // The limit is strict: a right triangle with legs of 30 has 450 and passes, one with legs of
    // 28 has 392 and fails.
    return polygon_area(points) > kMinTriangleArea;
}

bool BuildTri3::execute(document::Model& model, const GestureStroke& stroke) {
    return build_face_of_first_points(model, stroke, 3);
}

// Matches a straight stroke between two open vertices whose boundary neighbours are joined by an
// open edge, and so closes the quad opposite that edge. The stroke may have more than two points;
// those in between matter only for its straightness.
bool BuildQuad1::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() < 2 || !stroke.view) return false;
    const Vec2 p0 = points.front().position, pl = points.back().position;
    if (length(pl - p0) < kClosedStroke) return false;
    if (!stroke_is_straight(points)) return false;
    const auto v0 = points.front().vertex, vl = points.back().vertex;
    const document::Object* object = active_object(model);
    if (!v0 || !vl || object == nullptr) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    if (!is_open_vertex(topology, *v0) || !is_open_vertex(topology, *vl)) return false;
    const Vec2 mid = (p0 + pl) * 0.5f;
    // The middle of the stroke must lie off the object's surface, so that the quad fills a gap
    // rather than covering faces.
    if (raycast_object_under_pointer(*stroke.view, model, *model.active_object, mid.x, mid.y)) return false;

    const auto around_first = topology.boundary_edge_neighbours(*v0);
    const auto around_last = topology.boundary_edge_neighbours(*vl);
    if (!around_first || !around_last) return false;
    // The loops below assign only on a match, so a pair left by an earlier test must be cleared
    // first.
    side_.reset();
    for (const VertexId w : *around_first) {
        for (const VertexId g : *around_last) {
            const auto e = topology.find_edge(w, g);
            if (e && edge_is_open(topology, *e)) {
                side_ = std::pair{w, g};
                // Leaves the inner loop only. A later neighbour of the first end can still replace
                // the pair, so the last one with a match wins, paired with its first fitting
                // neighbour of the other end.
                break;
            }
        }
    }
    if (!side_) return false;
    const auto at = [&](VertexId v) { return vertex_screen_position(*stroke.view, *object, v); };
    const auto pw = at(side_->first), pg = at(side_->second), pv0 = at(*v0), pvl = at(*vl);
    if (!pw || !pg || !pv0 || !pvl) return false;
    // The two connecting sides must point the same way, and so must the found edge and the stroke.
    // With the pair at (0, 0) and (100, 0) and the stroke from (0, 100) to (100, 100), both
    // products are 1; with the stroke's ends swapped the second is -1, a twisted quad.
    return dot(unit(*pv0 - *pw), unit(*pvl - *pg)) > kParallelSides &&
           dot(unit(*pg - *pw), unit(*pvl - *pv0)) > kParallelSides;
}

bool BuildQuad1::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    const auto v0 = stroke.points.front().vertex, vl = stroke.points.back().vertex;
    if (object == nullptr || !side_ || !v0 || !vl || !stroke.view) return false;
    const std::array<VertexId, 4> corners = {side_->first, *v0, *vl, side_->second};
    return document::add_face_facing_camera(*object, corners, viewport_view_of(*stroke.view)).has_value();
}

// Matches an open stroke of three legs between the ends of an existing edge, which is the quad's
// fourth side. Crossing outer legs would give a bow tie, and a flat bend at either inner point
// would lose a corner.
bool BuildQuad3::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 4 || !stroke.all_on_target) return false;
    const Vec2 p0 = points[0].position, p1 = points[1].position, p2 = points[2].position, p3 = points[3].position;
    if (length(p0 - p3) < kClosedStroke || segments_cross(p0, p1, p2, p3)) return false;
    if (turn_is_flat(p0, p1, p2) || turn_is_flat(p3, p2, p1)) return false;
    return ends_on_one_edge(model, points);
}

bool BuildQuad3::execute(document::Model& model, const GestureStroke& stroke) {
    return build_face_of_first_points(model, stroke, 4);
}

// Matches a line drawn in the open, touching no face or vertex, roughly parallel to an open edge
// nearby. The quad spans from that edge to the line. The candidate edges come from one face, the
// one picked nearest to the stroke's middle with no limit on distance.
bool BuildQuadStripN::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 2 || !stroke.view) return false;
    for (const StrokePoint& p : points) {
        if (p.face || p.vertex) return false;
    }
    const document::Object* object = active_object(model);
    if (object == nullptr) return false;
    const Vec2 p0 = points[0].position, p1 = points[1].position;
    const Vec2 u = unit(p1 - p0), m = (p0 + p1) * 0.5f;
    const float stroke_length = length(p1 - p0);
    const view::ViewCache& view = *stroke.view;
    const auto f =
        pick_face_near_pointer(view, model, *model.active_object, m.x, m.y, std::numeric_limits<float>::max());
    if (!f) return false;
    const editmesh::Mesh& mesh = object->editmesh.source_mesh;
    const editmesh::Topology& topology = mesh.topology;
    float best = std::numeric_limits<float>::infinity();
    for (const editmesh::HalfEdgeId h : topology.face_halfedges(topology.fcon[*f])) {
        if (!topology.is_halfedge(h) || !edge_is_open(topology, h / 2)) continue;
        const VertexId a = topology.hcon[h].vertex, b = topology.hcon[editmesh::twin(h)].vertex;
        const auto pa = vertex_screen_position(view, *object, a), pb = vertex_screen_position(view, *object, b);
        if (!pa || !pb) continue;
        const Vec2 mid = (*pa + *pb) * 0.5f;
        const float d2 = dot(mid - m, mid - m);
        // The best distance shrinks only when an edge is accepted, so a nearer edge that fails the
        // tests below does not hide a farther one that fits.
        if (!(d2 <= best)) continue;
        const float c = dot(u, unit(*pa - *pb));
        // Both the gap to the edge and the edge's length must be within half the stroke's length
        // of it. For a stroke of 100 each may be 50 to 150, which keeps the new quad from being
        // very long or thin.
        const bool beside = std::fabs(c) > kStripAlignment &&
                            std::fabs(std::sqrt(d2) - stroke_length) <= stroke_length / 2 &&
                            std::fabs(length(*pa - *pb) - stroke_length) <= stroke_length / 2;
        if (!beside) continue;
        edge_ = editmesh::twin(h);
        // A positive product means the stroke runs from b towards a, so its first point belongs
        // beside b. For a stroke from (0, 0) to (100, 0) with b at (0, 80) and a at (100, 80), the
        // product is 1 and b is the start.
        start_ = c > 0.0f ? b : a;
        best = d2;
    }
    return edge_.has_value();
}

bool BuildQuadStripN::execute(document::Model& model, const GestureStroke& stroke) {
    document::Object* object = active_object(model);
    if (object == nullptr || !edge_ || !start_ || stroke.points.size() != 2 || !stroke.view) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    if (!topology.is_halfedge(*edge_)) return false;
    const VertexId a = topology.hcon[editmesh::twin(*edge_)].vertex, b = topology.hcon[*edge_].vertex;
    const VertexId other = a == *start_ ? b : a;
    StrokePoint loose0 = stroke.points[0], loose1 = stroke.points[1];
    // Dropping the vertices makes both outer corners come from the positions on screen alone.
    loose0.vertex.reset();
    loose1.vertex.reset();
    const auto n0 = corner_vertex(*object, *stroke.view, loose0);
    // The second corner is tried only once the first has succeeded.
    const auto n1 = n0 ? corner_vertex(*object, *stroke.view, loose1) : std::nullopt;
    if (!n1) return false;
    // Start and first point are neighbours, as are second point and other end, so the sides do not
    // cross: (0, 80), (0, 0), (100, 0), (100, 80) in the example from the test.
    const std::array<VertexId, 4> corners = {*start_, *n0, *n1, other};
    return document::add_face_facing_camera(*object, corners, viewport_view_of(*stroke.view)).has_value();
}

// Matches a closed loop of four corners, the fifth point returning to the first. Its corners may
// be found vertices or loose points, but a wholly loose loop must stay off existing faces.
bool BuildQuad4::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (points.size() != 5 || !stroke.all_on_target) return false;
    if (length(points[0].position - points[4].position) >= kClosedStroke) return false;
    for (std::size_t i = 1; i <= 3; ++i) {
        if (turn_is_flat(points[i - 1].position, points[i].position, points[i + 1].position)) return false;
    }
    const document::Object* object = active_object(model);
    if (object == nullptr) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    // Checked apart from the others, since sharing the first point's vertex is allowed for the
    // closing point alone.
    if (points[4].vertex && !is_open_vertex(topology, *points[4].vertex)) return false;
    if (loose_loop_over_faces(stroke)) return false;
    if (points[0].vertex && points[4].vertex && *points[0].vertex != *points[4].vertex) return false;
    if (!found_vertices_open_and_distinct(topology, std::span(points).first(4))) return false;
    if (!(polygon_area(points) > kMinQuadArea)) return false;
    std::array<Vec2, 5> outline{};
    for (std::size_t i = 0; i < 5; ++i) outline[i] = points[i].position;
    // Area cannot rule out a crossed outline: the two halves of a bow tie subtract, but unequal
    // halves can still leave more than the limit.
    return !stroke_self_intersects(outline);
}

bool BuildQuad4::execute(document::Model& model, const GestureStroke& stroke) {
    return build_face_of_first_points(model, stroke, 4);
}

}  // namespace tv::tools
