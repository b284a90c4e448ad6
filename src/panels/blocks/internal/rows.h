#pragma once

// The recurring pieces panels lay their controls out with: headers, named
// property rows, captioned controls, labelled value rows, a centred row,
// separators and two empty containers that callers fill. Each returns one
// element for the caller's tree; none reads the application state or sends
// anything. Lengths are theme lengths: (fixed part, multiple of the theme's
// spacing unit in 1/256), so {0, 256} is one unit.

#include <optional>
#include <string_view>

#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {

// A row or column (or grid) whose gap is `gap`.
toolkit::Element stack_of(toolkit::ContainerKind kind, toolkit::widgets::LengthPair gap, std::uint64_t data = 0);

// A bordered header: an orange bar down the left, then `content`, which is
// made to fill both ways.
toolkit::Element dialog_header(toolkit::Element content);

// A panel frame named `name` holding the name and `value` in a row; with
// `extra`, an invisible 1 px divider and `extra` below that row.
toolkit::Element property_row(std::string_view name, toolkit::Element value,
                              std::optional<toolkit::Element> extra = std::nullopt);

// `caption` above `control`; the caption takes spare height, the control
// fills the width. Named by the caption.
toolkit::Element captioned_control(std::string_view caption, toolkit::Element control);

// `label` right-aligned in the left half, `value` in the right half; named
// by the whole label.
toolkit::Element labeled_value_row(std::string_view label, toolkit::Element value);

// `element` centred horizontally at its preferred width.
toolkit::Element centred_row(toolkit::Element element);

// A thin horizontal line in the neutral line colour, filling the width.
toolkit::Element separator();
// An empty panel frame filling the width; the caller appends the children.
toolkit::Element panel();
// An empty column with a gap of two units filling the width.
toolkit::Element spaced_column();

}  // namespace tv::panels
