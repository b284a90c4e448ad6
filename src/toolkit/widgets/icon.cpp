/*
 * Sizes and draws an icon through the text measurer, and builds the button that opens a contextual
 * menu layer.
 */
#include "toolkit/widgets/icon.h"

#include "toolkit/layer.h"
#include "toolkit/painter.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

Length Icon::min_extent(const LayoutContext& ctx, int /*axis*/) const {
    return ctx.measurer ? ctx.measurer->icon_size(icon_set()) : 0;
}

void Icon::draw(Painter& p, DrawState state) {
    if (state == DrawState::Hover || state == DrawState::Pressed) return;
    const TextMeasurer* m = p.text();
    if (!m) return;
    const Length size = m->icon_size(icon_set());
    // A set without a usable size draws nothing.
    if (size <= 0) return;
    const Rect& r = p.element_rect();
    // The shift rounds down, also when the icon is larger than its box: a width of 11 and a size
    // of 16 give -3.
    const Point at{(r.w - size) >> 1, (r.h - size) >> 1};
    m->draw_icon(p, at, name_, icon_set(), p.theme().content_color(color_, visual_state(state)));
}

Element icon(std::string name, ContentRole color, std::uint8_t size_class) {
    return Element(std::make_unique<Icon>(std::move(name), color, size_class));
}

Element contextual_menu_button(std::vector<MenuList::Entry> entries) {
    LayerDesc layer;
    layer.name = "contextual";
    layer.root = std::make_unique<MenuList>(std::move(entries));
    layer.times = {.incoming = 0.05f, .outgoing = 0.05f, .change = 0.15f};
    // Beside the press that opened it; a press elsewhere closes it.
    layer.placement = Placement::AnchoredFlip;
    layer.blocking = PointerBlocking::CloseOnOutsidePress;
    Element glyph = icon("app::contextual");
    glyph.align[0] = glyph.align[1] = 1;
    // The layer description is stored in the click effects, which the button clones at each click,
    // so the menu can be opened repeatedly.
    return button(std::move(glyph), Effects::push_layer(layer));
}

}  // namespace tv::toolkit::widgets
