/*
 * Runs a Tweak drag as one edit step and implements its default mode, which drags a vertex or
 * slides an edge loop. The tool turns pointer phases into calls on its mode: a press opens the
 * step, stores the movable values and calls begin for each object being edited, a move calls drag,
 * and a release calls end and compares the values to decide whether there is a step to keep. The
 * vertex mode remembers what the press grabbed along with its starting values, and computes each
 * move from those. In the retopology view the dragged vertex is also put back onto the target
 * surface.
 */
#include "tools/internal/tweak_tool.h"

#include <array>
#include <cmath>

#include "document/update/camera_math.h"
#include "document/update/constraints.h"
#include "tools/brush_cursor.h"
#include "tools/edit_steps.h"
#include "tools/hover_display.h"
#include "tools/internal/picking.h"
#include "tools/internal/screen_queries.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec2;
using base::Vec3;

// The unwrap and UV views edit UV vertices.
bool tweak_edits_uv(const ToolContext& context) { return context.viewport_kind < 2; }

constexpr std::uint8_t kRetopologyView = 2;
constexpr std::uint32_t kMarkerWidth = 6;
constexpr std::uint32_t kEdgeWidth = 4;

// How far the drag moved the surface point under the press. In the unwrap
// 3D view both ends come from the plane mapping; the vector points from the
// press to the pointer in every view, so what is dragged follows the
// pointer.
std::optional<Vec3> tweak_drag_vector(const ToolContext& context, const document::Object& object) {
    if (context.viewport_kind != 0) return surface_drag_vector(context, object);
    // Both picks must hit. If either misses, there is no vector and this move is skipped, which
    // leaves the result of the previous move in place.
    const auto press = pick_surface_at_press(context, object);
    const auto now = pick_surface_at_pointer(context, object);
    if (!press || !now) return std::nullopt;
    return *now - *press;
}

// Keeps P on the same side of every enabled mirror plane as `start`: a
// vertex starting on a plane stays on it, and none crosses one.
Vec3 clamp_to_symmetry(const editmesh::Symmetry& symmetry, Vec3 start, Vec3 p) {
    // The test is made in the symmetry's local space, where the mirror planes are the coordinate
    // planes, so a sign change of a coordinate means a crossing.
    const Vec3 local_start = base::transform_point(symmetry.local_space_inv, start);
    const Vec3 local_p = base::transform_point(symmetry.local_space_inv, p);
    const std::array<float, 3> s = {local_start.x, local_start.y, local_start.z};
    std::array<float, 3> q = {local_p.x, local_p.y, local_p.z};
    for (std::size_t i = 0; i < 3; ++i) {
        if (!symmetry.axis_enabled[i]) continue;
        // With a threshold of 0.01, a start at x = 0.5 dragged to -0.2 has a negative product and
        // stops at 0; a start at 0.005 counts as on the plane and stays at 0 wherever it is
        // dragged.
        if (std::fabs(s[i]) < symmetry.snap_threshold || s[i] * q[i] < 0.0f) q[i] = 0.0f;
    }
    return base::transform_point(symmetry.local_space, Vec3{q[0], q[1], q[2]});
}

// Writes (u, v) to every corner of the UV vertex of corner h.
void tweak_write_uv_vertex(editmesh::Mesh& mesh, editmesh::HalfEdgeId h, Vec2 uv) {
    const auto& corners = mesh.vdata.uv_vertices.corner_map;
    // A corner without a valid UV vertex entry has no known partners, so it is written alone.
    if (h >= corners.size() || corners[h] >= mesh.vdata.uv_vertices.uv_vertices.size()) {
        if (h < mesh.hdata.uvs.size()) mesh.hdata.uvs[h] = uv;
        return;
    }
    // Going to the twin of the next half-edge turns around the mesh vertex one corner at a time.
    // The walk is limited by the UV vertex's own corner count, so corners across a seam, which
    // belong to another UV vertex, keep their values.
    const editmesh::UvVertex vertex = mesh.vdata.uv_vertices.uv_vertices[corners[h]];
    editmesh::HalfEdgeId c = vertex.first_corner;
    for (std::uint32_t i = 0; i < vertex.corner_count && mesh.topology.is_halfedge(c); ++i) {
        if (c < mesh.hdata.uvs.size()) mesh.hdata.uvs[c] = uv;
        c = editmesh::twin(mesh.topology.hcon[c].next);
    }
}

