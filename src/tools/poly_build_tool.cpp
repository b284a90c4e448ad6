// The Poly Build tool: the interaction (press, drag, release), the edits of
// each action, and the preview drawing.

#include "tools/internal/poly_build_tool.h"

#include <algorithm>
#include <cmath>

#include "document/update/camera_math.h"
#include "document/update/constraints.h"
#include "document/update/object_edits.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_build_snapping.h"
#include "tools/internal/screen_queries.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::kNone;
using editmesh::VertexId;
using Kind = PickElement::Kind;
using namespace poly_build;

constexpr const char* kPolyBuildStepName = "Poly Build";
constexpr std::uint32_t kElementMarkerWidth = 8;
constexpr std::uint32_t kPointMarkerWidth = 6;

document::ViewportView viewport_view_of(const view::ViewCache& view) {
    return {view.key.camera, pixels_of(view.key.width), pixels_of(view.key.height)};
}

// Does nothing when the context has no view, so edit code can call it without checking first.
void invalidate(ToolContext& context) {
    if (context.view) context.view->stale = 1;
}

// For edits that move vertices while the faces keep their corners. Edits that add or remove
// elements call mark_topology_changed, and triangle_to_quad calls both because it does both.
void mark_positions_changed(document::Object& object) {
    object.update_flags.geometry_dirty = true;
    object.update_flags.texture_tiles_dirty = true;
    document::mark_render_data_stale(object);
}

void mark_build_points_changed(document::Object& object) {
    if (!object.render_cache_in_use) object.changes.build_points_stale = true;
}

// Comparing the counts means topology is marked only when a vertex really went. It runs straight
// after a refused face and again at release, which is where vertices left over from a refused
// split or extrusion are cleared.
void drop_isolated_vertices(document::Object& object) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const std::uint32_t before = mesh.vertex_count();
    if (mesh.remove_isolated_vertices() && mesh.vertex_count() != before) mark_topology_changed(object);
}

// An empty result means the pointer is off the target or there is no view. Callers treat both as
// having no place to put an element.
std::optional<Vec3> target_hit(const document::Object& object, const ToolContext& context, Vec2 pixel) {
    if (!context.view) return std::nullopt;
    return raycast_target_at_pointer(*context.view, object, pixel.x, pixel.y);
}

// Builds the face over the corners, turning build points into vertices;
// the build points it used are removed on success.
void add_face_from_corners(document::Object& object, std::span<const PickElement> corners, std::uint64_t index,
                           ToolContext& context) {
    // Needs context.view to be set: apply_action checks it before build_polygon gets here. Corners
    // of another object, or with ids past the end of this mesh, are skipped, so
    // add_face_facing_camera may receive fewer ids than there were corners.
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    base::SmallVector<VertexId, 4> ids;
    base::SmallVector<std::uint64_t, 4> used_points;
    for (const PickElement& c : corners) {
        if (c.object != index) continue;
        if (c.kind == Kind::HalfEdge && mesh.topology.is_halfedge(c.id)) {
            ids.push_back(mesh.topology.hcon[c.id].vertex);
        } else if (c.kind == Kind::Vertex && c.id < mesh.vertex_count()) {
            ids.push_back(c.id);
        } else if (c.kind == Kind::BuildPoint && c.build_point < object.editmesh.build_points.size()) {
            // The build point stays in its list until the face exists. If the face is refused, the
            // new vertex is isolated and gets dropped below, while the user's point is still
            // there.
            ids.push_back(mesh.add_vertex(object.editmesh.build_points[c.build_point]));
            used_points.push_back(c.build_point);
        }
    }
    if (!document::add_face_facing_camera(object, ids.span(), viewport_view_of(*context.view))) {
        drop_isolated_vertices(object);
        return;
    }
    // Indices are erased from the highest down so that the ones still to come stay valid. With
    // points 1 and 3 used, erasing 3 first leaves 1 in place; erasing 1 first would have moved
    // point 3 to index 2.
    std::sort(used_points.begin(), used_points.end(), std::greater<>());
    auto& points = object.editmesh.build_points;
    for (const std::uint64_t i : used_points) points.erase(points.begin() + static_cast<std::ptrdiff_t>(i));
    mark_build_points_changed(object);
    invalidate(context);
}

