// Unwrapping islands of growing size (time, the angle and area distortion
// of the result and the process's peak memory as counters), the quad-grid
// layout of a 100 × 100 grid island, and sparse Cholesky backends on the
// Laplacian of islands of growing size in real and complex arithmetic (which
// chose CHOLMOD and sets kNestedDissectionMinimumSize).

#include <benchmark/benchmark.h>

#include <Eigen/CholmodSupport>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>

#include <sys/resource.h>

#include <complex>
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

template <class Solver, class Scalar>
void factorize_and_solve(benchmark::State& state, Solver& solver, const Eigen::SparseMatrix<Scalar>& a) {
    using Dense = Eigen::Matrix<Scalar, Eigen::Dynamic, Eigen::Dynamic>;
    const Dense b = Dense::Ones(a.rows(), 2);
    solver.compute(a);
    if (solver.info() != Eigen::Success) state.SkipWithError("factorisation failed");
    benchmark::DoNotOptimize(Dense(solver.solve(b)).data());
}

template <class Solver>
void configure_cholmod(Solver& solver, int ordering) {
    solver.cholmod().nmethods = 1;
    solver.cholmod().method[0].ordering = ordering;
}

template <class Scalar>
void factorize_with_backend(benchmark::State& state, const Eigen::SparseMatrix<Scalar>& a) {
    using Matrix = Eigen::SparseMatrix<Scalar>;
    switch (state.range(1)) {
        case 0: {
            Eigen::SimplicialLLT<Matrix, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
            factorize_and_solve(state, solver, a);
            break;
        }
        case 1:
        case 2: {
            Eigen::CholmodSimplicialLLT<Matrix, Eigen::Lower> solver;
            configure_cholmod(solver, state.range(1) == 1 ? CHOLMOD_AMD : CHOLMOD_NESDIS);
            factorize_and_solve(state, solver, a);
            break;
        }
        default: {
            Eigen::CholmodSupernodalLLT<Matrix, Eigen::Lower> solver;
            configure_cholmod(solver, CHOLMOD_NESDIS);
            factorize_and_solve(state, solver, a);
        }
    }
}

// Args: faces, backend (0 Eigen's simplicial LLT with AMD, 1 CHOLMOD's
// simplicial LLT with AMD, 2 the same with nested dissection, 3 CHOLMOD's
// supernodal LLT, which the reference BLAS of Debian makes slow), scalar
// (0 real as the ARAP Laplacian, 1 complex as the conformal system).
// Analysis, factorisation and one two-column solve, as one ARAP run needs.
void BM_FactorizeLaplacian(benchmark::State& state) {
    const SparseMatrix a = island_laplacian(state.range(0));
    if (state.range(2) == 0) {
        for (auto _ : state) factorize_with_backend(state, a);
    } else {
        const Eigen::SparseMatrix<std::complex<double>> complex_a = a.cast<std::complex<double>>();
        for (auto _ : state) factorize_with_backend(state, complex_a);
    }
    state.counters["unknowns"] = static_cast<double>(a.rows());
}
BENCHMARK(BM_FactorizeLaplacian)
    ->ArgsProduct({{1000, 10000, 30000, 100000}, {0, 1, 2}, {0, 1}})
    ->Args({10000, 3, 0})
    ->Args({10000, 3, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
