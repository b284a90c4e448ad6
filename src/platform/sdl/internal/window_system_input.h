#pragma once

// The input kind and window-system stamp of SDL2's raw window-system
// events (SDL_SYSWMEVENT), where the window system is X11: the part of
// the event loop that knows the X server's event records.

#include <cstdint>
#include <optional>

#include "platform/sdl/internal/input_clock.h"

union SDL_Event;

namespace tv::platform::sdl::internal {

struct WindowSystemInput {
    InputKind kind;
    std::uint32_t server_ms;
};

// Makes SDL2 pass on the window system's raw events, which carry the time
// an input happened.
void receive_window_system_events();

// A key or button event of the window system, or nothing for any other
// event, another window system or an SDL2 built without X11.
std::optional<WindowSystemInput> window_system_input(const SDL_Event& event);

}  // namespace tv::platform::sdl::internal
