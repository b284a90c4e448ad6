#pragma once

// Joins the window's GPU resources to the frame loop: they are created when
// missing (retried slowly while that fails), follow the window's pixel size,
// and each frame is drawn by the application's window painter, or, for an
// application without one, cleared to the background colour and presented.

#include <array>
#include <cstdint>

#include "shell/internal/platform_start.h"
#include "shell/internal/window_gpu.h"

namespace tv::shell {

// The background colour of the applied appearance. The toolkit's theme is
// not there yet, so the window takes the first background grey of the light
// or dark appearance.
std::array<std::uint8_t, 4> window_background_colour(std::uint8_t applied_appearance);

// The hooks of the program's window, with `setup` building its GPU context
// (at the start and whenever the resources are missing).
WindowGpuHooks make_window_gpu_hooks(GpuSetup setup = render::init_gpu);

}  // namespace tv::shell