PolyBuildAction drag_element(document::Model& model, std::uint64_t index, const DragElement& drag,
                             ToolContext& context) {
    document::Object& object = model.objects[index];
    // Snapping comes before the target hit, so a vertex within reach wins over the surface. Only
    // the position is copied here and both vertices stay separate, so the user can still pull
    // away; release asks for the snap again and does the merge.
    if (const auto snap = find_vertex_snap_target(model, index, drag.element, context)) {
        auto& positions = object.editmesh.source_mesh.vdata.positions;
        positions[snap->first] = positions[snap->second];
        mark_positions_changed(object);
        return drag;
    }
    if (const auto hit = target_hit(object, context, context.pointer)) {
        const document::ElementKind kind = drag.element.kind == Kind::HalfEdge ? document::ElementKind::HalfEdge
                                           : drag.element.kind == Kind::Vertex ? document::ElementKind::Vertex
                                                                               : document::ElementKind::BuildPoint;
        // Build points are addressed by their place in the build point list, vertices and
        // half-edges by their mesh id, so the id has to be read from the field that fits the kind.
        const std::uint64_t id = kind == document::ElementKind::BuildPoint ? drag.element.build_point : drag.element.id;
        document::set_element_position(object, {kind, static_cast<std::uint32_t>(id)}, *hit);
        return drag;
    }
    // A build point dragged off the target turns the action into its removal. The point is still
    // in the list at this moment: the next move or the release erases it, even if the pointer has
    // come back over the target by then. Other elements just wait where they are.
    if (drag.element.kind == Kind::BuildPoint) return RemoveBuildPoint{drag.element.build_point};
    return drag;
}

// Off the target the far edge stays where the drag last had it on the
// target: the preview does not fall back onto the base edge.
PolyBuildAction drag_edge(document::Model& model, std::uint64_t index, DragEdge drag, ToolContext& context) {
    document::Object& object = model.objects[index];
    // Both far corners need a place on the target. If either is missing the action goes back
    // unchanged, with `placed` still telling whether an earlier move succeeded.
    const auto placed = extrusion_edge_on_target(object, *context.view, drag.base, drag.fresh, context.pointer);
    if (!placed) return drag;
    // finish_extrusion reads this at release: once set, letting go off the target no longer
    // discards the new face.
    drag.placed = true;
    const auto quad = find_quad_across_edges(object.editmesh.source_mesh.topology, drag.base, drag.fresh);
    if (!quad) return drag;
    // Both snaps are looked up before either vertex moves, so placing q3 cannot influence what q2
    // snaps to.
    const EdgeSnap snap = snap_dragged_edge(model, index, drag.base, drag.fresh, *placed, context);
    auto& positions = object.editmesh.source_mesh.vdata.positions;
    // A snapped vertex takes the exact position of its target and skips the constraints, which
    // could move it off again. A free vertex goes to its placement first and is then constrained
    // from there.
    const auto place = [&](VertexId v, std::optional<VertexId> target, Vec3 free_position) {
        positions[v] = target ? positions[*target] : free_position;
        mark_positions_changed(object);
        if (!target) document::apply_vertex_constraints(object, document::kConstrainVertex, v);
    };
    place(quad->q3, snap.q3, placed->first);
    place(quad->q2, snap.q2, placed->second);
    return drag;
}

