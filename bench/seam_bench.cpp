// Seam inference on an open tube of 9,900 quads (near the request face limit):
// building the graph, the encoder, and one decoding step, which runs once
// per proposed edge (400 times at the default Mid effort, up to 2,000 at
// High), so it sets what a request costs. Random weights of the same shapes
// as a shipped model, but for the whole request at the defaults, which uses
// the shipped one.
//
// Measured on 2 cores (taskset -c 2,3) of a shared 15-core machine: a step
// 10-12 ms (40 ms before the row loops were vectorised, the dense kernel
// cloned for AVX2 and AVX-512 and rows split over the pool), the request
// at Mid 4.8 s at a load of 17 (16.4 s before), 6.9 s at a load of 45. Of
// the request's time the 32-output dense layers take a quarter to a half,
// SiLU's exp 8-15 %, layer norms a tenth, the serial sums over edges
// (pooling, groups, line means, state features) about 12 %; the encoder,
// the graph build and the unwrap check of the cut under 1 % each.
//
// Run: taskset -c 2,3 build/bench/tv_seam_bench

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>

#include <benchmark/benchmark.h>

#include "inference/requests/seam_request_parameters.h"
#include "inference/seam/seam_model.h"
#include "inference/seam/seam_pieces.h"
#include "inference/seam/seam_request.h"

namespace tv::inference::seam {
namespace {

// 100 quads around, 99 rows.
editmesh::Mesh tube() {
    constexpr std::uint32_t kAround = 100, kRows = 99;
    editmesh::Mesh mesh;
    for (std::uint32_t r = 0; r <= kRows; ++r) {
        for (std::uint32_t i = 0; i < kAround; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / kAround;
            mesh.add_vertex({static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.05f * r});
        }
    }
    for (std::uint32_t r = 0; r < kRows; ++r) {
        for (std::uint32_t i = 0; i < kAround; ++i) {
            const std::uint32_t j = (i + 1) % kAround;
            (void)mesh.add_face({r * kAround + i, r * kAround + j, (r + 1) * kAround + j, (r + 1) * kAround + i});
        }
    }
    return mesh;
}

SeamGraph tube_graph() {
    const std::atomic<bool> cancel{false};
    auto pieces = split_seam_pieces(tube(), cancel);
    return *validate_seam_mesh(pieces->front().mesh, cancel);
}

SharedSeamNetwork golden_network() {
    std::ifstream file(std::string(TV_SOURCE_DIR) + "/assets/models/golden/seam_random_model.safetensors",
                       std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return *load_seam_model(std::as_bytes(std::span(chars)));
}

void BM_BuildSeamGraph(benchmark::State& state) {
    const editmesh::Mesh mesh = tube();
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto pieces = split_seam_pieces(mesh, cancel);
        benchmark::DoNotOptimize(validate_seam_mesh(pieces->front().mesh, cancel));
    }
}
BENCHMARK(BM_BuildSeamGraph)->Unit(benchmark::kMillisecond);

void BM_SeamEncode(benchmark::State& state) {
    const SeamGraph graph = tube_graph();
    const SharedSeamNetwork network = golden_network();
    const EncoderInputs inputs = encoder_inputs(graph);
    for (auto _ : state) benchmark::DoNotOptimize(network->encode(inputs));
}
BENCHMARK(BM_SeamEncode)->Unit(benchmark::kMillisecond);

void BM_SeamStep(benchmark::State& state) {
    const SeamGraph graph = tube_graph();
    const SharedSeamNetwork network = golden_network();
    const SeamStepData data = prepare_seam_step(*network, graph, network->encode(encoder_inputs(graph)));
    SeamStepWorkspace ws(graph, network->config().context_width);
    std::vector<std::uint8_t> seams(graph.edge_count(), 0);
    for (std::size_t e = 0; e < seams.size(); e += 97) seams[e] = 1;
    for (auto _ : state) benchmark::DoNotOptimize(seam_step(graph, data, ws, seams));
}
BENCHMARK(BM_SeamStep)->Unit(benchmark::kMillisecond);

// A whole request at the defaults (Mid effort: up to 400 edges, Cut Density
// Mid) with the shipped model, on the 9,900-quad tube: what the user waits
// for between entering the unwrap stage and seeing the suggestion.
void request_at_mid(benchmark::State& state, editmesh::Mesh mesh) {
    inference::requests::InferenceRequest request;
    request.kind = document::InferenceKind::Seam;
    request.mesh = std::make_shared<const editmesh::Mesh>(std::move(mesh));
    request.parameters = std::make_shared<const inference::requests::SeamRequestParameters>(
        inference::requests::seam_request_parameters(1, 0.8f, settings::InferenceModelEffort::Mid));
    const std::atomic<bool> cancel{false};
    for (auto _ : state) benchmark::DoNotOptimize(answer_seam_request(request, cancel));
}

void BM_SeamRequestAtMid(benchmark::State& state) { request_at_mid(state, tube()); }
BENCHMARK(BM_SeamRequestAtMid)->Unit(benchmark::kMillisecond)->Iterations(1);

// A closed lumpy ball of 9,600 quads (a cube of 40 x 40 quads a side pushed
// out to a sphere, its radius waved by 15 %): nothing a slit opens, so the
// normal charts cut it and split their charts in rounds until each unwraps
// within the distortion bound, the costliest path of a request.
editmesh::Mesh lumpy_ball() {
    constexpr std::uint32_t kSide = 40;
    editmesh::Mesh mesh;
    std::vector<std::uint32_t> grid((kSide + 1) * (kSide + 1));
    const auto point = [](double x, double y, double z) {
        const double length = std::sqrt(x * x + y * y + z * z);
        x /= length, y /= length, z /= length;
        const double r = 1.0 + 0.15 * std::sin(3.0 * x + 1.0) * std::sin(4.0 * y) * std::cos(2.0 * z);
        return base::Vec3{float(r * x), float(r * y), float(r * z)};
    };
    // Vertices shared along the cube's edges are welded by position.
    std::vector<base::Vec3> placed;
    const auto vertex = [&](base::Vec3 p) {
        for (std::uint32_t v = 0; v < placed.size(); ++v)
            if (placed[v] == p) return v;
        placed.push_back(p);
        return mesh.add_vertex(p);
    };
    for (int axis = 0; axis < 3; ++axis) {
        for (const double side : {-1.0, 1.0}) {
            for (std::uint32_t j = 0; j <= kSide; ++j) {
                for (std::uint32_t i = 0; i <= kSide; ++i) {
                    const double u = 2.0 * i / kSide - 1.0, v = 2.0 * j / kSide - 1.0;
                    double c[3];
                    c[axis] = side;
                    c[(axis + 1) % 3] = side > 0 ? u : v;
                    c[(axis + 2) % 3] = side > 0 ? v : u;
                    grid[j * (kSide + 1) + i] = vertex(point(c[0], c[1], c[2]));
                }
            }
            for (std::uint32_t j = 0; j < kSide; ++j) {
                for (std::uint32_t i = 0; i < kSide; ++i) {
                    const std::uint32_t a = j * (kSide + 1) + i;
                    (void)mesh.add_face({grid[a], grid[a + 1], grid[a + kSide + 2], grid[a + kSide + 1]});
                }
            }
        }
    }
    return mesh;
}

void BM_SeamRequestAtMidClosed(benchmark::State& state) { request_at_mid(state, lumpy_ball()); }
BENCHMARK(BM_SeamRequestAtMidClosed)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tv::inference::seam
