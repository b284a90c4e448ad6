/*
 * Cuts the active object's edit mesh along a pointer drag. Press and move events are walked in
 * short paces; each pace takes a nearby vertex or splits the nearest edge, then joins the result
 * to the vertex taken before it when both lie on one face. last_vertex_ carries that chain from
 * pace to pace, and way_ holds the segment swept by the current event so that edges are split
 * where the pointer crossed them. The press opens the edit step, and the release hands it over
 * only if a cut was recorded. Drawing uses the same picking, so the preview follows the rules of
 * the cut.
 */
#include "tools/internal/knife_cut_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "document/update/camera_math.h"
#include "document/update/object_edits.h"
#include "editmesh/removal_set.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;

constexpr const char* kKnifeStepName = "Knife Cut";
constexpr std::uint32_t kHoverColour = view::pack_rgba(255, 210, 60, 255);
constexpr float kVertexMarkerPixels = 6.0f;
constexpr float kCutMarkerPixels = 5.0f;
constexpr std::uint32_t kLineWidth = 2;

// Guards the screen arithmetic. A NaN fails the range tests in crossing_parameter and passes
// through std::clamp unchanged, so it would otherwise end up in a split parameter or a draw call.
bool is_finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }


// Splits the face g and v share by a new edge between them, unless an edge
// joins them already. Answers whether they shared a face and were apart
// (the split itself may still have been refused).
bool join_through_shared_face(Mesh& mesh, VertexId g, VertexId v) {
    // g was remembered from an earlier pace, so both ids are checked before the topology is asked
    // about them.
    if (!mesh.topology.is_vertex(g) || !mesh.topology.is_vertex(v)) return false;
    const auto face = mesh.shared_face(v, g);
    // Neighbours along an edge also share a face, but the edge between them already is the cut.
    if (!face || mesh.topology.find_edge(g, v)) return false;
    (void)mesh.split_face_at_vertices(*face, g, v);
    return true;
}

// Puts a new vertex on h's edge at t. A refused split takes the vertex out
// again, so that no vertex without edges is left behind.
std::optional<VertexId> split_with_new_vertex(Mesh& mesh, HalfEdgeId h, std::optional<float> t) {
    // split_edge takes the id of an existing vertex, so the vertex has to be appended before it is
    // known whether the split will succeed.
    const VertexId v = mesh.append_vertex();
    if (mesh.split_edge(h, v, t)) return v;
    // Sized after the append, so that the vertex range covers v.
    editmesh::RemovalSet unused(mesh.vertex_count(), mesh.face_count(), mesh.edge_count());
    unused.mark_vertex(v);
    (void)mesh.apply_removals(std::move(unused));
    return std::nullopt;
}

// Where segment a-b crosses segment c-d, as a parameter along a-b; none
// when they are parallel or do not meet.
std::optional<float> crossing_parameter(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    // Solves a + t*r = c + u*s with 2D cross products. For a (0,0), b (10,0), c (4,-5), d (4,5)
    // the denominator is 100, t is 40/100 = 0.4 and u is 50/100 = 0.5, so the answer is 0.4.
    const Vec2 r = b - a, s = d - c, q = c - a;
    const float denominator = r.x * s.y - r.y * s.x;
    // A segment of no length gives zero here too. That happens on the first event, when both ends
    // of way_ are the same pixel, and split_parameter then projects the pointer instead.
    if (std::fabs(denominator) < std::numeric_limits<float>::epsilon()) return std::nullopt;
    const float t = (q.x * s.y - q.y * s.x) / denominator;
    const float u = (q.x * r.y - q.y * r.x) / denominator;
    // Both parameters must lie within their segments, ends included; t alone would accept a
    // crossing with the extension of c-d.
    if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return std::nullopt;
    return t;
}

void draw_ring(view::CustomDraw& draw, Vec2 at, float size, std::uint32_t colour) {
    draw.push_gizmo_ring(at.x, at.y, size, size, kLineWidth, 0, colour);
}

