#pragma once

// The outline of framed panels (notice cards, the control panel's task
// form and tool frames): 2 px in the theme's muted border colour with the
// theme's corner radius, read when painting, so a theme change restyles
// it without a rebuild.

#include <memory>

#include "toolkit/element.h"

namespace tv::panels {

std::shared_ptr<toolkit::ElementHook> panel_outline();

}  // namespace tv::panels
