/*
 * Turns pointer input into mark changes on the active object's edit mesh and previews what a click
 * would do. Pointer events feed the stroke tracker, and the release decides between stroke and
 * click by the length it has measured. The target is found before the edit step begins, the marks
 * change after that, and the step is handed back only when the edge flags differ. Drawing finds
 * its target with the same function as the click, so both follow the same rules. The anchor kept
 * in the object links one click to the next.
 */
#include "tools/edge_marker_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "tools/edit_steps.h"
#include "tools/internal/edge_marks.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"

namespace tv::tools {

namespace {

using base::Vec2;

constexpr std::string_view kMarkerStepName = "Edge Marker";
constexpr std::uint32_t kAnchorOuterColour = view::pack_rgba(255, 255, 255, 255);
constexpr std::uint32_t kAnchorInnerColour = view::pack_rgba(0, 0, 0, 255);
constexpr float kArrowWidth = 3.0f;
constexpr float kArrowHeadLength = 15.0f;
constexpr float kArrowHeadHalfWidth = 7.5f;

float distance2d(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool uv_view(const view::ViewCache& view) { return view.key.stage == 1; }

// The point of segment a-b nearest p.
Vec2 nearest_on_segment(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const float squared = d.x * d.x + d.y * d.y;
    // The negated comparison also catches a NaN length, and it keeps a zero-length segment out of
    // the division below.
    if (!(squared > 0.0f)) return a;
    // With a at (0, 0), b at (10, 0) and p at (14, 3) this gives 140 / 100 = 1.4, clamped to 1, so
    // the result is b and not a point beyond it.
    const float t = std::clamp(((p.x - a.x) * d.x + (p.y - a.y) * d.y) / squared, 0.0f, 1.0f);
    return a + d * t;
}

// A 3-px shaft with a filled head at `to`.
void draw_arrow(view::CustomDraw& draw, Vec2 from, Vec2 to, std::uint32_t colour) {
    const float length = distance2d(from, to);
    if (!(length >= 1.1920929e-7f)) return;
    const Vec2 along = (to - from) * (1.0f / length), across{-along.y, along.x};
    // An arrow shorter than 15 pixels is all head: at length 8 the head takes all 8 and the shaft
    // shrinks to a point.
    const float head = std::fmin(kArrowHeadLength, length);
    const Vec2 base = to - along * head;
    const std::array<Vec2, 2> shaft = {from, base};
    draw.push_screen_shape(shaft, static_cast<std::uint32_t>(kArrowWidth), 0, colour, false, false);
    // Nested outlines fill the head.
    for (const float scale : {1.0f, 0.66f, 0.33f}) {
        // Tip and back move towards each other by equal amounts, so the outlines share a midpoint:
        // with a 15-pixel head, scale 0.66 moves both by 2.55 and leaves 9.9 between them.
        const Vec2 tip = to - along * (head * (1.0f - scale) * 0.5f);
        const Vec2 back = base + along * (head * (1.0f - scale) * 0.5f);
        const std::array<Vec2, 3> triangle = {tip, back + across * (kArrowHeadHalfWidth * scale),
                                              back - across * (kArrowHeadHalfWidth * scale)};
        draw.push_screen_shape(triangle, 2, 0, colour, true, false);
    }
}

void draw_target(view::CustomDraw& draw, const ToolContext& context, const document::Object& object,
                 const EdgeMarkerTarget& target) {
    const auto ends = project_edge_to_screen(*context.view, object, target.halfedge);
    if (!ends) return;
    const std::uint32_t colour = viewport_accent_colour(context.viewport_kind);
    if (target.vertex) {
        draw.push_marker(ends->second.x, ends->second.y, 6, 0, colour);
        return;
    }
    // The arrow starts at the end farther from the pointer and so points towards the end a click
    // would make the anchor.
    const Vec2 far_end = target.tail_nearer ? ends->second : ends->first;
    draw_arrow(draw, far_end, nearest_on_segment(context.pointer, ends->first, ends->second), colour);
}

}  // namespace

std::optional<EdgeMarkerTarget> edge_marker_target(const view::ViewCache& view, const document::Model& model,
                                                   std::uint64_t object, Vec2 pointer) {
    if (object >= model.objects.size()) return std::nullopt;
    const document::Object& target = model.objects[object];
    // Vertices are offered only once there is an anchor to measure a path from; until then a pick
    // goes straight to the nearest edge.
    if (target.edge_anchor.has_anchor) {
        const auto hit = pick_editmesh_hit(view, model, object, pointer.x, pointer.y);
        if (hit && hit->kind == view::PickElement::Kind::HalfEdge &&
            target.editmesh.source_mesh.topology.is_halfedge(hit->id)) {
            return EdgeMarkerTarget{.vertex = true, .halfedge = hit->id};
        }
    }
    const auto h = pick_nearest_edge(view, model, object, pointer.x, pointer.y, view.key.element_pick_radius);
    if (!h) return std::nullopt;
    const auto ends = project_edge_to_screen(view, target, *h);
    if (!ends) return std::nullopt;
    return EdgeMarkerTarget{.halfedge = *h,
                            .tail_nearer = distance2d(ends->first, pointer) < distance2d(ends->second, pointer)};
}

bool mark_path_to_target(document::Object& object, EdgeMarkerMode mode, const EdgeMarkerTarget& target, bool uv) {
    if (!target.vertex) {
        const editmesh::EdgeId edge = editmesh::edge_of(target.halfedge);
        // Read before the toggle, because it decides both the new state and the direction of later
        // vertex clicks: clicking a marked edge clears it, and paths and loops from this anchor
        // then clear too.
        const bool was_marked = is_edge_marked(object, mode, edge);
        object.edge_anchor = {.has_anchor = true,
                              .anchor_halfedge = target.halfedge,
                              .last_action_cleared = was_marked,
                              .anchor_at_tail = target.tail_nearer};
        set_edge_mark(object, mode, edge, !was_marked);
        return true;
    }
    const auto clicked = head_element(object.editmesh.source_mesh, uv, target.halfedge);
    const auto anchor = anchor_element(object, uv);
    if (!clicked || !anchor) return false;
    // Elements are compared and not half-edges, since different half-edges can end at the same
    // vertex.
    if (*clicked == *anchor) return mark_anchor_loop(object, mode);
    return mark_shortest_path(object, mode, uv, *clicked);
}

void apply_stroke_marks(document::Object& object, EdgeMarkerMode mode, const StrokeEdges& stroke) {
    if (stroke.halfedges.empty()) return;
    const editmesh::Topology& topology = object.editmesh.source_mesh.topology;
    // The first edge alone sets the outcome: a stroke over unmarked, marked and unmarked edges
    // marks all three, while one that starts on a marked edge clears what it crosses.
    const bool first_marked = is_edge_marked(object, mode, editmesh::edge_of(stroke.halfedges.front()));
    for (const editmesh::HalfEdgeId h : stroke.halfedges) {
        if (!topology.is_halfedge(h)) break;
        set_edge_mark(object, mode, editmesh::edge_of(h), !first_marked);
    }
    // The anchor takes the stroke's end and direction, so a vertex click afterwards continues from
    // there with the same marking or clearing.
    object.edge_anchor = {.has_anchor = true,
                          .anchor_halfedge = stroke.anchor,
                          .last_action_cleared = first_marked,
                          .anchor_at_tail = stroke.anchor_at_tail};
}

ToolResponse EdgeMarkerTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto active = document::valid_active_object(model);
    // Without an object to mark the interaction stays open, tracker and all.
    if (!active || !context.view || event.phase == 2) return ToolResponse::go_on();
    // Runs on the release event too, ahead of the length test, so the final movement still counts
    // towards the stroke.
    tracker_.track(*context.view, model, *active, {event.x, event.y});
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();

