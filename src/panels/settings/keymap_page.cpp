#include "panels/settings/keymap_page.h"

#include "panels/main_window/chrome.h"

namespace tv::panels {

toolkit::Element keymap_settings_page(const toolkit::UpdateContext&) { return chrome::column(); }

}  // namespace tv::panels
