/*
 * Inserts, dissolves, slides or tags an edge loop or ring, starting from the edge under the
 * pointer. A press opens a step, records the mesh contents and runs the operation of the current
 * mode. Insert and EdgeSlide also leave a prepared slide behind, holding rails and saved
 * positions, and pointer moves displace the loop with it. On release the contents are compared
 * with the record, and the step is handed over only if they differ. While nothing is pressed,
 * drawing previews what the mode would affect.
 */
#include "tools/internal/poly_loop_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "document/update/camera_math.h"
#include "document/update/constraints.h"
#include "document/update/object_edits.h"
#include "editmesh/geometry.h"
#include "tools/edit_steps.h"
#include "tools/internal/element_selection.h"
#include "tools/internal/picking.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;
using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::VertexId;

constexpr std::string_view kLoopStepName = "PolyLoop";
constexpr float kShortSegment = 1.1920929e-7f;
constexpr float kInsertMin = 0.1f, kInsertMax = 0.9f;  // where along an edge a loop may go in
constexpr std::uint32_t kLoopHoverColour = view::pack_rgba(90, 200, 255, 255);
constexpr std::uint32_t kDissolveColour = view::pack_rgba(230, 60, 50, 255);
constexpr std::uint32_t kRingFillColour = view::pack_rgba(60, 200, 120, 110);

// Each channel halved, the alpha included (RGBA, red in the low byte).
std::uint32_t half_intensity(std::uint32_t colour) { return (colour >> 1) & 0x7F7F7F7Fu; }

std::array<float, 4> loop_point4(Vec3 p) { return {p.x, p.y, p.z, 1.0f}; }

// An id past the end yields the origin, so the drawing code can pass ids on without checking them.
Vec3 position_of(const Mesh& mesh, VertexId v) { return v < mesh.vdata.positions.size() ? mesh.vdata.positions[v] : Vec3{}; }

// The edge nearest the pointer and where the pointer lies along it on the
// screen (0 at the half-edge's origin, 1 at its target).
struct PickedEdge {
    HalfEdgeId h = editmesh::kNone;
    float t = 0.0f;
};

std::optional<PickedEdge> edge_at(const view::ViewCache& view, const document::Model& model, std::uint64_t object,
                                  Vec2 pointer) {
    const auto h = pick_nearest_edge(view, model, object, pointer.x, pointer.y, view.key.element_pick_radius);
    if (!h) return std::nullopt;
    const auto ends = project_edge_to_screen(view, model.objects[object], *h);
    if (!ends) return std::nullopt;
    const auto [e0, e1] = *ends;
    const float length = std::hypot(e1.x - e0.x, e1.y - e0.y);
    // Too short on screen to divide by, or NaN. The result is then 0, which lies outside the range
    // used for longer edges.
    if (!(length >= kShortSegment)) return PickedEdge{*h, 0.0f};
    // The distance from e0 over the length gives the parameter: 10 pixels along a 200 pixel edge
    // is 0.05, which is raised to 0.1.
    const Vec2 c = editmesh::closest_point_on_segment_2d(e0, e1, pointer).point;
    // Held off the ends, as an insertion by the edit gestures is: a loop
    // cut at an end would lie on the loop there, with edges of no length.
    return PickedEdge{*h, std::clamp(std::hypot(c.x - e0.x, c.y - e0.y) / length, kInsertMin, kInsertMax)};
}

// Taken before an insertion and given to restore_flagged afterwards, so that the ring marks come
// out as they were.
std::vector<std::uint32_t> collect_flagged(const std::vector<std::uint8_t>& flags) {
    std::vector<std::uint32_t> flagged;
    for (std::uint32_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & editmesh::kEdgeRingMark) != 0) flagged.push_back(i);
    }
    return flagged;
}

