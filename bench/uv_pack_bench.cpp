// Island packing: 100, 1,000 and 10,000 islands of mixed shapes (real
// unwraps of the test meshes and random rectangles) on the CPU and GPU
// packers. Each run reports its time, the coverage (share of the tile
// covered by islands), how many islands stayed unplaced and whether the
// search finished: a run is cut off at twice its budget with the best
// layout so far.
//
// BM_PackUnwrapped packs islands straight out of the unwrap, at the size
// the unwrap gives them (each about as large as the tile): three quads, a
// cut cylinder, a hemisphere and meshes of a few hundred faces.
//
// The default run uses the Fast effort (a 10 s budget; small inputs finish
// well before it) and leaves out the GPU packer's 10,000-island case, which
// is slow under Mesa's software rasteriser. TV_PACK_BENCH_ALL=1 adds every
// effort level (budgets of 20, 60 and 180 s) and that case.
//
// The islands keep 2 pixels of padding between them; xatlas packs them
// with its defaults, which have none (only the ring of texels that
// bilinear filtering reads). TV_PACK_BENCH_PADDING=<pixels> packs ours
// with another padding, to hold both at the same rules (0 for xatlas's).
// The run ends with a table of every BM_PackIslands case's coverage beside
// xatlas's, or the reason xatlas did not run (node or the package missing).

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "uv/pack/internal/candidate_query.h"
#include "uv/pack/internal/gpu_search.h"
#include "uv/pack/internal/occupancy_pyramid.h"
#include "uv/pack/pack_test_support.h"
#include "uv/pack/packer.h"
#include "uv/pack/triangulate.h"
#include "uv/island_solver.h"
#include "uv/pack/unwrapped_islands.h"
#include "uv/pack/xatlas_oracle.h"
#include "uv/pack_tasks/pack_request.h"

namespace {

using tv::editmesh::PackIsland;
using namespace tv::uv::pack;

using test::mixed_islands;

PackInputIsland free_island(PackIsland island) {
    return {.island = std::move(island),
            .symmetry = 0,
            .rotation_mode = RotationMode::Free,
            .keep_scale = false,
            .flips_forbidden = false};
}

// xatlas's coverage of the same islands (its atlas scaled to a square
// tile), once per island count; none without node and the package, or
// when the oracle fails, with the reason in `why`.
struct XatlasRun {
    std::optional<double> coverage;
    std::string why;
};

const XatlasRun& xatlas_coverage(const std::vector<PackInputIsland>& islands) {
    static std::map<std::size_t, XatlasRun> known;
    if (const auto it = known.find(islands.size()); it != known.end()) return it->second;
    XatlasRun run;
    if (!test::node_on_path()) {
        run.why = "node is not on the PATH";
    } else if (!test::xatlas_installed()) {
        run.why = "xatlas-web is not installed in " TV_ORACLES_DIR " (scripts/setup runs npm ci there)";
    } else {
        const tv::test_support::TempFolder folder;
        if (const auto outcome = test::run_xatlas(islands, folder.path().string())) run.coverage = outcome->coverage;
        else run.why = "the xatlas oracle failed";
    }
    return known[islands.size()] = run;
}

// Every BM_PackIslands run's coverage beside xatlas's, for the table at the
// end of the run.
struct CoverageRow {
    std::int64_t islands;
    bool gpu;
    int effort;
    float padding;
    double ours;
    XatlasRun xatlas;
};

std::vector<CoverageRow>& coverage_rows() {
    static std::vector<CoverageRow> rows;
    return rows;
}

void print_coverage_table() {
    if (coverage_rows().empty()) return;
    std::printf("\nCoverage beside xatlas (2048 x 2048 tile; ours at the padding shown, xatlas with its defaults, "
                "no padding: its binding takes no options)\n");
    std::printf("%8s %6s %6s %8s %8s %8s %12s\n", "islands", "packer", "effort", "padding", "ours", "xatlas",
                "ours/xatlas");
    for (const CoverageRow& row : coverage_rows()) {
        std::printf("%8lld %6s %6d %8.1f %8.4f ", static_cast<long long>(row.islands), row.gpu ? "GPU" : "CPU",
                    row.effort, static_cast<double>(row.padding), row.ours);
        if (row.xatlas.coverage)
            std::printf("%8.4f %12.3f\n", *row.xatlas.coverage, row.ours / *row.xatlas.coverage);
        else
            std::printf("%8s %12s  (%s)\n", "-", "-", row.xatlas.why.c_str());
    }
}

// A digest of a layout's UVs, bit for bit: equal digests across runs show
// that the search is deterministic (the counter keeps 6 digits of it).
double layout_digest(const PackResult& result) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint32_t word) {
        h ^= word;
        h *= 1099511628211ull;
    };
    for (std::size_t k = 0; k < result.islands.size(); ++k) {
        mix(static_cast<std::uint32_t>(result.input_indices[k]));
        for (const auto uv : result.islands[k].vertex_uvs) {
            mix(std::bit_cast<std::uint32_t>(uv.x));
            mix(std::bit_cast<std::uint32_t>(uv.y));
        }
    }
    return static_cast<double>(h % 1000000);
}

