#pragma once

// The top of the Document inspector: which document is being edited and
// when it was last saved, and the buttons that make, open and save
// documents.

#include <chrono>
#include <cstdint>
#include <string>

#include "appstate/app_state.h"
#include "toolkit/element.h"

namespace tv::panels {

// "Saved 5 minutes ago" for `seconds` since the last save (hours from 3600
// on, minutes from 60), "... (unsaved changes)" when `unsaved`.
std::string save_status_text(std::uint64_t seconds, bool unsaved, const appstate::Translate& translate);

// "Currently Editing:", the file's name and its save status at `now`; "No
// Document opened." while the document has no file.
toolkit::Element document_summary(const appstate::AppState& app, std::chrono::steady_clock::time_point now);

// New, Open and Save As; Save and Save Version too while the document has
// a file. Open and Save As ask for the file in the desktop's dialog.
toolkit::Element document_buttons(const appstate::AppState& app);

}  // namespace tv::panels
