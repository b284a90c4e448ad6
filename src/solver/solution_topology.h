#pragma once

// Assembles the patches of all filled regions into one polygon mesh,
// relaxes its fresh vertices onto the target seen in the view, snaps new
// border vertices onto enabled mirror planes, and flattens the result.

#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "base/vec.h"
#include "solver/errors.h"
#include "solver/layout.h"

namespace tv::solver {

struct SolutionVertex {
    enum class Kind : std::uint32_t { Existing = 0, New = 1 } kind = Kind::New;
    std::uint32_t existing = 0;  // edit-mesh vertex id, Existing only
    base::Vec3 position;         // New only
};

struct SolutionFace {
    std::uint16_t patch = 0;  // the fill region that produced it
    std::uint8_t vertex_count = 0;
};

struct FillFaceOutcome {
    std::uint32_t kind = 0;  // 0 ran out of vertex ids, 1 NotFilled, 2 Undecided or Skipped
    std::uint32_t halfedge = 0;
    friend bool operator==(const FillFaceOutcome&, const FillFaceOutcome&) = default;
};

struct SolutionTopology {
    std::shared_ptr<const std::vector<SolutionVertex>> vertices;
    std::shared_ptr<const std::vector<SolutionFace>> faces;
    std::shared_ptr<const std::vector<std::uint32_t>> corners;
    std::vector<FillFaceOutcome> outcomes;
};

// A region whose faces cannot all be added is left out whole (its faces and
// the vertices made for it are rolled back) with a warning; the others go on.
std::expected<SolutionTopology, PatchSolverError> build_solution_topology(const PatchLayout& layout,
                                                                          const PatchInferenceParams& params,
                                                                          std::shared_ptr<const CancelFlag> cancel);

}  // namespace tv::solver