void draw_screen_line(view::CustomDraw& draw, Vec2 a, Vec2 b, std::uint32_t colour) {
    const std::array<Vec2, 2> line = {a, b};
    draw.push_screen_shape(line, kLineWidth, 0, colour, false, false);
}

// The cut point a new vertex would take on the edge within `radius` of the
// pointer, on the screen.
std::optional<Vec2> cut_point_near(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                                   Vec2 pointer, float radius) {
    const auto h = pick_nearest_edge(view, model, object, pointer.x, pointer.y, radius);
    if (!h) return std::nullopt;
    const document::Object& o = model.objects[object];
    const auto ends = project_edge_to_screen(view, o, *h);
    // Projects the pointer itself. A cut made during a drag prefers the crossing with the
    // pointer's way, so it can fall elsewhere on the same edge.
    const auto t = knife_split_parameter(view, o, *h, pointer.x, pointer.y);
    if (!ends || !t || !is_finite(ends->first) || !is_finite(ends->second)) return std::nullopt;
    return ends->first + (ends->second - ends->first) * *t;
}

// Phase 0: what a press here would take first.
void draw_hover(view::CustomDraw& draw, const ToolContext& context, const document::Model& model,
                std::uint64_t object) {
    const view::ViewCache& view = *context.view;
    const document::Object& o = model.objects[object];
    const std::uint32_t accent = viewport_accent_colour(context.viewport_kind);
    // A vertex wins over an edge, as in start_cut. Once one is picked no edge is shown, even if
    // the vertex has no usable screen position.
    if (const auto v = pick_vertex_near_pointer(view, model, object, context.pointer.x, context.pointer.y)) {
        const auto at = vertex_screen_position(view, o, *v);
        if (at && is_finite(*at)) draw_ring(draw, *at, kVertexMarkerPixels, accent);
        return;
    }
    const float radius = view.key.element_pick_radius;
    const auto h = pick_nearest_edge(view, model, object, context.pointer.x, context.pointer.y, radius);
    if (!h) return;
    const auto ends = project_edge_to_screen(view, o, *h);
    if (!ends || !is_finite(ends->first) || !is_finite(ends->second)) return;
    draw_screen_line(draw, ends->first, ends->second, accent);
    if (const auto cut = cut_point_near(view, model, object, context.pointer, radius)) {
        draw_ring(draw, *cut, kCutMarkerPixels, kHoverColour);
    }
}

}  // namespace

// Projects the pixel on to the edge's screen line and returns the place as a fraction from the
// first end. With ends (0,0) and (100,0) and the pointer at (30,12), the dot product 3000 over the
// squared length 10000 gives 0.3. A pixel beyond an end is clamped to the margin, which keeps the
// new vertex off the existing one.
std::optional<float> knife_split_parameter(const view::ViewCache& view, const document::Object& object, HalfEdgeId h,
                                           float x, float y) {
    const auto ends = project_edge_to_screen(view, object, h);
    if (!ends || !is_finite(ends->first) || !is_finite(ends->second)) return std::nullopt;
    const Vec2 d = ends->second - ends->first;
    const float length_squared = d.x * d.x + d.y * d.y;
    // An edge seen end-on projects to a point and gives no direction to measure along, so it is
    // halved instead of dividing by almost zero.
    if (length_squared < std::numeric_limits<float>::epsilon()) return 0.5f;
    const float t = ((x - ends->first.x) * d.x + (y - ends->first.y) * d.y) / length_squared;
    return std::clamp(t, KnifeCutTool::kEdgeEndMargin, 1.0f - KnifeCutTool::kEdgeEndMargin);
}

