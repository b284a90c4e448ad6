/*
 * Turns a boundary loop under the pointer into a previewed fill, and reshapes that fill when one
 * of its control vertices is dragged. A press first looks for a handle to grab; failing that, it
 * picks a loop, chooses two control vertices on it and generates a patch. The patch is stored in
 * the context's poly_fill service, which drags, drawing and the cursor read back, so it outlives a
 * single press. A drag swaps one control vertex and generates the patch again from the mesh, which
 * is only read here.
 */
#include "tools/internal/poly_fill_tool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "base/vec_length.h"
#include "tools/internal/screen_queries.h"
#include "tools/poly_fill.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using editmesh::HalfEdgeId;
using editmesh::Mesh;
using editmesh::Vec3;
using editmesh::VertexId;

// Compared with the squared length of a Newell normal. That length is twice the area, so the limit
// falls at an area of about 0.00017.
constexpr float kFlatLoopNormal = std::numeric_limits<float>::epsilon();

const Mesh& mesh_of(const document::Model& model, std::uint64_t object) {
    return model.objects[object].editmesh.source_mesh;
}

// The half-edges of the loop through h by next links; none on an id out of
// range, a walk that does not close, or fewer than three half-edges.
std::optional<std::vector<HalfEdgeId>> loop_halfedges(const editmesh::Topology& topology, HalfEdgeId h) {
    std::vector<HalfEdgeId> loop;
    HalfEdgeId at = h;
    do {
        // The id is checked before it indexes hcon. The size limit stops a walk that has entered a
        // cycle not passing through h, which would otherwise never end.
        if (!topology.is_halfedge(at) || loop.size() >= topology.halfedge_count()) return std::nullopt;
        loop.push_back(at);
        at = topology.hcon[at].next;
    } while (at != h);
    if (loop.size() < 3) return std::nullopt;
    return loop;
}


// The tails' positions; vertices without one are left out.
std::vector<Vec3> tail_positions(const Mesh& mesh, std::span<const HalfEdgeId> loop) {
    std::vector<Vec3> points;
    points.reserve(loop.size());
    for (const HalfEdgeId h : loop) {
        const VertexId v = mesh.topology.halfedge_tail(h);
        // A skipped vertex shifts the points after it, so the result must not be paired with the
        // loop by index.
        if (v < mesh.vdata.positions.size()) points.push_back(mesh.vdata.positions[v]);
    }
    return points;
}

// Newell's normal: zero for a loop whose points lie on one line.
Vec3 newell_normal(std::span<const Vec3> points) {
    Vec3 n{};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 p = points[i], q = points[(i + 1) % points.size()];
        n.x += (p.y - q.y) * (p.z + q.z);
        n.y += (p.z - q.z) * (p.x + q.x);
        n.z += (p.x - q.x) * (p.y + q.y);
    }
    return n;
}


// The number of control vertices whose handles the mode shows.
std::size_t handle_count(PolyFillMode mode) {
    // Callers use this to bound indices into control_vertices, which holds two entries, so no mode
    // may return more than 2.
    switch (mode) {
        case PolyFillMode::Grid: return 2;
        case PolyFillMode::TriangleStrip: return 1;
        default: return 0;
    }
}