// Runs `request` on one packer and reports coverage, unplaced islands,
// whether the search finished, its longest step and the layout's digest;
// for the GPU packer also the seconds of modelled work and what they
// counted (work_clock.h), to hold the model against the real time.
void run_packer(benchmark::State& state, const PackRequest& request, bool gpu) {
    using tv::uv::pack::internal::GpuSearch;
    std::optional<PackResult> result;
    double longest_step = 0.0;
    bool finished = false;
    std::optional<tv::uv::pack::internal::WorkClock> work;
    for (auto _ : state) {
        // The CPU packer through its class, the GPU search itself for its clock.
        std::unique_ptr<Packer> cpu;
        std::unique_ptr<GpuSearch> gpu_search;
        PackRequest r = request;
        r.start = Clock::now();
        if (gpu) {
            auto device = create_gpu_packer_device();
            if (!device) return state.SkipWithError(device.error().message.c_str());
            auto made = GpuSearch::create(std::move(r), std::move(*device), nullptr);
            if (!made) return state.SkipWithError(made.error().message.c_str());
            gpu_search = std::move(*made);
        } else {
            auto made = CpuPacker::create(std::move(r));
            if (!made) return state.SkipWithError("CPU packer could not start");
            cpu = std::make_unique<CpuPacker>(std::move(*made));
        }
        auto stage = [&] { return cpu ? cpu->stage() : gpu_search->stage(); };
        // A search still without a complete layout keeps going past its
        // budget; at twice the budget the best layout so far is taken.
        const Clock::time_point stop = Clock::now() + 2 * request.time_budget;
        std::atomic<bool> cancel{false};
        while (stage() != PackStage::Complete && Clock::now() < stop) {
            const Clock::time_point before = Clock::now();
            cpu ? cpu->step(cancel) : gpu_search->step(cancel);
            longest_step = std::max(longest_step, std::chrono::duration<double>(Clock::now() - before).count());
        }
        finished = stage() == PackStage::Complete;
        result = cpu ? cpu->result() : gpu_search->result();
        if (gpu_search) work = gpu_search->work_clock();
    }
    if (!result) return state.SkipWithError("no layout");
    state.counters["digest"] = layout_digest(*result);
    if (work) {
        state.counters["modelled_s"] = work->spent();
        state.counters["attempts"] = static_cast<double>(work->tally().attempts);
        state.counters["queries"] = static_cast<double>(work->tally().queries);
        state.counters["batches"] = static_cast<double>(work->tally().batches);
        state.counters["tested_M"] = static_cast<double>(work->tally().tested) * 1e-6;
    }
    state.counters["coverage"] = test::covered_area(*result, request.texture_size) /
                                 (static_cast<double>(request.texture_size[0]) * request.texture_size[1]);
    state.counters["unplaced"] = result->failed;
    state.counters["finished"] = finished ? 1 : 0;
    state.counters["longest_step_s"] = longest_step;
}

// The padding of BM_PackIslands: TV_PACK_BENCH_PADDING, 2 pixels without it.
float bench_padding() {
    const char* text = std::getenv("TV_PACK_BENCH_PADDING");
    return text != nullptr ? std::strtof(text, nullptr) : 2.0f;
}

