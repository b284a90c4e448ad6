#include "tools/vertex_brushes.h"

#include <algorithm>
#include <cmath>

#include "document/update/constraints.h"
#include "document/update/object_edits.h"
#include "editmesh/vertex_relax.h"
#include "tools/brush_cursor.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec3;

// The unwrap and UV views edit UV vertices.
bool edits_uv(const ToolContext& context) { return context.viewport_kind < 2; }

std::uint32_t element_count(const editmesh::Mesh& mesh, bool uv) {
    return uv ? mesh.vdata.uv_vertices.uv_vertex_count() : mesh.vertex_count();
}

bool element_selected(const editmesh::Mesh& mesh, bool uv, std::uint32_t e) {
    if (!uv) return e < mesh.vdata.flags.size() && (mesh.vdata.flags[e] & editmesh::kVertexSelected) != 0;
    const auto& list = mesh.vdata.uv_vertices.uv_vertices;
    const editmesh::HalfEdgeId corner = e < list.size() ? list[e].first_corner : editmesh::kNone;
    return corner < mesh.hdata.flags.size() && (mesh.hdata.flags[corner] & editmesh::kCornerSelected) != 0;
}

// Where the brush measures an element: its UV (z = 0) in the flat UV view,
// else its 3D position (for a UV vertex, that of its mesh vertex).
std::optional<Vec3> element_position(const editmesh::Mesh& mesh, bool uv, bool flat, std::uint32_t e) {
    if (!uv) {
        if (e >= mesh.vdata.positions.size()) return std::nullopt;
        return mesh.vdata.positions[e];
    }
    const auto& list = mesh.vdata.uv_vertices.uv_vertices;
    if (e >= list.size()) return std::nullopt;
    const editmesh::HalfEdgeId corner = list[e].first_corner;
    if (flat) {
        if (corner >= mesh.hdata.uvs.size()) return std::nullopt;
        return Vec3{mesh.hdata.uvs[corner].x, mesh.hdata.uvs[corner].y, 0.0f};
    }
    if (!mesh.topology.is_halfedge(corner)) return std::nullopt;
    const editmesh::VertexId v = mesh.topology.hcon[corner].vertex;
    if (v >= mesh.vdata.positions.size()) return std::nullopt;
    return mesh.vdata.positions[v];
}

void write_uv(editmesh::Mesh& mesh, std::uint32_t e, base::Vec2 uv) {
    const editmesh::UvVertex vertex = mesh.vdata.uv_vertices.uv_vertices[e];
    editmesh::HalfEdgeId h = vertex.first_corner;
    for (std::uint32_t i = 0; i < vertex.corner_count && mesh.topology.is_halfedge(h); ++i) {
        if (h < mesh.hdata.uvs.size()) mesh.hdata.uvs[h] = uv;
        h = editmesh::twin(mesh.topology.hcon[h].next);
    }
}

struct Touched {
    std::uint32_t element;
    float weight;
};

// The elements under the brush centred at `centre`, with their weights;
// measured at `measured` positions when given (one per element).
std::vector<Touched> elements_under_brush(const ToolContext& context, const document::Object& object, Vec3 centre,
                                          const std::vector<Vec3>* measured = nullptr) {
    const editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const bool uv = edits_uv(context);
    const bool flat = context.viewport_kind == 1;
    const bool only_selected = option_or<bool>(context, ToolOptionSlot::BrushUseSelection, false);
    const float strength = option_or<float>(context, ToolOptionSlot::BrushStrength, 0.5f);
    const float radius = brush_world_radius(context, object);
    std::vector<Touched> touched;
    const std::uint32_t n = element_count(mesh, uv);
    for (std::uint32_t e = 0; e < n; ++e) {
        if (only_selected && !element_selected(mesh, uv, e)) continue;
        const auto p = measured != nullptr ? (e < measured->size() ? std::optional((*measured)[e]) : std::nullopt)
                                           : element_position(mesh, uv, flat, e);
        if (!p) continue;
        const Vec3 d = *p - centre;
        const float w = brush_falloff(std::sqrt(base::dot(d, d)), radius, strength);
        if (w > 0.0f) touched.push_back({e, w});
    }
    return touched;
}

void constrain(document::Object& object, bool uv, const std::vector<Touched>& touched) {
    const std::uint32_t kind = uv ? document::kConstrainUvVertex : document::kConstrainVertex;
    for (const Touched& t : touched) document::apply_vertex_constraints(object, kind, t.element);
}

void relax_element(editmesh::Mesh& mesh, bool uv, std::uint32_t e, float weight) {
    if (uv) editmesh::relax_uv_vertex(mesh, e, weight);
    else editmesh::relax_vertex(mesh, e, weight);
}

// The point nearest p on the boundary loop that starts at boundary
// half-edge `start`, the loop's vertices taken at `border` positions.
Vec3 nearest_on_loop(const editmesh::Topology& t, editmesh::HalfEdgeId start, const std::vector<Vec3>& border,
                     Vec3 p) {
    Vec3 best = p;
    float best_distance = INFINITY;
    editmesh::HalfEdgeId h = start;
    for (std::size_t steps = 0; steps < t.hcon.size(); ++steps) {
        const editmesh::VertexId a = t.hcon[editmesh::twin(h)].vertex, b = t.hcon[h].vertex;
        if (a >= border.size() || b >= border.size()) return p;
        const Vec3 ab = border[b] - border[a];
        const float length = base::dot(ab, ab);
        const float s = length > 0.0f ? std::clamp(base::dot(p - border[a], ab) / length, 0.0f, 1.0f) : 0.0f;
        const Vec3 q = border[a] + ab * s;
        const float d = base::dot(q - p, q - p);
        if (d < best_distance) {
            best_distance = d;
            best = q;
        }
        h = t.hcon[h].next;
        if (h == start || !t.is_halfedge(h)) break;
    }
    return best;
}

