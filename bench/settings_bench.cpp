// Settings file text and key matching. The file is written whole on every
// settings change and read once at start-up; the keymap is matched on every
// key and mouse button event. The changed-bindings argument sweeps how many
// bindings differ from their defaults (the keymap table grows with it).
//
// Run: build/bench/tv_settings_bench

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "settings/keymap.h"
#include "settings/settings.h"
#include "settings/settings_file.h"

namespace tv::settings {
namespace {

// Defaults with the first `count` bindings moved to Ctrl+Alt+<letter>.
Settings with_changed_bindings(std::int64_t count) {
    Settings settings = Settings::defaults();
    for (std::int64_t i = 0; i < count && i < static_cast<std::int64_t>(settings.keymap.entries.size()); ++i) {
        settings.keymap.entries[static_cast<std::size_t>(i)].binding =
            KeyBinding::keyboard(4 + static_cast<std::uint32_t>(i % 26), false, true, true);
    }
    return settings;
}

void BM_SettingsText(benchmark::State& state) {
    const Settings settings = with_changed_bindings(state.range(0));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = settings_text(settings);
        bytes += text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SettingsText)->Arg(0)->Arg(8)->Arg(35);

void BM_SettingsFromText(benchmark::State& state) {
    const std::string text = settings_text(with_changed_bindings(state.range(0)));
    for (auto _ : state) {
        auto settings = settings_from_text(text);
        benchmark::DoNotOptimize(settings);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size() * state.iterations()));
}
BENCHMARK(BM_SettingsFromText)->Arg(0)->Arg(8)->Arg(35);

// One key press and release (button and keyboard events each way).
void BM_MatchKeyPress(benchmark::State& state) {
    const Keymap keymap = default_keymap();
    BindingMatcher matcher;
    std::vector<FiredCommand> fired;
    const bool ctrl = state.range(0) != 0;
    const std::vector<BindingEvent> events = {
        {BindingEventKind::Button, true, 22, false, false, ctrl, false},
        {BindingEventKind::Keyboard, true, 22, false, false, ctrl, false},
        {BindingEventKind::Button, true, 22, true, false, ctrl, false},
        {BindingEventKind::Keyboard, true, 22, true, false, ctrl, false},
    };
    for (auto _ : state) {
        fired.clear();
        for (const BindingEvent& event : events) matcher.match(keymap, event, fired);
        benchmark::DoNotOptimize(fired.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(events.size() * state.iterations()));
}
BENCHMARK(BM_MatchKeyPress)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tv::settings
