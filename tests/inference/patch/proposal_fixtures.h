#pragma once

// Fill proposals laid out by hand, and the view they are cleaned up in: a
// 256 x 256 view looking down at the plane z = 0 from z = 5, orthographic
// and 2.56 units wide, so 100 pixels a unit.

#include <cstdint>
#include <memory>
#include <vector>

#include "inference/segmentation/segmentation.h"
#include "solver/solution_topology.h"

namespace tv::inference::patch::proposal_fixtures {

inline segmentation::SegmentationView top_down_view() {
    segmentation::SegmentationView view;
    view.width = 256;
    view.height = 256;
    view.camera.projection_kind = 1;
    view.camera.projection = 2.56f;
    view.camera.position = {0.0f, 0.0f, 5.0f};
    return view;
}

inline solver::SolutionVertex existing(std::uint32_t id) { return {solver::SolutionVertex::Kind::Existing, id, {}}; }
inline solver::SolutionVertex fresh(float x, float y) { return {solver::SolutionVertex::Kind::New, 0, {x, y, 0.0f}}; }

inline solver::SolutionTopology proposal(std::vector<solver::SolutionVertex> vertices,
                                         std::vector<solver::SolutionFace> faces, std::vector<std::uint32_t> corners) {
    solver::SolutionTopology solution;
    solution.vertices = std::make_shared<const std::vector<solver::SolutionVertex>>(std::move(vertices));
    solution.faces = std::make_shared<const std::vector<solver::SolutionFace>>(std::move(faces));
    solution.corners = std::make_shared<const std::vector<std::uint32_t>>(std::move(corners));
    return solution;
}

}  // namespace tv::inference::patch::proposal_fixtures
