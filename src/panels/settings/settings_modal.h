#pragma once

// The settings modal: a fixed-size layer with the list of settings pages
// on the left and the chosen page on the right.

#include <cstdint>
#include <memory>

#include "base/borrow_cell.h"
#include "settings/settings.h"
#include "toolkit/effects.h"

namespace tv::panels {

// Opens the settings modal on `page` (0 System, 1 Theme, 2 Navigation,
// 3 Interface, 4 Tools, 5 Keymap).
toolkit::Effects open_settings_modal(std::shared_ptr<base::BorrowCell<settings::Settings>> settings,
                                     std::uint64_t page);

}  // namespace tv::panels
