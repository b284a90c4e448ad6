#pragma once

// The widget model every panel is written against: an element owns one
// boxed Widget, which implements what it needs of the 28 operations and
// takes the default for the rest. Panels use these names, and the element
// settings below, so that each kind of panel widget tells the toolkit the
// same things about itself.

#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels {

using toolkit::Effects;
using toolkit::Element;
using toolkit::ElementSettings;
using toolkit::EmptyWidget;
using toolkit::Widget;

// Never ticked, no margin, not modal, draws nothing, paints its children,
// takes feedback, not notified, no pointer target.
ElementSettings default_settings();
// The root of a modal panel (a keypad, the keymap editor, a key picker):
// modal and drawing.
ElementSettings modal_root_settings();
// A panel rebuilt from the state every `seconds` (the notification list:
// once a second).
ElementSettings ticking_settings(double seconds);

// A zero-sized spacer that fills along the axes asked for.
Element spacer(bool fill_x, bool fill_y);

// A question the user must answer first: `content` in a 400 px panel in the
// middle of the window, over a backdrop that takes every input outside the
// panel and dims the window under it (the window stays in sight).
Element centred_modal_panel(Element content);

}  // namespace tv::panels
