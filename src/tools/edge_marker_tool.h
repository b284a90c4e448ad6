#pragma once

// The Edge Marker: sets and clears one per-edge mark of the active object's
// edit mesh, the UV seam (unwrap and UV sets) or the sharp edge (bake set).
//
//   click an edge            toggles it; its end nearer the pointer becomes
//                            the anchor
//   click a vertex           marks (or keeps clearing) the shortest edge path
//                            from the anchor to it, which becomes the anchor
//   click the anchor vertex  marks the edge loop through the anchor edge
//   drag along edges         sets every edge the stroke followed to the
//                            opposite of the first one's state
//
// A release under 6 px of movement is a click. Each click or stroke that
// changed something is one undo step, "Edge Marker". The anchor lives in
// the object (document::EdgeAnchor) and survives tool switches.

#include <cstdint>
#include <optional>

#include "tools/edge_stroke_tracker.h"
#include "tools/tool.h"
#include "tools/tool_context.h"
#include "tools/tool_kinds.h"

namespace tv::tools {

inline constexpr float kStrokeMinLength = 6.0f;  // pixels of movement that make a stroke

// What a click would act on: a vertex (the head of `halfedge`) or an edge.
struct EdgeMarkerTarget {
    bool vertex = false;
    editmesh::HalfEdgeId halfedge = 0;
    bool tail_nearer = false;  // edge targets: the tail is nearer the pointer
};

// The vertex under the pointer when the object has an anchor, else the
// nearest edge within the element pick radius.
std::optional<EdgeMarkerTarget> edge_marker_target(const view::ViewCache& view, const document::Model& model,
                                                   std::uint64_t object, base::Vec2 pointer);

// What a click on `target` does (see the header comment); false when it
// changed nothing.
bool mark_path_to_target(document::Object& object, EdgeMarkerMode mode, const EdgeMarkerTarget& target, bool uv);

// Sets the stroke's edges to the opposite of the first one's state and
// moves the anchor to the stroke's end.
void apply_stroke_marks(document::Object& object, EdgeMarkerMode mode, const StrokeEdges& stroke);

class EdgeMarkerTool : public Tool {
public:
    explicit EdgeMarkerTool(EdgeMarkerMode mode) : mode_(mode) {}

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;

    const EdgeStrokeTracker& tracker() const { return tracker_; }

private:
    EdgeMarkerMode mode_;
    EdgeStrokeTracker tracker_;
};

// The anchor marker of the object: squares after a clearing action, discs
// after a marking one. False when the anchor has no pixel.
bool draw_edge_anchor(view::CustomDraw& draw, const view::ViewCache& view, const document::Object& object);

}  // namespace tv::tools
