// Frames of text-heavy views drawn through the program's text drawer: a
// scroll view over a list of 10,000 labelled rows, and one over the 500 KB
// notices text as a wrapped paragraph. Each frame repaints the layer
// (layout and text shaping were done by the first frame); budget_used
// compares the mean frame time with the 8.3 ms a 120 Hz display allows.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "toolkit/app.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/scroll_view.h"
#include "toolkit/widgets/text_block.h"
#include "toolkit_notices_text.h"

namespace {

using namespace tv::toolkit;

// Serves twice: as the step of the simulated clock and as the divisor of budget_used.
constexpr double kBudgetSeconds = 1.0 / 120.0;
constexpr Length px(int v) { return v * kPixel; }

// A root that shows one scroll view over what `content` builds.
class ScrolledRoot final : public Widget {
public:
    explicit ScrolledRoot(std::function<Element()> content) : content_(std::move(content)) {}
    // Copies the stored callable too, so whatever it captures by reference must outlive the clones
    // as well.
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ScrolledRoot>(*this); }
    // Runs content_ anew on each call, so a rebuild of the view pays for building the whole
    // content again.
    std::optional<std::vector<Element>> view(const UpdateContext&) override {
        Element view(std::make_unique<widgets::ScrollView>(true, px(8)));
        view.preferred_size = Size{px(600), px(1000)};
        view.children.push_back(content_());
        // Filled by push_back because an initializer list would copy the element instead of moving
        // it.
        std::vector<Element> out;
        out.push_back(std::move(view));
        return out;
    }

private:
    std::function<Element()> content_;
};

class TextHost final : public AppHost {
public:
    GlobalState state;
    ThemeRecords themes;
    draw::ToolkitResources resources{1.0f};
    // Must stay declared after resources: members are constructed in declaration order, and this
    // one is built from resources.
    draw::AtlasTextDrawer drawer{text::default_style_table(1.0f), resources};
    GlobalState& global_state() override { return state; }
    bool handle_message(MessagePtr) override { return false; }
    std::shared_ptr<Theme> refresh_theme() override { return themed_accent_style(themes, {ThemeVariant::Dark}); }
    const TextMeasurer* text_measurer() const override { return &drawer; }
};

// The benchmark library may call this several times while it settles on an iteration count; each
// call builds a new host and app and pays for its own first frame.
void repaint_frames(benchmark::State& state, std::function<Element()> content) {
    // Declared before app, so it is destroyed after it.
    TextHost host;
    App app(host);
    app.set_window_size(Size{px(1920), px(1080)});
    LayerDesc desc;
    desc.name = "text";
    desc.root = std::make_unique<ScrolledRoot>(std::move(content));
    app.open_layer(desc);
    // Simulated time: it advances by exactly 1/120 s per iteration, however long the frame really
    // took.
    double now = 0.0;
    const auto first_start = std::chrono::steady_clock::now();
    // Kept out of the loop so that layout and shaping count towards first_frame_ms alone.
    app.update_frame(now);
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - first_start).count();
    Layer& layer = *app.layers().front();
    double total = 0.0;
    for (auto _ : state) {
        now += kBudgetSeconds;
        // Set again before each update, outside the span added to total.
        layer.flags.paint = true;
        const auto start = std::chrono::steady_clock::now();
        app.update_frame(now);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(layer.shapes.shapes().data());
    }
    state.counters["shapes"] = static_cast<double>(layer.shapes.shapes().size());
    state.counters["first_frame_ms"] = first * 1e3;
    // Mean seconds per frame over the budget: a mean of 4.17 ms gives about 0.5, and above 1 the
    // frame misses the 120 Hz interval.
    state.counters["budget_used"] = total / static_cast<double>(state.iterations()) / kBudgetSeconds;
}

void BM_ListOf10000LabelRowsRepaint(benchmark::State& state) {
    repaint_frames(state, [] {
        Element column = Element::container(ContainerKind::Column);
        column.children.reserve(10'000);
        const char* stems[] = {"Object ", "オブジェクト ", "对象 ", "Texture set "};
        // The index makes each text unique while the stems rotate: row 5 takes stem 1 and the
        // number 5.
        for (int i = 0; i < 10'000; ++i) column.children.push_back(widgets::label(stems[i % 4] + std::to_string(i)));
        return column;
    });
}
BENCHMARK(BM_ListOf10000LabelRowsRepaint)->Unit(benchmark::kMillisecond);

void BM_NoticesTextInScrollViewRepaint(benchmark::State& state) {
    const std::string text = tv::bench::notices_text();
    // Capturing text by reference is enough, as the root holding the callable is gone before
    // repaint_frames returns.
    repaint_frames(state, [&] { return Element(std::make_unique<widgets::Paragraph>(text, true)); });
}
BENCHMARK(BM_NoticesTextInScrollViewRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
