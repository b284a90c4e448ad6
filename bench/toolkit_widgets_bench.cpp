// Costs of the widgets' per-event and per-rebuild work: editing a long
// text field (every position is a character index walked from the start)
// and rebuilding the numeric keypad's element tree.

#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace
