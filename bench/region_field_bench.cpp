// One region-field evaluation at 256 x 256 (five passes of the network with
// the shipped weights) on 1 and 4 threads; the goal is under 1 s on 4. And
// one forward pass, to see what the five passes cost each.
//
// Run: build/bench/tv_region_field_bench

#include <vector>

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>

#include "inference/region_field.h"

namespace tv::inference {
namespace {

// A box seen across one vertical crease inside a background border.
std::vector<FeaturePixel> crease_view() {
    std::vector<FeaturePixel> pixels(kRegionFieldPixels);
    for (std::size_t y = 16; y < 240; ++y) {
        for (std::size_t x = 16; x < 240; ++x)
            pixels[y * kRegionFieldSide + x] = {static_cast<std::uint8_t>(x < 128 ? 161 : 94), 128, true};
    }
    return pixels;
}

// The shipped network, or nothing after marking the benchmark skipped.
const RegionFieldNet* shipped_net_or_skip(benchmark::State& state) {
    const auto& net = embedded_region_field_net();
    if (!net) state.SkipWithError(net.error().c_str());
    return net ? &*net : nullptr;
}

void BM_EvaluateRegionFields(benchmark::State& state) {
    const RegionFieldNet* net = shipped_net_or_skip(state);
    if (net == nullptr) return;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const std::vector<FeaturePixel> pixels = crease_view();
    const FeatureImageView view{256, 256, pixels};
    for (auto _ : state) {
        auto fields = evaluate_region_fields(view, *net);
        if (!fields) {
            state.SkipWithError("evaluation failed");
            return;
        }
        benchmark::DoNotOptimize(fields);
    }
}
BENCHMARK(BM_EvaluateRegionFields)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RegionFieldForward(benchmark::State& state) {
    const RegionFieldNet* net = shipped_net_or_skip(state);
    if (net == nullptr) return;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(state.range(0)));
    const FieldTensor input{.shape = {1, 2, 256, 256}, .values = std::vector<float>(2 * kRegionFieldPixels, 0.0f)};
    for (auto _ : state) benchmark::DoNotOptimize(net->forward(input));
}
BENCHMARK(BM_RegionFieldForward)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tv::inference