// The control vertex whose handle lies within reach of the pointer, the
// first one before the second.
std::optional<std::uint8_t> handle_under_pointer(const ToolContext& context, const document::Object& object) {
    // The service itself may be absent, or present without a preview; either way there is no
    // handle to hit.
    if (!context.services.poly_fill || !*context.services.poly_fill || !context.view) return std::nullopt;
    const PolyFillTopologyState& preview = **context.services.poly_fill;
    for (std::size_t i = 0; i < handle_count(context.poly_fill_mode); ++i) {
        const auto at = vertex_screen_position(*context.view, object, preview.control_vertices[i]);
        if (at && base::hypot_distance(*at, context.pointer) <= PolyFillTool::kHandlePixels) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// Fills the loop again from `controls` and keeps the result as the
// preview; a failed fill keeps the preview there was.
void replace_preview(ToolContext& context, const document::Object& object, std::array<VertexId, 2> controls) {
    if (!context.services.poly_fill || !context.view) return;
    // Works from the source mesh each time, not from the preview being replaced, so repeated drags
    // do not build on one another.
    const auto made =
        PolyFillTopologyState::generate(object.editmesh.source_mesh, context.poly_fill_mode, controls);
    if (made) *context.services.poly_fill = made->build_preview(object, context.view->key);
}

std::array<float, 4> draw_vertex(Vec3 p) { return {p.x, p.y, p.z, 1.0f}; }

// Dereferences context.view unchecked, so the caller must have tested it, as draw does.
void draw_hover_loop(view::CustomDraw& draw, const ToolContext& context, const document::Model& model,
                     std::uint64_t object) {
    const auto h = pick_fill_boundary(*context.view, model, object, context.pointer);
    const Mesh& mesh = mesh_of(model, object);
    if (!h || !mesh.topology.halfedge_is_boundary(*h)) return;
    const auto loop = loop_halfedges(mesh.topology, *h);
    if (!loop) return;
    std::vector<std::array<float, 4>> points;
    for (const Vec3 p : tail_positions(mesh, *loop)) points.push_back(draw_vertex(p));
    draw.push_lines(view::kIdentityModel, points, 3, 0, kOverlayOverTarget, viewport_accent_colour(context.viewport_kind),
                    true, false);
}

}  // namespace

std::optional<HalfEdgeId> pick_fill_boundary(const view::ViewCache& view, const document::Model& model,
                                             std::uint64_t object, base::Vec2 pointer) {
    const auto found =
        nearest_boundary_edge(view, model, object, pointer.x, pointer.y, PolyFillTool::kLoopPickPixels);
    if (!found) return std::nullopt;
    const Mesh& mesh = mesh_of(model, object);
    const editmesh::Topology& topology = mesh.topology;
    HalfEdgeId h = *found;
    if (!topology.is_halfedge(h)) return std::nullopt;
    // The search may find the side that has a face, while the loop to examine runs along the
    // boundary side. An edge with faces on both sides fails the next test.
    if (!topology.halfedge_is_boundary(h)) h = editmesh::twin(h);
    if (!topology.is_halfedge(h) || !topology.halfedge_is_boundary(h)) return std::nullopt;
    const auto loop = loop_halfedges(topology, h);
    if (!loop) return std::nullopt;
    const Vec3 n = newell_normal(tail_positions(mesh, *loop));
    // The negated comparison refuses a NaN normal along with one that is too short.
    if (!(n.x * n.x + n.y * n.y + n.z * n.z > kFlatLoopNormal)) return std::nullopt;
    return found;
}

// Draws each face of the patch as an outline. It returns false as soon as an index does not fit,
// by which time earlier faces may already have been pushed.
bool draw_preview_patch(view::CustomDraw& draw, const Mesh& mesh, const editmesh::PreviewPatch& patch,
                        std::uint32_t colour) {
    if (!patch.vertices || !patch.corners || !patch.face_sizes) return false;
    // Resolves new and existing vertices into one list in patch order, so that corners can index
    // it whatever kind of vertex they name.
    std::vector<Vec3> positions;
    positions.reserve(patch.vertices->size());
    for (const editmesh::PatchVertex& vertex : *patch.vertices) {
        if (const auto* added = std::get_if<editmesh::NewVertex>(&vertex)) {
            positions.push_back(added->position);
            continue;
        }
        const VertexId id = std::get<editmesh::ExistingVertex>(vertex).id;
        if (id >= mesh.vdata.positions.size()) return false;
        positions.push_back(mesh.vdata.positions[id]);
    }
    const std::vector<std::uint32_t>& corners = *patch.corners;
    std::size_t next = 0;
    std::vector<std::array<float, 4>> face;
    for (const std::uint8_t size : *patch.face_sizes) {
        // Sizes and corners must agree: with sizes 3 and 3 but only five corners, the second face
        // would need entries up to 6 and is rejected.
        if (next + size > corners.size()) return false;
        face.clear();
        for (std::size_t c = next; c < next + size; ++c) {
            if (corners[c] >= positions.size()) return false;
            face.push_back(draw_vertex(positions[corners[c]]));
        }
        next += size;
        draw.push_lines(view::kIdentityModel, face, 2, 0, kOverlayOverTarget, colour, true, false);
    }
    return true;
}

ToolResponse PolyFillTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto object = document::valid_active_object(model);
    if (event.phase == kPhasePressed) {
        if (!object || !context.view) return ToolResponse::finish();
        // Handles take precedence over picking a loop. Only a grabbed handle keeps the interaction
        // going; a press that picks a loop ends at once with the preview in place.
        if (const auto grabbed = handle_under_pointer(context, model.objects[*object])) {
            dragging_ = true;
            dragged_control_ = *grabbed;
            return ToolResponse::go_on();
        }
        press(context, model, *object);
        return ToolResponse::finish();
    }
    if (event.phase == kPhaseMoved) {
        if (dragging_ && object && context.view) drag_to(context, model, *object);
        return ToolResponse::go_on();
    }
    // Phases are compared by order, so released and whatever ranks above it end the drag.
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    dragging_ = false;
    return ToolResponse::finish();
}

