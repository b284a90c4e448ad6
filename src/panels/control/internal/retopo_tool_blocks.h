#pragma once

// The option blocks of the retopology build tools that the main control
// panel shows while the tool is active.

#include <optional>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// Poly Fill: the fill pattern, and while a preview is shown its "Apply" and
// "Clear" buttons.
std::optional<toolkit::Element> poly_fill_block(const appstate::AppState& app);

}  // namespace tv::panels::control
