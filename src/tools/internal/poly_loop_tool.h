#pragma once

// The Poly Loop tool: works on the edge loops and rings of the active
// object's edit mesh, by the Operation option:
//   Insert      a press cuts a new edge loop across the quad ring of the
//               edge under the pointer, where the pointer lies along it; a
//               drag slides the new loop;
//   Dissolve    a press dissolves the edge loop through the edge;
//   Edge Slide  a press takes the edge loop through the edge; a drag slides
//               it between its neighbouring loops;
//   Tag         a press moves the ring tag of the edge's quad ring onto the
//               edge.
// Every interaction that changes something is one undo step "PolyLoop",
// handed to the history on release; a slide left where it was is none. Idle, the tool previews
// what a press would do.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/vec.h"
#include "document/history/recorders.h"
#include "editmesh/mesh.h"
#include "editmesh/slide.h"
#include "tools/edit_steps.h"
#include "tools/tool.h"
#include "tools/tool_context.h"

namespace tv::tools {

enum class PolyLoopMode : std::uint8_t { Insert = 0, Dissolve = 1, EdgeSlide = 2, Tag = 3 };

PolyLoopMode poly_loop_mode(const ToolContext& context);

// An edge loop ready to slide: its rails, the positions before the slide
// (UV positions in the UV views) and the loop half-edge the drag is
// measured across.
struct LoopSlide {
    std::vector<editmesh::EdgeSlideRail> rails;
    std::vector<base::Vec3> saved;
    editmesh::HalfEdgeId start = editmesh::kNone;
    bool uv_space = false;

    // The slide of the edge loop through h; none when it has no rails.
    static std::optional<LoopSlide> prepare(const editmesh::Mesh& mesh, bool uv_space, editmesh::HalfEdgeId h);
};

// Whether tools in a view of this kind edit UV positions.
constexpr bool edits_uv_space(std::uint8_t viewport_kind) { return viewport_kind <= 1; }

// What an Insert press at `pointer` would cut: a line across the quad ring
// of the nearest edge, where the pointer lies along it; false with no edge
// near.
bool draw_loop_insert_preview(view::CustomDraw& draw, const view::ViewCache& view, const document::Model& model,
                              std::uint64_t object, base::Vec2 pointer, std::uint32_t colour);
// The edge loop through h as one line; false when it cannot be walked.
bool draw_edge_loop(view::CustomDraw& draw, const editmesh::Mesh& mesh, editmesh::HalfEdgeId h, std::uint32_t colour);

class PolyLoopTool final : public Tool {
public:
    PolyLoopTool() = default;
    // A tool that runs `mode` whatever the Operation option says.
    explicit PolyLoopTool(PolyLoopMode mode) : mode_(mode) {}

    // A tool in Edge Slide holding the slide of the loop through `edge`,
    // with no step yet; null when the loop cannot slide.
    static std::unique_ptr<PolyLoopTool> from_edge(const editmesh::Mesh& mesh, std::uint8_t viewport_kind,
                                                   editmesh::EdgeId edge);

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;

    const std::optional<LoopSlide>& slide() const { return slide_; }

private:
    ToolResponse press(ToolContext& context, document::Model& model, const PointerEvent& event);
    bool run_operation(ToolContext& context, document::Object& object, editmesh::HalfEdgeId h, float t);
    void slide_to(const ToolContext& context, document::Object& object);

    std::optional<LoopSlide> slide_;
    std::unique_ptr<document::EditMeshRecorder> step_;
    std::vector<EditMeshContents> before_;  // the meshes as the step found them
    std::optional<PolyLoopMode> mode_;  // taken from the first context the tool sees
};

}  // namespace tv::tools