// Clears the mark everywhere before setting the saved ones. If edges 2 and 5 were marked and the
// insertion marked 7, only 2 and 5 remain. The other flag bits are untouched.
void restore_flagged(std::vector<std::uint8_t>& flags, const std::vector<std::uint32_t>& flagged) {
    for (std::uint8_t& f : flags) f &= static_cast<std::uint8_t>(~editmesh::kEdgeRingMark);
    for (const std::uint32_t i : flagged) {
        if (i < flags.size()) flags[i] |= editmesh::kEdgeRingMark;
    }
}

// A half-edge of the loop an insertion cut: it leaves the new vertex on the
// picked edge towards another new vertex (ids from `first_new` on).
std::optional<HalfEdgeId> inserted_loop_halfedge(const editmesh::Topology& t, HalfEdgeId picked, VertexId first_new) {
    // Either half of the picked edge may be the one that now ends at the new vertex; a side ending
    // at an older vertex is skipped.
    for (const HalfEdgeId side : {picked, editmesh::twin(picked)}) {
        const VertexId v = t.hcon[side].vertex;
        if (v < first_new || !t.is_vertex(v)) continue;
        const HalfEdgeId first = t.vcon[v];
        HalfEdgeId h = first;
        for (std::uint32_t steps = 0; t.is_halfedge(h) && steps < t.halfedge_count(); ++steps) {
            if (t.hcon[h].vertex >= first_new && t.hcon[h].vertex != editmesh::kNone) return h;
            // The twin runs into v and its next leaves v again, so this turns to the following
            // half-edge around the vertex. The step limit ends the turn if it never returns to
            // first.
            h = t.hcon[editmesh::twin(h)].next;
            if (h == first) break;
        }
    }
    return std::nullopt;
}

}  // namespace

PolyLoopMode poly_loop_mode(const ToolContext& context) {
    const std::uint8_t mode = option_or<std::uint8_t>(context, ToolOptionSlot::PolyLoopMode, 0);
    // Values above 3 match no mode and fall back to Insert.
    return mode <= 3 ? static_cast<PolyLoopMode>(mode) : PolyLoopMode::Insert;
}

// Fails when the edge has no rails to slide along. The positions are copied here, before the first
// move, so the slide has a fixed starting state.
std::optional<LoopSlide> LoopSlide::prepare(const Mesh& mesh, bool uv_space, HalfEdgeId h) {
    auto rails = mesh.edge_loop_slide_rails(uv_space, h);
    if (!rails || rails->empty()) return std::nullopt;
    return LoopSlide{std::move(*rails), mesh.copy_positions(uv_space), h, uv_space};
}

// Builds a tool that is ready to slide. With the mode preset, the option is not consulted, and
// with slide_ preset, a press starts the drag without picking an edge. Returns null if the loop
// cannot slide.
std::unique_ptr<PolyLoopTool> PolyLoopTool::from_edge(const Mesh& mesh, std::uint8_t viewport_kind,
                                                      editmesh::EdgeId edge) {
    auto slide = LoopSlide::prepare(mesh, edits_uv_space(viewport_kind), 2 * edge);
    if (!slide) return nullptr;
    auto tool = std::make_unique<PolyLoopTool>();
    tool->mode_ = PolyLoopMode::EdgeSlide;
    tool->slide_ = std::move(slide);
    return tool;
}

ToolResponse PolyLoopTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    // The mode is fixed at the first event, so changing the option during an interaction does not
    // affect it.
    if (!mode_) mode_ = poly_loop_mode(context);
    if (event.phase == kPhasePressed) return press(context, model, event);
    if (event.phase == kPhaseMoved) {
        if (const auto object = valid_active_object(model); object && slide_ && context.view) {
            slide_to(context, model.objects[*object]);
        }
        return ToolResponse::go_on();
    }
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    // A slide that was not moved, or moved back, changed nothing: no step.
    const bool changed = step_ && !same_edit_mesh_contents(edit_mesh_contents(model, context.viewport_kind), before_);
    before_.clear();
    // Emptying the member first leaves the tool without a step either way; an unchanged step is
    // destroyed on return.
    auto step = std::move(step_);
    return ToolResponse::finish(changed ? std::move(step) : nullptr);
}

