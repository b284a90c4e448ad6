#pragma once

// The Poly Contour tool: builds tube sections over limb-like parts of the
// target. A press on the target (away from the edit mesh) finds the closed
// contour ring around the limb there; dragging along the limb finds a
// second ring under the pointer, and the preview is the band of quads
// joining the two rings, each with the contour vertex count option's number
// of vertices. The release adds the band as the step "Poly Contour".
//
// A press near existing topology is handed over: near a boundary edge a
// drag becomes a Poly Extend drag of the boundary run there; on an edge of
// a closed edge loop a drag slides that loop (Poly Loop's Edge Slide); on
// an edge of an open edge loop Poly Loop inserts a loop at once. The
// boundary run's vertex count, or the closed loop's edge count, is offered
// as the contour vertex count.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/vec.h"
#include "editmesh/preview_patch.h"
#include "tools/tool.h"
#include "view/viewport_state.h"

namespace tv::tools {

// What lies under the pointer for a Poly Contour press.
enum class ContourPressKind : std::uint8_t {
    FreeTarget = 0,     // the target, with no edit-mesh edge within reach
    BoundaryEdge = 1,   // an edit-mesh boundary edge within 60 pixels
    EditMeshEdge = 2,   // an edit-mesh edge whose edge loop is open
    ClosedLoopEdge = 3, // an edit-mesh edge whose edge loop is closed
    Nothing = 255,
};

class PolyContourTool final : public Tool {
public:
    // How far from a boundary edge a press still counts as near it (pixels).
    static constexpr float kBoundaryPixels = 60.0f;
    static constexpr std::uint32_t kDefaultVertexCount = 12;

    std::optional<std::uint32_t> sample_hint() override { return std::exchange(offered_count_, std::nullopt); }
    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    CursorKind cursor(const ToolContext&, const document::Model&) const override { return 3; }

    const editmesh::PreviewPatch& band() const { return patch_; }

private:
    void press(const ToolContext& context, const document::Object& object);
    void drag(const ToolContext& context, const document::Object& object);
    ToolResponse release(ToolContext& context, document::Model& model, std::uint64_t object);
    ToolResponse press_near_topology(const ToolContext& context, const document::Model& model, std::uint64_t object,
                                     ContourPressKind kind, const PointerEvent& event);
    ToolResponse hand_over(ToolContext& context, document::Model& model, std::uint64_t object);
    static bool draw_idle(view::CustomDraw& draw, const ToolContext& context, const document::Model& model,
                          std::uint64_t object);

    // What a press near existing topology picked: the closed loop's edge
    // or the boundary run, handed over once the pointer moves away.
    std::variant<std::monostate, editmesh::EdgeId, std::vector<editmesh::HalfEdgeId>> press_target_;
    PointerEvent press_event_{};
    std::optional<std::uint32_t> offered_count_;

    std::optional<std::vector<base::Vec3>> ring_a_;
    std::vector<base::Vec3> ring_b_;
    std::vector<base::Vec3> base_loop_;
    editmesh::PreviewPatch patch_;
    bool band_ready_ = false;
};

// How a press at (x, y) on object `object` would start.
ContourPressKind classify_contour_press(const view::ViewCache& view, const document::Model& model,
                                        std::uint64_t object, float x, float y);

}  // namespace tv::tools
