#pragma once

// Stroke gestures that edit the active object's existing edit mesh
// (stroke_gestures.h): a stroke between two vertices of a face splits it, a
// stroke along an edge tags its ring, a small loop around the diagonal of
// two triangles turns it, a cross deletes the face under it, a stroke
// across an edge inserts an edge loop and a zigzag over an edge dissolves
// its loop.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "tools/stroke_gestures.h"

namespace tv::tools {

// What a traced edge does: (model, the view's content kind, vertex a,
// vertex b) -> whether it did it.
using TracedEdgeAction = bool (*)(document::Model&, std::uint8_t content_kind, editmesh::VertexId a,
                                  editmesh::VertexId b);

// Moves the loop tools' ring mark of the edge joining a and b onto that
// edge. False without an active object or without such an edge.
bool tag_traced_edge(document::Model& model, std::uint8_t content_kind, editmesh::VertexId a, editmesh::VertexId b);

// A two-point stroke between two vertices of one face that no edge joins:
// the face is cut between them.
class SplitFace final : public Gesture {
public:
    std::string_view name() const override { return "SplitFace"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<SplitFace>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::FaceId> face_;
    std::optional<editmesh::VertexId> a_;
    std::optional<editmesh::VertexId> b_;
};

// A two-point stroke along an interior edge: the edge's action runs on its
// two ends.
class TraceEdge final : public Gesture {
public:
    explicit TraceEdge(TracedEdgeAction action) : action_(action) {}
    std::string_view name() const override { return "Trace Edge"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<TraceEdge>(action_); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    TracedEdgeAction action_;
    std::optional<editmesh::VertexId> a_;
    std::optional<editmesh::VertexId> b_;
};

// A stroke closing on itself over two triangles (over one, then the other)
// near their shared diagonal, where the two make a convex quadrilateral on
// the screen: the diagonal turns to join the other two corners. Tagged,
// seam and sharp edges stay.
class RotateEdge final : public Gesture {
public:
    std::string_view name() const override { return "RotateEdge"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<RotateEdge>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::EdgeId> edge_;
};

// A cross (two strokes of a four-point stroke crossing each other) over a
// face: the face is deleted.
class DeleteFaceX final : public Gesture {
public:
    std::string_view name() const override { return "DeleteFaceX"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<DeleteFaceX>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::FaceId> face_;
};

// A straight stroke across an edge of the face under its middle, at more
// than about 41 degrees to it: an edge loop is inserted across the edge's
// quad ring where the stroke crosses it.
class InsertLoop final : public Gesture {
public:
    std::string_view name() const override { return "InsertLoop"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<InsertLoop>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::HalfEdgeId> crossed_;
    float ratio_ = 0.5f;  // where the stroke crosses, from the crossed half-edge's tail
};

// A zigzag back and forth over the edge between two faces: the edge loop
// through that edge is dissolved.
class DissolveLoop final : public Gesture {
public:
    std::string_view name() const override { return "DissolveLoop"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<DissolveLoop>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::EdgeId> edge_;
};

// The edit gestures the Pencil recognises, in the order they are tried.
GestureList pencil_gestures();

}  // namespace tv::tools