// Opens the step, then runs the operation on the edge under the press. A
// press that finds no edge, or whose operation is refused, keeps the step
// closed: the interaction ends without one, or with the step of what an
// earlier press of it changed.
ToolResponse PolyLoopTool::press(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto object = valid_active_object(model);
    if (!object || !context.view) return ToolResponse::finish(std::move(step_));
    // Tells a step kept from an earlier press from one opened now. Only the latter may be dropped
    // on failure, and only then is before_ recorded, so the final comparison spans the whole
    // interaction.
    const bool held = step_ != nullptr;
    if (!begin_edit_step(context, model, kLoopStepName, step_)) return ToolResponse::finish(std::move(step_));
    if (!held) before_ = edit_mesh_contents(model, context.viewport_kind);
    if (slide_) return ToolResponse::go_on();
    const auto picked = edge_at(*context.view, model, *object, {event.x, event.y});
    if (!picked || !run_operation(context, model.objects[*object], picked->h, picked->t)) {
        if (!held) step_.reset();
        return ToolResponse::finish(std::move(step_));
    }
    context.view->stale = 1;
    return ToolResponse::go_on();
}

bool PolyLoopTool::run_operation(ToolContext& context, document::Object& object, HalfEdgeId h, float t) {
    Mesh& mesh = object.editmesh.source_mesh;
    switch (*mode_) {
        case PolyLoopMode::Insert: {
            if (mesh.vertex_count() == 0) return false;
            // New vertices are numbered from the old count on, which is how the constraints and
            // the search for the cut loop below tell them apart.
            const VertexId first_new = mesh.vertex_count();
            const std::vector<std::uint32_t> flagged = collect_flagged(mesh.edata.flags);
            if (!mesh.insert_edge_loop(h, t)) return false;
            restore_flagged(mesh.edata.flags, flagged);
            for (VertexId v = first_new; v < mesh.vertex_count(); ++v) {
                document::apply_vertex_constraints(object, document::kConstrainVertex, v);
            }
            document::mark_topology_changed(object);
            // Comes after the constraints so that the slide saves the constrained positions. If no
            // half-edge is found the insertion still stands, but moves will not slide it.
            if (const auto loop = inserted_loop_halfedge(mesh.topology, h, first_new)) {
                slide_ = LoopSlide::prepare(mesh, false, *loop);
            }
            return true;
        }
        case PolyLoopMode::Dissolve:
            if (!mesh.dissolve_edge_loop(editmesh::edge_of(h))) return false;
            document::mark_topology_changed(object);
            return true;
        case PolyLoopMode::EdgeSlide:
            // Changes nothing in the mesh yet, so a press and release without movement ends with
            // no step.
            slide_ = LoopSlide::prepare(mesh, edits_uv_space(context.viewport_kind), h);
            return slide_.has_value();
        case PolyLoopMode::Tag:
            if (!mesh.tag_ring_edge(editmesh::edge_of(h))) return false;
            object.update_flags.loop_tags_dirty = true;
            document::mark_render_data_stale(object);
            return true;
    }
    return false;
}

// Needs slide_ and context.view to be set; handle_pointer tests both before calling.
void PolyLoopTool::slide_to(const ToolContext& context, document::Object& object) {
    const auto moved = surface_drag_vector(context, object);
    if (!moved) return;
    const Vec3 view_direction = context.view->key.camera.forward;
    // The rails and saved positions from the press are passed again on each move, together with
    // the current drag vector.
    object.editmesh.source_mesh.slide_edge_loop(slide_->uv_space, view_direction, slide_->start, slide_->saved,
                                                slide_->rails, *moved);
    object.update_flags.geometry_dirty = true;
    document::mark_render_data_stale(object);
}

