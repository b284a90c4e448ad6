#pragma once

// The Poly Extend tool: the artist presses on an open boundary of the
// active object's edit mesh and drags new topology out of it. The press
// picks a run of boundary half-edges around the pressed edge (how far it
// reaches is the Boundary Scope option); while dragging, the preview is
//   - a bridge of quads onto another boundary run of the same length under
//     the pointer,
//   - rows of quads pulled towards the pointer and marched over the target,
//   - or, for a closed loop dragged off the target, a triangle fan that caps
//     the hole.
// The release adds the preview to the mesh as one undo step "Poly Extend".
//
// Damaged topology (ids out of range, vertices without positions) is
// reported as one "PolyExtend: ..." line on standard error; the operation
// that met it gives up quietly and the tool stays usable.

#include <cstdint>
#include <optional>
#include <vector>

#include "base/vec.h"
#include "document/model.h"
#include "editmesh/preview_patch.h"
#include "tools/tool.h"
#include "tools/tool_context.h"
#include "view/viewport_state.h"

namespace tv::tools {

enum class BoundaryScope : std::uint8_t { Full = 0, GridCorners = 1, CustomCount = 2 };

// The tool's options as the interaction saw them when it opened.
struct PolyExtendSettings {
    BoundaryScope scope = BoundaryScope::GridCorners;
    std::uint32_t custom_count = 5;
    bool auto_subdiv = true;

    static PolyExtendSettings of(const ToolContext& context);
};

// How far from a boundary edge a press still picks it (pixels), and the
// most rows one drag builds.
inline constexpr float kExtendPickPixels = 60.0f;
inline constexpr std::uint32_t kMaxExtrusionRows = 16;

// The run of boundary half-edges around boundary half-edge h that `scope`
// takes, in loop order. Full and GridCorners stop at vertices on an enabled
// symmetry plane (GridCorners also at boundary corners: vertices of two
// edges) and give the whole loop when nothing stops them; CustomCount takes
// `custom_count` half-edges with h in the middle (one more after it than
// before for an even count).
std::optional<std::vector<editmesh::HalfEdgeId>> boundary_run_at(const editmesh::Mesh& mesh,
                                                                  const editmesh::Symmetry& symmetry,
                                                                  editmesh::HalfEdgeId h, BoundaryScope scope,
                                                                  std::uint32_t custom_count);

// boundary_run_at for the boundary edge nearest `pointer`.
std::optional<std::vector<editmesh::HalfEdgeId>> pick_boundary_run(const view::ViewCache& view,
                                                                   const document::Model& model, std::uint64_t object,
                                                                   BoundaryScope scope, std::uint32_t custom_count,
                                                                   base::Vec2 pointer);

// One line through the run's vertices, closed for a closed run, lifted off
// the faces it runs along; false (reported) for damaged topology.
bool draw_boundary_run(view::CustomDraw& draw, const editmesh::Mesh& mesh,
                       const std::vector<editmesh::HalfEdgeId>& run, std::uint32_t colour);

// The run's vertices: each half-edge's tail, and for an open run the last
// head. None for an id out of range or an empty open run.
std::optional<std::vector<editmesh::VertexId>> boundary_run_vertices(const editmesh::Topology& topology,
                                                                     const std::vector<editmesh::HalfEdgeId>& run,
                                                                     bool closed);

// `rows` rows of quads over the ring `vertices` (row 0, existing), each row a
// copy of the ring as new vertices at the origin, placed by the caller.
editmesh::PreviewPatch extrusion_grid_patch(const std::vector<editmesh::VertexId>& vertices, bool closed,
                                            std::uint32_t rows);

// A drag out of one boundary run.
struct ExtendDrag {
    std::vector<editmesh::HalfEdgeId> run;
    std::vector<editmesh::VertexId> vertices;
    std::vector<base::Vec3> positions;
    std::vector<base::Vec3> directions;  // per vertex, unit, away from the faces behind the run
    editmesh::PreviewPatch patch;
    float average_edge_length = 1.0f;
    bool closed = false;
    // Whether a drag event has placed the patch; the patch made with the
    // drag still has its new vertices at the origin.
    bool placed = false;

    static std::optional<ExtendDrag> make(const editmesh::Mesh& mesh, std::vector<editmesh::HalfEdgeId> run);
};

class PolyExtendTool final : public Tool {
public:
    PolyExtendTool() = default;
    // Takes over a drag started elsewhere, with the given options.
    PolyExtendTool(ExtendDrag drag, PolyExtendSettings settings);

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    CursorKind cursor(const ToolContext& context, const document::Model& model) const override;

    const std::optional<ExtendDrag>& drag() const { return drag_; }

private:
    ToolResponse press(ToolContext& context, const document::Model& model, const PointerEvent& event);
    void drag_to(const ToolContext& context, const document::Object& object, const document::Model& model);
    ToolResponse release(ToolContext& context, document::Model& model);

    std::optional<ExtendDrag> drag_;
    std::optional<PolyExtendSettings> settings_;  // taken from the first context the tool sees
};

}  // namespace tv::tools
