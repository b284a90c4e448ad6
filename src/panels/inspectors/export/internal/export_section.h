#pragma once

// The Document inspector's "Export" section: the Export and Share buttons,
// the one-line summary of the files the export would write (or why it
// cannot run), and the export configuration on four tabs. It is rebuilt
// from the state at every rebuild and keeps nothing.

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels {

toolkit::Element export_section(const appstate::AppState& app);

}  // namespace tv::panels