PolyBuildAction edge_to_triangle(document::Model& model, std::uint64_t index, const EdgeToTriangle& action,
                                 ToolContext& context) {
    // With no edge chosen yet, this call only looks for one under the pointer, and a later event
    // builds on it. The empty action returned on failure keeps the tool in this mode for the rest
    // of the drag.
    if (!action.edge) {
        if (auto hover = hover_edge_to_triangle(model, index, context)) return *hover;
        return EdgeToTriangle{};
    }
    document::Object& object = model.objects[index];
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::EdgeId e = *action.edge;
    // Edge e owns half-edges 2e and 2e + 1, so edge 5 has 10 and 11. Checking the higher one
    // catches an edge id that the mesh no longer has before hcon is read.
    if (!mesh.topology.is_halfedge(2 * e + 1)) return EdgeToTriangle{};
    const auto hit = target_hit(object, context, context.pointer);
    if (!hit) return EdgeToTriangle{};
    const VertexId m = mesh.add_vertex(*hit);
    // The two ends of the edge plus the new vertex make the triangle. If the face is refused, m is
    // left isolated and is removed at once, so the mesh is as it was.
    const std::array<VertexId, 3> corners = {mesh.topology.hcon[2 * e + 1].vertex, mesh.topology.hcon[2 * e].vertex, m};
    if (!document::add_face_facing_camera(object, corners, viewport_view_of(*context.view))) {
        drop_isolated_vertices(object);
        return EdgeToTriangle{};
    }
    // Handing back a drag of m lets the same press go on to move the new corner, and lets release
    // merge it with a vertex it was snapped to.
    return DragElement{PickElement{.kind = Kind::Vertex, .id = m, .object = index}};
}

PolyBuildAction triangle_to_quad(document::Model& model, std::uint64_t index, const TriangleToQuad& action,
                                 ToolContext& context) {
    // With no edge to split, the drag carries on as quad building: the next event reaches
    // build_polygon with no corners and searches for a candidate.
    if (!action.edge) return Quad{};
    document::Object& object = model.objects[index];
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const auto hit = target_hit(object, context, context.pointer);
    if (!hit) return TriangleToQuad{};
    const VertexId m = mesh.add_vertex(*hit);
    if (!mesh.split_edge(2 * *action.edge, m, std::nullopt)) return TriangleToQuad{};  // m goes at release
    // The hit is written again after the split, so m starts from the pointer's place whatever
    // position the split gave it. The constraints then run on that position and have the last
    // word.
    mesh.vdata.positions[m] = *hit;
    mark_positions_changed(object);
    document::apply_vertex_constraints(object, document::kConstrainVertex, m);
    mark_topology_changed(object);
    return DragElement{PickElement{.kind = Kind::Vertex, .id = m, .object = index}};
}

PolyBuildAction extrude_edge(document::Model& model, std::uint64_t index, const ExtrudeEdge& action,
                             ToolContext& context) {
    if (!action.edge) return ExtrudeEdge{};
    document::Object& object = model.objects[index];
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::EdgeId e = *action.edge;
    // Passes no far edge, since none exists yet; the moves that follow use
    // extrusion_edge_on_target with the edge made here.
    const auto placed = extrusion_edge_placement(object, *context.view, e, std::nullopt, context.pointer);
    if (!placed || !mesh.topology.is_halfedge(2 * e + 1)) return ExtrudeEdge{};
    // A new face can only be attached on an open side of the edge. Half-edge 2e is tried first,
    // then 2e + 1; an edge with faces on both sides gives kNone and is not extruded.
    const editmesh::HalfEdgeId h = mesh.topology.halfedge_is_boundary(2 * e)       ? 2 * e
                                   : mesh.topology.halfedge_is_boundary(2 * e + 1) ? 2 * e + 1
                                                                                   : kNone;
    if (h == kNone) return ExtrudeEdge{};
    const VertexId a = mesh.topology.hcon[editmesh::twin(h)].vertex;
    const VertexId b = mesh.topology.hcon[h].vertex;
    const VertexId x = mesh.add_vertex(placed->first);
    const VertexId y = mesh.add_vertex(placed->second);
    // Corners go along the base edge from a to b and back along the far edge from y to x, so x
    // sits next to a and y next to b. finish_extrusion relies on the same pairing when it compares
    // far corners with base corners.
    if (!mesh.add_face({a, b, y, x})) return ExtrudeEdge{};  // x and y go at release
    const auto fresh = mesh.topology.find_edge(x, y);
    if (!fresh) return ExtrudeEdge{};
    mark_topology_changed(object);
    // The drag remembers edges, not the face: drag_edge and finish_extrusion find the quad again
    // from the base and far edge ids when they need it.
    return DragEdge{e, *fresh};
}

