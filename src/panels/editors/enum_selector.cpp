/*
 * Holds the parts of the enum selector that do not depend on its value type, so the class template
 * only calls them: measuring and drawing the bar, and opening the list's layer.
 */
#include "panels/editors/internal/enum_selector.h"

#include "panels/editors/internal/chooser_layer.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/value.h"

namespace tv::panels::enum_selector_detail {

namespace {
constexpr toolkit::ContentRole kBarText{2, 0, 0};
}  // namespace

toolkit::Length bar_height(const toolkit::LayoutContext& ctx, std::uint8_t style,
                           toolkit::widgets::LengthPair padding) {
    const toolkit::Length line = toolkit::widgets::line_height(ctx.measurer, style);
    // Without a measured line or a theme the bar has no height yet.
    if (line == 0 || !ctx.theme) return 0;
    // The inset counts twice, above and below the line.
    return line + 2 * ctx.theme->inset(padding);
}

void draw_bar(toolkit::Painter& p, toolkit::DrawState state, const toolkit::SurfaceRole& role, std::string_view label,
              std::uint8_t style) {
    const toolkit::Theme& theme = p.theme();
    const toolkit::Rect r = p.element_rect();
    const toolkit::VisualState vs = toolkit::widgets::visual_state(state);
    // The background goes first, or it would cover the label.
    p.push_rect({0, 0, r.w, r.h}, theme.color(role, vs));
    toolkit::widgets::draw_centred_text(p, label, style, theme.content_color(kBarText, vs));
}

toolkit::Effects open_list(std::unique_ptr<toolkit::Widget> list) {
    // The wrapper takes ownership of the list and adds the closing on Escape.
    return toolkit::Effects::push_layer(
        chooser_layer("enum_selector", std::make_unique<EscapeClosingRoot>(std::move(list))));
}

}  // namespace tv::panels::enum_selector_detail
