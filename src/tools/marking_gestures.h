#pragma once

// Stroke gestures that merge vertices or hand the stroke to an action that
// whoever builds the gesture list supplies: a back-and-forth stroke merges
// one vertex into another, a dab on a vertex extends the marked seam or
// sharp path to it, and a cross starts unwrapping islands.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "document/task_service.h"
#include "tools/stroke_gestures.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::tools {

// Whether an object has an Edge Marker anchor (the end of the last marked
// path).
using EdgeAnchorQuery = std::function<bool(const document::Object&)>;
// Extends the marked path of the active object from its anchor to the head
// vertex of the half-edge; `content_kind` is the view's (1: the flat UV
// view). Answers whether it ran.
using PathAction = std::function<bool(document::Model&, std::uint8_t content_kind, editmesh::HalfEdgeId)>;
// Acts on the whole active object, for the face under the stroke when one
// was found.
using GlobalAction = std::function<bool(document::Model&, bool face_found, editmesh::FaceId)>;

// A three-point stroke from a vertex out to another and back: the first
// vertex merges into the second.
class MergeCollapse final : public Gesture {
public:
    std::string_view name() const override { return "MergeCollapse"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<MergeCollapse>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<std::pair<editmesh::VertexId, editmesh::VertexId>> merge_;  // (retired, kept)
};

// A short dab that stays on one vertex of an object with an anchor: the
// path action extends the marked path to that vertex.
class ExtendEdge final : public Gesture {
public:
    ExtendEdge(PathAction action, EdgeAnchorQuery has_anchor)
        : action_(std::move(action)), has_anchor_(std::move(has_anchor)) {}
    std::string_view name() const override { return "Extend Edge"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<ExtendEdge>(action_, has_anchor_); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    PathAction action_;
    EdgeAnchorQuery has_anchor_;
    std::optional<editmesh::HalfEdgeId> corner_;
};

// A cross drawn anywhere: the global action runs, for the face under the
// crossing when there is one.
class GestureGlobalActionX final : public Gesture {
public:
    explicit GestureGlobalActionX(GlobalAction action) : action_(std::move(action)) {}
    std::string_view name() const override { return "GestureGlobalActionX"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<GestureGlobalActionX>(action_); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    GlobalAction action_;
    std::optional<editmesh::FaceId> face_;
};

// The global action of the unwrap view: unwraps, in the background on
// `service`, the island of the given face of the active object, or every
// island of it without a face.
GlobalAction start_island_unwrap(uv::UvActionContext context, document::TaskService& service);

}  // namespace tv::tools
