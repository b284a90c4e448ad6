/*
 * Turns strokes drawn with the pencil into mesh edits of the active object. Each gesture works in
 * two steps: test resets what the last stroke left, checks the stroke's shape against the mesh as
 * seen in the stroke's view, and keeps the ids it found; execute then edits the mesh from those
 * ids, so it belongs after a test that accepted and before another edit changes the ids. Most
 * shape checks run in screen pixels on the simplified points, and two gestures share one test for
 * strokes that wander over two faces. A successful edit marks the object as changed; a refused one
 * returns false.
 */
#include "tools/internal/edit_gestures.h"

#include <algorithm>
#include <vector>

#include "base/small_vector.h"
#include "document/update/object_edits.h"
#include "editmesh/gesture_queries.h"
#include "editmesh/mesh.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/internal/stroke_geometry.h"

namespace tv::tools {

namespace {

using base::Vec2;
using editmesh::EdgeId;
using editmesh::FaceId;
using editmesh::HalfEdgeId;
using editmesh::kNone;
using editmesh::VertexId;
using namespace stroke_geometry;

// Strokes whose ends lie closer than this (pixels) are closed.
constexpr float kClosedStroke = 80.0f;
// Chords shorter than this (pixels) have no direction.
constexpr float kMinChord = 1e-3f;
// An inserted loop's stroke crosses the edge at more than about 41 degrees.
constexpr float kMaxLoopCrossingCosine = 0.75f;
// Loops are never inserted closer than this to an end of the crossed edge.
constexpr float kMinLoopRatio = 0.1f;
// Together with the minimum this clamps the ratio in InsertLoop::execute: a crossing at 0.97 of
// the edge gives a loop at 0.9, one at 0.4 stays there.
constexpr float kMaxLoopRatio = 0.9f;
// A rotating stroke circles the diagonal within this distance (pixels).
constexpr float kRotateReach = 80.0f;
// Edges that a diagonal rotation keeps: tagged, seam and sharp.
constexpr std::uint8_t kKeptEdgeBits = editmesh::kEdgeRingMark | editmesh::kEdgeSeam | editmesh::kEdgeSharp;


// The two ends of a two-point stroke when both found a vertex and they
// differ.
std::optional<std::pair<VertexId, VertexId>> two_vertex_ends(const GestureStroke& stroke) {
    const auto& points = stroke.points;
    // Exactly two simplified points are needed, so a stroke with a corner between two vertices
    // gives nothing.
    if (points.size() != 2 || !points[0].vertex || !points[1].vertex) return std::nullopt;
    if (*points[0].vertex == *points[1].vertex) return std::nullopt;
    return std::pair{*points[0].vertex, *points[1].vertex};
}

std::vector<Vec2> positions_of(const GestureStroke& stroke) {
    std::vector<Vec2> out;
    out.reserve(stroke.points.size());
    for (const StrokePoint& p : stroke.points) out.push_back(p.position);
    return out;
}

// The faces the simplified points pass over, and how often they move onto
// a face, to another face or off the mesh.
editmesh::StrokeFaceCrossings stroke_faces(const document::Model& model, const GestureStroke& stroke) {
    // Without an active object or a view the result has no faces, which the caller's test for
    // exactly two faces then refuses.
    const auto active = document::valid_active_object(model);
    if (!active || !stroke.view) return {};
    const view::ViewCache& view = *stroke.view;
    const editmesh::FaceUnderPointer face_under = [&](float x, float y) {
        return raycast_object_under_pointer(view, model, *active, x, y);
    };
    return editmesh::stroke_face_crossings(face_under, positions_of(stroke));
}

// The edge of the first half-edge of a, in a's loop order, whose twin lies
// in b.
std::optional<EdgeId> edge_between_faces(const editmesh::Topology& topology, FaceId a, FaceId b) {
    if (!topology.is_face(a)) return std::nullopt;
    for (const HalfEdgeId h : topology.face_halfedges(topology.fcon[a])) {
        // A loop holding an invalid half-edge ends the search, since the twin read below relies on
        // a valid one.
        if (!topology.is_halfedge(h)) return std::nullopt;
        if (topology.hcon[editmesh::twin(h)].face == b) return editmesh::edge_of(h);
    }
    return std::nullopt;
}

// The shared test of the strokes that go to and fro over two faces: every
// point over a face, not straight, over exactly two faces. Gives the edge
// between them and the run count.
struct TwoFaceStroke {
    EdgeId edge = 0;
    std::uint32_t runs = 0;
};
std::optional<TwoFaceStroke> wavy_stroke_over_two_faces(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    if (!stroke.all_over_faces || points.size() < 2) return std::nullopt;
    // The straightness test below needs a chord with a direction, so a stroke that ends exactly
    // where it began is refused here. RotateEdge therefore accepts end gaps from 0.001 up to, but
    // not including, 80 pixels.
    if (length(points.back().position - points.front().position) < kMinChord) return std::nullopt;
    if (points_are_straight(positions_of(stroke))) return std::nullopt;
    const editmesh::StrokeFaceCrossings crossed = stroke_faces(model, stroke);
    const document::Object* object = active_object(model);
    if (crossed.faces.size() != 2 || object == nullptr) return std::nullopt;
    // The two faces may touch only at a corner or not at all; then no edge is found and the stroke
    // is refused.
    const auto edge = edge_between_faces(object->editmesh.source_mesh.topology, crossed.faces[0], crossed.faces[1]);
    if (!edge) return std::nullopt;
    return TwoFaceStroke{*edge, crossed.changes};
}

bool is_triangle(const editmesh::Topology& topology, FaceId f) {
    return topology.is_face(f) && topology.face_halfedges_small4(topology.fcon[f]).size() == 3;
}

// The diagonal e can turn: two different triangles on its sides, none of
// the kept bits, and apexes that differ and are not joined yet.
bool rotatable(const editmesh::Mesh& mesh, EdgeId e) {
    const editmesh::Topology& t = mesh.topology;
    // An edge's half-edges are numbered in pairs: edge 5 has 10 and 11. Checking the odd one
    // covers the end of the pair, and the flags are checked on their own because they live in
    // another array.
    const HalfEdgeId h = 2 * e, o = h + 1;
    if (!t.is_halfedge(o) || e >= mesh.edata.flags.size()) return false;
    if ((mesh.edata.flags[e] & kKeptEdgeBits) != 0) return false;
    const FaceId f1 = t.hcon[h].face, f2 = t.hcon[o].face;
    if (f1 == kNone || f2 == kNone || f1 == f2 || !is_triangle(t, f1) || !is_triangle(t, f2)) return false;
    const HalfEdgeId n1 = t.hcon[h].next, n2 = t.hcon[o].next;
    if (!t.is_halfedge(n1) || !t.is_halfedge(n2)) return false;
    // In a triangle the half-edge after the diagonal ends at the corner opposite it, so p and q
    // are the ends of the turned diagonal. This holds only because both faces were found to be
    // triangles above. An edge already joining p and q would be doubled by the turn.
    const VertexId p = t.hcon[n1].vertex, q = t.hcon[n2].vertex;
    return p != q && !t.find_edge(p, q);
}

}  // namespace

bool tag_traced_edge(document::Model& model, std::uint8_t, VertexId a, VertexId b) {
    document::Object* object = active_object(model);
    if (object == nullptr) return false;
    editmesh::Mesh& mesh = object->editmesh.source_mesh;
    const auto edge = mesh.topology.find_edge(a, b);
    // The object is marked only once the tag is set, so a missing edge or a refused tag leaves its
    // update flags alone.
    if (!edge || !mesh.tag_ring_edge(*edge)) return false;
    object->update_flags.loop_tags_dirty = true;
    document::mark_render_data_stale(*object);
    return true;
}

bool SplitFace::test(const document::Model& model, const GestureStroke& stroke) {
    face_.reset();
    const auto ends = two_vertex_ends(stroke);
    const document::Object* object = active_object(model);
    if (!ends || object == nullptr) return false;
    const editmesh::Mesh& mesh = object->editmesh.source_mesh;
    // Vertices already joined by an edge belong to TraceEdge, which asks for that edge; the two
    // tests can't both accept one stroke.
    if (mesh.topology.find_edge(ends->first, ends->second)) return false;
    face_ = mesh.shared_face(ends->first, ends->second);
    a_ = ends->first;
    b_ = ends->second;
    // The vertices are kept even when no face is shared, so face_ is what decides here and in
    // execute.
    return face_.has_value();
}

bool SplitFace::execute(document::Model& model, const GestureStroke&) {
    document::Object* object = active_object(model);
    if (object == nullptr || !face_ || !a_ || !b_) return false;
    if (!object->editmesh.source_mesh.split_face(*face_, *a_, *b_)) return false;
    document::mark_topology_changed(*object);
    return true;
}

bool TraceEdge::test(const document::Model& model, const GestureStroke& stroke) {
    a_.reset();
    b_.reset();
    const auto ends = two_vertex_ends(stroke);
    const document::Object* object = active_object(model);
    if (!ends || object == nullptr) return false;
    const editmesh::Topology& topology = object->editmesh.source_mesh.topology;
    const auto edge = topology.find_edge(ends->first, ends->second);
    // Both half-edges are read next, so the higher one must exist first. An edge with a boundary
    // on either side is not traced.
    if (!edge || !topology.is_halfedge(2 * *edge + 1)) return false;
    if (topology.halfedge_is_boundary(2 * *edge) || topology.halfedge_is_boundary(2 * *edge + 1)) return false;
    a_ = ends->first;
    b_ = ends->second;
    return true;
}

bool TraceEdge::execute(document::Model& model, const GestureStroke& stroke) {
    if (!a_ || !b_ || action_ == nullptr) return false;
    // The action gets the stage byte of the view the stroke was drawn in, or 0 for a stroke
    // without a view.
    const std::uint8_t content_kind = stroke.view ? stroke.view->key.stage : 0;
    return action_(model, content_kind, *a_, *b_);
}

bool RotateEdge::test(const document::Model& model, const GestureStroke& stroke) {
    edge_.reset();
    const auto& points = stroke.points;
    if (points.size() < 2 || !stroke.view) return false;
    if (length(points.back().position - points.front().position) >= kClosedStroke) return false;
    const auto wavy = wavy_stroke_over_two_faces(model, stroke);
    // The end gap and the run count keep this apart from DissolveLoop, which needs at least 80
    // pixels and more than 3 runs.
    if (!wavy || wavy->runs != 2) return false;
    const document::Object* object = active_object(model);
    // The object can't be null here: wavy_stroke_over_two_faces gives a result only with an active
    // object.
    const editmesh::Mesh& mesh = object->editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    if (!rotatable(mesh, wavy->edge)) return false;

    // The two triangles must make a convex quadrilateral on the screen.
    const HalfEdgeId h = 2 * wavy->edge;
    const auto at = [&](VertexId v) { return vertex_screen_position(*stroke.view, *object, v); };
    const auto tail = at(t.hcon[h + 1].vertex), head = at(t.hcon[h].vertex);
    const auto p = at(t.hcon[t.hcon[h].next].vertex), q = at(t.hcon[t.hcon[h + 1].next].vertex);
    // The old diagonal and the new one cross strictly inside both only when the quadrilateral is
    // convex. In a concave one the turned edge would run outside the two triangles.
    if (!tail || !head || !p || !q || !segments_cross_strictly(*tail, *head, *p, *q)) return false;

    Vec2 centroid{0.0f, 0.0f};
    for (const StrokePoint& point : points) centroid = centroid + point.position;
    centroid = centroid * (1.0f / static_cast<float>(points.size()));
    // The centroid is the mean of the simplified points, not of the area they enclose. With a mean
    // of (100, 100) and a diagonal centred at (150, 100) the distance is 50 and passes. The
    // negated comparison also refuses a distance that is not a number.
    if (!(length((*tail + *head) * 0.5f - centroid) < kRotateReach)) return false;
    edge_ = wavy->edge;
    return true;
}

bool RotateEdge::execute(document::Model& model, const GestureStroke&) {
    document::Object* object = active_object(model);
    if (object == nullptr || !edge_) return false;
    editmesh::Mesh& mesh = object->editmesh.source_mesh;
    // The test is repeated on the mesh about to be changed, since only the edge id was kept from
    // the stroke.
    if (!rotatable(mesh, *edge_) || !mesh.rotate_edge(*edge_)) return false;
    document::mark_topology_changed(*object);
    return true;
}

bool DeleteFaceX::test(const document::Model& model, const GestureStroke& stroke) {
    face_.reset();
    const auto& points = stroke.points;
    if (points.size() != 4 || !stroke.view) return false;
    const Vec2 p0 = points[0].position, p1 = points[1].position, p2 = points[2].position, p3 = points[3].position;
    if (length(p0 - p3) < kClosedStroke) return false;
    // The first and third legs form the X and the middle leg only joins them. Points (0, 0), (100,
    // 100), (100, 0), (0, 100) have ends 100 pixels apart and cross at t 0.5, so the face under
    // (50, 50) is picked.
    const auto crossing = segments_crossing(p0, p1, p2, p3);
    const auto active = document::valid_active_object(model);
    if (!crossing || !active) return false;
    const Vec2 x = p0 + (p1 - p0) * crossing->t;
    face_ = raycast_object_under_pointer(*stroke.view, model, *active, x.x, x.y);
    return face_.has_value();
}

bool DeleteFaceX::execute(document::Model& model, const GestureStroke&) {
    document::Object* object = active_object(model);
    return object != nullptr && face_ && document::delete_face(*object, *face_);
}

bool InsertLoop::test(const document::Model& model, const GestureStroke& stroke) {
    ratio_ = 0.5f;
    crossed_.reset();
    const auto& points = stroke.points;
    if (points.size() != 2 || !stroke.view) return false;
    const Vec2 p0 = points[0].position, p1 = points[1].position;
    if (length(p0 - p1) < kClosedStroke) return false;
    const auto& raw = stroke.raw_points;
    // Two simplified points can still stand for a bent stroke, so the raw points are checked too.
    // The check is skipped when they have no usable chord.
    if (raw.size() >= 2 && length(raw.back() - raw.front()) >= kMinChord && !points_are_straight(raw)) return false;
    const auto active = document::valid_active_object(model);
    if (!active) return false;
    const view::ViewCache& view = *stroke.view;
    const Vec2 middle = (p0 + p1) * 0.5f;
    const auto face = raycast_object_under_pointer(view, model, *active, middle.x, middle.y);
    if (!face) return false;

    const document::Object& object = model.objects[*active];
    const editmesh::Topology& t = object.editmesh.source_mesh.topology;
    if (!t.is_face(*face)) return false;
    for (const HalfEdgeId h : t.face_halfedges(t.fcon[*face])) {
        if (!t.is_halfedge(h)) return false;
        const auto tail = vertex_screen_position(view, object, t.hcon[editmesh::twin(h)].vertex);
        const auto head = vertex_screen_position(view, object, t.hcon[h].vertex);
        // An edge with an end that has no screen position is passed over, and the remaining edges
        // can still match.
        if (!tail || !head) continue;
        const auto crossing = segments_crossing(p0, p1, *tail, *head);
        if (!crossing) continue;
        crossed_ = h;
        ratio_ = std::fabs(crossing->s);
        // The first crossed edge in the face's loop order decides, even if a later one is crossed
        // at a better angle. A stroke at right angles to the edge gives 0 and passes; one at 30
        // degrees gives about 0.87 and is refused.
        return std::fabs(dot(unit(p0 - p1), unit(*head - *tail))) < kMaxLoopCrossingCosine;
    }
    return false;
}

bool InsertLoop::execute(document::Model& model, const GestureStroke&) {
    document::Object* object = active_object(model);
    if (object == nullptr || !crossed_) return false;
    editmesh::Mesh& mesh = object->editmesh.source_mesh;
    // The new loop's edges copy the flags of the edges they split: the ring
    // marks are put back as they were, so a tagged ring keeps one tag.
    base::SmallVector<EdgeId, 16> tagged;
    for (EdgeId e = 0; e < mesh.edata.flags.size(); ++e) {
        if ((mesh.edata.flags[e] & editmesh::kEdgeRingMark) != 0) tagged.push_back(e);
    }
    const bool inserted =
        mesh.insert_edge_loop(*crossed_, std::clamp(ratio_, kMinLoopRatio, kMaxLoopRatio)).has_value();
    // This runs before the result is looked at, so the marks are also restored after a failed
    // insertion. If edge 7 was tagged and a new edge 40 copied its mark, only 7 has it afterwards.
    for (std::uint8_t& flags : mesh.edata.flags) flags = static_cast<std::uint8_t>(flags & ~editmesh::kEdgeRingMark);
    for (const EdgeId e : tagged) mesh.edata.flags[e] |= editmesh::kEdgeRingMark;
    if (!inserted) return false;
    mesh.note_change();
    document::mark_topology_changed(*object);
    return true;
}

bool DissolveLoop::test(const document::Model& model, const GestureStroke& stroke) {
    edge_.reset();
    const auto& points = stroke.points;
    if (points.size() < 2 || length(points.back().position - points.front().position) < kClosedStroke) return false;
    const auto wavy = wavy_stroke_over_two_faces(model, stroke);
    // Three runs are still refused; a fourth is needed, as when the stroke goes to and fro across
    // the edge.
    if (!wavy || wavy->runs <= 3) return false;
    edge_ = wavy->edge;
    return true;
}

bool DissolveLoop::execute(document::Model& model, const GestureStroke&) {
    document::Object* object = active_object(model);
    if (object == nullptr || !edge_ || !object->editmesh.source_mesh.dissolve_edge_loop(*edge_)) return false;
    document::mark_topology_changed(*object);
    return true;
}

// Tests can overlap: a long stroke between two vertices may suit both SplitFace and InsertLoop, so
// the order here matters to a caller that takes the first match.
GestureList pencil_gestures() {
    GestureList list;
    list.push_back(std::make_unique<SplitFace>());
    list.push_back(std::make_unique<TraceEdge>(&tag_traced_edge));
    list.push_back(std::make_unique<RotateEdge>());
    list.push_back(std::make_unique<DeleteFaceX>());
    list.push_back(std::make_unique<InsertLoop>());
    list.push_back(std::make_unique<DissolveLoop>());
    return list;
}

}  // namespace tv::tools
