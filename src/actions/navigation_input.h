#pragma once

// The platform input state the camera navigation reads to tell which
// navigation keys and buttons are held. The shell installs the window's
// input state at start-up; without one no navigation mode is held and
// pointer drags do not move the cameras.

#include "toolkit/input.h"

namespace tv::actions {

void set_navigation_input(const toolkit::InputState* input);

}  // namespace tv::actions