// Where the vertex of corner h ends up when dragged to P in a retopology
// view: onto the target under P's pixel, and kept off the far side of the
// mirror planes. None when it must stay where it is.
std::optional<Vec3> retopology_drop_point(const ToolContext& context, const document::Object& object, Vec3 start,
                                          Vec3 p) {
    if (!object.target) return std::nullopt;
    const view::ViewKey& key = context.view->key;
    const auto w = static_cast<std::int32_t>(key.width), h = static_cast<std::int32_t>(key.height);
    const document::PixelPoint pixel = document::project_to_pixel(p, w, h, document::view_projection(key.camera, w, h));
    // Only the pixel of P matters: the ray through it finds a new point on the target, which
    // replaces P's depth.
    const auto on_target = raycast_target_at_pointer(*context.view, object, pixel.x, pixel.y);
    if (!on_target) return std::nullopt;
    if (!object.snap_settings.rt_symmetry.value) return on_target;
    // Clamping comes after the ray cast, so that the mirror plane has the last word over the
    // surface.
    return clamp_to_symmetry(object.working_symmetry, start, *on_target);
}

// An alpha of 179 out of 255 makes these colours about 70% opaque. Viewport kinds other than 2 and
// 4 share the last one.
std::uint32_t dimmed_accent_colour(std::uint8_t viewport_kind) {
    if (viewport_kind == kRetopologyView) return view::pack_rgba(14, 70, 140, 179);
    if (viewport_kind == 4) return view::pack_rgba(21, 91, 21, 179);
    return view::pack_rgba(140, 70, 0, 179);
}

}  // namespace

// The result tells whether an element was hit, not whether a marker was drawn: a hit whose
// position cannot be found still answers true, and the vertex mode then shows no edge either.
bool TweakDragMode::draw_hovered_element(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
                                         const ToolContext& context) {
    if (!context.view || object >= model.objects.size()) return false;
    const auto hit = pick_editmesh_hit(*context.view, model, object, context.pointer.x, context.pointer.y);
    if (!hit) return false;
    if (const auto at = element_position(*context.view, model.objects[object], object, *hit)) {
        const std::array<float, 4> point = {at->x, at->y, at->z, 1.0f};
        draw.push_points(std::span(&point, 1), view::kIdentityModel, kMarkerWidth, 0, 0.0f,
                         viewport_accent_colour(context.viewport_kind));
    }
    return true;
}

// ---- Vertex mode ---------------------------------------------------------------

