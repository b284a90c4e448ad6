#include "panels/settings/settings_modal.h"

namespace tv::panels {

toolkit::Effects open_settings_modal(std::shared_ptr<base::BorrowCell<settings::Settings>>, std::uint64_t) {
    return {};
}

}  // namespace tv::panels