void BM_PackIslands(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto effort = static_cast<tv::document::SearchEffort>(state.range(2));
    PackRequest request;
    request.islands = mixed_islands(count);
    request.texture_size = {2048, 2048};
    request.packing_rect = {0, 0, 2048, 2048};
    request.pixel_padding = bench_padding();
    request.time_budget = tv::uv::pack_tasks::time_budget(effort);
    run_packer(state, request, state.range(1) != 0);
    state.counters["padding"] = request.pixel_padding;
    // The peer: xatlas on the same islands, coverage only (its WebAssembly
    // build says nothing of speed).
    if (!state.counters.contains("coverage")) return;
    const XatlasRun& xatlas = xatlas_coverage(request.islands);
    const double ours = state.counters["coverage"];
    if (xatlas.coverage) {
        state.counters["xatlas_coverage"] = *xatlas.coverage;
        state.counters["vs_xatlas"] = ours / *xatlas.coverage;
    }
    coverage_rows().push_back({.islands = state.range(0),
                               .gpu = state.range(1) != 0,
                               .effort = static_cast<int>(state.range(2)),
                               .padding = request.pixel_padding,
                               .ours = ours,
                               .xatlas = xatlas});
}

// The islands of real unwraps at their own size, as Unwrap Islands leaves
// them for Pack Islands.
std::vector<PackInputIsland> unwrapped_at_real_size() {
    std::vector<tv::editmesh::Mesh> meshes;
    tv::editmesh::Mesh quads = tv::test_support::grid(3, 1);
    for (std::uint32_t x = 1; x < 3; ++x)
        quads.edata.flags[tv::test_support::edge(quads, x, x + 4)] |= tv::editmesh::kEdgeSeam;
    meshes.push_back(std::move(quads));
    meshes.push_back(tv::test_support::cut_cylinder(24, 8));
    meshes.push_back(tv::test_support::hemisphere(24, 12));
    meshes.push_back(tv::test_support::bent_strip(20, 15, 2.0f));
    meshes.push_back(tv::test_support::cut_cylinder(40, 10));
    std::vector<PackInputIsland> out;
    for (tv::editmesh::Mesh& mesh : meshes) {
        tv::test_support::project_uvs_xy(mesh);
        for (PackIsland island : tv::test_support::islands_of(mesh)) {
            if (tv::uv::unwrap_island(island, 4, false, nullptr)) out.push_back(free_island(std::move(island)));
        }
    }
    return out;
}

void BM_PackUnwrapped(benchmark::State& state) {
    const bool gpu = state.range(0) != 0;
    PackRequest request;
    request.islands = unwrapped_at_real_size();
    request.texture_size = {2048, 2048};
    request.packing_rect = {0, 0, 2048, 2048};
    request.pixel_padding = 2.0f;
    request.time_budget = tv::uv::pack_tasks::time_budget(tv::document::SearchEffort::Fast);
    run_packer(state, request, gpu);
}