// Prefers the point where the pointer's way crosses the edge, because a sampled pixel may lie
// beside the edge and its projection would shift the cut. cut_along sets way_ and clears it again,
// so a call outside it gets the plain projection.
std::optional<float> KnifeCutTool::split_parameter(const view::ViewCache& view, const document::Object& object,
                                                   HalfEdgeId h, float x, float y) const {
    const auto ends = project_edge_to_screen(view, object, h);
    if (way_ && ends && is_finite(ends->first) && is_finite(ends->second)) {
        if (const auto t = crossing_parameter(ends->first, ends->second, way_->first, way_->second)) {
            return std::clamp(*t, kEdgeEndMargin, 1.0f - kEdgeEndMargin);
        }
    }
    return knife_split_parameter(view, object, h, x, y);
}

// The index is checked here for both branches, which then index model.objects directly. With no
// vertex taken yet, the call can only begin a chain.
KnifeCutResult KnifeCutTool::cut_at(const view::ViewCache& view, document::Model& model, std::uint64_t object,
                                    float x, float y) {
    if (object >= model.objects.size()) return KnifeCutResult::Failed;
    return last_vertex_ ? cut_from_last(view, model, object, x, y) : start_cut(view, model, object, x, y);
}

KnifeCutResult KnifeCutTool::cut_from_last(const view::ViewCache& view, document::Model& model, std::uint64_t object,
                                           float x, float y) {
    document::Object& o = model.objects[object];
    Mesh& mesh = o.editmesh.source_mesh;
    const VertexId g = *last_vertex_;
    if (const auto v = vertex_near_pointer_within(view, model, object, x, y, kVertexPixels)) {
        // The chain moves to this vertex even when no face can be split, so a drag may travel over
        // the mesh without cutting and go on from wherever it arrives.
        last_vertex_ = *v;
        if (*v == g || !join_through_shared_face(mesh, g, *v)) return KnifeCutResult::Unchanged;
        document::mark_topology_changed(o);
        return KnifeCutResult::Changed;
    }
    const auto h = pick_nearest_edge(view, model, object, x, y, kEdgePixels);
    if (!h) return KnifeCutResult::Unchanged;
    // While the pointer leaves g, the edges that end there are still the nearest ones. Splitting
    // them would drop a new vertex right beside the one just taken.
    if (mesh.topology.hcon[*h].vertex == g || mesh.topology.halfedge_tail(*h) == g) return KnifeCutResult::Unchanged;
    const auto fresh = split_with_new_vertex(mesh, *h, split_parameter(view, o, *h, x, y));
    if (!fresh) return KnifeCutResult::Failed;
    // The edge must be split first, since only then does the new vertex lie on a face that g may
    // share. The answer is ignored: the split alone has changed the mesh, so the topology is
    // marked and the chain moves on either way.
    join_through_shared_face(mesh, g, *fresh);
    document::mark_topology_changed(o);
    last_vertex_ = *fresh;
    return KnifeCutResult::Changed;
}

KnifeCutResult KnifeCutTool::start_cut(const view::ViewCache& view, document::Model& model, std::uint64_t object,
                                       float x, float y) {
    // Taking an existing vertex changes nothing in the mesh, so a drag that does no more than this
    // records no step.
    if (const auto v = pick_vertex_near_pointer(view, model, object, x, y)) {
        last_vertex_ = *v;
        return KnifeCutResult::Unchanged;
    }
    const auto h = pick_nearest_edge(view, model, object, x, y, kEdgePixels);
    if (!h) return KnifeCutResult::Unchanged;
    document::Object& o = model.objects[object];
    const auto fresh = split_with_new_vertex(o.editmesh.source_mesh, *h, split_parameter(view, o, *h, x, y));
    if (!fresh) return KnifeCutResult::Failed;
    document::mark_topology_changed(o);
    last_vertex_ = *fresh;
    return KnifeCutResult::Changed;
}

