#include "toolkit/widgets/menu.h"

#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"

namespace tv::toolkit::widgets {

namespace {

constexpr std::uint32_t kEscapeKey = 41;

FollowUp close_layer() { return {.kind = FollowUp::Kind::CloseOwnLayer}; }

Element entry_button(std::string_view text, Effects click) {
    Element l = label(text);
    auto b = std::make_unique<ButtonBehavior>();
    b->on_click = std::move(click);
    b->highlight.kind = kHighlightSurface;
    b->surface = {0, 0, {}};
    Element e(std::move(b));
    e.children.push_back(std::move(l));
    e.expand[0] = true;
    return e;
}

Element divider() {
    return Element(
        std::make_unique<SeparatorLine>(LengthPair{0, 256}, LengthPair{kPixel, 0}, ContentRole{0, 0, 0}, false, true));
}

}  // namespace

std::optional<std::vector<Element>> MenuList::view(const UpdateContext&) {
    Element column = Element::container(ContainerKind::Column);
    for (const Entry& entry : entries_) {
        if (std::holds_alternative<Separator>(entry)) {
            column.children.push_back(divider());
        } else if (const auto* a = std::get_if<Action>(&entry)) {
            Effects click = a->effects ? a->effects->clone() : Effects{};
            click.follow_ups.push_back(close_layer());
            column.children.push_back(entry_button(a->text, std::move(click)));
        } else if (const auto* c = std::get_if<Callback>(&entry)) {
            Effects click;
            if (c->make && *c->make) {
                if (MessagePtr m = (*c->make)()) click.messages.push_back(std::move(m));
            }
            click.follow_ups.push_back(close_layer());
            column.children.push_back(entry_button(c->text, std::move(click)));
        }
    }
    std::vector<Element> out;
    out.push_back(frame({2, 0, {}}, {0, 256}, {}));
    out.back().children.push_back(std::move(column));
    return out;
}

bool MenuList::key(EventContext& ctx, const KeyEvent& key) {
    if (key.released || key.code != kEscapeKey || key.delivery != KeyEvent::Delivery::Walk) return false;
    ctx.apply_effects(Effects::close_own_layer());
    return true;
}

Effects ChoiceList::click_effects(ChoicePair value) const {
    Effects out;
    if (const auto* select = std::get_if<Select>(&channel_)) {
        if (*select && **select) out = (**select)(value);
    } else if (const auto* id = std::get_if<std::uint64_t>(&channel_)) {
        out.messages.push_back(std::make_unique<ChoiceMessage>(*id, value));
    } else {
        const auto& [id_, target] = std::get<std::pair<std::uint64_t, ElementAddress>>(channel_);
        out.element_messages.emplace_back(std::make_unique<ChoiceMessage>(id_, value), target);
    }
    if (close_on_select) out.follow_ups.push_back(close_layer());
    return out;
}

std::optional<std::vector<Element>> ChoiceList::view(const UpdateContext& ctx) {
    Element column = Element::container(ContainerKind::Column);
    const std::optional<SurfaceStyle> mark = ctx.theme ? ctx.theme->outline_style(highlight) : std::nullopt;
    for (const Choice& choice : choices_) {
        const auto* l = std::get_if<Label>(&choice);
        if (!l) {
            column.children.push_back(divider());
            continue;
        }
        Element cell = entry_button(l->text, click_effects(l->value));
        if (l->value == current_ && mark) cell.hooks[0].push_back(std::make_shared<StyleDecoration>(*mark));
        column.children.push_back(std::move(cell));
    }
    std::vector<Element> out;
    if (surface) {
        out.push_back(frame(*surface, {0, 256}, {}));
        out.back().children.push_back(std::move(column));
    } else {
        out.push_back(std::move(column));
    }
    return out;
}

}  // namespace tv::toolkit::widgets
