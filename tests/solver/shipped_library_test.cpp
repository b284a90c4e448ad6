// The shipped template library against the formula library it replaced:
// the smallest check of its gate. On a fixed set of untouched loops of every
// kind, with grid and with complex patterns, it fills at least as many loops,
// and its mean fill quality is at most 0.01 below (a loop set this small
// moves by about that when one fill changes; the gate's own quality bound
// holds on its 320 held-out loops). Time, the gate's third figure, belongs to
// the benchmark: build/bench/tv_patch_solver_bench.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "models/patch_template.h"
#include "solver/fill_measures.h"
#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::solver {
namespace {

// tests/solver/data/formula_templates.deflate, made by
// `tools/ml/templates/gen.py --formula`: its inflated bytes' digest.
constexpr std::array<std::uint8_t, 32> kFormulaDigest = {0xe8, 0xc0, 0xa3, 0x6e, 0x16, 0x10, 0x06, 0xf0,
                                                         0xf1, 0x6f, 0xd1, 0x0b, 0xd3, 0x9a, 0xa2, 0xc7,
                                                         0x8b, 0xe0, 0x12, 0xea, 0x43, 0x29, 0x7a, 0xff,
                                                         0x5c, 0xbf, 0xd7, 0x46, 0x8b, 0x4e, 0x81, 0x12};

std::shared_ptr<const PatchTemplateLibrary> formula_library() {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/tests/solver/data/formula_templates.deflate", std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto library = models::load_template_library(std::as_bytes(std::span(chars)), kFormulaDigest);
    return library ? *library : nullptr;
}

std::vector<PatchProblem> check_loops() {
    using namespace test;
    std::vector<PatchProblem> loops;
    for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1},
                                                                                   {2, 1},
                                                                                   {2, 2},
                                                                                   {3, 1},
                                                                                   {4, 2},
                                                                                   {4, 4},
                                                                                   {5, 3},
                                                                                   {6, 6},
                                                                                   {8, 4}}) {
        loops.push_back(polygon_problem(rectangle_corners(static_cast<float>(w), static_cast<float>(h)), {w, h, w, h}));
    }
    loops.push_back(polygon_problem(rectangle_corners(4, 2), {4, 2, 2, 2}));
    loops.push_back(polygon_problem(rectangle_corners(6, 4), {6, 4, 2, 4}));
    for (std::uint32_t k = 1; k <= 2; ++k) {
        loops.push_back(polygon_problem(l_corners(), {2 * k, k, k, k, k, 2 * k}));
        loops.push_back(polygon_problem(t_corners(), {3 * k, k, k, k, k, k, k, k}));
        loops.push_back(polygon_problem(u_corners(), {3 * k, 2 * k, k, k, k, k, k, 2 * k}));
    }
    for (std::uint32_t corners = 3; corners <= 8; ++corners) {
        loops.push_back(polygon_problem(regular_corners(corners), std::vector<std::uint32_t>(corners, 2)));
    }
    for (std::uint32_t n : {12u, 20u, 32u}) loops.push_back(disc_problem(n));
    return loops;
}

struct SetFigures {
    std::size_t solved = 0;
    double quality = 0.0;  // mean over all loops, 0 for a loop without a fill
};

SetFigures solve_set(const PatchTemplateLibrary& library, const std::vector<PatchProblem>& loops, bool complex) {
    PatchSolverSettings settings;
    settings.generate_complex_patches = complex;
    const CancelFlag cancel{false};
    SetFigures figures;
    for (const PatchProblem& loop : loops) {
        const auto solution = solve_patch(loop, library, settings, cancel);
        if (!solution) continue;
        ++figures.solved;
        figures.quality += fill_quality(loop, *solution);
    }
    figures.quality /= static_cast<double>(loops.size());
    return figures;
}

TEST(ShippedTemplateLibraryTest, FillsAsManyLoopsAsWellAsTheFormulaLibrary) {
    const auto shipped = models::load_template_library();
    ASSERT_TRUE(shipped) << shipped.error().message;
    const auto formula = formula_library();
    ASSERT_TRUE(formula);
    const std::vector<PatchProblem> loops = check_loops();
    SetFigures ours[2], baseline[2];
    testing::internal::CaptureStdout();  // loops without a fill print the solver's line
    for (const bool complex : {false, true}) {
        ours[complex] = solve_set(**shipped, loops, complex);
        baseline[complex] = solve_set(*formula, loops, complex);
    }
    testing::internal::GetCapturedStdout();
    for (const bool complex : {false, true}) {
        SCOPED_TRACE(complex ? "complex patterns" : "grid patterns");
        EXPECT_GE(ours[complex].solved, baseline[complex].solved);
        EXPECT_GE(ours[complex].quality, baseline[complex].quality - 0.01);
        EXPECT_GT(baseline[complex].solved, loops.size() / 2) << "the set is one both libraries mostly fill";
    }
}

}  // namespace
}  // namespace tv::solver
