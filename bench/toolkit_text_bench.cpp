// Text per frame: shaping and painting 2,000 labels of mixed Latin,
// Japanese and Chinese text, painting them once shaped, and the same with
// the frame drawn on the GPU.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/draw/glyph_run.h"
#include "toolkit/draw/renderer.h"
#include "toolkit_notices_text.h"

namespace tv::toolkit::draw {
namespace {

// The label benchmarks paint the same generated strings at the same grid positions and differ in
// what they keep between frames and how far the frame goes. The first hands the strings to
// draw_text each time, the second goes through an AtlasTextDrawer warmed by one untimed paint, and
// the last also snaps the painter's output into a layer and draws it to an offscreen texture. In
// each of them the painter's begin comes before the frame's text. The notices benchmark stands
// apart and measures line layout alone, with no painter or atlas.
constexpr int kLabels = 2000;

std::vector<std::string> label_texts() {
    const std::array<const char*, 4> stems = {"Vertex count ", "頂点の数 ", "顶点数量 ", "Smooth こんにちは 世界 "};
    std::vector<std::string> texts;
    // The appended number makes every label a different string, so no label can reuse the shaped
    // run of another with equal text: i = 5 gives the second stem followed by 5.
    for (int i = 0; i < kLabels; ++i) texts.push_back(stems[i % stems.size()] + std::to_string(i));
    return texts;
}

void paint_labels(Painter& painter, TextAtlas& atlas, const text::StyleTable& styles,
                  const std::vector<std::string>& texts) {
    // Eight columns 160 pixels apart and 250 rows 3 pixels apart: label 1999 goes to column 7, row
    // 249, which is x = 1120, y = 747. The rows overlap, which does not matter for timing.
    for (int i = 0; i < kLabels; ++i) {
        draw_text(painter, atlas, styles, (i % 8) * 160 * kPixel, (i / 8) * 3 * kPixel, texts[i], 0, 0xFFFFFFFFu);
    }
}

void BM_ShapeAndPaint2000Labels(benchmark::State& state) {
    const Theme theme(dark_theme_data());
    const text::StyleTable styles = text::default_style_table(1.0f);
    const std::vector<std::string> texts = label_texts();
    TextAtlas atlas;
    // This benchmark has no GPU device to take limits from, so they are given by hand before any
    // text is painted.
    atlas.apply_device_limits(8192, 1ull << 30);
    Painter painter;
    for (auto _ : state) {
        painter.begin(&theme, 1.0f, std::nullopt);
        paint_labels(painter, atlas, styles, texts);
        benchmark::DoNotOptimize(painter.output().shapes.data());
    }
    state.counters["glyphs"] = static_cast<double>(painter.output().shapes.size());
}
BENCHMARK(BM_ShapeAndPaint2000Labels)->Unit(benchmark::kMillisecond);

// The same labels through the program's text drawer, which keeps shaped
// runs between frames: after the first frame only painting is left.
// budget_used compares the frame with the 8.3 ms of a 120 Hz display.
void BM_Paint2000LabelsOnceShaped(benchmark::State& state) {
    const Theme theme(dark_theme_data());
    const std::vector<std::string> texts = label_texts();
    // Declared before the drawer, which is constructed with it, so the resources are destroyed
    // last.
    ToolkitResources resources(1.0f);
    resources.text_atlas.apply_device_limits(8192, 1ull << 30);
    const AtlasTextDrawer drawer(text::default_style_table(1.0f), resources);
    Painter painter;
    const auto paint = [&] {
        painter.begin(&theme, 1.0f, std::nullopt);
        for (int i = 0; i < kLabels; ++i) {
            drawer.draw(painter, {(i % 8) * 160 * kPixel, (i / 8) * 3 * kPixel}, texts[i], 0, 0xFFFFFFFFu);
        }
    };
    // Fills the drawer's store of shaped runs outside the loop; without this call the first timed
    // frame would include the shaping.
    paint();
    double total = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        paint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(painter.output().shapes.data());
    }
    state.counters["glyphs"] = static_cast<double>(painter.output().shapes.size());
    // Multiplying by 120 is dividing by the frame time of a 120 Hz display: a mean of 2 ms gives
    // 0.002 * 120 = 0.24 of the budget.
    state.counters["budget_used"] = total / static_cast<double>(state.iterations()) * 120.0;
}
BENCHMARK(BM_Paint2000LabelsOnceShaped)->Unit(benchmark::kMillisecond);

// Wrapping the notices text at 600 px: one layout of 500 KB, which must
// stay linear in the number of lines.
void BM_LayOutNoticesText(benchmark::State& state) {
    // Built once, outside the timing. Every fifth paragraph is Japanese without spaces, so the
    // wrapped text has both spaced words and long unspaced runs.
    const std::string text = bench::notices_text();
    const text::StyleTable styles = text::default_style_table(1.0f);
    for (auto _ : state) {
        const text::TextLayout layout = text::TextLayout::layout(*styles.style(1), text, 600.0);
        benchmark::DoNotOptimize(layout.lines.data());
    }
}
BENCHMARK(BM_LayOutNoticesText)->Unit(benchmark::kMillisecond);

// Gives renderer.draw the GlobalState argument it takes, with nothing added to it.
class NoState : public GlobalState {};

void BM_ShapePaintAndDraw2000Labels(benchmark::State& state) {
    gpu::Instance instance(gpu::InstanceDescriptor{});
    auto adapter = instance.request_adapter({});
    // A machine without a usable GPU reports the benchmark as skipped with an error, and the
    // return comes before anything needs a device.
    if (!adapter) return state.SkipWithError("no GPU adapter");
    auto device = adapter->request_device({.label = "bench"});
    if (!device) return state.SkipWithError("no GPU device");
    constexpr float kW = 1280, kH = 720;
    // Twelve floats, 48 bytes: width, height and their reciprocals, the same four again, then four
    // zeros. The size has to agree with the 1280 x 720 target texture below.
    const std::array<float, 12> viewport = {kW, kH, 1 / kW, 1 / kH, kW, kH, 1 / kW, 1 / kH, 0, 0, 0, 0};
    const gpu::Buffer viewport_buffer =
        device->create_buffer_init("viewport", gpu::BufferUsage::Uniform, std::as_bytes(std::span(viewport)));
    // Usable only as a render attachment, so the frame is neither shown in a window nor copied
    // back.
    const gpu::Texture target = device->create_texture({.label = "frame",
                                                        .size = {1280, 720, 1},
                                                        .format = gpu::TextureFormat::Rgba8Unorm,
                                                        .usage = gpu::TextureUsage::RenderAttachment});
    const Theme theme(dark_theme_data());
    const text::StyleTable styles = text::default_style_table(1.0f);
    const std::vector<std::string> texts = label_texts();
    ToolkitResources resources(1.0f);
    ToolkitRenderer renderer;
    std::vector<std::unique_ptr<Layer>> layers;
    layers.push_back(std::make_unique<Layer>());
    // The layer lives on the heap behind its unique_ptr, so this reference does not depend on
    // where the vector keeps its elements.
    Layer& layer = *layers.back();
    NoState global;
    // The first frame compiles the pipelines and fills the atlas.
    layer.painter.begin(&theme, 1.0f, std::nullopt);
    // Paints into the atlas inside resources, because the renderer is given the same resources to
    // draw these glyphs from.
    paint_labels(layer.painter, resources.text_atlas, styles, texts);
    layer.shapes.snap(layer.painter.output());
    renderer.draw(*device, viewport_buffer, target, layers, resources, theme, global);
    for (auto _ : state) {
        layer.painter.begin(&theme, 1.0f, std::nullopt);
        paint_labels(layer.painter, resources.text_atlas, styles, texts);
        // The snap has to come between painting and drawing: it carries the painter's new output
        // into the layer's shapes before the layer goes to the renderer.
        layer.shapes.snap(layer.painter.output());
        renderer.draw(*device, viewport_buffer, target, layers, resources, theme, global);
    }
}
BENCHMARK(BM_ShapePaintAndDraw2000Labels)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::toolkit::draw
