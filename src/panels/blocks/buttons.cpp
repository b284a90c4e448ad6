/*
 * Builds the panels' buttons as toolkit elements. Each public factory prepares its content, a
 * centred label, an icon or an icon over a label, and passes it with the click effects to
 * button_around(), which wraps it in a ButtonBehavior. The factories then differ in face, fill and
 * minimum size.
 */
#include "panels/blocks/internal/buttons.h"

#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/icon.h"

namespace tv::panels {

namespace {

using toolkit::Element;
using toolkit::Size;
using toolkit::widgets::ButtonBehavior;

constexpr toolkit::Length px(int v) { return v * toolkit::kPixel; }

// The behaviour takes over the click effects, and the content becomes the button's only child.
// With `fill_width` false the button doesn't expand along its width, as for the close button.
Element button_around(Element child, toolkit::Effects click, std::uint8_t face, bool fill_width) {
    auto behaviour = std::make_unique<ButtonBehavior>();
    behaviour->on_click = std::move(click);
    // Raw toolkit lengths, not pixels: only values passed through px() are scaled by kPixel.
    behaviour->padding = {0, 256};
    behaviour->surface = {face, 0, {}};
    Element button(std::move(behaviour));
    button.expand[0] = fill_width;
    button.children.push_back(std::move(child));
    return button;
}

Element centred(Element e) {
    e.align[0] = e.align[1] = 1;
    return e;
}

Element centred_label(std::string_view label) { return centred(text_label(label, {.align_h = 1})); }

// The icon over the label, both filling the width.
Element icon_over_label(std::string_view label, std::string_view icon, toolkit::widgets::LengthPair gap) {
    // The children are stacked in the order they are pushed, so the glyph must go in before the
    // text to stand above it.
    Element column = stack_of(toolkit::ContainerKind::Column, gap);
    Element glyph = toolkit::widgets::icon(std::string(icon));
    glyph.expand[0] = true;
    Element text = text_label(label, {.align_h = 1});
    text.expand[0] = true;
    column.children.push_back(std::move(glyph));
    column.children.push_back(std::move(text));
    return centred(std::move(column));
}

// Sets the preferred size along with the minimum, so the two agree; a 0 asks for no minimum on
// that axis.
void set_min_size(Element& e, Size size) {
    e.min_size = size;
    e.preferred_size = size;
}

}  // namespace

Element Button::make(std::string_view label, toolkit::Effects click) {
    return button_around(centred_label(label), std::move(click), kEmphasisedFace, true);
}

Element Button::make_alt(std::string_view label, toolkit::Effects click) {
    return button_around(centred_label(label), std::move(click), kPlainFace, true);
}

Element Button::with_icon(std::string_view label, std::string_view icon, toolkit::Effects click) {
    Element button = button_around(icon_over_label(label, icon, {0, 128}), std::move(click), kPlainFace, true);
    // Only the height has a floor, 60 pixels; the width comes from filling the parent.
    set_min_size(button, {0, px(60)});
    return button;
}

Element Button::close(toolkit::Effects click) {
    return button_around(centred(toolkit::widgets::icon("app::close")), std::move(click), kPlainFace, false);
}

Element Button::dialog(std::string_view label, toolkit::Effects click) {
    Element button = button_around(centred_label(label), std::move(click), kEmphasisedFace, true);
    // The reverse of with_icon(): a floor of 120 pixels on the width and none on the height.
    set_min_size(button, {px(120), 0});
    return button;
}

// The label doubles as the element's id, so buttons made here with the same label also share an
// id. Unlike with_icon(), it leaves no gap between icon and label, uses the emphasised face and
// sets no minimum size.
Element Button::make_with_name(std::string_view label, std::string_view icon, toolkit::Effects click) {
    return button_around(icon_over_label(label, icon, {0, 0}), std::move(click), kEmphasisedFace, true).with_id(label);
}

}  // namespace tv::panels
