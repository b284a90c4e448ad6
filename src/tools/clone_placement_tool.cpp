/*
 * Shows a mesh clone that has yet to be placed and lets the pointer move it by a gizmo. The clone
 * lives in the context's services and may be absent, so both input and drawing look it up anew on
 * each call. A press that hits a handle stores the clone's transform, and later moves and the
 * release work from that stored start through one helper. Input writes the transform that drawing
 * reads for faces, edges and gizmo alike, which keeps the three together.
 */
#include "tools/internal/clone_placement_tool.h"

#include <array>
#include <cmath>
#include <vector>

#include "tools/internal/gizmo_views.h"
#include "tools/internal/symmetry_origin_tool.h"
#include "tools/tool_context.h"

namespace tv::tools {

namespace {

using base::Vec2;

constexpr std::uint32_t kEdgePixels = 2;

// The fourth component of 1 marks a position in homogeneous coordinates, so a transform's
// translation applies to it.
std::array<float, 4> point4(const base::Vec3& p) { return {p.x, p.y, p.z, 1.0f}; }

// Fan triangles of every face; corners without a position are skipped.
std::vector<std::array<float, 4>> clone_triangles(const editmesh::Mesh& mesh) {
    // A flat list without indices: each run of three entries is one triangle.
    std::vector<std::array<float, 4>> triangles;
    const auto& topology = mesh.topology;
    std::vector<base::Vec3> corners;
    for (editmesh::FaceId f = 0; f < topology.face_count(); ++f) {
        corners.clear();
        editmesh::HalfEdgeId h = topology.fcon[f];
        // Bounded by the half-edge count: a broken loop never hangs.
        for (std::uint32_t step = 0; step < topology.halfedge_count() && topology.is_halfedge(h); ++step) {
            const editmesh::VertexId v = topology.hcon[h].vertex;
            if (v < mesh.vdata.positions.size()) corners.push_back(mesh.vdata.positions[v]);
            h = topology.hcon[h].next;
            if (h == topology.fcon[f]) break;
        }
        // Corners 0, 1, 2, 3 give the triangles (0, 1, 2) and (0, 2, 3). Fewer than three corners
        // give none, and writing the bound as i + 1 keeps the unsigned size from wrapping at zero.
        for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
            triangles.insert(triangles.end(), {point4(corners[0]), point4(corners[i]), point4(corners[i + 1])});
        }
    }
    return triangles;
}

}  // namespace

ClonePlacementTool::ClonePlacementTool() : gizmo_(true, true, gizmo_axis_colours()) {}

ToolResponse ClonePlacementTool::handle_pointer(ToolContext& context, document::Model&, const PointerEvent& event) {
    const Vec2 pointer{event.x, event.y};
    std::optional<uv::MeshClone>* clone = context.services.mesh_clone;
    // Every phase value from released upwards ends the drag. This comes before the check for a
    // missing clone, so the drag state is cleared even if the clone vanished midway.
    if (event.phase >= kPhaseReleased) {
        // The release position is the drag's last move.
        if (dragging_ && clone && *clone) move_to(context, (*clone)->transform, pointer);
        gizmo_.release();
        dragging_ = false;
        // The placement is tool state: the release never hands out a step.
        return ToolResponse::finish();
    }
    if (!clone || !*clone) return ToolResponse::go_on();
    uv::CloneTransform& placement = (*clone)->transform;
    if (event.phase == kPhasePressed) {
        // A press during a drag (its release was lost) leaves the drag
        // going from its own press.
        if (dragging_) return ToolResponse::go_on();
        // A press that misses the handles leaves dragging_ false, so the moves after it change
        // nothing.
        if (gizmo_.pick_handle(gizmo_view_of(context, pointer), placement, pointer)) {
            dragging_ = true;
            start_placement_ = placement;
        }
    } else if (event.phase == kPhaseMoved && dragging_) {
        move_to(context, placement, pointer);
    }
    return ToolResponse::go_on();
}

// Works from the placement at the press, not the last one, so moves don't add up: with the pointer
// 10 and then 30 pixels from the press, the second call applies 30 to the start, not 40.
void ClonePlacementTool::move_to(const ToolContext& context, uv::CloneTransform& placement, Vec2 pointer) {
    view::Frame moved = start_placement_;
    gizmo_.drag(gizmo_view_of(context, pointer), context.start_pointer, pointer, moved);
    placement = moved;
}

bool ClonePlacementTool::draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t,
                              const document::Model&) {
    if (!context.services.mesh_clone || !*context.services.mesh_clone) return false;
    const uv::MeshClone& clone = **context.services.mesh_clone;
    const editmesh::Mesh& mesh = clone.mesh;
    // The preview colour of meshes about to be created; faces at half
    // strength.
    const std::uint32_t colour = context.draw_style().create;
    const std::vector<std::array<float, 4>> triangles = clone_triangles(mesh);
    if (!triangles.empty()) draw.push_triangles(triangles, clone.transform, 0.0f, translucent(colour));
    const auto& hcon = mesh.topology.hcon;
    // Twin half-edges sit at h and h + 1 with h even, so steps of two draw each edge once: six
    // half-edges give three lines, at 0, 2 and 4.
    for (std::size_t h = 0; h + 1 < hcon.size(); h += 2) {
        // A half-edge stores the vertex it points to, so its start is read from its twin.
        const editmesh::VertexId a = hcon[h + 1].vertex, b = hcon[h].vertex;
        if (a >= mesh.vdata.positions.size() || b >= mesh.vdata.positions.size()) continue;
        const std::array<std::array<float, 4>, 2> line = {point4(mesh.vdata.positions[a]),
                                                          point4(mesh.vdata.positions[b])};
        draw.push_lines(clone.transform, line, kEdgePixels, 0, 0.0f, colour, false, false);
    }
    gizmo_.build_shapes(gizmo_view_of(context, context.pointer), draw, clone.transform);
    return true;
}

}  // namespace tv::tools
