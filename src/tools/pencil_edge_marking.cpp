/*
 * Turns pencil strokes along mesh edges into seam or sharp marks. Pixels are fed to the tracker
 * one by one, found_edges then decides whether the stroke was an edge stroke and keeps its edges,
 * and mark_found_edges applies and clears them, so the calls have to come in that order. The same
 * marking is also offered as plain callbacks for the stroke gestures, which extend a path from the
 * object's anchor.
 */
#include "tools/internal/pencil_edge_marking.h"

#include <algorithm>
#include <optional>

#include "tools/edge_marker_tool.h"
#include "tools/edge_stroke_tracker.h"
#include "tools/edit_steps.h"
#include "tools/internal/edge_marks.h"

namespace tv::tools {

namespace {

constexpr std::uint8_t kMarkingFirstBakeViewport = 4;
constexpr std::uint8_t kFlatUvContent = 1;
// A stroke marks edges only when it ran along them for this share of its
// length; a stroke that wanders off them more is no edge stroke.
constexpr float kOnEdgeShare = 0.65f;

// The constness of the model carries over to the pointer, so one helper serves both the queries
// and the edits.
template <class M>
auto* active_object(M& model) {
    const auto index = valid_active_object(model);
    return index ? &model.objects[*index] : nullptr;
}

class TrackedEdgeMarking final : public PencilEdgeMarking {
public:
    void track(const document::Model& model, const view::ViewCache& view, base::Vec2 position) override {
        if (active_object(model) == nullptr) return;
        tracker_.track(view, model, *model.active_object, position);
    }

    bool found_edges(const document::Model& model, const view::ViewCache& view) override {
        // Cleared first, so a stroke that is turned down cannot leave the edges of an earlier one
        // to be marked.
        found_.reset();
        const document::Object* object = active_object(model);
        const float length = tracker_.stroke_length();
        // The empty beam has to be ruled out here, because the smallest entry is dereferenced
        // below.
        if (object == nullptr || length < kStrokeMinLength || tracker_.beam().empty()) return false;
        const auto best = std::ranges::min_element(tracker_.beam(), {}, &BeamEntry::cost);
        // Judged on the cheapest candidate only. A stroke of length 100 needs at least 65 of it on
        // edges.
        if (best->on_edge_length < kOnEdgeShare * length) return false;
        found_ = tracker_.edges_along_stroke(view, *object);
        if (found_ && found_->halfedges.empty()) found_.reset();
        return found_.has_value();
    }

    void mark_found_edges(document::Model& model, const view::ViewCache&, std::uint8_t viewport_kind) override {
        document::Object* object = active_object(model);
        if (object == nullptr || !found_) return;
        // Kinds 0 to 3 mark seams, 4 and above mark sharp edges.
        const EdgeMarkerMode mode = viewport_kind >= kMarkingFirstBakeViewport ? EdgeMarkerMode::Sharp : EdgeMarkerMode::Seam;
        apply_stroke_marks(*object, mode, *found_);
        // A second call without a new found_edges marks nothing.
        found_.reset();
    }

    std::optional<base::Vec2> anchor_pixel(const document::Model& model, const view::ViewCache& view) override {
        const document::Object* object = active_object(model);
        if (object == nullptr || !object->edge_anchor.has_anchor) return std::nullopt;
        return tools::anchor_pixel(view, *object);
    }

    bool extend_seam_loop(document::Model& model) override {
        document::Object* object = active_object(model);
        return object != nullptr && mark_anchor_loop(*object, EdgeMarkerMode::Seam);
    }

    float stroke_length() const override { return tracker_.stroke_length(); }

private:
    EdgeStrokeTracker tracker_;
    std::optional<StrokeEdges> found_;
};

PathAction mark_path(EdgeMarkerMode mode) {
    return [mode](document::Model& model, std::uint8_t content_kind, editmesh::HalfEdgeId h) {
        document::Object* object = active_object(model);
        if (object == nullptr) return false;
        mark_path_to_target(*object, mode, {.vertex = true, .halfedge = h}, content_kind == kFlatUvContent);
        // True means that there was an object to work on, not that any mark changed.
        return true;
    };
}

}  // namespace

std::unique_ptr<PencilEdgeMarking> make_pencil_edge_marking() { return std::make_unique<TrackedEdgeMarking>(); }

MarkingActions edge_marker_actions() {
    // The unwrap action is left empty; GestureGlobalActionX answers false when it has none to run.
    return {.has_edge_anchor = [](const document::Object& object) { return object.edge_anchor.has_anchor; },
            .mark_seam_path = mark_path(EdgeMarkerMode::Seam),
            .mark_sharp_path = mark_path(EdgeMarkerMode::Sharp),
            .start_island_unwrap = {}};
}

}  // namespace tv::tools
