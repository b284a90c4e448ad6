/*
 * Recognises three pencil strokes and carries out what they stand for. In each gesture, test
 * checks the simplified points or the raw pixels and stores what it found in the gesture, and
 * execute works from that stored result, so it has to follow a successful test. Merging edits the
 * mesh directly; the other two pass their result to a supplied action. start_island_unwrap builds
 * such an action, which starts a task on the given service.
 */
#include "tools/marking_gestures.h"

#include <array>

#include "document/update/object_edits.h"
#include "editmesh/detach.h"
#include "tools/internal/gesture_terms.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "uv/unwrap_tasks/unwrap_islands_task.h"

namespace tv::tools {

namespace {

using base::Vec2;
using namespace gesture_terms;

constexpr std::uint8_t kFlatUvView = 1;

// The half-edge whose head (its vertex or UV corner) is the element under
// the pixel.
std::optional<editmesh::HalfEdgeId> corner_under(const view::ViewCache& view, const document::Model& model,
                                                 std::uint64_t object, Vec2 p) {
    const auto hit = pick_editmesh_hit(view, model, object, p.x, p.y);
    if (!hit || hit->kind != PickElement::Kind::HalfEdge) return std::nullopt;
    return hit->id;
}

// Both corners stand for one element: the same UV vertex in the flat UV
// view, the same mesh vertex elsewhere.
bool same_element(const editmesh::Mesh& mesh, std::uint8_t content_kind, editmesh::HalfEdgeId a,
                  editmesh::HalfEdgeId b) {
    const editmesh::Topology& topology = mesh.topology;
    if (!topology.is_halfedge(a) || !topology.is_halfedge(b)) return false;
    // Along a UV seam one mesh vertex can have several UV vertices. The flat UV view shows them
    // apart, so there the corners are compared by UV vertex.
    if (content_kind != kFlatUvView) return topology.hcon[a].vertex == topology.hcon[b].vertex;
    const auto& corners = mesh.vdata.uv_vertices.corner_map;
    // Both indices are checked because the corner map may be shorter than the list of half-edges.
    return a < corners.size() && b < corners.size() && corners[a] == corners[b];
}

}  // namespace

bool MergeCollapse::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    // The stroke must return to within kClosedStroke of its start, and the ends must also name the
    // same vertex. Points on vertices A, B, A store the pair (A, B).
    if (points.size() != 3 || length(points[0].position - points[2].position) >= kClosedStroke) return false;
    if (active_object(model) == nullptr) return false;
    if (!points[0].vertex || !points[1].vertex || !points[2].vertex || *points[0].vertex != *points[2].vertex) {
        return false;
    }
    merge_ = std::pair{*points[0].vertex, *points[1].vertex};
    return true;
}

bool MergeCollapse::execute(document::Model& model, const GestureStroke&) {
    document::Object* object = active_object(model);
    if (object == nullptr || !merge_) return false;
    const std::array<editmesh::VertexPair, 1> pairs = {*merge_};
    if (!object->editmesh.source_mesh.merge_vertex_pairs(pairs, false)) return false;
    // Reached only after a successful merge; a refused one returns before the object is marked.
    document::mark_topology_changed(*object);
    return true;
}

bool ExtendEdge::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    const document::Object* object = active_object(model);
    if (points.size() != 2 || length(points[0].position - points[1].position) >= kClosedStroke) return false;
    if (object == nullptr || !has_anchor_ || !has_anchor_(*object) || !stroke.view || stroke.raw_points.empty()) {
        return false;
    }
    const view::ViewCache& view = *stroke.view;
    const std::uint64_t index = *model.active_object;
    const auto first = corner_under(view, model, index, stroke.raw_points.front());
    // Only the two ends are picked. The loop below checks the pixels between them against the
    // vertex's screen position, which costs no further picks.
    const auto last = corner_under(view, model, index, stroke.raw_points.back());
    if (!first || !last || !same_element(object->editmesh.source_mesh, view.key.stage, *first, *last)) return false;
    const auto at = element_screen_position(view, *object, index, {PickElement::Kind::HalfEdge, *first, 0, index});
    if (!at) return false;
    const float radius = view.key.vertex_pick_radius;
    for (const Vec2 p : stroke.raw_points) {
        // Written as a negation so that a NaN distance also rejects the stroke.
        if (!(length(p - *at) <= radius)) return false;
    }
    corner_ = *first;
    return true;
}

bool ExtendEdge::execute(document::Model& model, const GestureStroke& stroke) {
    if (!corner_ || !action_ || !stroke.view) return false;
    return action_(model, stroke.view->key.stage, *corner_);
}

bool GestureGlobalActionX::test(const document::Model& model, const GestureStroke& stroke) {
    const auto& points = stroke.points;
    // Four points make three segments, and the first and last must cross. The ends must stay
    // apart, the opposite of the test for the other two gestures.
    if (points.size() != 4 || length(points[0].position - points[3].position) < kClosedStroke) return false;
    const auto x = segments_crossing(points[0].position, points[1].position, points[2].position, points[3].position);
    if (!x || active_object(model) == nullptr || !stroke.view) return false;
    // Overwritten by each stroke that gets this far. A miss does not reject the gesture; it leaves
    // no face, which the action is told through its flag.
    face_ = raycast_object_under_pointer(*stroke.view, model, *model.active_object, x->x, x->y);
    return true;
}

bool GestureGlobalActionX::execute(document::Model& model, const GestureStroke&) {
    if (!action_) return false;
    // The 0 is only a filler for a missing face, so the action has to look at the flag before it
    // uses the id.
    return action_(model, face_.has_value(), face_.value_or(0));
}

// The context is moved into the action, but the service is held by reference, so it must outlive
// the action and every copy made through clone_box. The active object is looked up when the action
// runs, not when it is built.
GlobalAction start_island_unwrap(uv::UvActionContext context, document::TaskService& service) {
    return [context = std::move(context), &service](document::Model& model, bool face_found,
                                                    editmesh::FaceId face) mutable {
        const document::Object* object = active_object(model);
        if (object == nullptr) return false;
        const std::optional<editmesh::FaceId> island_face = face_found ? std::optional(face) : std::nullopt;
        return uv::start_unwrap_island_of_face(context, service, *model.active_object, island_face);
    };
}

}  // namespace tv::tools