PolyBuildAction place_point(document::Object& object, std::uint64_t index, const PlacePoint& action,
                            ToolContext& context) {
    // Uses the pixel stored in the action, not the current pointer. A miss returns Idle, so the
    // next move picks a fresh hover action.
    const auto hit = target_hit(object, context, {action.x, action.y});
    if (!object.target || !hit) return Idle{};
    object.editmesh.build_points.push_back(*hit);
    mark_build_points_changed(object);
    // The point was just appended, so its index is the new size less one. The drag refers to it by
    // that index.
    const std::uint64_t i = object.editmesh.build_points.size() - 1;
    return DragElement{PickElement{.kind = Kind::BuildPoint, .build_point = i, .object = index}};
}

RemoveBuildPoint remove_build_point(document::Object& object, const RemoveBuildPoint& action) {
    auto& points = object.editmesh.build_points;
    // An index that is absent or past the end removes nothing. The action returned carries no
    // index, so further moves in the same drag cannot erase the point that slid into the freed
    // place.
    if (action.index && *action.index < points.size()) {
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*action.index));
        mark_build_points_changed(object);
    }
    return RemoveBuildPoint{};
}

template <class Polygon>
PolyBuildAction build_polygon(document::Model& model, std::uint64_t index, const Polygon& action,
                              ToolContext& context) {
    // A drag alternates between two steps: one event builds the stored corners and clears them,
    // the next searches for a new candidate at the pointer. Holding the button and moving
    // therefore fills one polygon after another.
    if (action.corners) {
        add_face_from_corners(model.objects[index], action.corners->span(), index, context);
        return Polygon{};
    }
    if (auto candidate = candidate_polygon_at_pointer(model, index, context)) return *candidate;
    return Polygon{};
}

constexpr base::TranslatableText kNothingExtruded{"tools.notices.nothing_extruded",
                                                  "Nothing was extruded: drag the new edge over the target."};

// The face of the fresh extrusion is removed when its far edge never left
// the base edge (both placement rays missed the target), or when no drag
// put it on the target and the release is off the target: the user is told
// why nothing was built. Otherwise its far vertices merge with what they
// lie on or snapped to, all or none.
void finish_extrusion(document::Model& model, std::uint64_t index, const DragEdge& drag, ToolContext& context) {
    document::Object& object = model.objects[index];
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const auto quad = find_quad_across_edges(mesh.topology, drag.base, drag.fresh);
    if (!quad) return;
    const auto& positions = mesh.vdata.positions;
    const auto n = positions.size();
    // The ids are checked against the position array before coincide reads from it. Leaving here
    // keeps the face as the drag left it.
    if (quad->q0 >= n || quad->q1 >= n || quad->q2 >= n || quad->q3 >= n) return;
    const auto coincide = [&](VertexId u, VertexId w) {
        const Vec3 d = positions[u] - positions[w];
        // Compares the squared distance, so corners count as the same place when they are closer
        // than about 0.000345 units, the square root of the limit.
        return d.x * d.x + d.y * d.y + d.z * d.z < 1.1920929e-7f;
    };
    const bool q3_on_base = coincide(quad->q3, quad->q0);
    const bool q2_on_base = coincide(quad->q2, quad->q1);
    const bool dropped_off = !drag.placed && !target_hit(object, context, context.pointer);
    if ((q3_on_base && q2_on_base) || dropped_off) {
        if (document::delete_face(object, quad->face)) mark_topology_changed(object);
        invalidate(context);
        // Dragged back onto its base edge the user undid the extrusion
        // knowingly; only one that never reached the target says why.
        if (dropped_off) context.notices.push_back(kNothingExtruded);
        return;
    }
    // A far corner lying on its own base corner is merged into it, and a snap cannot replace that
    // choice. If only q3 is back on q0, the quad closes to a triangle on that side.
    std::optional<VertexId> into_q3 = q3_on_base ? std::optional(quad->q0) : std::nullopt;
    std::optional<VertexId> into_q2 = q2_on_base ? std::optional(quad->q1) : std::nullopt;
    if (PolyBuildSettings::of(context).merge_on_drop) {
        // Snaps from where the far corners now are, not from a new ray through the pointer, so the
        // merge fits what the user last saw. With merge_on_drop off, only the merges into the base
        // remain.
        const EdgeSnap snap = snap_dragged_edge(model, index, drag.base, drag.fresh,
                                                {positions[quad->q3], positions[quad->q2]}, context);
        if (!q3_on_base && snap.q3) into_q3 = snap.q3;
        if (!q2_on_base && snap.q2) into_q2 = snap.q2;
    }
    const auto order = merge_pair_order(*quad, into_q3, into_q2);
    // No pairs means neither corner has anything to join, and the extruded face stays as dragged.
    if (order.empty()) return;
    if (mesh.merge_vertex_pairs(order, false)) {
        mark_topology_changed(object);
        invalidate(context);
    }
}

}  // namespace

