// Solving one region's fill candidates and completing a layout greedily,
// for boundary loops of 8, 16, 32 and 64 points cut from quad grids (every
// one of them fills; a loop that does not is counted in `failed`): one loop
// at a time, and many loops at once on the pool (the caches shared). Loops
// of 100 and 1,000 points are too long for one patch: their case times how
// fast the search refuses them.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <vector>

#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include "solver/layout_fixture.h"
#include "solver/patch_problem.h"
#include "solver/search.h"
#include "solver/template_fixture.h"
#include "support/mesh_builders.h"

namespace {

using namespace tv::solver;

// Grids whose outer loops have 8, 16, 32, 64, 100 and 1,000 points.
struct Shape {
    std::uint32_t nx, ny;
};
constexpr Shape kShapes[] = {{2, 2}, {4, 4}, {8, 8}, {16, 16}, {25, 25}, {250, 250}};

Shape shape_for(std::int64_t points) {
    for (Shape s : kShapes) {
        if (2 * (s.nx + s.ny) == points) return s;
    }
    return kShapes[0];
}

// The outer boundary of the grid mesh, counter-clockwise from vertex (0, 0).
std::vector<tv::base::Vec3> outer_loop(const tv::editmesh::Mesh& mesh, Shape s) {
    const auto& p = mesh.vdata.positions;
    const std::uint32_t row = s.nx + 1;
    std::vector<tv::base::Vec3> loop;
    auto at = [&](std::uint32_t x, std::uint32_t y) { return tv::base::Vec3{p[y * row + x].x, p[y * row + x].y, 0}; };
    for (std::uint32_t x = 0; x < s.nx; ++x) loop.push_back(at(x, 0));
    for (std::uint32_t y = 0; y < s.ny; ++y) loop.push_back(at(s.nx, y));
    for (std::uint32_t x = s.nx; x > 0; --x) loop.push_back(at(x, s.ny));
    for (std::uint32_t y = s.ny; y > 0; --y) loop.push_back(at(0, y));
    return loop;
}

PatchLayout layout_for(std::int64_t points) {
    Shape s = shape_for(points);
    return test::loop_layout(s.nx, s.ny, outer_loop(tv::test_support::grid(s.nx, s.ny), s));
}

// Enumerates the region's candidates and solves each.
std::size_t solve_candidates(const PatchLayout& layout, const std::atomic<bool>& cancel) {
    const FillRegion& region = layout.regions[0];
    std::size_t solved = 0;
    for (const FillCandidate& c : enumerate_fill_candidates(region, layout.state, 16, true, cancel)) {
        auto states = layout.state.edge_states;
        for (const FillChoice& choice : c.choices) states[choice.edge] = {1, choice.interior_points, choice.variant};
        auto problem = build_patch_problem(layout, states, region);
        if (problem && test::template_solver()(*problem, PatchSolverSettings{}, cancel)) ++solved;
    }
    return solved;
}

// Whether the loop was filled.
bool complete(PatchLayout layout, const std::atomic<bool>& cancel) {
    PatchInferenceParams params;
    params.tree_search_only = true;
    return greedy_completion(layout, test::template_solver(), nullptr, params, cancel).has_value() &&
           layout.state.slots[0].kind == SlotKind::Filled;
}

// Runs `work` on one loop per iteration, or on `loops` loops at once.
template <class Work>
void run(benchmark::State& state, Work work) {
    const PatchLayout layout = layout_for(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const std::atomic<bool> cancel{false};
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    constexpr std::size_t kLoops = 16;
    std::atomic<std::size_t> failed{0};
    auto once = [&] {
        if (!work(layout, cancel)) failed.fetch_add(1, std::memory_order_relaxed);
    };
    for (auto _ : state) {
        if (threads == 1) {
            for (std::size_t i = 0; i < kLoops; ++i) once();
        } else {
            tbb::parallel_for(std::size_t{0}, kLoops, [&](std::size_t) { once(); });
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kLoops));
    // Loops that did not fill, per loop run: 0 for the filling cases, 1 for
    // the refused ones.
    state.counters["failed"] = static_cast<double>(failed.load()) / static_cast<double>(state.iterations() * kLoops);
    state.counters["loop_us"] = benchmark::Counter(static_cast<double>(state.iterations() * kLoops),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SolveFillCandidates(benchmark::State& state) { run(state, solve_candidates); }
// Sends standard output to /dev/null while it lives: the tree search
// reports every run there.
class QuietStdout {
public:
    QuietStdout() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = dup(1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            close(null);
        }
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, 1);
            close(saved_);
        }
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_ = -1;
};

void BM_GreedyCompletion(benchmark::State& state) {
    QuietStdout quiet;
    run(state, complete);
}

void loops(benchmark::internal::Benchmark* b) {
    for (int points : {8, 16, 32, 64}) {
        for (int threads : {1, 4}) b->Args({points, threads});
    }
    b->ArgNames({"points", "threads"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

void too_long(benchmark::internal::Benchmark* b) {
    for (int points : {100, 1000}) b->Args({points, 1});
    b->ArgNames({"points", "threads"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SolveFillCandidates)->Apply(loops);
BENCHMARK(BM_GreedyCompletion)->Apply(loops);
BENCHMARK(BM_GreedyCompletion)->Name("BM_GreedyCompletionRefused")->Apply(too_long);

}  // namespace
