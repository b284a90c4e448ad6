#pragma once

// The option blocks of the retopology build tools that the main control
// panel shows while the tool is active.

#include <optional>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels::control {

// Poly Build: the building mode, the topology (in the modes that build
// polygons of a chosen size: Build Points and Drag), Merge on Drop, and
// "Delete Build Points" while the active object has build points.
std::optional<toolkit::Element> poly_build_block(const appstate::AppState& app);

// Poly Contour: the number of vertices of each contour ring, 3 to 64.
std::optional<toolkit::Element> poly_contour_block(const appstate::AppState& app);

}  // namespace tv::panels::control
