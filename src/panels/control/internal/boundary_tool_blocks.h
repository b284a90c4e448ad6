#pragma once

// The option blocks of the boundary and loop tools that the main control
// panel shows while the tool is active.

#include <optional>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// Poly Extend: how far along the boundary a press reaches (with the count
// of edges in Custom Count), and whether a drag builds one row per edge
// length.
std::optional<toolkit::Element> poly_extend_block(const appstate::AppState& app);

// Poly Loop: the operation a press runs.
std::optional<toolkit::Element> poly_loop_block(const appstate::AppState& app);

}  // namespace tv::panels::control
