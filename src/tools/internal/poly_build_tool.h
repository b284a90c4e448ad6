#pragma once

// The Poly Build tool: the artist builds the active object's edit mesh
// polygon by polygon over the target. A click on empty target places a
// build point; hovering inside the polygon of the nearest points offers a
// quad or triangle that a click creates; a press on a vertex or build point
// drags it over the target (merging with a vertex it is dropped on); near a
// boundary edge a press closes it into a triangle, turns the triangle
// behind it into a quad, or extrudes it into a quad that follows the
// pointer; a click on a face deletes it.
//
// Every press-drag-release is one undo step "Poly Build" holding the edit
// mesh (build points included) as it was before the press. What a press
// acts on is decided by poly_build_hover_action, which the preview drawing
// asks too, so what is drawn is what a press does.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/small_vector.h"
#include "document/history/recorders.h"
#include "editmesh/topology.h"
#include "tools/edit_steps.h"
#include "tools/tool.h"
#include "tools/tool_context.h"
#include "view/view_pick_data.h"

namespace tv::tools {

using view::PickElement;

enum class PolyBuildMode : std::uint8_t { BuildPoints = 0, PlacePoints = 1, Drag = 2, Extrude = 3 };
enum class PolyBuildTopology : std::uint8_t { Quads = 0, Triangles = 1 };

// The tool's options as the interaction saw them when it opened.
struct PolyBuildSettings {
    PolyBuildMode mode = PolyBuildMode::Drag;
    PolyBuildTopology topology = PolyBuildTopology::Quads;
    bool merge_on_drop = true;

    static PolyBuildSettings of(const ToolContext& context);
};

// What a press or drag acts on. A payload left empty means "already done"
// or "nothing found yet".
namespace poly_build {
using Corners = base::SmallVector<PickElement, 4>;
struct Idle {};
struct DragElement {
    PickElement element;
};
struct DragEdge {
    editmesh::EdgeId base = 0;
    editmesh::EdgeId fresh = 0;  // the far edge of the extrusion quad
    bool placed = false;         // a drag has put the far edge on the target
};
struct Quad {
    std::optional<Corners> corners;  // four, in polygon order
};
struct Triangle {
    std::optional<Corners> corners;  // three, in polygon order
};
struct DeleteFace {
    std::optional<editmesh::FaceId> face;
};
struct EdgeToTriangle {
    std::optional<editmesh::EdgeId> edge;
};
struct TriangleToQuad {
    std::optional<editmesh::EdgeId> edge;
};
struct ExtrudeEdge {
    std::optional<editmesh::EdgeId> edge;
};
struct PlacePoint {
    float x = 0;
    float y = 0;
};
struct RemoveBuildPoint {
    std::optional<std::uint64_t> index;
};
}  // namespace poly_build

using PolyBuildAction =
    std::variant<poly_build::Idle, poly_build::DragElement, poly_build::DragEdge, poly_build::Quad,
                 poly_build::Triangle, poly_build::DeleteFace, poly_build::EdgeToTriangle, poly_build::TriangleToQuad,
                 poly_build::ExtrudeEdge, poly_build::PlacePoint, poly_build::RemoveBuildPoint>;

// What a press at the context's pointer would act on, in priority order:
// an element under the pointer, a boundary edge (modes Drag and Extrude), a
// face, the candidate polygon (Build Points), the target (Build and Place
// Points). Never fails: Idle when nothing applies.
PolyBuildAction poly_build_hover_action(const document::Model& model, std::uint64_t object,
                                        const ToolContext& context);

// The quad or triangle spanned by the points nearest the pointer, when it
// passes every screen test (Build Points mode only).
std::optional<PolyBuildAction> candidate_polygon_at_pointer(const document::Model& model, std::uint64_t object,
                                                            const ToolContext& context);

// The quad made by extruding edge a into edge b.
struct QuadAcross {
    editmesh::VertexId q0 = 0, q1 = 0, q3 = 0, q2 = 0;  // base tail, base head, far vertices at q0 and q1
    editmesh::EdgeId side_q3_q0 = 0;
    editmesh::EdgeId side_q1_q2 = 0;
    editmesh::FaceId face = 0;
    editmesh::HalfEdgeId base_inside = 0;  // the half-edge of a inside the quad
};
std::optional<QuadAcross> find_quad_across_edges(const editmesh::Topology& topology, editmesh::EdgeId a,
                                                 editmesh::EdgeId b);

// The far edge (A', B') of an extrusion of boundary edge a towards the
// pointer: centred on the pointer (mirrored to the outside of the mesh), as
// long on the screen as the base edge, on the target where the rays hit it
// (a miss keeps the base position). With `fresh`, the far edge of the
// existing quad across a and *fresh is placed again.
std::optional<std::pair<base::Vec3, base::Vec3>> extrusion_edge_placement(const document::Object& object,
                                                                          const view::ViewCache& view,
                                                                          editmesh::EdgeId a,
                                                                          std::optional<editmesh::EdgeId> fresh,
                                                                          base::Vec2 pointer);
// The same far edge only when both its ends lie on the target.
std::optional<std::pair<base::Vec3, base::Vec3>> extrusion_edge_on_target(const document::Object& object,
                                                                          const view::ViewCache& view,
                                                                          editmesh::EdgeId a,
                                                                          std::optional<editmesh::EdgeId> fresh,
                                                                          base::Vec2 pointer);

class PolyBuildTool final : public Tool {
public:
    PolyBuildTool() = default;
    // Takes over an interaction that another tool began: `step` is its undo
    // step, `action` what the next event goes on with.
    PolyBuildTool(std::unique_ptr<document::EditMeshRecorder> step, PolyBuildAction action)
        : pending_step_(std::move(step)), action_(std::move(action)) {}

    // Snapshot failures refuse the edit: see edit_steps.h.
    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;

    // Performs one step of `action` at the context's pointer on the model's
    // object `object` and gives the action that follows.
    static PolyBuildAction apply_action(document::Model& model, std::uint64_t object, PolyBuildAction action,
                                        ToolContext& context);

    const PolyBuildAction& action() const { return action_; }

private:
    ToolResponse release(ToolContext& context, document::Model& model, std::optional<std::uint64_t> object);

    std::unique_ptr<document::EditMeshRecorder> pending_step_;
    // The meshes as the step found them; none when the step came from
    // another tool, which changed them already.
    std::optional<std::vector<EditMeshContents>> before_;
    PolyBuildAction action_;
};

}  // namespace tv::tools
