/*
 * Builds a container of buttons from the group's items and turns a cell's value into the effects
 * its click hands out. The effects are made while the view is built and stored in each button, so
 * a click does not come back to the group. The marked cell follows the value given at
 * construction.
 */
#include "toolkit/widgets/choice_group.h"

#include "toolkit/painter.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"

namespace tv::toolkit::widgets {

namespace {

bool value_of(const ChoiceGroup::Item& item) {
    if (const auto* t = std::get_if<ChoiceGroup::TextItem>(&item)) return t->value;
    if (const auto* e = std::get_if<ChoiceGroup::ElementItem>(&item)) return e->value;
    return false;
}

}  // namespace

void StyleDecoration::paint(Painter& p) {
    const Rect r = p.element_rect();
    SurfaceStyle style = style_;
    // Read at paint time, so this radius follows a theme change while the rest of the style stays
    // fixed.
    if (theme_radius_) style.corner_radius = p.theme().data().corner_radius;
    p.push_rect({0, 0, r.w, r.h}, style);
}

std::optional<std::size_t> ChoiceGroup::selected() const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // Several cells may share a value, and the first wins: for true, false, false with current
        // false the result is 1.
        if (value_of(items_[i]) == current_) return i;
    }
    return std::nullopt;
}

Effects ChoiceGroup::click_effects(bool value) const {
    Effects out;
    if (const auto* to = std::get_if<ToElement>(&channel_)) {
        out.element_messages.emplace_back(std::make_unique<ValueUpdate<bool>>(to->id, value), to->target);
    } else if (const auto* app = std::get_if<ToApp>(&channel_)) {
        out.messages.push_back(std::make_unique<ValueUpdate<bool>>(app->id, value));
    } else if (const auto& callback = std::get<Callback>(channel_); callback && *callback) {
        // Replaces `out` as a whole, so the close request below has to be added afterwards. A null
        // or empty callback leaves no effects of its own, yet the layer can still close.
        out = (*callback)(value);
    }
    if (close_on_choice) out.follow_ups.push_back({.kind = FollowUp::Kind::CloseOwnLayer});
    return out;
}

std::optional<std::vector<Element>> ChoiceGroup::view(const UpdateContext& ctx) {
    Element container = Element::container(kind_, parameter_);
    const std::optional<std::size_t> marked = selected();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const Item& item = items_[i];
        Element content;
        if (const auto* t = std::get_if<TextItem>(&item)) {
            content = label(t->label, label_style).with_id(t->label);
            content.align[0] = content.align[1] = 1;
        } else if (const auto* e = std::get_if<ElementItem>(&item); e && e->element) {
            content = clone_element(*e->element);
        } else {
            // An empty cell keeps its place in the container and is still a button, one that sends
            // false.
            content = Element(std::make_unique<EmptyWidget>());
        }
        Element cell = button(std::move(content), click_effects(value_of(item)));
        cell.expand[0] = true;
        // With nothing selected, `marked` equals no index and no cell is decorated.
        if (marked == i && ctx.theme) {
            cell.hooks[0].push_back(
                std::make_shared<StyleDecoration>(ctx.theme->color(selection, VisualState::Normal)));
        }
        container.children.push_back(std::move(cell));
    }
    std::vector<Element> out;
    out.push_back(std::move(container));
    return out;
}

}  // namespace tv::toolkit::widgets
