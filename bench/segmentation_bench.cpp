// Region segmentation of one 256 x 256 view (and the learned-border step): the box of the segmentation
// tests seen at three faces, with exact learned borders and an edit-mesh
// quad on its top face, through the label image only and through the whole
// chain up to the region map.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <limits>

#include "inference/segmentation_fixtures.h"

namespace {

using namespace tv::inference::segmentation;

fixtures::RenderedView box_view() {
    fixtures::RenderedView rendered = fixtures::render_solid(fixtures::Solid::Box, 256, 256);
    fixtures::add_top_quad(rendered.view);
    return rendered;
}

void BM_SegmentRegions256(benchmark::State& state) {
    const fixtures::RenderedView rendered = box_view();
    const LearnedBorders borders = fixtures::face_borders(rendered);
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto seg = segment_regions(rendered.view, {}, borders, cancel);
        if (!seg) state.SkipWithError("segmentation failed");
        benchmark::DoNotOptimize(seg);
    }
}
BENCHMARK(BM_SegmentRegions256)->Unit(benchmark::kMillisecond);

void BM_SegmentViewToRegionMap256(benchmark::State& state) {
    const fixtures::RenderedView rendered = box_view();
    const LearnedBorders borders = fixtures::face_borders(rendered);
    const std::atomic<bool> cancel{false};
    for (auto _ : state) {
        auto regions = segment_view(rendered.view, {}, borders, cancel);
        if (!regions) state.SkipWithError("segmentation chain failed");
        benchmark::DoNotOptimize(regions);
    }
}
BENCHMARK(BM_SegmentViewToRegionMap256)->Unit(benchmark::kMillisecond);

// The learned-border step alone, on fields with one crease through a
// square blob (two distance peaks).
void BM_LearnedBorders256(benchmark::State& state) {
    constexpr std::size_t cells = static_cast<std::size_t>(kFieldGrid) * kFieldGrid;
    fixtures::LearnedFieldsFixture fields{std::vector<float>(cells, 0.0f), std::vector<float>(cells, 0.0f), std::vector<std::uint8_t>(cells, 1)};
    std::vector<float> depth(cells, std::numeric_limits<float>::infinity());
    for (int y = 32; y < 224; ++y)
        for (int x = 32; x < 224; ++x) {
            const auto i = static_cast<std::size_t>(y * kFieldGrid + x);
            const int cx = x < 128 ? 80 : 176;
            fields.background[i] = 0;
            fields.border[i] = x == 128 ? 1.0f : 0.0f;
            fields.distance[i] = 1.0f - static_cast<float>(std::max(std::abs(x - cx), std::abs(y - 128))) / 96.0f;
            depth[i] = 5.0f;
        }
    for (auto _ : state) {
        LearnedBorders borders = learned_borders(fields, depth, kFieldGrid, kFieldGrid, {});
        benchmark::DoNotOptimize(borders);
    }
}
BENCHMARK(BM_LearnedBorders256)->Unit(benchmark::kMillisecond);

}  // namespace