PolyBuildAction PolyBuildTool::apply_action(document::Model& model, std::uint64_t index, PolyBuildAction action,
                                            ToolContext& context) {
    // The helpers below dereference context.view and index the objects without checking again, so
    // this guard must come first.
    if (index >= model.objects.size() || !context.view) return Idle{};
    document::Object& object = model.objects[index];
    // Takes one step of the action and returns the action to store for the next event. Because
    // `action` is a by-value parameter, the visited alternative stays alive while the caller
    // replaces its own copy.
    return std::visit(
        [&](const auto& a) -> PolyBuildAction {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Idle>) {
                return poly_build_hover_action(model, index, context);
            } else if constexpr (std::is_same_v<A, DragElement>) {
                return drag_element(model, index, a, context);
            } else if constexpr (std::is_same_v<A, DragEdge>) {
                return drag_edge(model, index, a, context);
            } else if constexpr (std::is_same_v<A, Quad> || std::is_same_v<A, Triangle>) {
                return build_polygon(model, index, a, context);
            } else if constexpr (std::is_same_v<A, DeleteFace>) {
                // Works in two steps like build_polygon: without a face it stores the one under
                // the pointer, with a face it deletes it and clears the choice. Dragging thus
                // deletes faces along the way.
                if (!a.face) {
                    return DeleteFace{raycast_object_under_pointer(*context.view, model, index, context.pointer.x,
                                                                   context.pointer.y)};
                }
                if (document::delete_face(object, *a.face)) mark_topology_changed(object);
                invalidate(context);
                return DeleteFace{};
            } else if constexpr (std::is_same_v<A, EdgeToTriangle>) {
                return edge_to_triangle(model, index, a, context);
            } else if constexpr (std::is_same_v<A, TriangleToQuad>) {
                return triangle_to_quad(model, index, a, context);
            } else if constexpr (std::is_same_v<A, ExtrudeEdge>) {
                return extrude_edge(model, index, a, context);
            } else if constexpr (std::is_same_v<A, PlacePoint>) {
                return place_point(object, index, a, context);
            } else {
                // The last branch is for RemoveBuildPoint. A new alternative in the variant also
                // lands here unless it gets a branch of its own above.
                return remove_build_point(object, a);
            }
        },
        action);
}

