// The shipped fill scorer's own check, the smallest form of the gate it
// passed: on validation loops of its training (reference loops cut from
// procedural and CGAL quad meshes, each with more than one valid fill), the
// program's ranking with the trained weights picks fills of a higher mean
// quality against the reference fills than the stated rule, for both kinds
// of mesh.

#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/muted_stdout.h"
#include "inference/fill_scoring.h"
#include "models/patch_template.h"
#include "solver/fill_measures.h"
#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace tv::inference {
namespace {

struct GateLoop {
    std::string kind;
    solver::PatchProblem problem;
    solver::FillMeasures reference;
};

std::vector<GateLoop> gate_loops() {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/tests/inference/data/fill_gate_loops.json");
    const nlohmann::json data = nlohmann::json::parse(file);
    std::vector<GateLoop> loops;
    for (const auto& loop : data["loops"]) {
        std::vector<base::Vec2> points;
        for (const auto& p : loop["points"]) points.push_back({p[0].get<float>(), p[1].get<float>()});
        GateLoop gate{loop["kind"].get<std::string>(), solver::problem_from_points(std::move(points)), {}};
        gate.reference.faces = loop["faces"].get<std::uint32_t>();
        for (std::size_t k = 0; k < gate.reference.valence.size(); ++k)
            gate.reference.valence[k] = loop["valence"][k].get<std::uint32_t>();
        loops.push_back(std::move(gate));
    }
    return loops;
}

double mean_quality(const std::vector<GateLoop>& loops, const std::string& kind,
                    const solver::PatchSolverSettings& settings, const solver::PatchTemplateLibrary& library) {
    const solver::CancelFlag cancel{false};
    const base::MutedStdout muted;
    double sum = 0.0;
    std::size_t count = 0;
    for (const GateLoop& loop : loops) {
        if (loop.kind != kind) continue;
        const auto solution = solver::solve_patch(loop.problem, library, settings, cancel);
        if (solution)
            sum +=
                solver::quality_against(solver::solution_measures(loop.problem, *solution), loop.reference);
        ++count;
    }
    EXPECT_GT(count, 20u) << kind;
    return count ? sum / static_cast<double>(count) : 0.0;
}

TEST(ShippedFillScorerTest, RanksBetterFillsThanTheRuleOnValidationLoops) {
    ASSERT_TRUE(embedded_fill_scorer_is_trained());
    const auto library = models::load_template_library();
    ASSERT_TRUE(library);
    solver::PatchInferenceParams params;
    ASSERT_TRUE(use_learned_fill_ranking(params));
    EXPECT_EQ(params.standard_solver.rescored_fills, kRescoredFills);
    const std::vector<GateLoop> loops = gate_loops();
    for (const char* kind : {"procedural", "real"}) {
        SCOPED_TRACE(kind);
        const double by_rule = mean_quality(loops, kind, solver::PatchSolverSettings{}, **library);
        const double learned = mean_quality(loops, kind, params.standard_solver, **library);
        EXPECT_GT(learned, by_rule);
    }
}

}  // namespace
}  // namespace tv::inference
