/*
 * Builds a band of quads around a limb of the target from a press, drag and release, and passes
 * presses near existing topology on to other tools. A press is first classified: free target
 * stores a ring that later moves join to a second ring, while a boundary run or closed loop is
 * kept until the pointer has moved far enough to hand it over. The move and release steps go by
 * which of the two was stored, the kept topology or the first ring. The mesh changes on release,
 * inside an edit step, and drawing reads the same state to preview the outcome.
 */
#include "tools/internal/poly_contour_tool.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include "base/vec_length.h"
#include "document/update/object_edits.h"
#include "tools/edit_steps.h"
#include "tools/internal/element_selection.h"
#include "tools/internal/picking.h"
#include "tools/internal/poly_extend_tool.h"
#include "tools/internal/poly_fill_tool.h"
#include "tools/internal/poly_loop_tool.h"
#include "tools/internal/screen_queries.h"
#include "tools/poly_contour_ring.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

namespace {

using base::Vec3;

constexpr const char* kContourStepName = "Poly Contour";
constexpr std::uint32_t kContourHoverColour = view::pack_rgba(255, 210, 60, 255);
constexpr std::uint32_t kPendingRingColour = view::pack_rgba(160, 160, 160, 255);
constexpr std::uint32_t kRingWidth = 2;

// An unset option gives the tool's default, and any value is forced into the allowed range. Press
// and drag both read it here, so the two rings of a band get the same count.
std::uint32_t vertex_count_of(const ToolContext& context) {
    const std::uint32_t count = option_or(context, ToolOptionSlot::VertexCount, PolyContourTool::kDefaultVertexCount);
    return std::clamp(count, kMinVertexCount, kMaxVertexCount);
}

std::optional<std::vector<Vec3>> ring_under(const ToolContext& context, const document::Object& object,
                                            base::Vec2 pixel) {
    // Without a view there is no camera or size to cast the ray with, so the answer is the same as
    // for a ray that misses.
    if (!context.view) return std::nullopt;
    const view::ViewKey& key = context.view->key;
    return contour_ring_at(object, key.camera, key.width, key.height, pixel.x, pixel.y);
}

// Both halves of the edge are tested because a pick may return either one, and the open side can
// be on its twin. The handle is checked first, before the topology is asked about it.
bool is_boundary_edge(const editmesh::Topology& topology, editmesh::HalfEdgeId h) {
    return topology.is_halfedge(h) &&
           (topology.halfedge_is_boundary(h) || topology.halfedge_is_boundary(editmesh::twin(h)));
}

void draw_ring(view::CustomDraw& draw, std::span<const Vec3> ring, std::uint32_t colour) {
    // Cleared or degenerate rings draw nothing, so callers can pass a second ring that does not
    // exist yet.
    if (ring.size() <= 2) return;
    std::vector<std::array<float, 4>> points;
    points.reserve(ring.size());
    for (const Vec3 p : ring) points.push_back({p.x, p.y, p.z, 1.0f});
    // Pulled towards the eye: the ring lies on the surface it goes round, and
    // its straight pieces cut through the surface between their ends.
    draw.push_lines(view::kIdentityModel, points, kRingWidth, 0, -2.0f, colour, true, false);
}

// Whether the edge loop through h, followed from its twin, comes back to
// its start within half the half-edges.
bool edge_loop_is_closed(const editmesh::Topology& topology, editmesh::HalfEdgeId h) {
    const editmesh::HalfEdgeId start = editmesh::twin(h);
    // Half the half-edges is the number of edges, which bounds the walk even if it enters a cycle
    // that misses the start. With 16 half-edges there are 8 steps, still enough for a loop of 8
    // edges, whose eighth step returns to the start.
    const std::size_t limit = topology.hcon.size() / 2;
    editmesh::HalfEdgeId at = start;
    for (std::size_t steps = 0; steps < limit; ++steps) {
        const auto next = topology.next_loop_halfedge(at);
        // A loop that cannot be continued is open, and so is one that runs out of steps below.
        if (!next || *next == editmesh::kNone) return false;
        if (*next == start) return true;
        at = *next;
    }
    return false;
}

// The edit-mesh edge a press at (x, y) picks with the view's edge radius,
// when it shows on screen.
std::optional<editmesh::HalfEdgeId> visible_edge_at(const view::ViewCache& view, const document::Model& model,
                                                    std::uint64_t object, float x, float y) {
    const auto h = pick_nearest_edge(view, model, object, x, y, view.key.element_pick_radius);
    // An edge within the pick radius is still refused when it has no projection on screen.
    if (!h || !project_edge_to_screen(view, model.objects[object], *h)) return std::nullopt;
    return h;
}

// A press must move this far (squared pixels) before a handed-over drag starts.
constexpr float kHandOverDistanceSquared = 25.0f;

// Saturates instead of wrapping, so a huge size cannot turn into a small offered count.
std::uint32_t clamped_count(std::size_t n) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// The second ring of a band as the band aligned it: its last half of
// vertices.
std::vector<Vec3> second_ring_of(const editmesh::PreviewPatch& band) {
    std::vector<Vec3> ring;
    if (!band.vertices) return ring;
    // The band stores ring a and then ring b, equally long, so 32 vertices give the second ring at
    // indices 16 to 31. Those entries must be new vertices, as contour_band makes them, since
    // std::get throws on the other kind. An empty band gives an empty ring.
    const std::size_t n = band.vertices->size() / 2;
    for (std::size_t i = n; i < band.vertices->size(); ++i) {
        ring.push_back(std::get<editmesh::NewVertex>((*band.vertices)[i]).position);
    }
    return ring;
}

}  // namespace