void VertexTweakMode::begin(std::uint64_t object, const ToolContext& context, document::Model& model) {
    // An element under the pointer is preferred; only without one is the nearest edge's loop
    // taken. There is one grab for all edited objects, and vertex_ and slide_ are never both set,
    // as setting one resets the other. An object that finds nothing returns early and leaves an
    // earlier object's grab alone, while a later object that finds something replaces it.
    if (!context.view || object >= model.objects.size()) return;
    const view::ViewCache& view = *context.view;
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    const bool uv = tweak_edits_uv(context);
    const auto hit = pick_editmesh_hit(view, model, object, context.pointer.x, context.pointer.y);
    if (!hit) {
        const auto h =
            pick_nearest_edge(view, model, object, context.pointer.x, context.pointer.y, view.key.element_pick_radius);
        if (!h) return;
        auto rails = mesh.edge_loop_slide_rails(uv, *h);
        if (!rails) return;
        // The copy of the positions at the press is passed to slide_edge_loop with each move,
        // along with the whole drag vector since the press.
        slide_ = EdgeSlide{object, *h, std::move(*rails), mesh.copy_positions(uv)};
        vertex_.reset();
        return;
    }
    if (hit->kind != PickElement::Kind::HalfEdge || !mesh.topology.is_halfedge(hit->id)) return;
    const editmesh::HalfEdgeId h = hit->id;
    std::optional<Vec3> start;
    // A UV is held as a point with z = 0, so that drags in UV and in 3D share the same vector
    // arithmetic.
    if (uv && h < mesh.hdata.uvs.size()) start = Vec3{mesh.hdata.uvs[h].x, mesh.hdata.uvs[h].y, 0.0f};
    const editmesh::VertexId v = mesh.topology.hcon[h].vertex;
    if (!uv && v < mesh.vdata.positions.size()) start = mesh.vdata.positions[v];
    if (!start) return;
    vertex_ = VertexDrag{object, h, *start};
    slide_.reset();
}

void VertexTweakMode::drag(std::uint64_t object, const ToolContext& context, document::Model& model) {
    // The tool calls this for each edited object, so all but the one holding the grab must return
    // here.
    const bool grabbed = (vertex_ && vertex_->object == object) || (slide_ && slide_->object == object);
    if (!grabbed || !context.view || object >= model.objects.size()) return;
    document::Object& target_object = model.objects[object];
    const auto drag = tweak_drag_vector(context, target_object);
    if (!drag) return;
    const bool uv = tweak_edits_uv(context);
    // No second object check is needed: just one of the two grabs can be set, and the test above
    // has matched it to this object.
    if (vertex_) {
        drag_vertex(*vertex_, *drag, context, target_object);
        return;
    }
    const Vec3 view_direction = document::camera_basis(context.view->key.camera).forward;
    target_object.editmesh.source_mesh.slide_edge_loop(uv, view_direction, slide_->half_edge, slide_->saved,
                                                       slide_->rails, *drag);
    mark_elements_moved(target_object, uv);
}

void VertexTweakMode::drag_vertex(const VertexDrag& grabbed, Vec3 drag, const ToolContext& context,
                                  document::Object& object) const {
    // Added to the start, not to the current value: a UV start of (0.2, 0.3) and a drag of (0.1,
    // 0) give (0.3, 0.3) however many moves came before.
    Vec3 p = grabbed.start + drag;
    if (context.viewport_kind == kRetopologyView) {
        const auto dropped = retopology_drop_point(context, object, grabbed.start, p);
        if (!dropped) return;  // off the target: the vertex stays where it was
        p = *dropped;
    }
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const bool uv = tweak_edits_uv(context);
    if (uv) {
        tweak_write_uv_vertex(mesh, grabbed.half_edge, {p.x, p.y});
        // Constraints act on the stored value, so they run after the write. They are addressed by
        // UV vertex, not by corner, and are left out for a corner that the map does not cover.
        const auto& corners = mesh.vdata.uv_vertices.corner_map;
        if (grabbed.half_edge < corners.size()) {
            document::apply_vertex_constraints(object, document::kConstrainUvVertex, corners[grabbed.half_edge]);
        }
    } else {
        const editmesh::VertexId v = mesh.topology.hcon[grabbed.half_edge].vertex;
        if (v >= mesh.vdata.positions.size()) return;
        mesh.vdata.positions[v] = p;
        // As with UVs, the position must be stored before the constraints are applied to it.
        document::apply_vertex_constraints(object, document::kConstrainVertex, v);
    }
    mark_elements_moved(object, uv);
}

// Drops the grab whichever object is named. The tool calls this once per edited object, and the
// repeated calls do nothing more.
void VertexTweakMode::end(std::uint64_t) {
    vertex_.reset();
    slide_.reset();
}

