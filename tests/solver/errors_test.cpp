/*
 * Checks that debug_text prints an error as its kind, followed by the nested payload in brackets
 * for the kinds that carry one.
 */
#include "solver/errors.h"

#include <gtest/gtest.h>

namespace tv::solver {
namespace {

TEST(SolverErrorTest, DebugTextNestsPayloads) {
    // What is printed inside PlanarMap depends on the inner kind: InvalidGeometry shows its text
    // in quotes, while InvalidSize shows width and height as a pair, hence the doubled brackets.
    const std::pair<PatchSolverError, const char*> cases[] = {
        {PatchSolverError::from_patch(PatchError::InvalidatedBestSolution), "Patch(InvalidatedBestSolution)"},
        {PatchSolverError::from_mesh(TopologyError::TopologyFaceNonUniqueVertices),
         "Mesh(TopologyFaceNonUniqueVertices)"},
        {PatchSolverError::cancelled(), "Cancelled"},
        {PatchSolverError::invalid_input(), "InvalidInput"},
        {PatchSolverError::computation_failed(), "ComputationFailed"},
        {{.kind = PatchSolverErrorKind::PlanarMap,
          .planar_map = {.kind = PlanarMapErrorKind::InvalidGeometry, .text = "open ring"}},
         "PlanarMap(InvalidGeometry(\"open ring\"))"},
        {{.kind = PatchSolverErrorKind::PlanarMap,
          .planar_map = {.kind = PlanarMapErrorKind::InvalidSize, .width = 3, .height = 0}},
         "PlanarMap(InvalidSize((3, 0)))"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(debug_text(error), text);
}

}  // namespace
}  // namespace tv::solver
