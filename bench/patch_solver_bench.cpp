// The patch solver over a fixed set of generated boundary loops of 3 to 64
// points: rectangles of many sizes and side counts (equal and unequal
// opposite sides), L, T and U outlines with reflex corners, 3- to
// 8-cornered polygons, discs without corners, and 32-point loops; every
// point jittered a little by a fixed generator. Each case reports the
// share of loops solved with a valid fill, that share for the loops of four
// corners and even side counts, the mean fill quality and the time per
// loop, on 1 and 4 threads, with grid patterns only and with complex ones,
// with fills ranked by the stated rule and by the learned fill scorer.
//
// Fill quality is the mean scaled Jacobian of the quad corners (1 for
// squares, 0 for a degenerate corner), times the share of faces that are
// quads; a loop without a fill counts 0.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <tbb/global_control.h>

#include "base/muted_stdout.h"
#include "inference/fill_scoring.h"
#include "solver/fill_measures.h"
#include "solver/patch_solver.h"
#include "solver/template_fixture.h"

namespace {

using namespace tv::solver;
using tv::base::Vec2;

struct Loop {
    PatchProblem problem;
    bool four_even = false;  // four corners, every side an even count
};

// A fixed pseudo-random sequence, so the set is the same on every run.
class Jitter {
public:
    float next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(state_ >> 40) / static_cast<float>(1u << 24) - 0.5f;
    }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

void jitter(PatchProblem& problem, Jitter& random, float amount) {
    for (Vec2& p : problem.plane_points) p = p + Vec2{random.next(), random.next()} * amount;
}

std::vector<Loop> loop_set() {
    using namespace tv::solver::test;
    std::vector<Loop> loops;
    Jitter random;
    auto add = [&](PatchProblem p, bool four_even, float amount) {
        jitter(p, random, amount);
        loops.push_back({std::move(p), four_even});
    };
    // Rectangles with equal opposite sides, fills of at most 256 vertices.
    for (std::uint32_t w = 1; w <= 24; ++w) {
        for (std::uint32_t h = 1; h <= w; ++h) {
            if (2 * (w + h) > 64 || (w + 1) * (h + 1) > 256) continue;
            add(polygon_problem(rectangle_corners(static_cast<float>(w), static_cast<float>(h)), {w, h, w, h}),
                w % 2 == 0 && h % 2 == 0, 0.004f);
        }
    }
    // Unequal opposite sides.
    for (std::uint32_t a = 2; a <= 12; a += 2) {
        for (std::uint32_t c = 2; c <= a; c += 2) {
            for (std::uint32_t b : {2u, 4u, 6u}) {
                add(polygon_problem(rectangle_corners(static_cast<float>(a), static_cast<float>(b)), {a, b, c, b}),
                    true, 0.004f);
            }
        }
    }
    for (std::uint32_t k = 1; k <= 8; ++k) {
        add(polygon_problem(l_corners(), {2 * k, k, k, k, k, 2 * k}), false, 0.003f);
        add(polygon_problem(t_corners(), {3 * k, k, k, k, k, k, k, k}), false, 0.003f);
        if (k <= 5) add(polygon_problem(u_corners(), {3 * k, 2 * k, k, k, k, k, k, 2 * k}), false, 0.003f);
    }
    for (std::uint32_t corners = 3; corners <= 8; ++corners) {
        for (std::uint32_t per_side = 1; per_side * corners <= 64 && per_side <= 8; ++per_side) {
            if (corners * per_side < 4) continue;
            add(polygon_problem(regular_corners(corners), std::vector<std::uint32_t>(corners, per_side)),
                corners == 4 && per_side % 2 == 0, 0.003f);
        }
    }
    for (std::uint32_t n = 8; n <= 56; n += 2) add(disc_problem(n), false, 0.002f);
    // Loops of 32 points.
    for (std::uint32_t w = 2; w <= 14; w += 2) {
        add(polygon_problem(rectangle_corners(static_cast<float>(w), static_cast<float>(16 - w)),
                            {w, 16 - w, w, 16 - w}),
            (16 - w) % 2 == 0, 0.004f);
    }
    for (std::uint32_t i = 0; i < 8; ++i) add(disc_problem(32), false, 0.01f);
    return loops;
}

const std::vector<Loop>& loops() {
    static const std::vector<Loop> set = loop_set();
    return set;
}

// The formula library the shipped one replaced (tests/solver/data/): the
// baseline of the shipped library's gate.
const PatchTemplateLibrary& formula_library() {
    static const auto library = [] {
        std::ifstream file(std::string(TV_SOURCE_DIR) + "/tests/solver/data/formula_templates.deflate",
                           std::ios::binary);
        const std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::array<std::uint8_t, 32> digest{};
        const char* hex = "e8c0a36e161006f0f16fd10bd39aa2c78be012ea43297aff5cbfd7468b4e8112";
        for (std::size_t i = 0; i < digest.size(); ++i) {
            digest[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
        }
        return tv::models::load_template_library(std::as_bytes(std::span(chars)), digest);
    }();
    if (!library) std::abort();
    return **library;
}

const PatchTemplateLibrary& library_for(std::int64_t shipped) {
    if (shipped == 0) return *tv::solver::test::test_template_library();
    if (shipped == 2) return formula_library();
    static const auto library = tv::models::load_template_library();
    if (!library) std::abort();
    return **library;
}

// range(0): threads; range(1): complex patterns; range(2): only loops of
// this many points (0 for all); range(3): the shipped library (1), the
// tests' hand-made one (0) or the formula library (2); range(4): fills ranked by the learned scorer (1)
// or by the stated rule (0).
void BM_PatchSolverLoopSet(benchmark::State& state) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    PatchSolverSettings settings;
    settings.generate_complex_patches = state.range(1) != 0;
    if (state.range(4) != 0) {
        settings.fill_scorer = tv::inference::learned_fill_ranking(tv::inference::embedded_fill_scorer());
        if (!settings.fill_scorer) {
            state.SkipWithError("the fill scorer's weights did not load");
            return;
        }
    }
    std::vector<const Loop*> set;
    for (const Loop& loop : loops()) {
        if (state.range(2) == 0 || loop.problem.plane_points.size() == static_cast<std::size_t>(state.range(2))) {
            set.push_back(&loop);
        }
    }
    const PatchTemplateLibrary& library = library_for(state.range(3));
    const CancelFlag cancel{false};
    tv::base::MutedStdout muted;
    std::size_t solved = 0, four_even = 0, four_even_solved = 0;
    double quality = 0.0;
    for (auto _ : state) {
        solved = four_even = four_even_solved = 0;
        quality = 0.0;
        for (const Loop* loop : set) {
            auto solution = solve_patch(loop->problem, library, settings, cancel);
            four_even += loop->four_even;
            if (!solution) continue;
            ++solved;
            four_even_solved += loop->four_even;
            quality += tv::solver::fill_quality(loop->problem, *solution);
        }
    }
    const double count = static_cast<double>(set.size());
    state.counters["loops"] = count;
    state.counters["solved_share"] = static_cast<double>(solved) / count;
    state.counters["four_even_share"] = four_even ? static_cast<double>(four_even_solved) / four_even : 1.0;
    state.counters["mean_quality"] = quality / count;
    state.counters["per_loop"] = benchmark::Counter(static_cast<double>(state.iterations()) * count,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_PatchSolverLoopSet)
    ->ArgNames({"threads", "complex", "points", "shipped", "learned"})
    ->ArgsProduct({{1, 4}, {0, 1}, {0, 32}, {1, 0}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The shipped library's gate on this set, beside the formula library: share
// solved and quality at least its, time per loop at most its.
BENCHMARK(BM_PatchSolverLoopSet)
    ->ArgNames({"threads", "complex", "points", "shipped", "learned"})
    ->ArgsProduct({{1}, {0, 1}, {0}, {2}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The learned ranking beside the rule on the whole set: share solved and
// fill quality side by side.
BENCHMARK(BM_PatchSolverLoopSet)
    ->ArgNames({"threads", "complex", "points", "shipped", "learned"})
    ->ArgsProduct({{4}, {0, 1}, {0}, {1}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