// The GPU occupancy image of a 2048 x 2048 tile: every island drawn with
// its padding band, then the EMPTY / MIXED / FULL pyramid, per redraw.
void BM_OccupancyPyramidRedraw(benchmark::State& state) {
    using namespace tv::uv::pack::internal;
    const auto count = static_cast<std::size_t>(state.range(0));
    auto device = create_gpu_packer_device();
    if (!device) return state.SkipWithError(device.error().message.c_str());
    device->device.take_context();
    auto pyramid = OccupancyPyramid::create(device->device, 2048, 2048);
    if (!pyramid) return state.SkipWithError(pyramid.error().c_str());
    RasterGeometry geometry;
    std::vector<Transform> transforms;
    for (const PackInputIsland& input : mixed_islands(count)) {
        auto tri = triangulate_island(input.island);
        if (!tri) continue;
        for (Vec2& uv : tri->island.vertex_uvs) uv = {uv.x * 2048.0f, uv.y * 2048.0f};
        const OutlineBand band = build_outline_band(tri->island, false, 2.5f, 1.0f);
        const auto slot = static_cast<std::uint32_t>(transforms.size());
        geometry.append(tri->island.vertex_uvs, tri->triangles, band, slot);
        transforms.push_back(Transform::affine(1, 0, 0, 1, 0, 0));
    }
    pyramid->set_geometry(geometry);
    for (auto _ : state) {
        pyramid->draw(transforms, false);
        device->device.release_context();  // finishes the queued work
        device->device.take_context();
    }
    state.counters["islands"] = static_cast<double>(transforms.size());
}
BENCHMARK(BM_OccupancyPyramidRedraw)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One chart's candidate query on a 2048 x 2048 tile whose lower part is
// occupied up to `range(0)` percent of its rows: the first fit lies just
// above it. Candidates every 4 pixels, 4 turns, with flips (the packer's
// effort level 4). With `range(1)` the query runs in the packer's slices,
// one call per step, and counts the calls.
void BM_CandidateQuery(benchmark::State& state) {
    using namespace tv::uv::pack::internal;
    const auto filled_rows = static_cast<std::uint32_t>(2048 * state.range(0) / 100);
    auto device = create_gpu_packer_device();
    if (!device) return state.SkipWithError(device.error().message.c_str());
    device->device.take_context();
    auto pyramid = OccupancyPyramid::create(device->device, 2048, 2048);
    if (!pyramid) return state.SkipWithError(pyramid.error().c_str());
    auto bits = Bitmap::create(2048, 2048);
    for (std::uint32_t y = 0; y < filled_rows; ++y)
        for (std::uint32_t x = 0; x < 2048; ++x) bits->set(x, y);
    pyramid->upload(*bits);
    auto tri = triangulate_island(test::rect_island(-20, -20, 40, 40));
    const std::vector<OutlineBand> bands = {build_outline_band(tri->island, false, 2.5f, 1600.0f)};
    auto query = CandidateQuery::create(device->device, *pyramid, BoundaryGeometry::build(bands), {2048, 2048}, 2048);
    if (!query) return state.SkipWithError(query.error().c_str());
    TransformConfig config{.step_x = 4,
                           .step_y = 4,
                           .max_size_x = 2048,
                           .max_size_y = 2048,
                           .step_rot_rads = kTwoPi / 4,
                           .allow_flips = 1,
                           .scale = 1.0f,
                           .margin = 20.0f};
    config.max_transforms = candidate_count(config);
    const Box box = padded_box(bands[0], 1.0f);
    query->set_charts(std::span(&config, 1), std::span(&box, 1));
    query->set_containment_points({});
    const std::optional<Clock::duration> slice =
        state.range(1) != 0 ? std::optional(kQuerySlice) : std::nullopt;
    std::size_t calls = 0;
    for (auto _ : state) {
        CandidateQuery::Cursor cursor{.chart = 0};
        std::expected<CandidateQuery::Progress, tv::uv::pack::PackerError> progress;
        calls = 0;
        do {
            progress = query->resume(cursor, slice);
            ++calls;
        } while (progress && progress->paused);
        if (!progress || !progress->index) return state.SkipWithError("no placement");
        benchmark::DoNotOptimize(progress);
    }
    state.counters["candidates"] = static_cast<double>(config.max_transforms);
    state.counters["calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_CandidateQuery)
    ->ArgsProduct({{0, 50, 90}, {0, 1}})
    ->ArgNames({"filled_percent", "sliced"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Registered by hand: which cases run depends on TV_PACK_BENCH_ALL.
const bool registered = [] {
    const char* all_env = std::getenv("TV_PACK_BENCH_ALL");
    const bool all = all_env != nullptr && std::string_view(all_env) == "1";
    for (int gpu = 0; gpu < 2; ++gpu) {
        benchmark::RegisterBenchmark("BM_PackUnwrapped", BM_PackUnwrapped)
            ->Args({gpu})
            ->ArgNames({"gpu"})
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (int effort = 0; effort < (all ? 4 : 1); ++effort) {
        for (int gpu = 0; gpu < 2; ++gpu) {
            for (std::int64_t count : {100, 1000, 10000}) {
                if (gpu && count == 10000 && !all) continue;
                benchmark::RegisterBenchmark("BM_PackIslands", BM_PackIslands)
                    ->Args({count, gpu, effort})
                    ->ArgNames({"islands", "gpu", "effort"})
                    ->Iterations(1)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    return true;
}();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_coverage_table();
    return 0;
}