bool draw_loop_insert_preview(view::CustomDraw& draw, const view::ViewCache& view, const document::Model& model,
                              std::uint64_t object, Vec2 pointer, std::uint32_t colour) {
    const auto picked = edge_at(view, model, object, pointer);
    if (!picked) return false;
    const Mesh& mesh = model.objects[object].editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    const std::vector<HalfEdgeId> ring = quad_ring_halfedges(mesh, picked->h);
    // The ring may hold the twin of the picked half-edge instead. It then runs the other way, so a
    // parameter of 0.3 must become 0.7 to stay under the pointer.
    const bool reversed = std::ranges::find(ring, picked->h) == ring.end();
    const float at = reversed ? 1.0f - picked->t : picked->t;
    std::vector<std::array<float, 4>> points;
    for (const HalfEdgeId h : ring) {
        const Vec3 a = position_of(mesh, t.hcon[editmesh::twin(h)].vertex), b = position_of(mesh, t.hcon[h].vertex);
        points.push_back(loop_point4(a + (b - a) * at));
    }
    draw.push_cage_lines(points, 2, kSurfaceLineDepthBias, colour, false);
    return true;
}

bool draw_edge_loop(view::CustomDraw& draw, const Mesh& mesh, HalfEdgeId h, std::uint32_t colour) {
    const auto loop = edge_loop_halfedges(mesh, h);
    if (!loop) return false;
    const editmesh::Topology& t = mesh.topology;
    std::vector<std::array<float, 4>> points;
    // The first tail plus every head gives one point more than there are half-edges: three edges
    // give four points. On a closed loop the last head is the first tail, which closes the line.
    if (!loop->empty()) points.push_back(loop_point4(position_of(mesh, t.hcon[editmesh::twin(loop->front())].vertex)));
    for (const HalfEdgeId e : *loop) points.push_back(loop_point4(position_of(mesh, t.hcon[e].vertex)));
    draw.push_cage_lines(points, 2, kSurfaceLineDepthBias, colour, false);
    return true;
}

bool PolyLoopTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                        const document::Model& model) {
    const auto object = valid_active_object(model);
    // Previews belong to phase 0 only. The mode is read from the options rather than from mode_,
    // which is not set until the first pointer event.
    if (phase != 0 || !object || !context.view) return true;
    const PolyLoopMode mode = poly_loop_mode(context);
    if (mode == PolyLoopMode::Insert) {
        draw_loop_insert_preview(draw, *context.view, model, *object, context.pointer, kLoopHoverColour);
        return true;
    }
    const auto picked = edge_at(*context.view, model, *object, context.pointer);
    if (!picked) return true;
    const Mesh& mesh = model.objects[*object].editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    const auto tail = [&](HalfEdgeId h) { return t.hcon[editmesh::twin(h)].vertex; };
    const auto position = [&](VertexId v) { return position_of(mesh, v); };
    std::vector<std::array<float, 4>> points;
    if (mode == PolyLoopMode::Tag) {
        for (const HalfEdgeId h : quad_ring_halfedges(mesh, picked->h)) {
            // A ring half-edge on the boundary has no quad beside it to fill.
            if (t.hcon[h].face == editmesh::kNone) continue;
            const HalfEdgeId n = t.hcon[h].next, nn = t.hcon[n].next;
            const Vec3 a = position(tail(h)), b = position(t.hcon[h].vertex), c = position(t.hcon[n].vertex),
                       d = position(t.hcon[nn].vertex);
            // The quad a, b, c, d is split along its diagonal from a to c.
            for (const Vec3 p : {a, b, c, a, c, d}) points.push_back(loop_point4(p));
        }
        draw.push_triangles(points, view::kIdentityModel, 0.0f, half_intensity(kRingFillColour));
        return true;
    }
    // Insert and Tag have returned by now, so the second colour is for EdgeSlide. Halving also
    // turns an alpha of 255 into 127, so the alpha byte is masked out and set to 128.
    const std::uint32_t colour = mode == PolyLoopMode::Dissolve
                                     ? kDissolveColour
                                     : (half_intensity(viewport_accent_colour(context.viewport_kind)) & 0x00FFFFFFu) |
                                           0x80000000u;
    // The result is ignored: an edge without a loop simply shows no preview.
    draw_edge_loop(draw, mesh, picked->h, colour);
    return true;
}

}  // namespace tv::tools
