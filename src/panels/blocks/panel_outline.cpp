/*
 * Paints a frame's border through a stateless hook that asks the painter's theme for colour and
 * radius on every paint.
 */
#include "panels/blocks/internal/panel_outline.h"

#include "toolkit/painter.h"
#include "toolkit/theme.h"

namespace tv::panels {
namespace {

class PanelOutline final : public toolkit::ElementHook {
public:
    // With no fields to carry over, a new object is a complete copy.
    std::shared_ptr<toolkit::ElementHook> clone() const override { return std::make_shared<PanelOutline>(); }
    void paint(toolkit::Painter& p) override {
        const toolkit::Rect r = p.element_rect();
        const toolkit::ThemeData& theme = p.theme().data();
        // Only the element's width and height are used: the rectangle starts at 0,0, in the
        // element's own coordinates.
        p.push_rect({0, 0, r.w, r.h}, toolkit::SurfaceStyle{.fill = 0,
                                                            .border = theme.muted_border,
                                                            .corner_radius = theme.corner_radius,
                                                            .border_width = 2 * toolkit::kPixel});
    }
};

}  // namespace

std::shared_ptr<toolkit::ElementHook> panel_outline() { return std::make_shared<PanelOutline>(); }

}  // namespace tv::panels
