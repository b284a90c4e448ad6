#pragma once

// Stroke gestures that build faces from a recognised stroke
// (stroke_gestures.h): corners are the edit-mesh vertices the stroke's
// points found, or new vertices on the target under the points.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/stroke_gestures.h"

namespace tv::tools {

// A two-point stroke between two open vertices around a boundary corner k
// they share: the triangle (V0, k, V1).
class BuildTri1 final : public Gesture {
public:
    std::string_view name() const override { return "BuildTri1"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildTri1>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::VertexId> apex_;
};

// A bent three-point stroke between two open vertices around a boundary
// corner k they share: the quad (V0, p1, V2, k).
class BuildQuad2 final : public Gesture {
public:
    std::string_view name() const override { return "BuildQuad2"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildQuad2>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::VertexId> corner_;
};

// A three-point stroke out from one end of an edge and back to its other
// end: the triangle (V0, p1, V2) on that edge.
class BuildTri2 final : public Gesture {
public:
    std::string_view name() const override { return "BuildTri2"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildTri2>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;
};

// A closed four-point stroke (three corners, back to the start) of a large
// enough area: the triangle of its first three corners.
class BuildTri3 final : public Gesture {
public:
    std::string_view name() const override { return "BuildTri3"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildTri3>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;
};

// A straight stroke from one open vertex to another beside a boundary edge
// w-g, roughly parallel to it: the quad (w, V0, Vl, g).
class BuildQuad1 final : public Gesture {
public:
    std::string_view name() const override { return "BuildQuad1"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildQuad1>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<std::pair<editmesh::VertexId, editmesh::VertexId>> side_;  // (w, g)
};

// A four-point stroke out from one end of an edge and back to its other
// end: the quad (V0, p1, p2, V3) on that edge.
class BuildQuad3 final : public Gesture {
public:
    std::string_view name() const override { return "BuildQuad3"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildQuad3>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;
};

// A two-point stroke off the mesh running beside a boundary edge, about as
// long as the edge and about that far from it: the quad between the edge
// and two new vertices under the stroke's ends.
class BuildQuadStripN final : public Gesture {
public:
    std::string_view name() const override { return "BuildQuadStripN"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildQuadStripN>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<editmesh::HalfEdgeId> edge_;  // the edge's boundary side
    std::optional<editmesh::VertexId> start_;   // the end the stroke starts beside
};

// A closed five-point stroke (four corners, back to the start) of a large
// enough area that does not cross itself: the quad of its first four
// corners.
class BuildQuad4 final : public Gesture {
public:
    std::string_view name() const override { return "BuildQuad4"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildQuad4>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;
};

// A short stroke off the mesh whose middle point completes a boundary
// corner e-b-c into a quadrilateral with near right angles: the quad
// (new vertex under the middle point, e, b, c).
class BuildQuadCornerN final : public Gesture {
public:
    std::string_view name() const override { return "BuildQuadCornerN"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildQuadCornerN>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::optional<base::Vec3> target_point_;  // under the middle point
    std::optional<editmesh::VertexId> e_, b_, c_;
};

// A three-point stroke from one open vertex to another, out past a corner
// of the boundary path between them: a grid of quads fills the L between
// the path's two legs, one row per vertex of the second leg.
class BuildGrid2 final : public Gesture {
public:
    std::string_view name() const override { return "BuildGrid2"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<BuildGrid2>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

    struct Plan {
        std::vector<editmesh::VertexId> first_leg;   // V0 .. corner
        std::vector<editmesh::VertexId> second_leg;  // corner .. V2
        base::Vec2 corner_pixel;
    };

private:
    std::optional<Plan> plan_;
};

// A two-point stroke across a tube near its open end: a ring of quads
// extends the open boundary loop to the plane through the target point
// under the crossing, across the tube's axis.
class Contours final : public Gesture {
public:
    std::string_view name() const override { return "Contours"; }
    std::unique_ptr<Gesture> clone_box() const override { return std::make_unique<Contours>(); }
    bool test(const document::Model& model, const GestureStroke& stroke) override;
    bool execute(document::Model& model, const GestureStroke& stroke) override;

private:
    std::vector<editmesh::VertexId> loop_;
    base::Vec3 centroid_;
    base::Vec3 normal_;
    base::Vec3 origin_;
    base::Vec3 axis_;
};

}  // namespace tv::tools
