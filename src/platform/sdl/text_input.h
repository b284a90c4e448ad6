#pragma once

// Text input with input-method composition. While it is on, key presses
// also arrive as committed text and as marked (composed) text events.
// Main thread only; needs the video subsystem.

#include <cstdint>

namespace tv::platform::sdl {

// Turns text input on; the rectangle (window pixels) is where the input
// method may show its candidates.
void start_text_input(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
void stop_text_input();

}  // namespace tv::platform::sdl
