#include "panels/about/about_view.h"

namespace tv::panels {

toolkit::Effects open_about_modal() { return {}; }

}  // namespace tv::panels
