#pragma once

// The about view (product name, version, build date) and the text modals
// it opens.

#include "toolkit/effects.h"

namespace tv::panels {

// Opens the about view's layer, "about_modal".
toolkit::Effects open_about_modal();

}  // namespace tv::panels