ToolResponse PolyBuildTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const std::optional<std::uint64_t> object = document::valid_active_object(model);
    if (event.phase == kPhasePressed) {
        // No step is opened without an active object, so the release later finishes with none.
        if (!object) return ToolResponse::go_on();
        // Without its "before" copy the edit is not made; an edit already
        // made in this interaction (a second press) keeps its step.
        const bool opens_step = pending_step_ == nullptr;
        if (!begin_edit_step(context, model, kPolyBuildStepName, pending_step_)) {
            return ToolResponse::finish(std::move(pending_step_));
        }
        // The snapshot is taken only by the press that opened the step and before its edit runs. A
        // second press must not replace it, or release would compare against a mesh that already
        // holds the first edit.
        if (opens_step) before_ = edit_mesh_contents(model, context.viewport_kind);
        PolyBuildAction action = std::exchange(action_, Idle{});
        // The hover action is applied within the press itself, so a plain click already builds,
        // deletes or places. What apply_action returns is what the following moves continue.
        if (std::holds_alternative<Idle>(action)) action = poly_build_hover_action(model, *object, context);
        action_ = apply_action(model, *object, std::move(action), context);
        return ToolResponse::go_on();
    }
    if (event.phase == kPhaseMoved) {
        if (object) action_ = apply_action(model, *object, std::exchange(action_, Idle{}), context);
        return ToolResponse::go_on();
    }
    // Phases are compared by order: values below kPhaseReleased that were not handled above are
    // ignored, and the rest end the interaction.
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    return release(context, model, object);
}

ToolResponse PolyBuildTool::release(ToolContext& context, document::Model& model, std::optional<std::uint64_t> object) {
    if (object) {
        document::Object& o = model.objects[*object];
        if (const auto* drag = std::get_if<DragElement>(&action_)) {
            // The snap is looked up again with the release pointer, and here the two vertices
            // really become one. In the pair, the dragged vertex comes first and the one it joins
            // second.
            if (const auto snap = find_vertex_snap_target(model, *object, drag->element, context)) {
                const editmesh::VertexPair pair{snap->first, snap->second};
                if (o.editmesh.source_mesh.merge_vertex_pairs(std::span(&pair, 1), false)) {
                    mark_topology_changed(o);
                    invalidate(context);
                }
            }
        } else if (const auto* edge = std::get_if<DragEdge>(&action_)) {
            finish_extrusion(model, *object, *edge, context);
        } else if (const auto* removal = std::get_if<RemoveBuildPoint>(&action_)) {
            // The point left the target on the last move before the release.
            action_ = remove_build_point(o, *removal);
        }
        // Runs after the merges, because the ids held in the action refer to the mesh as it was
        // during the drag.
        drop_isolated_vertices(o);
        // Points placed or moved are picked by the next hover.
        invalidate(context);
    }
    // A press that built nothing (a click beside the mesh, a drag dropped
    // where it began) is no step.
    const bool changed = !before_ || !same_edit_mesh_contents(edit_mesh_contents(model, context.viewport_kind), *before_);
    // Both the snapshot and the step are cleared, so the next press opens a new step and takes its
    // own snapshot.
    before_.reset();
    auto step = std::move(pending_step_);
    return ToolResponse::finish(changed ? std::move(step) : nullptr);
}

bool PolyBuildTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                         const document::Model& model) {
    const std::optional<std::uint64_t> object = document::valid_active_object(model);
    if (!object) return false;
    // Other phases, or a view without pick data, draw nothing but still count as handled; only a
    // missing active object returns false.
    if (phase != 0 || !context.view || !context.view->pick) return true;
    // The hover action is worked out afresh for the drawing, not read from action_, so the preview
    // shows what a press at the current pointer would do.
    draw_poly_build_preview(draw, context, model, *object, poly_build_hover_action(model, *object, context),
                            {.create = translucent(context.draw_style().create), .remove = context.draw_style().remove,
                             .accent = viewport_accent_colour(context.viewport_kind),
                             .element_width = kElementMarkerWidth, .point_width = kPointMarkerWidth});
    return true;
}

}  // namespace tv::tools
