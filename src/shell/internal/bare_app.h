#pragma once

// The handler the program runs with until the full application exists: it
// follows the system's light or dark preference, asks for a redraw when the
// window changes, and quits as soon as quitting is requested.

#include <memory>

#include "shell/app_handler.h"

namespace tv::shell {

std::unique_ptr<AppHandler> make_bare_app();

}  // namespace tv::shell
