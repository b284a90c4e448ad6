// Costs of the widgets' per-event and per-rebuild work: editing a long
// text field (every position is a character index walked from the start),
// rebuilding the numeric keypad's element tree, and measuring a panel's
// labels after a rebuild, afresh or with the predecessors' layouts.

#include <benchmark/benchmark.h>

#include <string>

#include "toolkit/text/text_measurer.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/keypad.h"
#include "toolkit/widgets/text_edit.h"

namespace {

using tv::toolkit::widgets::TextEditState;

// Typing one character and deleting it again in the middle of a text of
// range(0) characters, half of them two-byte.
void BM_EditMiddleOfLongText(benchmark::State& state) {
    TextEditState edit;
    for (std::int64_t i = 0; i < state.range(0); ++i) edit.text += (i % 2 == 0) ? "a" : "\xC3\xA9";
    edit.caret = static_cast<std::uint64_t>(state.range(0) / 2);
    for (auto _ : state) {
        edit.insert_str("x");
        edit.delete_backward();
        benchmark::DoNotOptimize(edit.text.data());
    }
}
BENCHMARK(BM_EditMiddleOfLongText)->Arg(64)->Arg(1024)->Arg(16384);

// The keypad rebuilds its whole view after every key.
void BM_KeypadView(benchmark::State& state) {
    tv::toolkit::widgets::ValueSettings settings;
    settings.record.value = 42;
    tv::toolkit::widgets::NumericKeypad keypad(settings, tv::toolkit::widgets::KeypadMode::Decimal, 100.0);
    const tv::toolkit::UpdateContext ctx;
    for (auto _ : state) {
        auto view = keypad.view(ctx);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_KeypadView);

// A rebuilt panel of 64 labels measured in the real text styles: range(0)
// 1 hands each new label its predecessor's layouts, 0 shapes every text
// again.
void BM_LabelsAfterRebuild(benchmark::State& state) {
    using tv::toolkit::widgets::Label;
    const tv::toolkit::text::StyleTable styles = tv::toolkit::text::default_style_table(1.0f);
    const tv::toolkit::Theme theme{tv::toolkit::dark_theme_data()};
    const tv::toolkit::LayoutContext ctx{&theme, &styles};
    std::vector<Label> labels;
    for (int i = 0; i < 64; ++i) labels.emplace_back("Occlusion samples " + std::to_string(i));
    for (const Label& l : labels) benchmark::DoNotOptimize(l.min_extent(ctx, 0));
    const bool take_over = state.range(0) != 0;
    for (auto _ : state) {
        for (Label& old : labels) {
            Label fresh(old.text());
            if (take_over) fresh.restore_state(old.retained_state());
            benchmark::DoNotOptimize(fresh.min_extent(ctx, 0) + fresh.min_extent(ctx, 1));
            old = std::move(fresh);
        }
    }
}
BENCHMARK(BM_LabelsAfterRebuild)->Arg(0)->Arg(1);

}  // namespace
