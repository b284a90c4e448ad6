/*
 * Evens out the bake cage's per-vertex offsets under a brush, and drags a two-component offset
 * kept in the shared brush cursor record. A relax stroke picks the surface under the pointer on
 * each edited object, pulls the offsets within reach towards the mean of their neighbours and
 * stores them back in the mesh. The drag remembers the offset it finds at the press, derives the
 * new one from the pointer's travel and clears it at the end.
 */
#include "tools/internal/bake_brushes.h"

#include <cmath>
#include <utility>

#include "editmesh/circulators.h"
#include "tools/brush_cursor.h"
#include "tools/edit_steps.h"
#include "tools/internal/picking.h"

namespace tv::tools {

namespace {

constexpr float kRelaxRate = 0.2f;
constexpr float kOffsetPerPixel = 0.005f;
constexpr float kBakeFloatEpsilon = 1.1920929e-7f;

// A neighbour past the end of the list counts as 0. A vertex without neighbours gets its own
// offset back, so relaxing leaves it unchanged; v itself must lie within the list.
float mean_neighbour_offset(const editmesh::Topology& topology, const std::vector<float>& offsets,
                            editmesh::VertexId v) {
    editmesh::VertexHalfedgeCirculator around(topology, topology.vcon[v]);
    float sum = 0.0f;
    float count = 0.0f;
    while (const auto h = around.next()) {
        const editmesh::VertexId w = topology.hcon[*h].vertex;
        sum += w < offsets.size() ? offsets[w] : 0.0f;
        count += 1.0f;
    }
    return count > 0.0f ? sum / count : offsets[v];
}

// The record is the application's; a context without one keeps nothing.
BrushCursor* free_cursor(const ToolContext& context) {
    BrushCursor* cursor = context.services.brush_cursor;
    return cursor != nullptr && !cursor->in_use ? cursor : nullptr;
}

}  // namespace

void relax_cage_offsets(const editmesh::Mesh& mesh, std::vector<float>& offsets, base::Vec3 centre, float radius,
                        float strength) {
    const editmesh::Topology& topology = mesh.topology;
    if (offsets.size() < mesh.vertex_count()) offsets.resize(mesh.vertex_count(), 0.0f);
    const std::size_t n = std::min<std::size_t>(mesh.vdata.positions.size(), topology.vcon.size());
    for (editmesh::VertexId v = 0; v < n; ++v) {
        const base::Vec3 d = mesh.vdata.positions[v] - centre;
        const float w = brush_falloff(std::sqrt(base::dot(d, d)), radius, strength);
        // The negated test also skips a NaN weight. A vertex without a valid half-edge has no fan
        // to walk.
        if (!(w > 0.0f) || !topology.is_halfedge(topology.vcon[v])) continue;
        // Updated in place, so later vertices average the new offsets of earlier ones. With w 0.5,
        // offset 0 and a neighbour mean of 1, the step is 0.5 * 1 * 0.2 = 0.1.
        offsets[v] += w * (mean_neighbour_offset(topology, offsets, v) - offsets[v]) * kRelaxRate;
    }
}

DisplayFlags BakeCageRelaxTool::adjust_display_flags(const document::Model&, DisplayFlags flags) const {
    flags[4] = true;
    flags[7] = true;
    return flags;
}

void BakeCageRelaxTool::stroke(const ToolContext& context, document::Model& model) {
    const float strength = option_or<float>(context, ToolOptionSlot::BrushStrength, 0.5f);
    for (const std::uint64_t index : editing_object_indices(model, context.viewport_kind)) {
        document::Object& object = model.objects[index];
        const auto centre = pick_surface_at_pointer(context, object);
        if (!centre) continue;
        editmesh::Mesh& mesh = object.editmesh.source_mesh;
        std::vector<float> offsets = mesh.vdata.cage_offsets;
        relax_cage_offsets(mesh, offsets, *centre, brush_world_radius(context, object), strength);
        mesh.vdata.cage_offsets = std::move(offsets);
        mark_elements_moved(object, true);
    }
}

ToolResponse BakeOffsetDragTool::handle_pointer(ToolContext& context, document::Model&, const PointerEvent& event) {
    BrushCursor* cursor = free_cursor(context);
    if (event.phase >= kPhaseReleased) {
        if (cursor) cursor->drag_offset = {};
        return ToolResponse::finish();
    }
    if (event.phase == kPhasePressed) {
        // A press while the drag goes on (its release was lost) keeps the
        // offset the drag started from.
        if (std::exchange(pressed_, true)) return ToolResponse::go_on();
        if (cursor) press_offset_ = cursor->drag_offset;
        return ToolResponse::go_on();
    }
    // Measured from the press, so moves do not accumulate: 200 pixels to the right give 200 *
    // 0.005 = 1 on top of the pressed offset, however many events it took.
    const base::Vec2 d = context.pointer - context.start_pointer;
    if (event.phase == kPhaseMoved && cursor && d.x * d.x + d.y * d.y >= kBakeFloatEpsilon) {
        // Screen y grows downwards; the offset's y grows upwards.
        cursor->drag_offset = {press_offset_.x + kOffsetPerPixel * d.x, press_offset_.y - kOffsetPerPixel * d.y};
    }
    return ToolResponse::go_on();
}

}  // namespace tv::tools