ToolResponse KnifeCutTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto object = document::valid_active_object(model);
    if (event.phase == kPhasePressed) {
        if (!object) return ToolResponse::finish();
        // A cut already made in this interaction keeps its step.
        if (!begin_edit_step(context, model, kKnifeStepName, step_)) return ToolResponse::finish(std::move(step_));
    } else if (event.phase == kPhaseMoved) {
        if (!object) return ToolResponse::go_on();
    } else if (event.phase < kPhaseReleased) {
        return ToolResponse::go_on();
    } else {
        // Both members are emptied whatever the outcome, so the next press starts without an old
        // step or flag. The step is dropped when nothing was cut.
        auto step = std::move(step_);
        return ToolResponse::finish(std::exchange(cut_, false) ? std::move(step) : nullptr);
    }
    // Only a press or move with a valid object gets this far, so the dereference holds. The view
    // is marked stale only when the mesh really changed.
    if (context.view && cut_along(*context.view, model, *object, context.pointer)) context.view->stale = 1;
    return ToolResponse::go_on();
}

// Samples the way from the last pointer position so that a fast drag does not jump over edges. A
// way 2.5 paces long is rounded up to 3 steps, tried at one third, two thirds and the end. The
// first event has no earlier position, so its length and step count are 0 and the loop still runs
// once.
bool KnifeCutTool::cut_along(const view::ViewCache& view, document::Model& model, std::uint64_t object, Vec2 to) {
    const Vec2 from = last_pointer_.value_or(to);
    last_pointer_ = to;
    const float length = std::hypot(to.x - from.x, to.y - from.y);
    const int steps = std::isfinite(length) ? static_cast<int>(std::ceil(length / kPacePixels)) : 1;
    // The whole segment is kept, not the single pace, so an edge picked a little before or after
    // the crossing is still split at the crossing.
    way_ = std::pair{from, to};
    bool changed = false;
    for (int i = 1; i <= std::max(steps, 1); ++i) {
        // The last sample is the pointer itself, free of rounding; taking it whenever i reaches
        // steps also avoids a division by zero steps.
        const Vec2 at = i >= steps ? to : from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps));
        const KnifeCutResult result = cut_at(view, model, object, at.x, at.y);
        changed |= result == KnifeCutResult::Changed;
        // A refused split keeps its step: it may have got part of the way.
        if (result != KnifeCutResult::Unchanged) cut_ = true;
    }
    way_.reset();
    return changed;
}

bool KnifeCutTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                        const document::Model& model) {
    const auto object = document::valid_active_object(model);
    if (!object || !context.view) return false;
    if (phase == 0) {
        draw_hover(draw, context, model, *object);
        return true;
    }
    // Before a vertex is taken there is nothing to draw a line from, yet the answer is still true.
    if (phase != 1 || !last_vertex_) return true;
    const view::ViewCache& view = *context.view;
    const document::Object& o = model.objects[*object];
    const auto from = vertex_screen_position(view, o, *last_vertex_);
    if (!from || !is_finite(*from)) return true;
    const std::uint32_t accent = viewport_accent_colour(context.viewport_kind);
    draw.push_marker(from->x, from->y, static_cast<std::uint32_t>(kVertexMarkerPixels), 0, accent);
    Vec2 to = context.pointer;
    // Vertex first, then edge, with the pick distances of cut_from_last, so the line ends on the
    // element the next cut would take. The target surface only guides the line's end and is never
    // cut.
    if (const auto v = vertex_near_pointer_within(view, model, *object, to.x, to.y, kVertexPixels)) {
        if (const auto at = vertex_screen_position(view, o, *v); at && is_finite(*at)) {
            to = *at;
            draw_ring(draw, to, kVertexMarkerPixels, accent);
        }
    } else if (const auto cut = cut_point_near(view, model, *object, to, kEdgePixels)) {
        to = *cut;
        draw_ring(draw, to, kCutMarkerPixels, kHoverColour);
    } else if (const auto hit = raycast_target_at_pointer(view, o, to.x, to.y)) {
        const Vec2 at = project_point_clamped(view.key.camera, view.key.width, view.key.height, *hit);
        if (is_finite(at)) to = at;
    }
    draw_screen_line(draw, *from, to, accent);
    return true;
}

}  // namespace tv::tools