ContourPressKind classify_contour_press(const view::ViewCache& view, const document::Model& model,
                                        std::uint64_t object, float x, float y) {
    if (object >= model.objects.size()) return ContourPressKind::Nothing;
    const document::Object& o = model.objects[object];
    // The order of the tests decides overlapping cases. A boundary edge within kBoundaryPixels
    // wins over everything else, even when the target is also under the pointer.
    const auto near = pick_nearest_edge(view, model, object, x, y, PolyContourTool::kBoundaryPixels);
    if (near && is_boundary_edge(o.editmesh.source_mesh.topology, *near)) return ContourPressKind::BoundaryEdge;
    // Free target needs all three: no edge close by, no edit-mesh surface under the pointer, and a
    // hit on the target. An interior edge close by therefore blocks a new ring and leads on to the
    // edge pick below.
    if (!near && !raycast_object_under_pointer(view, model, object, x, y) &&
        raycast_target_at_pointer(view, o, x, y)) {
        return ContourPressKind::FreeTarget;
    }
    // This pick uses the view's own element radius, not kBoundaryPixels, so it can find a
    // different edge or none at all.
    const auto edge = visible_edge_at(view, model, object, x, y);
    if (!edge) return ContourPressKind::Nothing;
    return edge_loop_is_closed(o.editmesh.source_mesh.topology, *edge) ? ContourPressKind::ClosedLoopEdge
                                                                         : ContourPressKind::EditMeshEdge;
}

ToolResponse PolyContourTool::handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) {
    const auto object = document::valid_active_object(model);
    if (event.phase == kPhasePressed) {
        // Nothing can be picked without an object and a view. Ending here also lets
        // press_near_topology dereference context.view without a test of its own.
        if (!object || !context.view) return ToolResponse::finish();
        const auto kind = classify_contour_press(*context.view, model, *object, context.pointer.x, context.pointer.y);
        if (kind != ContourPressKind::FreeTarget) return press_near_topology(context, model, *object, kind, event);
        press(context, model.objects[*object]);
        // press leaves ring_a_ unset when no ring is found, and that ends the tool at once.
        return ring_a_ ? ToolResponse::go_on() : ToolResponse::finish();
    }
    if (event.phase == kPhaseMoved) {
        if (!std::holds_alternative<std::monostate>(press_target_)) {
            const float dx = event.x - press_event_.x, dy = event.y - press_event_.y;
            // Distances are compared squared, and the limit itself counts as a drag: a move of (3,
            // 4) gives 25 and hands over, while (3, 3) gives 18 and keeps waiting.
            if (dx * dx + dy * dy < kHandOverDistanceSquared) return ToolResponse::go_on();
            if (!object) return ToolResponse::finish();
            return hand_over(context, model, *object);
        }
        // drag dereferences ring_a_, so it must not run unless a press has stored a ring.
        if (ring_a_ && object) drag(context, model.objects[*object]);
        return ToolResponse::go_on();
    }
    // Phases are compared by order: those below released are ignored, and released or later goes
    // to release. A kept press that was not dragged arrives there without a ring and ends with no
    // edit.
    if (event.phase < kPhaseReleased) return ToolResponse::go_on();
    if (!object) return ToolResponse::finish();
    return release(context, model, *object);
}

