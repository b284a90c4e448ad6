// The callback loop of the application model.
//
// SDL3 delivers events to the event callback before each iteration and shuts
// SDL down after the quit callback; this loop does the same on SDL2. SDL2
// knows nothing of the callback rate hint, but stores any hint by name, so
// the loop reads it like SDL3 does: anew before each wait, so that the
// program may change the rate while it runs. SDL2 reports no change of the
// desktop's light or dark preference either; the loop watches for one and
// delivers it as SDL3's theme-change event, also while it waits for events.

#include "platform/sdl/app_model.h"

#include <charconv>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>

#include <SDL.h>

#include "base/locks.h"
#include "platform/sdl/appearance.h"
#include "platform/sdl/internal/input_clock.h"
#include "platform/sdl/internal/window_system_input.h"

namespace tv::platform::sdl {
namespace {

base::Mutex<std::deque<Event>>& pushed_events() {
    static base::Mutex<std::deque<Event>> events;
    return events;
}

// What the rate hint asks for: a period between iterations, or a wait for
// events.
struct Pacing {
    bool waits_for_events = false;
    std::chrono::nanoseconds period{0};  // 0: no limit
};

Pacing read_pacing() {
    const char* hint = SDL_GetHint(kHintMainCallbackRate);
    if (hint == nullptr) return {};
    const std::string_view text(hint);
    if (text == "waitevent") return {.waits_for_events = true};
    double hertz = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), hertz);
    if (error != std::errc() || !(hertz > 0)) return {};
    return {.period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / hertz))};
}

// Frees the texts SDL2 allocates for some events once they are copied.
void release_event_text(SDL_Event& event) {
    switch (event.type) {
        case SDL_DROPFILE:
        case SDL_DROPTEXT:
        case SDL_DROPBEGIN:
        case SDL_DROPCOMPLETE: SDL_free(event.drop.file); break;
        case SDL_TEXTEDITING_EXT: SDL_free(event.editExt.text); break;
        default: break;
    }
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

InputClock& input_clock() {
    static InputClock clock;
    return clock;
}

std::optional<InputKind> input_kind(const SDL_Event& raw) {
    switch (raw.type) {
        case SDL_KEYDOWN: return InputKind::KeyDown;
        case SDL_KEYUP: return InputKind::KeyUp;
        case SDL_MOUSEBUTTONDOWN: return InputKind::ButtonDown;
        case SDL_MOUSEBUTTONUP: return InputKind::ButtonUp;
        case SDL_MOUSEMOTION: return InputKind::Motion;
        default: return std::nullopt;
    }
}

// Stamps a key, button or motion event with the time the window system gave the
// raw event SDL2 passed on just before it.
void stamp(Event& event, const SDL_Event& raw) {
    const std::optional<InputKind> kind = input_kind(raw);
    if (!kind) return;
    const std::optional<std::int64_t> at = input_clock().take(*kind);
    if (!at) return;
    if (auto* key = std::get_if<KeyboardEvent>(&event.data)) key->timestamp_ns = *at;
    if (auto* button = std::get_if<MouseButtonEvent>(&event.data)) button->timestamp_ns = *at;
    if (auto* motion = std::get_if<MouseMotionEvent>(&event.data)) motion->timestamp_ns = *at;
}

AppResult dispatch_events(void* app_state, AppEventFunc callback) {
    AppResult result = AppResult::Continue;
    SDL_Event raw;
    // Every pending SDL2 event is taken off the queue even after a callback
    // ends the run, so that none keeps its text allocated.
    while (SDL_PollEvent(&raw) == 1) {
        if (const auto input = internal::window_system_input(raw)) {
            input_clock().note(input->kind, input->server_ms, steady_ns());
            continue;
        }
        if (raw.type == SDL_SYSWMEVENT) continue;
        Event event = from_sdl2(raw);
        stamp(event, raw);
        release_event_text(raw);
        if (result == AppResult::Continue) result = callback(app_state, event);
    }
    input_clock().forget();
    while (result == AppResult::Continue) {
        Event event;
        {
            auto queue = pushed_events().lock_ignoring_poison();
            if (queue->empty()) break;
            event = std::move(queue->front());
            queue->pop_front();
        }
        result = callback(app_state, event);
    }
    return result;
}

void push_theme_change_if_any(SystemThemeWatcher& watcher) {
    if (watcher.has_changed(SystemThemeWatcher::Clock::now())) push_event(Event{.type = EventType::SystemThemeChanged});
}

// Waits until SDL2 has an event, one was pushed, or the desktop's theme
// changed. Without SDL's event queue there is nothing to wait for.
void wait_for_events(SystemThemeWatcher& watcher) {
    if (SDL_WasInit(SDL_INIT_EVENTS) == 0) return;
    const int timeout_ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(watcher.interval()).count());
    while (pushed_events().lock_ignoring_poison()->empty()) {
        if (SDL_WaitEventTimeout(nullptr, timeout_ms) == 1) return;
        push_theme_change_if_any(watcher);
    }
}

}  // namespace

int run_app(int argc, char** argv, MainFunc main_function, void* reserved) {
    (void)reserved;
    static char program_name[] = "SDL_app";
    static char* fallback_argv[] = {program_name, nullptr};
    if (argv == nullptr) {
        argc = 1;
        argv = fallback_argv;
    }
    SDL_SetMainReady();
    return main_function(argc, argv);
}

int enter_app_main_callbacks(int argc, char** argv, AppInitFunc init, AppIterateFunc iterate, AppEventFunc event,
                             AppQuitFunc quit) {
    void* app_state = nullptr;
    AppResult result = init(&app_state, argc, argv);
    auto next_tick = std::chrono::steady_clock::now();
    SystemThemeWatcher theme_watcher(next_tick);
    while (result == AppResult::Continue) {
        push_theme_change_if_any(theme_watcher);
        result = dispatch_events(app_state, event);
        if (result != AppResult::Continue) break;
        result = iterate(app_state);
        if (result != AppResult::Continue) break;

        const Pacing pacing = read_pacing();
        if (pacing.waits_for_events) {
            wait_for_events(theme_watcher);
        } else if (pacing.period.count() > 0) {
            const auto now = std::chrono::steady_clock::now();
            next_tick += pacing.period;
            // After a stall, start counting again from now instead of
            // running a burst of iterations to catch up.
            if (next_tick < now) next_tick = now;
            std::this_thread::sleep_until(next_tick);
        }
    }
    quit(app_state, result);
    SDL_Quit();
    return result == AppResult::Failure ? 1 : 0;
}

void push_event(Event event) { pushed_events().lock_ignoring_poison()->push_back(std::move(event)); }

void clear_pushed_events() { pushed_events().lock_ignoring_poison()->clear(); }

bool set_hint(const char* name, const char* value) {
    return SDL_SetHintWithPriority(name, value, SDL_HINT_OVERRIDE) == SDL_TRUE;
}

std::string_view last_error() { return SDL_GetError(); }

}  // namespace tv::platform::sdl
