/*
 * Supplies preset element settings and an empty element that fills space on the chosen axes.
 */
#include "panels/widget.h"

#include <memory>

namespace tv::panels {

ElementSettings default_settings() { return ElementSettings{}; }

ElementSettings modal_root_settings() { return ElementSettings{.modal = true, .draws = true}; }

ElementSettings ticking_settings(double seconds) {
    ElementSettings s;
    // Only the tick differs from the defaults; the interval is passed on as given.
    s.tick = {toolkit::TickSchedule::Kind::Interval, seconds};
    return s;
}

Element spacer(bool fill_x, bool fill_y) {
    Element e(std::make_unique<EmptyWidget>());
    e.expand[0] = fill_x;
    e.expand[1] = fill_y;
    return e;
}

}  // namespace tv::panels