void VertexTweakMode::draw(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
                           const ToolContext& context) {
    if (!context.view || object >= model.objects.size()) return;
    // Follows the same preference and pick radius as begin, so the highlight shows what a press
    // here would grab.
    if (draw_hovered_element(object, model, draw, context)) return;
    const view::ViewCache& view = *context.view;
    const auto h =
        pick_nearest_edge(view, model, object, context.pointer.x, context.pointer.y, view.key.element_pick_radius);
    if (!h) return;
    const auto ends = edge_endpoints(view.key.stage == 1, model.objects[object], *h);
    if (!ends) return;
    const std::array<std::array<float, 4>, 2> line = {
        {{ends->first.x, ends->first.y, ends->first.z, 1.0f}, {ends->second.x, ends->second.y, ends->second.z, 1.0f}}};
    draw.push_cage_lines(line, kEdgeWidth, kSurfaceLineDepthBias, dimmed_accent_colour(context.viewport_kind), false);
}

// ---- The tool ------------------------------------------------------------------

ToolResponse TweakTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto set = editing_object_indices(model, context.viewport_kind);
    if (event.phase >= kPhaseReleased) {
        for (const std::uint64_t index : set) mode_->end(index);
        // A press that moved nothing (nothing under it, or a click) is no step.
        const bool moved = !same_movable_values(movable_values(model, context.viewport_kind), before_);
        before_.clear();
        // Taken out of the member so that the next press opens a new step. If nothing moved, the
        // recorder is dropped here and the response carries none.
        auto step = std::move(recorder_);
        return ToolResponse::finish(moved ? std::move(step) : nullptr);
    }
    if (event.phase == kPhasePressed) {
        // Without a stored "before" copy the drag could not be undone: it
        // changes nothing.
        if (!begin_drag(context, model)) return ToolResponse::finish(std::move(recorder_));
        return ToolResponse::go_on();
    }
    // Without an open recorder a move is ignored, so no change is made outside a step.
    if (event.phase == kPhaseMoved && recorder_) {
        for (const std::uint64_t index : set) mode_->drag(index, context, model);
    }
    return ToolResponse::go_on();
}

// Opens the step before any mode may touch the model. If that fails, no mode begins.
bool TweakTool::begin_drag(ToolContext& context, document::Model& model) {
    // Must be read before begin_edit_step, which is given the recorder to fill. A further press
    // within an open step keeps the first copy of the values, so the release compares against the
    // start of the whole step.
    const bool opens_step = recorder_ == nullptr;
    if (!begin_edit_step(context, model, "Tweak", recorder_)) return false;
    if (opens_step) before_ = movable_values(model, context.viewport_kind);
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        mode_->begin(index, context, model);
    }
    return true;
}

bool TweakTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                     const document::Model& model) {
    if (phase != 0) return false;
    // Tweak shows no brush.
    hide_brush_cursor(context);
    // The modes offer what they find under the pointer afresh.
    if (HoverDisplay* hover = context.services.hover_display) hover->clear_hovered_island(context.viewport);
    // Has to follow the clearing above, which would otherwise wipe the island that a mode has just
    // offered.
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        mode_->draw(index, model, draw, context);
    }
    return true;
}

DisplayFlags TweakTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    return mode_->adjust_display_flags(flags);
}

std::unique_ptr<TweakTool> make_tweak_tool(std::uint16_t mode) {
    switch (static_cast<TweakMode>(mode)) {
        case TweakMode::Island: return std::make_unique<TweakTool>(std::make_unique<IslandTweakMode>());
        case TweakMode::Bake: return std::make_unique<TweakTool>(std::make_unique<CageOffsetTweakMode>());
        case TweakMode::Default: break;
    }
    // Reached for the default mode and for any value outside the enumeration, so the caller gets a
    // tool in every case.
    return std::make_unique<TweakTool>(std::make_unique<VertexTweakMode>());
}

}  // namespace tv::tools
