#pragma once

// Triangulation of one polygon face along its own outline, for faces that
// visit a vertex more than once or whose merged corners disagree. The outline
// is projected onto the face's plane, triangulated with its edges as
// constraints, and the triangles with a non-zero winding number are kept;
// every triangle corner is mapped back to one of the face's corners so that
// its attributes (vertex, UV, normal, tangent) carry over.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "base/vec.h"
#include "target/face_repair_error.h"
#include "target/mesh_arrays.h"

namespace tv::target {

// Three contour positions (indices into the contour), ordered like the
// contour around them: a counter-clockwise outline gives counter-clockwise
// triangles.
using ContourTriangle = std::array<std::uint32_t, 3>;

// Reusable state of triangulate_contour: one per repair pass, so that many
// faces do not rebuild its storage. Not thread-safe; move-only.
class ContourWorkspace {
public:
    ContourWorkspace();
    ~ContourWorkspace();
    ContourWorkspace(ContourWorkspace&&) noexcept;
    ContourWorkspace& operator=(ContourWorkspace&&) noexcept;

    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// Triangulates the contour `corners` (corner indices into `mesh`, in face
// order) whose vertex positions are `positions` (same length). Success with
// no triangles for fewer than three corners, all corners at one point, or all
// on one line. The triangles live in the workspace until its next call.
// Errors: NonFinite, NonPlanar (a corner off the plane by more than 1e-5 of
// the contour's size), CrossingEdges, OverlappingEdges (an edge through
// another corner), AmbiguousCorner (a repeated vertex whose corners disagree
// and cannot be told apart by angle), EmptyInterior, InvalidProjection.
std::expected<std::span<const ContourTriangle>, ContourError> triangulate_contour(
    ContourWorkspace& workspace, std::span<const base::Vec3> positions, const MeshArrays& mesh,
    std::span<const std::uint64_t> corners);

}  // namespace tv::target
