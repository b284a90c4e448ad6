// Region segmentation of one 256 x 256 view: the box of the segmentation
// tests seen at three faces, with exact learned borders and an edit-mesh
// quad on its top face, through the label image only and through the whole
// chain up to the region map.

#include <benchmark/benchmark.h>

#include <atomic>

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

}  // namespace
