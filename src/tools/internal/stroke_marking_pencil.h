#pragma once

// The pencil of the UV and bake tool sets (and of the retopology set when
// the pencil suggestions are on): on release a stroke is first offered to
// the gestures of its viewport kind ("Pencil"); a stroke that is no gesture
// but ran along mesh edges marks them as seams, or as sharp edges in the
// bake views ("Edge Marker"). In the unwrap view a stroke that stays on the
// Edge Marker's anchor vertex extends the seam along the anchor's edge
// loop ("Extend Seam Loop"). Each is one undo step.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/vec.h"
#include "tools/marking_gestures.h"
#include "tools/stroke_gestures.h"
#include "tools/tool.h"

namespace tv::tools {

// The actions the gestures of the lists carry (empty ones make their
// gesture refuse or do nothing).
struct MarkingActions {
    EdgeAnchorQuery has_edge_anchor;
    PathAction mark_seam_path;
    PathAction mark_sharp_path;
    GlobalAction start_island_unwrap;
};

// The gestures a stroke-marking pencil in a viewport of `viewport_kind`
// recognises, in the order they are tried: the build and edit gestures in
// the retopology view (2), a cross to unwrap and a dab to extend the seam
// path in the unwrap view (0), the seam path in the UV views (1, 3) and
// the sharp path in the bake views (4 and above).
GestureList gesture_list_for_viewport(std::uint8_t viewport_kind, const MarkingActions& actions);

// What the pencil uses of the Edge Marker: its stroke matcher, which
// follows the stroke while it is drawn, and its anchor.
class PencilEdgeMarking {
public:
    virtual ~PencilEdgeMarking() = default;
    // Every pointer position of the stroke, in order.
    virtual void track(const document::Model& model, const view::ViewCache& view, base::Vec2 position) = 0;
    // At the release: whether the stroke ran along mesh edges for most of
    // its length, and which.
    virtual bool found_edges(const document::Model& model, const view::ViewCache& view) = 0;
    // Sets the found edges to the opposite of the first one's state (the
    // sharp flag in the bake views, else the seam flag) and moves the
    // anchor to the stroke's end.
    virtual void mark_found_edges(document::Model& model, const view::ViewCache& view, std::uint8_t viewport_kind) = 0;
    // The anchor vertex's pixel, when the active object has an anchor.
    virtual std::optional<base::Vec2> anchor_pixel(const document::Model& model, const view::ViewCache& view) = 0;
    // Marks the seam loop through the anchor edge; false when nothing
    // changed.
    virtual bool extend_seam_loop(document::Model& model) = 0;
    // How far the pointer has moved since the stroke began, in pixels.
    virtual float stroke_length() const = 0;
};

class StrokeMarkingPencilTool final : public Tool {
public:
    // Pointer moves shorter than this (pixels) add no stroke point.
    static constexpr float kMinMove = 2.0f;
    // The stroke is resampled at this spacing before recognition.
    static constexpr float kResampleSpacing = 5.0f;

    // `edges` may be null: the pencil then only recognises gestures.
    explicit StrokeMarkingPencilTool(MarkingActions actions = {}, std::unique_ptr<PencilEdgeMarking> edges = nullptr,
                                     RecogniserOptions recogniser = {});

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    // A press that follows a tap hands the interaction to Tweak, in the
    // mode of the viewport, which grabs what is under the finger.
    ToolResponse handle_event(ToolContext& context, document::Model& model, const ToolEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;

    std::span<const base::Vec2> points() const { return points_; }

private:
    ToolResponse release(ToolContext& context, document::Model& model, base::Vec2 pointer);
    std::optional<ToolResponse> extend_seam_loop(ToolContext& context, document::Model& model, base::Vec2 pointer);
    // Whether the stroke so far and `pointer` all lie on the anchor vertex
    // in the unwrap view: its release will extend the seam loop.
    bool stays_on_anchor(const ToolContext& context, const document::Model& model, base::Vec2 pointer) const;

    MarkingActions actions_;
    std::unique_ptr<PencilEdgeMarking> edges_;
    RecogniserOptions recogniser_;
    std::vector<base::Vec2> points_;
    bool pressed_ = false;
    base::Vec2 last_point_;
};

// The first point, every point at least `spacing` from the last one taken,
// and the last point when it differs from the last one taken.
std::vector<base::Vec2> resample_stroke(std::span<const base::Vec2> points, float spacing);

}  // namespace tv::tools
