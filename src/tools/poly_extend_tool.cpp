#include "tools/internal/poly_extend_tool.h"

#include <array>
#include <utility>

#include "document/update/object_edits.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_extend_shapes.h"
#include "tools/internal/poly_fill_tool.h"
#include "tools/internal/screen_queries.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using editmesh::HalfEdgeId;
using editmesh::Mesh;

constexpr std::string_view kExtendStepName = "Poly Extend";
constexpr CursorKind kCrosshair = 3;

bool patch_has_faces(const editmesh::PreviewPatch& patch) { return patch.face_sizes && !patch.face_sizes->empty(); }

}  // namespace

bool draw_boundary_run(view::CustomDraw& draw, const Mesh& mesh, const std::vector<HalfEdgeId>& run,
                       std::uint32_t colour) {
    const editmesh::Topology& t = mesh.topology;
    const bool closed = !run.empty() && t.is_halfedge(editmesh::twin(run.front())) && t.is_halfedge(run.back()) &&
                        t.hcon[editmesh::twin(run.front())].vertex == t.hcon[run.back()].vertex;
    const auto vertices = boundary_run_vertices(t, run, closed);
    if (!vertices) {
        poly_extend::report("cannot draw a boundary with invalid topology");
        return false;
    }
    std::vector<std::array<float, 4>> points;
    points.reserve(vertices->size());
    for (const editmesh::VertexId v : *vertices) {
        if (v >= mesh.vdata.positions.size()) {
            poly_extend::report("cannot draw a boundary with a missing vertex position");
            return false;
        }
        const base::Vec3 p = mesh.vdata.positions[v];
        points.push_back({p.x, p.y, p.z, 1.0f});
    }
    draw.push_cage_lines(points, 3, kSurfaceLineDepthBias, colour, closed);
    return true;
}

PolyExtendTool::PolyExtendTool(ExtendDrag drag, PolyExtendSettings settings)
    : drag_(std::move(drag)), settings_(settings) {}

ToolResponse PolyExtendTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    if (!settings_) settings_ = PolyExtendSettings::of(context);
    const auto object = valid_active_object(model);
    if (event.phase == kPhasePressed) return press(context, model, event);
    if (event.phase == kPhaseMoved) {
        if (drag_ && object && context.view) drag_to(context, model.objects[*object], model);
        return ToolResponse::go_on();
    }
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    return release(context, model);
}

ToolResponse PolyExtendTool::press(ToolContext& context, const document::Model& model, const PointerEvent& event) {
    // Another button pressed during a drag: the drag goes on.
    if (drag_) return ToolResponse::go_on();
    const auto object = valid_active_object(model);
    if (!object || !context.view) return ToolResponse::finish();
    auto run = pick_boundary_run(*context.view, model, *object, settings_->scope, settings_->custom_count,
                                 {event.x, event.y});
    if (!run) return ToolResponse::finish();
    auto drag = ExtendDrag::make(model.objects[*object].editmesh.source_mesh, std::move(*run));
    if (!drag) return ToolResponse::finish();
    drag_ = std::move(drag);
    return ToolResponse::go_on();
}

// A bridge onto the run under the pointer; else rows towards the pointer,
// or for a closed loop off the target, a cap.
void PolyExtendTool::drag_to(const ToolContext& context, const document::Object& object,
                             const document::Model& model) {
    const Mesh& mesh = object.editmesh.source_mesh;
    const auto target = pick_boundary_run(*context.view, model, *model.active_object, settings_->scope,
                                          settings_->custom_count, context.pointer);
    std::optional<editmesh::PreviewPatch> bridge;
    if (target) bridge = poly_extend::bridge_patch(mesh, *drag_, *target);
    if (bridge) {
        drag_->patch = std::move(*bridge);
    } else if (!drag_->closed || raycast_target_at_pointer(*context.view, object, context.pointer.x, context.pointer.y)) {
        const base::Vec3 moved = surface_drag_vector(context, object).value_or(base::Vec3{});
        drag_->patch = poly_extend::extrusion_patch(object, *drag_, moved, *settings_);
    } else {
        drag_->patch = poly_extend::cap_patch(object, *drag_);
    }
    drag_->placed = true;
}

// Adds the preview to a clone of the mesh and keeps the clone when every
// face went in. Only a release that built something records a step: a
// press released where it was (its rows never placed) or a patch the mesh
// refused leaves the history as it was.
ToolResponse PolyExtendTool::release(ToolContext& context, document::Model& model) {
    std::optional<ExtendDrag> drag = std::exchange(drag_, std::nullopt);
    const auto object = valid_active_object(model);
    if (!drag || !object || !drag->placed || !patch_has_faces(drag->patch)) return ToolResponse::finish();
    // Without its "before" copy the patch is not added (the user is told).
    auto step = begin_edit_step(context, model, kExtendStepName);
    if (!step) return ToolResponse::finish();
    document::Object& o = model.objects[*object];
    Mesh extended = o.editmesh.source_mesh.clone();
    if (!editmesh::add_patch_faces(extended, drag->patch)) return ToolResponse::finish();
    o.editmesh.source_mesh = std::move(extended);
    document::mark_topology_changed(o);
    if (context.view) context.view->stale = 1;
    return ToolResponse::finish(std::move(step));
}

bool PolyExtendTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                          const document::Model& model) {
    const auto object = valid_active_object(model);
    if (!object || !context.view) return false;
    const Mesh& mesh = model.objects[*object].editmesh.source_mesh;
    if (drag_) {
        if (!draw_boundary_run(draw, mesh, drag_->run, viewport_accent_colour(context.viewport_kind))) return false;
        return !drag_->placed || draw_preview_patch(draw, mesh, drag_->patch, context.draw_style().create);
    }
    if (phase != 0) return true;
    const PolyExtendSettings settings = settings_.value_or(PolyExtendSettings::of(context));
    const auto run = pick_boundary_run(*context.view, model, *object, settings.scope, settings.custom_count,
                                       context.pointer);
    return !run || draw_boundary_run(draw, mesh, *run, context.draw_style().create);
}

CursorKind PolyExtendTool::cursor(const ToolContext& context, const document::Model& model) const {
    if (drag_) return kCrosshair;
    const auto object = valid_active_object(model);
    if (!object || !context.view) return 0;
    const PolyExtendSettings settings = settings_.value_or(PolyExtendSettings::of(context));
    const auto run = pick_boundary_run(*context.view, model, *object, settings.scope, settings.custom_count,
                                       context.pointer);
    return run ? kCrosshair : 0;
}

}  // namespace tv::tools
