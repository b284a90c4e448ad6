/*
 * Builds the settings and stock elements that panels share. The settings start from a default
 * ElementSettings and change just the fields that differ, while the elements box a widget and then
 * set its layout fields. Nothing here keeps state, so each call gives the caller a fresh value to
 * adjust.
 */
#include "panels/element_presets.h"

#include <memory>

#include "toolkit/theme.h"
#include "toolkit/widgets/basic.h"

namespace tv::panels {

ElementSettings default_settings() { return ElementSettings{}; }

ElementSettings modal_root_settings() { return ElementSettings{.modal = true, .draws = true}; }

ElementSettings ticking_settings(double seconds) {
    ElementSettings s;
    s.tick = {toolkit::TickSchedule::Kind::Interval, seconds};
    return s;
}

Element spacer(bool fill_x, bool fill_y) {
    Element e(std::make_unique<EmptyWidget>());
    e.expand[0] = fill_x;
    e.expand[1] = fill_y;
    return e;
}

Element centred_modal_panel(Element content) {
    namespace w = toolkit::widgets;
    constexpr toolkit::Length kPanelWidth = 400 * toolkit::kPixel;
    // Premultiplied: 0xff0a0a0a with every channel halved, alpha included.
    const toolkit::Color dim = toolkit::scale_color(0xff0a0a0a, 0.5F);
    Element panel(std::make_unique<w::Frame>(toolkit::SurfaceRole{2, 0, {}}, w::LengthPair{0, 256}));
    // The minimum equals the preferred width, so the layout is asked for 400 px and no less.
    panel.preferred_size = toolkit::Size{kPanelWidth, 0};
    panel.min_size = toolkit::Size{kPanelWidth, 0};
    panel.align[0] = panel.align[1] = 1;
    panel.children.push_back(std::move(content));
    Element backdrop(std::make_unique<w::Frame>(toolkit::SurfaceRole{5, 0, {.fill = dim}}, w::LengthPair{0, 0},
                                                /*blocking=*/true));
    backdrop.expand[0] = backdrop.expand[1] = true;
    // Moved in last, once size and alignment are set, because the backdrop owns the panel from
    // here on.
    backdrop.children.push_back(std::move(panel));
    return backdrop;
}

}  // namespace tv::panels