// Near existing topology the press is kept for the tool that takes over:
// an open loop goes to Poly Loop's Insert at once; a boundary run or a
// closed loop waits for the drag and offers its count meanwhile.
ToolResponse PolyContourTool::press_near_topology(const ToolContext& context, const document::Model& model,
                                                  std::uint64_t object, ContourPressKind kind,
                                                  const PointerEvent& event) {
    const view::ViewCache& view = *context.view;
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    switch (kind) {
        case ContourPressKind::BoundaryEdge: {
            // The custom count of 0 has no effect, because boundary_run_at reads it just for the
            // CustomCount scope.
            auto run = pick_boundary_run(view, model, object, BoundaryScope::GridCorners, 0,
                                         {context.pointer.x, context.pointer.y});
            if (!run || run->empty()) return ToolResponse::finish();
            const editmesh::Topology& t = mesh.topology;
            // The run is closed when the tail of its first half-edge, read as the head of the
            // twin, is the head of its last. Both handles are checked before the lookups.
            const bool closed = t.is_halfedge(editmesh::twin(run->front())) && t.is_halfedge(run->back()) &&
                                t.hcon[editmesh::twin(run->front())].vertex == t.hcon[run->back()].vertex;
            // The count offered is one of vertices, not edges: an open run of 5 edges has 6
            // vertices, a closed one has 5. It must be taken before the run is moved away on the
            // next line.
            offered_count_ = clamped_count(run->size() + (closed ? 0 : 1));
            press_target_ = std::move(*run);
            break;
        }
        case ContourPressKind::ClosedLoopEdge: {
            // The classification returns just a kind, so the edge is picked again with the same
            // query.
            const auto h = visible_edge_at(view, model, object, context.pointer.x, context.pointer.y);
            if (!h) return ToolResponse::finish();
            const auto loop = edge_loop_halfedges(mesh, *h);
            if (!loop) return ToolResponse::finish();
            offered_count_ = clamped_count(loop->size());
            press_target_ = editmesh::edge_of(*h);
            break;
        }
        case ContourPressKind::EditMeshEdge:
            return ToolResponse::replace(std::make_unique<PolyLoopTool>(PolyLoopMode::Insert));
        default:
            return ToolResponse::finish();
    }
    // The whole event is kept, since its position is the origin of the drag distance and a Poly
    // Loop hand-over replays it.
    press_event_ = event;
    return ToolResponse::go_on();
}

// The drag away from a press near topology: a boundary run becomes a Poly
// Extend drag, a closed loop a Poly Loop edge slide that has seen the press.
ToolResponse PolyContourTool::hand_over(ToolContext& context, document::Model& model, std::uint64_t object) {
    // Taking the target out clears the member before anything can fail, so one press is handed
    // over at most once.
    auto target = std::exchange(press_target_, std::monostate{});
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    if (auto* run = std::get_if<std::vector<editmesh::HalfEdgeId>>(&target)) {
        auto drag = ExtendDrag::make(mesh, std::move(*run));
        if (!drag) return ToolResponse::finish();
        const PolyExtendSettings settings{.scope = BoundaryScope::GridCorners, .custom_count = 1, .auto_subdiv = false};
        return ToolResponse::replace(std::make_unique<PolyExtendTool>(std::move(*drag), settings));
    }
    const auto* edge = std::get_if<editmesh::EdgeId>(&target);
    if (!edge) return ToolResponse::finish();
    auto loop = PolyLoopTool::from_edge(mesh, context.viewport_kind, *edge);
    if (!loop) return ToolResponse::finish();
    // The new tool has not seen the press, so it gets the stored event before it takes over. If it
    // does not want to go on after that, there is no slide to continue and this tool ends too.
    ToolResponse pressed = loop->handle_pointer(context, model, press_event_);
    if (!pressed.is_continue()) return ToolResponse::finish();
    return ToolResponse::replace(std::move(loop));
}

void PolyContourTool::press(const ToolContext& context, const document::Object& object) {
    const auto ring = ring_under(context, object, context.start_pointer);
    if (!ring) return;
    base_loop_ = *ring;
    // The unsampled ring stays in base_loop_, so a later change of the vertex count resamples the
    // full ring and not an already reduced one.
    ring_a_ = resample_closed_ring(base_loop_, vertex_count_of(context));
    ring_b_.clear();
    patch_ = {};
    band_ready_ = !ring_a_->empty();
}

void PolyContourTool::drag(const ToolContext& context, const document::Object& object) {
    // Without a stored base ring it is looked up again from where the press began, not from the
    // current pointer. If that fails, both rings and the patch are emptied so no old band remains.
    if (base_loop_.empty()) {
        const auto ring = ring_under(context, object, context.start_pointer);
        if (!ring) {
            ring_a_->clear();
            ring_b_.clear();
            patch_ = {};
            return;
        }
        base_loop_ = *ring;
    }
    const std::uint32_t count = vertex_count_of(context);
    // Resampled on each move, so a count changed during the drag reaches both rings together;
    // contour_band gives nothing for rings of different sizes.
    ring_a_ = resample_closed_ring(base_loop_, count);
    const auto second = ring_under(context, object, context.pointer);
    // Off the limb the old band is dropped, so letting go there after a real drag adds no faces.
    // The first ring stays and is drawn in the pending colour.
    if (!second) {
        ring_b_.clear();
        patch_ = {};
        band_ready_ = false;
        return;
    }
    patch_ = contour_band(*ring_a_, resample_closed_ring(*second, count));
    // The second ring is read back from the patch because contour_band may have reversed and
    // rotated it. An empty band leaves it empty and marks the band as not ready.
    ring_b_ = second_ring_of(patch_);
    band_ready_ = !ring_b_.empty();
}

