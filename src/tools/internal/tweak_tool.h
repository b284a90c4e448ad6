#pragma once

// Tweak: drags the one element under the pointer. What a drag does is up
// to the tool's mode:
// - VertexTweakMode moves a vertex (a UV vertex in the unwrap and UV views)
//   with the pointer, or slides the edge loop through the edge under it;
// - IslandTweakMode (unwrap and UV views, island transform chosen) moves,
//   rotates or scales the whole UV island under the pointer;
// - CageOffsetTweakMode (bake views) changes a vertex's cage offset by a
//   drag along its normal as seen on the screen.
// Every drag that moved something is one undoable step, "Tweak"; a drag
// whose step cannot be recorded changes nothing.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/vec.h"
#include "editmesh/slide.h"
#include "tools/edit_steps.h"
#include "tools/tool.h"
#include "tools/tool_context.h"
#include "view/view_pick_data.h"

namespace tv::tools {

// What a Tweak drag does with each object of the editing set.
class TweakDragMode {
public:
    virtual ~TweakDragMode() = default;
    // At the press, after the step stored the meshes.
    virtual void begin(std::uint64_t object, const ToolContext& context, document::Model& model) = 0;
    virtual void drag(std::uint64_t object, const ToolContext& context, document::Model& model) = 0;
    virtual void end(std::uint64_t /*object*/) {}
    // Hover drawing.
    virtual void draw(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
                      const ToolContext& context) = 0;
    virtual DisplayFlags adjust_display_flags(DisplayFlags flags) const { return flags; }

protected:
    // A point marker on the element of `object` under the pointer; answers
    // whether there was one.
    static bool draw_hovered_element(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
                                     const ToolContext& context);
};

class VertexTweakMode final : public TweakDragMode {
public:
    void begin(std::uint64_t object, const ToolContext& context, document::Model& model) override;
    void drag(std::uint64_t object, const ToolContext& context, document::Model& model) override;
    void end(std::uint64_t object) override;
    void draw(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
              const ToolContext& context) override;

private:
    struct VertexDrag {
        std::uint64_t object = 0;
        editmesh::HalfEdgeId half_edge = 0;
        base::Vec3 start;
    };
    struct EdgeSlide {
        std::uint64_t object = 0;
        editmesh::HalfEdgeId half_edge = 0;
        std::vector<editmesh::EdgeSlideRail> rails;
        std::vector<base::Vec3> saved;  // element positions at the press
    };
    void drag_vertex(const VertexDrag& grabbed, base::Vec3 drag, const ToolContext& context,
                     document::Object& object) const;

    std::optional<VertexDrag> vertex_;
    std::optional<EdgeSlide> slide_;
};

class CageOffsetTweakMode final : public TweakDragMode {
public:
    void begin(std::uint64_t object, const ToolContext& context, document::Model& model) override;
    void drag(std::uint64_t object, const ToolContext& context, document::Model& model) override;
    void draw(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
              const ToolContext& context) override;
    DisplayFlags adjust_display_flags(DisplayFlags flags) const override;

private:
    bool active_ = false;
    std::uint64_t object_ = 0;
    base::Vec2 screen_direction_;  // the vertex normal on the screen, unit length
    editmesh::VertexId vertex_ = 0;
    float start_offset_ = 0.0f;
};

enum class IslandDragKind : std::int8_t { None = -1, Move = 0, Rotate = 1, Scale = 2 };

class IslandTweakMode final : public TweakDragMode {
public:
    void begin(std::uint64_t object, const ToolContext& context, document::Model& model) override;
    void drag(std::uint64_t object, const ToolContext& context, document::Model& model) override;
    void draw(std::uint64_t object, const document::Model& model, view::CustomDraw& draw,
              const ToolContext& context) override;
    DisplayFlags adjust_display_flags(DisplayFlags flags) const override;

    IslandDragKind drag_kind() const { return kind_; }

private:
    // How the island's UV coordinates move for this drag: scaled by `scale`
    // and turned by `angle` around the centre, then shifted.
    struct Motion {
        float scale = 1.0f;
        float angle = 0.0f;
        base::Vec2 shift;
    };
    // None when the drag cannot be measured.
    std::optional<Motion> motion(const ToolContext& context, const document::Object& object) const;

    bool grabbed_ = false;
    std::uint64_t object_ = 0;
    std::uint16_t island_ = 0;
    std::vector<base::Vec2> press_copy_;         // every corner's UV at the press
    std::vector<editmesh::HalfEdgeId> corners_;  // the island's corners
    IslandDragKind kind_ = IslandDragKind::None;
    base::Vec2 centre_;
};

class TweakTool final : public Tool {
public:
    explicit TweakTool(std::unique_ptr<TweakDragMode> mode) : mode_(std::move(mode)) {}

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;

    // What a press does: opens the step and grabs what is under the
    // context's pointer. A tool that hands an interaction over in the
    // middle of a press calls it, so the drag that follows is Tweak's.
    // False when the step could not be recorded (the drag changes nothing).
    bool begin_drag(ToolContext& context, document::Model& model);

private:
    std::unique_ptr<TweakDragMode> mode_;
    std::unique_ptr<document::Recorder> recorder_;
    std::vector<MovableValues> before_;  // at the press that opened the step
};

// The Tweak tool in the mode of a tool_kinds TweakMode word.
std::unique_ptr<TweakTool> make_tweak_tool(std::uint16_t mode);

}  // namespace tv::tools
