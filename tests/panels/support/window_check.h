#pragma once

// What a user would see wrong in a laid-out window: a control (a pointer
// target) outside the window, two controls on one another, a label whose
// text is wider than its box, that leaves a button less than the button's
// padding at its edges or that reaches out of its control, a number
// field narrower than its number. Controls
// scrolled out of a scroll view are not seen and not checked; the parts
// inside it are. A control inside another (a button in a scrolling list)
// is not an overlap.

#include <cstddef>
#include <string>
#include <vector>

#include "panels/support/panel_device.h"
#include "toolkit/text/text_measurer.h"

namespace tv::panels::testing {

// One line per fault, naming the controls by their first text. Only the
// layers from `first_layer` up are looked at: a modal covers the window
// beneath it on purpose, and is checked on its own.
std::vector<std::string> window_faults(PanelDevice& device, const toolkit::TextMeasurer& measurer,
                                       std::size_t first_layer = 0);

// One line per control (the outermost of nested ones) that lies over
// `keep_clear`, a part of the window no panel should cover, unless it lies
// wholly within `allowed` (a bar that spans the window).
std::vector<std::string> controls_over(PanelDevice& device, const toolkit::TextMeasurer& measurer,
                                       const toolkit::Rect& keep_clear, const toolkit::Rect& allowed);

}  // namespace tv::panels::testing