// Relaxing moves a border vertex along its border as it is now; the border
// it has bent meanwhile would shrink with every pass. Laid back onto the
// border as it was at the press, the stroke keeps the patch's outline.
void keep_on_borders(document::Object& object, const std::vector<Vec3>& border, const std::vector<Touched>& touched) {
    editmesh::Mesh& mesh = object.editmesh.source_mesh;
    const editmesh::Topology& t = mesh.topology;
    for (const Touched& e : touched) {
        if (!editmesh::is_boundary_vertex(t, e.element) || !t.is_halfedge(t.vcon[e.element])) continue;
        Vec3& p = mesh.vdata.positions[e.element];
        p = nearest_on_loop(t, t.vcon[e.element], border, p);
    }
}

}  // namespace

float brush_falloff(float distance, float radius, float strength) {
    if (!(distance < radius)) return 0.0f;
    const float t = distance / radius;
    const float w = strength * (1.0f - t * t * (3.0f - 2.0f * t));
    return w > 0.0f ? w : 0.0f;
}

std::vector<float> extra_relax_passes(float strength) {
    const float u = std::clamp(2.0f * (strength - 0.5f), 0.0f, 1.0f);
    const float p = 15.0f * u * u;
    std::vector<float> factors;
    for (int i = 0; i < static_cast<int>(std::ceil(p)); ++i) factors.push_back(std::min(p - static_cast<float>(i), 1.0f));
    return factors;
}

ToolResponse VertexBrushTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    if (event.phase >= kPhaseReleased) {
        const bool moved = !same_movable_values(movable_values(model, context.viewport_kind), before_);
        before_.clear();
        auto step = std::move(recorder_);
        return ToolResponse::finish(moved ? std::move(step) : nullptr);
    }
    if (event.phase == kPhasePressed) {
        const bool opens_step = recorder_ == nullptr;
        // Without a stored "before" copy the stroke could not be undone; a
        // stroke already made in this interaction keeps its step.
        if (!begin_edit_step(context, model, step_name(), recorder_)) return ToolResponse::finish(std::move(recorder_));
        if (opens_step) before_ = movable_values(model, context.viewport_kind);
        begin(context, model);
        return ToolResponse::go_on();
    }
    if (event.phase == kPhaseMoved && recorder_) stroke(context, model);
    return ToolResponse::go_on();
}

bool VertexBrushTool::draw(view::CustomDraw&, const ToolContext& context, std::uint8_t, const document::Model& model) {
    return draw_brush_cursor(context, model);
}

DisplayFlags VertexBrushTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    flags[4] = true;
    return flags;
}

void BrushVertexRelaxTool::stroke(const ToolContext& context, document::Model& model) {
    const bool uv = edits_uv(context);
    const std::vector<float> passes =
        extra_relax_passes(option_or<float>(context, ToolOptionSlot::BrushStrength, 0.5f));
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        document::Object& object = model.objects[index];
        const auto centre = pick_surface_at_pointer(context, object);
        if (!centre) continue;
        const std::vector<Touched> touched = elements_under_brush(context, object, *centre);
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        const auto border = borders_.find(index);
        const auto pass = [&](float factor) {
            for (const Touched& t : touched) relax_element(mesh, uv, t.element, factor * t.weight);
            constrain(object, uv, touched);
            if (!uv && border != borders_.end()) keep_on_borders(object, border->second, touched);
        };
        pass(1.0f);
        for (const float factor : passes) pass(factor);
        mark_elements_moved(object, uv);
    }
}

void BrushVertexRelaxTool::begin(const ToolContext& context, const document::Model& model) {
    if (edits_uv(context)) return;
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        borders_[index] = model.objects[index].editmesh.source_mesh.vdata.positions;
    }
}

void BrushVertexMoveTool::begin(const ToolContext& context, const document::Model& model) {
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        snapshots_[index] = model.objects[index].editmesh.source_mesh.copy_positions(edits_uv(context));
    }
}

// The brush follows the whole drag from the press: every event starts over
// from the positions at the press, and weighs the elements where they were
// then (measured where the last event left them, an element would slip out
// of the brush as it moves). The drag vector is the surface point under the
// pointer minus the one under the press in every view, so the vertices move
// with the pointer.
void BrushVertexMoveTool::stroke(const ToolContext& context, document::Model& model) {
    const bool uv = edits_uv(context);
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        document::Object& object = model.objects[index];
        const auto snapshot = snapshots_.find(index);
        if (snapshot == snapshots_.end()) continue;
        std::optional<Vec3> drag;
        if (context.viewport_kind == 0) {
            const auto press = pick_surface_at_press(context, object);
            const auto now = pick_surface_at_pointer(context, object);
            if (press && now) drag = *now - *press;
        } else {
            drag = surface_drag_vector(context, object);
        }
        const auto centre = pick_surface_at_press(context, object);
        if (!drag || !centre) continue;
        // In the unwrap 3D view UV elements are weighed at their mesh
        // vertices, which the brush does not move.
        const bool measure_at_press = !uv || context.viewport_kind == 1;
        std::vector<Touched> touched =
            elements_under_brush(context, object, *centre, measure_at_press ? &snapshot->second : nullptr);
        std::erase_if(touched, [&](const Touched& t) { return t.element >= snapshot->second.size(); });
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        for (const Touched& t : touched) {
            const Vec3 moved = snapshot->second[t.element] + *drag * t.weight;
            if (uv) write_uv(mesh, t.element, {moved.x, moved.y});
            else mesh.vdata.positions[t.element] = moved;
        }
        constrain(object, uv, touched);
        mark_elements_moved(object, uv);
    }
}

}  // namespace tv::tools
