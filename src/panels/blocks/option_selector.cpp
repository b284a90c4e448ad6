/*
 * Supplies the parts of an option selector that do not depend on the value type.
 * OptionSelector::view builds a content and a button per item, marks the selected button if it has
 * a theme, and only then adds the optional background. The size hint is set last, so it lands on
 * the outermost element, background included.
 */
#include "panels/blocks/internal/option_selector.h"

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"

namespace tv::panels::option_detail {

using toolkit::Element;
using toolkit::widgets::Align;
using toolkit::widgets::Label;

Element text_content(std::string_view text, std::uint8_t style, std::uint8_t align) {
    auto label = std::make_unique<Label>(text, style);
    // An alignment above 2 counts as 2 (end), so a stray 7 cannot reach the cast.
    label->align(static_cast<Align>(std::min<std::uint8_t>(align, 2)), Align::Centre);
    // Named by the text, so an option keeps its state across rebuilds.
    Element e = Element(std::move(label)).with_id(text);
    e.expand[0] = true;
    e.align[1] = 1;
    return e;
}

Element empty_content() { return Element(std::make_unique<toolkit::EmptyWidget>()); }

Element option_button(Element content, toolkit::Effects choice) {
    Element button = toolkit::widgets::button(std::move(content), std::move(choice));
    // The button's own face stays clear so the mark shows through.
    static_cast<toolkit::widgets::ButtonBehavior&>(*button.widget).surface = {0, 0, {}};
    button.expand[0] = true;
    return button;
}

void mark(Element& option, const toolkit::Theme& theme, const toolkit::SurfaceRole& role) {
    // The style is looked up once, here, so the mark follows a theme change only when the view
    // builds the option anew.
    option.hooks[0].push_back(
        std::make_shared<toolkit::widgets::StyleDecoration>(theme.color(role, toolkit::VisualState::Normal)));
}

Element with_background(Element options, const toolkit::Theme* theme, toolkit::SurfaceRole role) {
    constexpr std::uint8_t kBorderedPanel = 2;
    constexpr std::uint8_t kCustom = 5;
    // Without a theme the role is passed on unresolved, whatever its kind.
    if (role.kind != kBorderedPanel && theme) role = {kCustom, 0, theme->color(role, toolkit::VisualState::Normal)};
    std::vector<Element> children;
    children.push_back(std::move(options));
    children.back().expand[0] = true;
    return toolkit::widgets::frame(role, {0, 0}, std::move(children));
}

void set_size_hint(Element& e, toolkit::Size hint) {
    // Clears the low eight bits: 300 becomes 256, and 255 becomes 0.
    constexpr toolkit::Length kWholePixel = ~toolkit::Length{0xFF};
    e.min_size = toolkit::Size{hint.w & kWholePixel, hint.h & kWholePixel};
}

}  // namespace tv::panels::option_detail
