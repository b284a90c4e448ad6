#pragma once

// The Pencil of the retopology set: the user draws free strokes on the
// surface. Idle, it shows the vertex or edge under the pointer and tells
// the renderer which predicted patch is there (pencil_hover.h). On release
// a stroke is recognised as an edit gesture and run on the active object's
// edit mesh; a longer stroke drawn beside the mesh
// becomes an inference guide (a 3D polyline that steers the learned fill
// prediction). Each is one undo step. The stroke is sampled at a "string
// point" trailing the pointer by at most 5 px, so that hand jitter is
// smoothed and slow drawing does not pile up samples. A stroke that leaves
// the surface gets a last sample at its edge.

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "document/history/recorders.h"
#include "tools/internal/edit_gestures.h"
#include "tools/internal/pencil_hover.h"
#include "tools/stroke_gestures.h"
#include "tools/tool.h"

namespace tv::tools {

class PencilTool final : public Tool {
public:
    // How far the string point trails the pointer, in pixels.
    static constexpr float kStringLength = 5.0f;
    // The longest step between two stroke points, in pixels: longer pointer
    // steps get points in between.
    static constexpr float kSampleSpacing = 12.0f;
    // Strokes of fewer surface points are clicks.
    static constexpr std::size_t kMinGuidePoints = 5;
    // Halvings of the step that leaves the surface: a 1000 px step ends
    // within a quarter pixel of the edge.
    static constexpr int kEdgeSearchSteps = 12;

    // `trace` prints the gestures tested and executed (a debugging aid).
    explicit PencilTool(RecogniserOptions recogniser = {}) : recogniser_(recogniser) {}

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    // Taps as the viewport forwards them: a long press on a face deletes it
    // and hands the interaction to Poly Build; a press right after a tap
    // hands it to Tweak, which drags what lies under that press.
    ToolResponse handle_event(ToolContext& context, document::Model& model, const ToolEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;
    DisplayFlags adjust_display_flags(const document::Model& model, DisplayFlags flags) const override;
    bool wants_inference_cancel() const override { return false; }
    bool resets_inference_on_commit() const override { return false; }

    const std::optional<std::vector<base::Vec3>>& stroke() const { return stroke_; }
    base::Vec2 string_point() const { return string_point_; }

private:
    ToolResponse press(ToolContext& context, document::Model& model);
    void move(ToolContext& context, document::Model& model, base::Vec2 pointer);
    void sample_between(ToolContext& context, const document::Object& object, base::Vec2 from, base::Vec2 to);
    ToolResponse release(ToolContext& context, document::Model& model, base::Vec2 pointer);
    ToolResponse click(ToolContext& context, document::Model& model, std::uint64_t object, base::Vec2 pointer);
    ToolResponse long_press(ToolContext& context, document::Model& model);
    // False (the refusal added to the context) when it cannot be recorded.
    bool open_step(ToolContext& context, const document::Model& model, std::string_view name, bool with_mesh);
    void sample_surface_edge(ToolContext& context, const document::Object& object);
    static bool draw_hover(view::CustomDraw& draw, const ToolContext& context, const document::Object& object,
                           const PencilHover& hover);

    RecogniserOptions recogniser_;
    std::unique_ptr<document::EditMeshRecorder> pending_step_;
    std::optional<std::vector<base::Vec3>> stroke_;  // object space, drawing order
    base::Vec2 string_point_;
    base::Vec2 last_sample_;       // the string point of the last surface sample
    bool at_surface_edge_ = false;  // the stroke left the surface, its edge sampled
};

// The patch of the object's ready fill prediction whose polygon lies under
// the pixel; none without a prediction, off its polygons, or for a patch id
// that cannot be accepted.
std::optional<std::uint8_t> predicted_patch_under(const document::Object& object, const view::ViewCache& view,
                                                  base::Vec2 pixel);

// The points back, or none when more than half of them lie over the
// object's edit mesh (a point counts when the mesh is under any of nine
// pixels 7 px apart around its projection).
std::optional<std::vector<base::Vec3>> stroke_mostly_over_mesh(const document::Model& model, std::uint64_t object,
                                                               const view::ViewCache& view,
                                                               std::vector<base::Vec3> points);

// Appends the points as a guide when they span some length; marks the
// object's inference inputs changed.
void add_inference_guide(document::Object& object, std::span<const base::Vec3> points);
// Drops the guides that lie mostly over the edit mesh (within the probes
// of stroke_mostly_over_mesh): drawn over it, or filled since.
void prune_covered_guides(document::Model& model, std::uint64_t object, const view::ViewCache& view);
// Drops the object's current prediction so that a fresh one is made.
void invalidate_inference_preview(document::Object& object);

}  // namespace tv::tools
