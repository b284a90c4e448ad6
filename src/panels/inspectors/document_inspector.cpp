#include "panels/inspectors/inspectors.h"
#include "panels/main_window/chrome.h"

namespace tv::panels {

toolkit::Element document_inspector(const appstate::AppState&) { return chrome::column().with_id("Document"); }

}  // namespace tv::panels
