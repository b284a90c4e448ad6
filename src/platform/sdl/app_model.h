#pragma once

// SDL3's application-callback model, run on SDL2.
//
// The program hands its four callbacks to `enter_app_main_callbacks`, which
// owns the loop:
//
//   init(&state, argc, argv)            once
//   repeat while every result is Continue:
//     event(state, e)                   for each pending event, in order
//     iterate(state)                    once per loop
//     (wait for the next tick of the SDL_MAIN_CALLBACK_RATE hint)
//   quit(state, result)                 once, with the result that ended it
//   SDL is shut down
//
// All callbacks run on the calling thread, which must be the main thread.

#include <string_view>

#include "platform/sdl/events.h"

namespace tv::platform::sdl {

enum class AppResult : int {
    Continue = 0,  // keep running
    Success = 1,   // end the run normally
    Failure = 2,   // end the run with failure
};

using AppInitFunc = AppResult (*)(void** app_state, int argc, char** argv);
using AppIterateFunc = AppResult (*)(void* app_state);
using AppEventFunc = AppResult (*)(void* app_state, const Event& event);
using AppQuitFunc = void (*)(void* app_state, AppResult result);
using MainFunc = int (*)(int argc, char** argv);

// Iterations per second of the callback loop: a number of hertz, "0" (or
// unset, or not a number) for no limit, or "waitevent" to run one iteration
// per arrival of events.
inline constexpr const char* kHintMainCallbackRate = "SDL_MAIN_CALLBACK_RATE";

// Calls `main_function` as SDL's main entry. A null `argv` is replaced by a
// one-element vector naming the program "SDL_app". `reserved` must be null.
// Returns what `main_function` returns.
int run_app(int argc, char** argv, MainFunc main_function, void* reserved);

// Runs the callback loop above. Returns 1 when the run ended with Failure
// (including a failed init), else 0. `quit` is called also after a failed
// init.
int enter_app_main_callbacks(int argc, char** argv, AppInitFunc init, AppIterateFunc iterate, AppEventFunc event,
                             AppQuitFunc quit);

// Queues an event for the event callback; it is delivered after the events
// SDL has pending at the start of the next loop. For the inputs SDL2 cannot
// report itself (pens). Any thread.
void push_event(Event event);

// Drops events queued by push_event that were not delivered yet.
void clear_pushed_events();

// Sets an SDL hint with override priority; false when SDL refuses it.
bool set_hint(const char* name, const char* value);

// SDL's text about its last failure on this thread.
std::string_view last_error();

}  // namespace tv::platform::sdl
