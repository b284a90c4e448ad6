// One frame of a layer that shows a long list: 10,000 rows in a column,
// rebuilt from the state, laid out, painted and matched. The counter
// budget_used compares the mean frame time with the 8.3 ms a 120 Hz
// display allows.

#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "toolkit/app.h"
#include "toolkit/layout.h"

namespace {

using namespace tv::toolkit;

// Three benchmarks share run_frames, which opens one layer in an App, marks part of its work as
// due before each frame and times the update_frame call that follows. ListRoot supplies the Row
// widgets when its view is asked for; each Row reports a fixed size and paints one rectangle.
// BenchHost provides the state and the dark theme. One update_frame runs before the loop, and the
// layer whose flags the loop sets is fetched after it.
constexpr double kBudgetSeconds = 1.0 / 120.0;
constexpr int kRows = 10'000;

class Row final : public Widget {
public:
    explicit Row(int index) : index_(index) {}
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Row>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return ElementSettings{.draws = true, .interaction = 1};
    }
    // Extents carry the same factor of 256 as the window size in run_frames: a row is 20 high
    // against a window height of 1080, so about 54 of the 10,000 rows fit in it.
    Length preferred_extent(const LayoutContext&, int axis) const override { return axis == 0 ? 300 * 256 : 20 * 256; }
    void draw(Painter& p, DrawState state) override {
        const Rect r = p.element_rect();
        // The remainder gives neighbouring rows different levels: row 6 asks for level 0, row 7
        // for level 1.
        const SurfaceRole role{.kind = 3, .level = static_cast<std::uint8_t>(index_ % 2)};
        p.push_rect({0, 0, r.w, r.h},
                    p.theme().color(role, state == DrawState::Disabled ? VisualState::Disabled : VisualState::Normal));
    }

private:
    int index_;
};

class ListRoot final : public Widget {
public:
    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ListRoot>(*this); }
    // Each call allocates every Row anew and keeps none from the call before, so a rebuilt frame
    // pays for 10,000 widgets. The reserve keeps regrowth of the child list out of that cost.
    std::optional<std::vector<Element>> view(const UpdateContext&) override {
        Element column = Element::container(ContainerKind::Column);
        column.children.reserve(kRows);
        for (int i = 0; i < kRows; ++i) column.children.emplace_back(std::make_unique<Row>(i));
        std::vector<Element> out;
        out.push_back(std::move(column));
        return out;
    }
};

class BenchHost final : public AppHost {
public:
    GlobalState state;
    ThemeRecords themes;
    GlobalState& global_state() override { return state; }
    bool handle_message(MessagePtr) override { return false; }
    std::shared_ptr<Theme> refresh_theme() override { return themed_accent_style(themes, {ThemeVariant::Dark}); }
};

enum class Work { Rebuild, Relayout, Repaint };

void run_frames(benchmark::State& state, Work work) {
    // Declared before app, so it is destroyed after the App that was given it.
    BenchHost host;
    App app(host);
    app.set_window_size(Size{1920 * 256, 1080 * 256});
    LayerDesc desc;
    desc.name = "list";
    desc.root = std::make_unique<ListRoot>();
    desc.times = {0.1f, 0.1f, 0.2f};
    app.open_layer(desc);
    double now = 0.0;
    app.update_frame(now);
    Layer& layer = *app.layers().front();
    double total = 0.0;
    for (auto _ : state) {
        // The frame clock is simulated: it moves on by exactly one 120 Hz step per iteration,
        // however long the frame really took.
        now += kBudgetSeconds;
        switch (work) {
            case Work::Rebuild:
                layer.flags.set_rebuild();
                layer.root->view_state = 0;
                break;
            case Work::Relayout: layer.flags.layout = layer.flags.placement = layer.flags.paint = true; break;
            case Work::Repaint: layer.flags.paint = true; break;
        }
        const auto start = std::chrono::steady_clock::now();
        app.update_frame(now);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(layer.shapes.shapes().data());
    }
    state.counters["shapes"] = static_cast<double>(layer.shapes.shapes().size());
    // Mean seconds per frame over the budget: a mean of 4.17 ms gives about 0.5, and above 1 the
    // frame misses 120 Hz.
    state.counters["budget_used"] = total / static_cast<double>(state.iterations()) / kBudgetSeconds;
}

void BM_ListFrameRebuild(benchmark::State& state) { run_frames(state, Work::Rebuild); }
void BM_ListFrameRelayout(benchmark::State& state) { run_frames(state, Work::Relayout); }
void BM_ListFrameRepaint(benchmark::State& state) { run_frames(state, Work::Repaint); }

BENCHMARK(BM_ListFrameRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFrameRelayout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListFrameRepaint)->Unit(benchmark::kMillisecond);

}  // namespace