    document::Object& object = model.objects[*active];
    std::optional<StrokeEdges> stroke;
    std::optional<EdgeMarkerTarget> target;
    if (tracker_.stroke_length() >= kStrokeMinLength) {
        stroke = tracker_.edges_along_stroke(*context.view, object);
        if (!stroke || stroke->halfedges.empty()) return ToolResponse::finish();
    } else {
        target = edge_marker_target(*context.view, model, *active, {event.x, event.y});
        if (!target) return ToolResponse::finish();
    }
    // A miss has returned above, so no step is begun without something to act on. If no step comes
    // back, the mesh is still untouched and the interaction stays open.
    auto step = begin_edit_step(context, model, kMarkerStepName);
    if (!step) return ToolResponse::go_on();
    // The marks are edge flags; a path whose edges all had the mark already
    // moves only the anchor, which undo does not keep: no step.
    const std::vector<std::uint8_t> flags_before = object.editmesh.source_mesh.edata.flags;
    if (stroke) {
        apply_stroke_marks(object, mode_, *stroke);
    } else if (!mark_path_to_target(object, mode_, *target, uv_view(*context.view))) {
        return ToolResponse::finish();  // nothing changed: no step
    }
    if (object.editmesh.source_mesh.edata.flags == flags_before) return ToolResponse::finish();
    return ToolResponse::finish(std::move(step));
}

bool draw_edge_anchor(view::CustomDraw& draw, const view::ViewCache& view, const document::Object& object) {
    const auto at = anchor_pixel(view, object);
    if (!at || !std::isfinite(at->x) || !std::isfinite(at->y)) return false;
    if (object.edge_anchor.last_action_cleared) {
        draw_square_marker(draw, kAnchorOuterColour, at->x, at->y);
        draw_square_marker(draw, kAnchorInnerColour, at->x, at->y, 2.5f);
    } else {
        draw.push_marker(at->x, at->y, 15, 0, kAnchorOuterColour);
        draw.push_marker(at->x, at->y, 5, 0, kAnchorInnerColour);
    }
    return true;
}

bool EdgeMarkerTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t /*phase*/,
                          const document::Model& model) {
    const auto active = document::valid_active_object(model);
    if (!active || !context.view) return false;
    // From the length at which a release would count as a stroke, the click target and the anchor
    // marker are no longer drawn.
    if (tracker_.stroke_length() >= kStrokeMinLength) return true;
    const document::Object& object = model.objects[*active];
    if (const auto target = edge_marker_target(*context.view, model, *active, context.pointer)) {
        draw_target(draw, context, object, *target);
    }
    return draw_edge_anchor(draw, *context.view, object);
}

DisplayFlags EdgeMarkerTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    flags[mode_ == EdgeMarkerMode::Seam ? 5 : 6] = true;
    flags[8] = true;
    return flags;
}

}  // namespace tv::tools
