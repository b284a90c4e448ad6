#include "toolkit/widgets/resolution_button.h"

#include <fmt/format.h>

#include "toolkit/app.h"

namespace tv::toolkit::widgets {

std::string ResolutionButton::text() const { return fmt::format("{} x {}", width_, height_); }

Length ResolutionButton::min_extent(const LayoutContext& ctx, int axis) const {
    if (!ctx.theme || !ctx.measurer || !ctx.measurer->has_style(style)) return 0;
    const TextMetrics m = ctx.measurer->measure(text(), style);
    return (axis == 0 ? m.width : m.height) + 2 * ctx.theme->inset(padding);
}

bool ResolutionButton::tap(EventContext& ctx, const GestureEvent& g) {
    if (g.kind != GestureKind::TapClick || !opener_ || !*opener_) return false;
    ctx.apply_effects((*opener_)(width_, height_, settings_));
    return true;
}

void ResolutionButton::draw(Painter& p, DrawState state) {
    const Theme& theme = p.theme();
    const Rect r = p.element_rect();
    const VisualState vs = visual_state(state);
    p.push_rect({0, 0, r.w, r.h}, theme.color(surface, vs));
    draw_centred_text(p, text(), style, theme.content_color({2, 0, 0}, vs));
}

}  // namespace tv::toolkit::widgets
