// Unwrapping islands of growing size (time, the angle and area distortion
// of the result and the process's peak memory as counters), the quad-grid
// layout of a 100 × 100 grid island, and the solver's sparse Cholesky
// backends on the Laplacian of islands of growing size (which sets
// kCholmodMinimumSize).

#include <benchmark/benchmark.h>

#include <Eigen/CholmodSupport>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>

#include <sys/resource.h>

#include <cstdint>

#include "support/mesh_builders.h"
#include "support/uv_island_shapes.h"
#include "uv/island_grid.h"
#include "uv/island_solver.h"

namespace {

using tv::editmesh::PackIsland;

// A hemisphere of about `faces` faces: quads between rings, a triangle fan at
// the pole, the equator as outline.
PackIsland hemisphere_island(std::int64_t faces) {
    const std::uint32_t segments = faces <= 1000 ? 40 : faces <= 10000 ? 100 : 400;
    const auto rings = static_cast<std::uint32_t>(faces / segments);
    return tv::test_support::only_island(tv::test_support::hemisphere(segments, rings));
}

void BM_UnwrapHemisphere(benchmark::State& state) {
    const PackIsland input = hemisphere_island(state.range(0));
    PackIsland island;
    for (auto _ : state) {
        state.PauseTiming();
        island = input;
        state.ResumeTiming();
        const auto result = tv::uv::unwrap_island(island, 4, false, nullptr);
        if (!result) state.SkipWithError("unwrap failed");
        benchmark::DoNotOptimize(island.vertex_uvs.data());
    }
    const auto d = tv::test_support::uv_distortion(island);
    state.counters["faces"] = static_cast<double>(input.face_sizes.size());
    state.counters["max_angle_error_rad"] = d.max_angle_error;
    state.counters["max_area_error"] = d.max_area_error;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_UnwrapHemisphere)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_GridLayout100x100(benchmark::State& state) {
    tv::editmesh::Mesh mesh = tv::test_support::bent_strip(100, 100, 2.0f);
    tv::test_support::project_uvs_xy(mesh);
    const PackIsland input = tv::test_support::only_island(mesh);
    PackIsland island;
    for (auto _ : state) {
        state.PauseTiming();
        island = input;
        state.ResumeTiming();
        const auto grid = tv::uv::detect_island_grid(island);
        if (!grid || !tv::uv::layout_island_grid(*grid, island)) state.SkipWithError("no grid layout");
        benchmark::DoNotOptimize(island.vertex_uvs.data());
    }
}
BENCHMARK(BM_GridLayout100x100)->Unit(benchmark::kMillisecond);

using SparseMatrix = Eigen::SparseMatrix<double>;

// The pinned graph Laplacian of a hemisphere island: the sparsity and
// conditioning of the solver's ARAP system.
SparseMatrix island_laplacian(std::int64_t faces) {
    const PackIsland island = hemisphere_island(faces);
    const auto n = static_cast<Eigen::Index>(island.vertex_positions.size());
    std::vector<Eigen::Triplet<double>> triplets;
    std::size_t first = 0;
    for (const std::uint16_t size : island.face_sizes) {
        for (std::size_t k = 0; k < size; ++k) {
            const auto i = static_cast<int>(island.corner_uv_vertices[first + k]);
            const auto j = static_cast<int>(island.corner_uv_vertices[first + (k + 1) % size]);
            triplets.emplace_back(i, i, 1.0);
            triplets.emplace_back(j, j, 1.0);
            triplets.emplace_back(i, j, -1.0);
            triplets.emplace_back(j, i, -1.0);
        }
        first += size;
    }
    triplets.emplace_back(0, 0, 1.0);
    SparseMatrix a(n, n);
    a.setFromTriplets(triplets.begin(), triplets.end());
    return a;
}

template <class Solver>
void factorize_and_solve(benchmark::State& state, Solver& solver, const SparseMatrix& a) {
    const Eigen::MatrixXd b = Eigen::MatrixXd::Ones(a.rows(), 2);
    solver.compute(a);
    if (solver.info() != Eigen::Success) state.SkipWithError("factorisation failed");
    benchmark::DoNotOptimize(Eigen::MatrixXd(solver.solve(b)).data());
}

// Args: faces, backend (0 Eigen's simplicial LLT with AMD, 1 CHOLMOD's with
// METIS nested dissection, 2 CHOLMOD's supernodal LLT with AMD, which the
// reference BLAS of Debian makes slow).
// Analysis, factorisation and one two-column solve, as one ARAP run needs.
void BM_FactorizeLaplacian(benchmark::State& state) {
    const SparseMatrix a = island_laplacian(state.range(0));
    for (auto _ : state) {
        if (state.range(1) == 0) {
            Eigen::SimplicialLLT<SparseMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
            factorize_and_solve(state, solver, a);
        } else if (state.range(1) == 1) {
            Eigen::CholmodSimplicialLLT<SparseMatrix, Eigen::Lower> solver;
            solver.cholmod().nmethods = 1;
            solver.cholmod().method[0].ordering = CHOLMOD_METIS;
            factorize_and_solve(state, solver, a);
        } else {
            Eigen::CholmodSupernodalLLT<SparseMatrix, Eigen::Lower> solver;
            solver.cholmod().nmethods = 1;
            solver.cholmod().method[0].ordering = CHOLMOD_AMD;
            factorize_and_solve(state, solver, a);
        }
    }
    state.counters["unknowns"] = static_cast<double>(a.rows());
}
BENCHMARK(BM_FactorizeLaplacian)
    ->ArgsProduct({{1000, 10000, 30000, 100000}, {0, 1}})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace
