#pragma once

// The patch solver: places library templates on one closed boundary loop
// (by corner subsets, by arc length, by an alignment search), maps each
// placement onto the boundary points, builds and ranks the fills, and keeps
// the best valid one.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/vec.h"
#include "solver/errors.h"
#include "solver/fill.h"
#include "solver/layout.h"
#include "solver/patch_template.h"
#include "solver/patch_types.h"
#include "solver/search.h"

namespace tv::solver {

inline constexpr std::size_t kMaxPatchPoints = 64;

struct BoundaryPoint {
    VertexSource source;
    base::Vec2 plane;
};

// One placement of a template on the loop. `corners` (ascending boundary
// indices, one per template corner) is empty when `side_split` places every
// outline vertex instead.
struct PatchMapping {
    TemplateRef patch_template;
    std::shared_ptr<const std::vector<std::size_t>> corners;
    std::size_t rotation = 0;  // position in `corners` of template corner 0
    std::shared_ptr<const std::vector<std::size_t>> side_split;
    float likelihood = 0.0f;
    bool mirrored = false;

    friend bool operator==(const PatchMapping& a, const PatchMapping& b);
};

// Angles of a closed polygon: the interior angle at point i in (-pi, pi]
// (pi where straight, positive at convex corners of a counter-clockwise
// loop), the turning there, and a difference wrapped into (-pi, pi].
float interior_angle(std::span<const base::Vec2> points, std::size_t i);
float interior_angle(base::Vec2 previous, base::Vec2 at, base::Vec2 next);
float turning(float angle);
float wrap_angle(float x);

// The interior angle at every point of a closed polygon and the sums of
// its positive and of its negative turnings.
struct LoopTurning {
    std::vector<float> angles;
    float positive = 0.0f;
    float negative = 0.0f;
};
LoopTurning loop_turning(std::span<const base::Vec2> points);

// Corner-subset placements followed by the arc-length ones, ordered by
// corner count (most first), likelihood and least boundary points.
std::vector<PatchMapping> generate_patch_mappings(const PatchTemplateLibrary& library,
                                                  std::span<const BoundaryPoint> points,
                                                  const PatchSolverSettings& settings);

// Arc-length placements for smooth, nearly convex loops, appended to `out`.
void append_arc_length_mappings(const PatchTemplateLibrary& library, std::span<const BoundaryPoint> points,
                                const PatchSolverSettings& settings, std::vector<PatchMapping>& out);

// The alignment search: at most two placements whose corners may sit on any
// boundary point, placements already in `tried` left out.
std::vector<PatchMapping> align_templates(const PatchTemplateLibrary& library, std::span<const float> angles,
                                          float positive_turn, float negative_turn, std::span<const PatchMapping> tried,
                                          const PatchSolverSettings& settings);

// A placement mapped onto the boundary under one choice of side points.
struct MappedPatch {
    TemplateRef patch_template;
    std::vector<MappedBoundaryPoint> boundary;
    float layout_energy = 0.0f;
};

// Reused buffers of the layout energy's quick layout.
struct LayoutScratch {
    std::vector<base::Vec2> positions;
    std::vector<std::uint8_t> fixed;  // bytes: read on every smoothing step
};

// Reused scratch of one worker: saves allocations and keeps its binomial
// table.
struct MappingScratch {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> slots;
    LayoutScratch layout;
    std::vector<std::vector<std::uint64_t>> binomials;
    std::uint64_t binomial(std::uint64_t n, std::uint64_t k);
};

std::vector<MappedPatch> map_patch(const PatchMapping& mapping, std::span<const BoundaryPoint> points,
                                   const PatchSolverSettings& settings, MappingScratch& scratch);

float layout_energy(const PatchTemplate& patch_template, std::span<const BoundaryPoint> points,
                    const PatchSolverSettings& settings, std::span<const std::pair<std::uint32_t, std::uint32_t>> slots,
                    float bound);
float layout_energy(const PatchTemplate& patch_template, std::span<const BoundaryPoint> points,
                    const PatchSolverSettings& settings, std::span<const std::pair<std::uint32_t, std::uint32_t>> slots,
                    float bound, LayoutScratch& scratch);

// Face patterns for four side counts; kind 0 or 1 of an arrangement is
// its rotation or reflection.
struct SideArrangement {
    std::uint8_t kind = 0;
    std::array<std::uint8_t, 4> sides{};
    std::uint8_t variant = 0;
};
std::array<SideArrangement, 8> arrange_quad_sides(std::array<std::uint8_t, 4> counts);

struct FaceClass {
    FacePattern pattern;
    float cost = 0.0f;
};
// The pattern of a face with these side counts, or none when rejected.
std::optional<FaceClass> classify_face(std::span<const std::uint64_t> counts, const PatchSolverSettings& settings);

// The evaluated patches of one mapped patch: those to score and at most
// four leftovers kept unscored for the second try. Their boundaries are
// left empty: the mapped patch's boundary is copied in only for a patch
// that is built.
struct PatchSelection {
    std::vector<EvaluatedPatch> kept;
    std::vector<EvaluatedPatch> leftovers;
};

PatchSelection select_evaluated_patches(const MappedPatch& patch, const PatchSolverSettings& settings,
                                        const CancelFlag& cancel);

struct PatchEvaluation {
    std::vector<ScoredFill> fills;
    std::vector<EvaluatedPatch> leftovers;
};

PatchEvaluation evaluate_mapped_patch(MappedPatch patch, const PatchSolverSettings& settings, const CancelFlag& cancel,
                                      bool alternative, float cos_max);

// Builds, lays out, scores and checks one evaluated patch.
std::optional<ScoredFill> score_evaluated_patch(EvaluatedPatch patch, const PatchSolverSettings& settings,
                                                const CancelFlag& cancel, bool alternative, float cos_max);

bool quad_corners_within_angle(bool alternative, float cos_max, const PatchFill& fill);

// The best-ranked fill whose layout is valid; otherwise none, and `fills`
// is left sorted.
std::optional<ScoredFill> pick_best_fill(std::vector<ScoredFill>& fills);

std::expected<PatchSolution, PatchSolverError> evaluate_patch_mappings(std::span<const BoundaryPoint> points,
                                                                       std::span<const PatchMapping> mappings,
                                                                       const PatchSolverSettings& settings,
                                                                       const CancelFlag& cancel, bool alternative);

// Fills the problem's loop with the best template fill, or gives none (a
// failure past the first checks prints one "Patch solver error" line).
std::optional<PatchSolution> solve_patch(const PatchProblem& problem, const PatchTemplateLibrary& library,
                                         const PatchSolverSettings& settings, const CancelFlag& cancel);

// The patch solver over `library`, in the form the layout searches call.
PatchSolverFn template_patch_solver(std::shared_ptr<const PatchTemplateLibrary> library);

}  // namespace tv::solver
