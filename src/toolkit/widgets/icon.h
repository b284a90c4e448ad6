#pragma once

// A named icon from the icon font, square, in one of the drawer's icon sets
// chosen by a size class through the theme; and the button that opens a
// contextual menu, which shows the "app::contextual" icon.

#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/menu.h"

namespace tv::toolkit::widgets {

class Icon final : public Widget {
public:
    // `name` is "group::icon"; size class 0 is the small set.
    explicit Icon(std::string name, ContentRole color = {2, 0, 0}, std::uint8_t size_class = 0)
        : name_(std::move(name)), color_(color), size_class_(size_class) {}

    const std::string& name() const { return name_; }
    // The icon set the theme gives the size class.
    std::uint8_t icon_set() const { return Theme::step_icon_style(size_class_); }

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<Icon>(*this); }
    std::optional<ElementSettings> element_settings(const UpdateContext&) const override {
        return ElementSettings{.draws = true};
    }
    // The set's icon size on both axes; 0 without a drawer.
    Length min_extent(const LayoutContext& ctx, int axis) const override;
    Length preferred_extent(const LayoutContext& ctx, int axis) const override { return min_extent(ctx, axis); }
    // Centred in the element; not drawn in the hover and press repaints,
    // where the icon under them already shows.
    void draw(Painter& p, DrawState state) override;

private:
    std::string name_;
    ContentRole color_;
    std::uint8_t size_class_;
};

Element icon(std::string name, ContentRole color = {2, 0, 0}, std::uint8_t size_class = 0);

// A button showing the contextual-menu icon; each click opens a fresh
// "contextual" layer listing `entries` beside the button.
Element contextual_menu_button(std::vector<MenuList::Entry> entries);

}  // namespace tv::toolkit::widgets