ToolResponse PolyContourTool::release(ToolContext& context, document::Model& model, std::uint64_t object) {
    // Taking the ring out returns the tool to its idle state whichever way the release ends.
    const auto ring = std::exchange(ring_a_, std::nullopt);
    // A click makes the ring itself: one row of quads round the limb.
    if (ring && base::squared_length(context.pointer - context.start_pointer) < kHandOverDistanceSquared) {
        patch_ = contour_click_band(model.objects[object], *ring);
    }
    // Checked before the edit step begins, so a release that would add nothing creates no step.
    if (!ring || !patch_.face_sizes || patch_.face_sizes->empty()) return ToolResponse::finish();
    auto step = begin_edit_step(context, model, kContourStepName);
    if (!step) return ToolResponse::finish();
    document::Object& o = model.objects[object];
    // The faces are added to a copy, which replaces the mesh on success. A failed add therefore
    // leaves the document's mesh as it was.
    editmesh::Mesh grown = o.editmesh.source_mesh.clone();
    if (editmesh::add_patch_faces(grown, patch_)) {
        o.editmesh.source_mesh = std::move(grown);
        document::mark_topology_changed(o);
        // The view's cached data was built for the old topology and has to be marked as out of
        // date.
        if (context.view) context.view->stale = 1;
    }
    patch_ = {};
    return ToolResponse::finish(std::move(step));
}

bool PolyContourTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
                           const document::Model& model) {
    const auto object = document::valid_active_object(model);
    if (!object || !context.view) return false;
    const document::Object& o = model.objects[*object];
    const editmesh::Mesh& mesh = o.editmesh.source_mesh;
    // A press near topology waits for its drag: what it would hand over.
    if (const auto* run = std::get_if<std::vector<editmesh::HalfEdgeId>>(&press_target_)) {
        return draw_boundary_run(draw, mesh, *run, kContourHoverColour);
    }
    if (const auto* edge = std::get_if<editmesh::EdgeId>(&press_target_)) {
        // The stored value is an edge id, while draw_edge_loop takes a half-edge; twice the id is
        // one of the edge's two half-edges.
        return draw_edge_loop(draw, mesh, 2 * *edge, viewport_accent_colour(context.viewport_kind));
    }
    // With no ring, the hover preview is drawn in phase 0 alone; other phases draw nothing.
    if (!ring_a_) return phase != 0 || draw_idle(draw, context, model, *object);
    draw_ring(draw, *ring_a_, band_ready_ ? viewport_accent_colour(context.viewport_kind) : kPendingRingColour);
    draw_ring(draw, ring_b_, kContourHoverColour);
    if (patch_.face_sizes && !patch_.face_sizes->empty()) {
        return draw_preview_patch(draw, mesh, patch_, kContourHoverColour);
    }
    return true;
}

// What a press at the pointer would start, by what lies under it.
bool PolyContourTool::draw_idle(view::CustomDraw& draw, const ToolContext& context, const document::Model& model,
                                std::uint64_t object) {
    const view::ViewCache& view = *context.view;
    const base::Vec2 at = context.pointer;
    const editmesh::Mesh& mesh = model.objects[object].editmesh.source_mesh;
    switch (classify_contour_press(view, model, object, at.x, at.y)) {
        case ContourPressKind::FreeTarget:
            // The hover ring keeps all its points as found and is not resampled to the vertex
            // count, so it follows the surface more closely than a coarse first ring would.
            if (const auto ring = ring_under(context, model.objects[object], at)) draw_ring(draw, *ring, kContourHoverColour);
            return true;
        case ContourPressKind::BoundaryEdge: {
            // Same query as in press_near_topology, so the highlighted run is the one a press here
            // would keep.
            const auto run = pick_boundary_run(view, model, object, BoundaryScope::GridCorners, 0, at);
            return !run || draw_boundary_run(draw, mesh, *run, kContourHoverColour);
        }
        case ContourPressKind::EditMeshEdge:
            draw_loop_insert_preview(draw, view, model, object, at, kContourHoverColour);
            return true;
        case ContourPressKind::ClosedLoopEdge:
            if (const auto h = visible_edge_at(view, model, object, at.x, at.y)) {
                draw_edge_loop(draw, mesh, *h, viewport_accent_colour(context.viewport_kind));
            }
            return true;
        default: return true;
    }
}

}  // namespace tv::tools