// Picks the loop under the pointer and fills it from the tail of the picked
// half-edge and the tail a quarter of the way round.
void PolyFillTool::press(ToolContext& context, const document::Model& model, std::uint64_t object) {
    const auto h = pick_fill_boundary(*context.view, model, object, context.pointer);
    const editmesh::Topology& topology = mesh_of(model, object).topology;
    if (!h || !topology.halfedge_is_boundary(*h)) return;
    const auto loop = loop_halfedges(topology, *h);
    if (!loop) return;
    // The loop starts at the picked half-edge, so this index counts from there: 12 half-edges give
    // entry 3. A loop of three gives entry 0, which makes both controls the same vertex.
    const HalfEdgeId quarter = (*loop)[loop->size() / 4];
    replace_preview(context, model.objects[object], {topology.halfedge_tail(*h), topology.halfedge_tail(quarter)});
}

// Moves the dragged control vertex to the boundary vertex under the pointer
// when that lies on the fixed control vertex's loop.
void PolyFillTool::drag_to(ToolContext& context, const document::Model& model, std::uint64_t object) {
    if (!context.services.poly_fill || !*context.services.poly_fill) return;
    std::array<VertexId, 2> controls = (*context.services.poly_fill)->control_vertices;
    const editmesh::Topology& topology = mesh_of(model, object).topology;
    // With two controls numbered 0 and 1, this is the one not being dragged.
    const VertexId fixed = controls[1 - dragged_control_];
    if (!topology.is_vertex(fixed)) return;
    // The walk needs a boundary half-edge to follow the hole. If the one recorded for the fixed
    // vertex is not on the boundary, the drag is ignored.
    const HalfEdgeId start = topology.vcon[fixed];
    if (!topology.is_halfedge(start) || !topology.halfedge_is_boundary(start)) return;
    const auto candidate =
        nearest_boundary_vertex(*context.view, model, object, context.pointer.x, context.pointer.y, kHandlePixels);
    // Staying on the same vertex skips the refill, so small pointer moves cost no new patch.
    if (!candidate || *candidate == controls[dragged_control_]) return;
    const auto loop = loop_halfedges(topology, start);
    if (!loop || std::ranges::none_of(*loop, [&](HalfEdgeId h) { return topology.halfedge_tail(h) == *candidate; })) {
        return;
    }
    controls[dragged_control_] = *candidate;
    replace_preview(context, model.objects[object], controls);
}

bool PolyFillTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t /*phase*/,
                        const document::Model& model) {
    const auto object = document::valid_active_object(model);
    if (!object || !context.view) return false;
    draw_hover_loop(draw, context, model, *object);
    if (!context.services.poly_fill || !*context.services.poly_fill) return true;
    const PolyFillTopologyState& preview = **context.services.poly_fill;
    const document::Object& target = model.objects[*object];
    // The preview refers to mesh vertices by id, and a patch that no longer fits the mesh stops
    // the drawing before its handles.
    if (!draw_preview_patch(draw, target.editmesh.source_mesh, preview.patch, context.draw_style().create)) return false;
    const auto hovered = handle_under_pointer(context, target);
    for (std::size_t i = 0; i < handle_count(context.poly_fill_mode); ++i) {
        const VertexId v = preview.control_vertices[i];
        const auto& positions = target.editmesh.source_mesh.vdata.positions;
        // Control vertices need their own range check, since the patch drawing only checked the
        // ids listed in the patch.
        if (v >= positions.size()) continue;
        const std::array<std::array<float, 4>, 1> marker = {draw_vertex(positions[v])};
        // An empty hovered equals no index, so without a hit each handle gets the smaller size.
        const std::uint32_t size = hovered == i ? 18 : 10;
        draw.push_points(marker, view::kIdentityModel, size, 0, kOverlayOverTarget, context.draw_style().handle);
    }
    return true;
}

CursorKind PolyFillTool::cursor(const ToolContext& context, const document::Model& model) const {
    const auto object = document::valid_active_object(model);
    if (!object) return 0;
    // A missing view needs no test here because handle_under_pointer treats it as no hit.
    return handle_under_pointer(context, model.objects[*object]) ? 1 : 0;
}

}  // namespace tv::tools
