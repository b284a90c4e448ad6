#pragma once

// The Knife Cut tool: cuts new edges into the active object's edit mesh
// along the pointer. Every cut point is an existing vertex near the pointer
// or a new vertex put on the edge under it; each one is joined to the cut
// point before it by splitting the face the two share. One press, its drags
// and its release make one "Knife Cut" step; the next press starts a new
// path.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "document/history/recorders.h"
#include "document/model.h"
#include "editmesh/topology.h"
#include "tools/tool.h"
#include "view/viewport_state.h"

namespace tv::tools {

// What one cut step did to the mesh.
enum class KnifeCutResult : std::uint8_t {
    Unchanged = 0,  // also when there was nothing to cut
    Changed = 1,
    Failed = 2,  // the edge split was refused
};

class KnifeCutTool final : public Tool {
public:
    // A vertex this close to the pointer is taken as the next cut point; an
    // edge this close gets a new one (pixels).
    static constexpr float kVertexPixels = 20.0f;
    static constexpr float kEdgePixels = 5.0f;
    // A new cut point keeps this share of the edge's screen length from
    // either end.
    static constexpr float kEdgeEndMargin = 0.1f;
    // A drag move longer than this is cut in steps of at most this length,
    // so that a fast pointer still meets every edge it passes over: the
    // edge pick reaches only kEdgePixels either side of the pointer.
    static constexpr float kPacePixels = 2.0f;

    ToolResponse handle_pointer(ToolContext& context, document::Model& model, const PointerEvent& event) override;
    bool draw(view::CustomDraw& draw, const ToolContext& context, std::uint8_t phase,
              const document::Model& model) override;

    // One cut step at (x, y) on object `object` of the model; the object's
    // edit mesh changes, the previous cut point follows.
    KnifeCutResult cut_at(const view::ViewCache& view, document::Model& model, std::uint64_t object, float x, float y);

    std::optional<editmesh::VertexId> last_vertex() const { return last_vertex_; }

private:
    KnifeCutResult cut_from_last(const view::ViewCache& view, document::Model& model, std::uint64_t object, float x,
                                 float y);
    KnifeCutResult start_cut(const view::ViewCache& view, document::Model& model, std::uint64_t object, float x,
                             float y);
    // Cut steps along the pointer's way from the last event to (x, y).
    bool cut_along(const view::ViewCache& view, document::Model& model, std::uint64_t object, base::Vec2 to);

    std::unique_ptr<document::EditMeshRecorder> step_;
    bool cut_ = false;  // the step holds a change (a press that cut nothing is no step)
    std::optional<editmesh::VertexId> last_vertex_;
    std::optional<base::Vec2> last_pointer_;
    // The pointer's way during cut_along: an edge it crosses is cut where
    // the way crosses it rather than beside the sample that found it.
    std::optional<std::pair<base::Vec2, base::Vec2>> way_;
    std::optional<float> split_parameter(const view::ViewCache& view, const document::Object& object,
                                         editmesh::HalfEdgeId h, float x, float y) const;
};

// Where a cut on half-edge h under (x, y) splits it: the pointer's place
// along the edge's screen segment, kept within [0.1, 0.9]; 0.5 for an edge
// that is a point on the screen; none when the edge does not project.
std::optional<float> knife_split_parameter(const view::ViewCache& view, const document::Object& object,
                                           editmesh::HalfEdgeId h, float x, float y);

}  // namespace tv::tools
