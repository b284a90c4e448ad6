#pragma once

// The two rectangle-gizmo tools of the UV view.
//
// UV Transform moves and scales the selected UV islands (or the selected
// UV vertices, as the "Affect" setting says) with the gizmo drawn around
// their bounding box; with exactly one UV vertex selected it drags that
// vertex directly. A press on neither hands the press over to the
// selection tool of the same elements, so a click elsewhere selects.
//
// Packing Area Transform moves and resizes the packing area of the active
// object's texture set with the same gizmo.
//
// Each drag is one undo step ("UV Transform", "Modify Pack Area"); a drag
// that changed nothing records none, and a drag whose "before" copy could
// not be stored changes nothing. The release position counts as the drag's
// last move, since paced-out moves may not have reached the tool.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/vec.h"
#include "document/history/recorders.h"
#include "editmesh/uv_vertices.h"
#include "tools/tool.h"
#include "view/transform_gizmo.h"

namespace tv::tools {

// One UV vertex the tool moves, with its UV at the press.
struct MovedUv {
    std::uint64_t object = 0;
    editmesh::UvVertexId vertex = 0;
    base::Vec2 start;
    friend bool operator==(const MovedUv&, const MovedUv&) = default;
};

// What UV Transform works on: nothing, the bounding box of several UV
// vertices, or one UV vertex.
struct UvTransformTarget {
    enum class Kind : std::uint8_t { Nothing, Rect, Single };
    Kind kind = Kind::Nothing;
    document::Rect rect;  // Rect: (min, max - min) in UV units
    MovedUv single;       // Single
};

// Every UV vertex of the editing objects of `viewport_kind` whose first
// corner lies in a face of a selected island (`islands`) or is selected
// itself, in object and UV vertex order.
std::vector<MovedUv> collect_uv_transform_elements(const document::Model& model, bool islands,
                                                   std::uint8_t viewport_kind);
UvTransformTarget uv_transform_target(std::span<const MovedUv> elements);

// Where `start` lands when `from` becomes `to`; a side of `from` of no
// width maps to the middle of the new side.
base::Vec2 map_between_rects(base::Vec2 start, const document::Rect& from, const document::Rect& to);

class UvTransformTool final : public Tool {
public:
    UvTransformTool();

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;
    CursorKind cursor(const ToolContext& context, const document::Model& model) const override;

private:
    ToolResponse press(ToolContext& context, document::Model& model, base::Vec2 pointer);
    void drag(ToolContext& context, document::Model& model, base::Vec2 pointer);
    void refresh_target(const ToolContext& context, const document::Model& model);

    view::TransformGizmo2D gizmo_;
    UvTransformTarget target_;
    std::vector<MovedUv> moved_;
    document::Rect start_rect_;
    bool gizmo_drag_ = false;
    bool element_drag_ = false;
    bool changed_ = false;
    std::unique_ptr<document::EditMeshRecorder> recorder_;
};

class PackingAreaTool final : public Tool {
public:
    PackingAreaTool();

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    CursorKind cursor(const ToolContext& context, const document::Model& model) const override;

private:
    void drag_to(const ToolContext& context, document::TextureSet& set, base::Vec2 pointer);

    view::TransformGizmo2D gizmo_;
    bool dragging_ = false;
    bool changed_ = false;
    std::unique_ptr<document::Recorder> recorder_;
};

}  // namespace tv::tools
