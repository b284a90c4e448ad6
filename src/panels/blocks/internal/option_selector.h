#pragma once

// The editor of an enumerated value: every option side by side (a row, a
// column or a grid), the one equal to the current value marked, and a
// release over an option sending its value through the binding. Panels
// build a fresh selector at every rebuild with the current value copied
// in; the selector keeps no state of its own.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "panels/blocks/internal/property_binding.h"
#include "toolkit/element.h"
#include "toolkit/layout.h"
#include "toolkit/theme.h"

namespace tv::panels {

// One option: a text (static, shared by copies, or owned), a ready-made
// element, or an empty cell; each stands for `value`.
template <class T>
struct OptionItem {
    struct StaticText {
        std::string_view text;
    };
    struct Empty {};
    std::variant<StaticText, std::string, toolkit::Element, Empty> content;
    T value{};

    // `text` must outlive every copy (a literal).
    static OptionItem text(std::string_view text, T value) { return {StaticText{text}, value}; }
    static OptionItem owned(std::string text, T value) { return {std::move(text), value}; }
    static OptionItem element(toolkit::Element element, T value) { return {std::move(element), value}; }
    // Shown as nothing; it stands for `value`, the value type's default
    // unless told otherwise.
    static OptionItem empty(T value = T{}) { return {Empty{}, value}; }
};

// A copy of every option: static texts shared, owned texts copied, elements
// deep-copied with their widgets and hooks.
template <class T>
std::vector<OptionItem<T>> clone_widget_items(std::span<const OptionItem<T>> items);

// The option content and the button around it, shared by every value type.
namespace option_detail {
toolkit::Element text_content(std::string_view text, std::uint8_t style, std::uint8_t align);
toolkit::Element empty_content();
toolkit::Element option_button(toolkit::Element content, toolkit::Effects choice);
// Marks `option` with the theme's style of `role`.
void mark(toolkit::Element& option, const toolkit::Theme& theme, const toolkit::SurfaceRole& role);
// Wraps the options in a background of `role`: resolved now, except the
// bordered-panel role, which the background asks the theme for at paint
// time.
toolkit::Element with_background(toolkit::Element options, const toolkit::Theme* theme, toolkit::SurfaceRole role);
// Both minimum-size hints, cut to whole pixels.
void set_size_hint(toolkit::Element& e, toolkit::Size hint);
}  // namespace option_detail

template <class T>
class OptionSelector final : public toolkit::Widget {
public:
    OptionSelector(toolkit::ContainerKind layout, std::vector<OptionItem<T>> items, PropertyBinding<T> binding)
        : layout_(layout), items_(std::move(items)), binding_(std::move(binding)) {}
    OptionSelector(const OptionSelector& other)
        : columns(other.columns),
          size_hint(other.size_hint),
          marker_role(other.marker_role),
          frame_role(other.frame_role),
          close_after_choice(other.close_after_choice),
          label_style(other.label_style),
          label_align(other.label_align),
          fewer_columns_when_narrow(other.fewer_columns_when_narrow),
          layout_(other.layout_),
          items_(clone_widget_items<T>(other.items_)),
          binding_(other.binding_) {}
    OptionSelector& operator=(const OptionSelector&) = delete;

    std::uint64_t columns = 0;  // of a grid
    toolkit::Size size_hint;    // minimum size of the selector
    toolkit::SurfaceRole marker_role{3, 2, {}};
    std::optional<toolkit::SurfaceRole> frame_role;
    bool close_after_choice = false;
    std::uint8_t label_style = 1;
    std::uint8_t label_align = 1;  // 0 start, 1 centre, 2 end
    // A grid narrower than its columns puts its options on more rows.
    bool fewer_columns_when_narrow = false;

    // The first option whose value is the current one.
    std::optional<std::size_t> selected() const {
        const T current = current_value(binding_);
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (items_[i].value == current) return i;
        }
        return std::nullopt;
    }

    // What choosing `value` hands to the frame.
    toolkit::Effects choice_effects(T value) const {
        toolkit::Effects out = change_effects(binding_, value, ChangePhase::End);
        if (close_after_choice) out.follow_ups.push_back({.kind = toolkit::FollowUp::Kind::CloseOwnLayer});
        return out;
    }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<OptionSelector>(*this); }

    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override {
        toolkit::Element options = toolkit::Element::container(layout_, columns);
        if (auto* grid = dynamic_cast<toolkit::GridContainer*>(options.widget.get()))
            grid->fewer_columns_when_narrow = fewer_columns_when_narrow;
        const std::optional<std::size_t> marked = selected();
        for (std::size_t i = 0; i < items_.size(); ++i) {
            toolkit::Element option =
                option_detail::option_button(content_of(items_[i]), choice_effects(items_[i].value));
            if (marked == i && ctx.theme) option_detail::mark(option, *ctx.theme, marker_role);
            options.children.push_back(std::move(option));
        }
        if (frame_role) options = option_detail::with_background(std::move(options), ctx.theme, *frame_role);
        option_detail::set_size_hint(options, size_hint);
        // The options stretch over whatever width the selector is given.
        options.expand[0] = true;
        std::vector<toolkit::Element> out;
        out.push_back(std::move(options));
        return out;
    }

private:
    toolkit::Element content_of(const OptionItem<T>& item) const {
        using Item = OptionItem<T>;
        if (const auto* s = std::get_if<typename Item::StaticText>(&item.content)) {
            return option_detail::text_content(s->text, label_style, label_align);
        }
        if (const auto* owned = std::get_if<std::string>(&item.content)) {
            return option_detail::text_content(*owned, label_style, label_align);
        }
        if (const auto* e = std::get_if<toolkit::Element>(&item.content)) return toolkit::clone_element(*e);
        return option_detail::empty_content();
    }

    toolkit::ContainerKind layout_;
    std::vector<OptionItem<T>> items_;
    PropertyBinding<T> binding_;
};

// The name the option lists of property panels go by.
template <class T>
using OptionList = OptionSelector<T>;

template <class T>
std::vector<OptionItem<T>> clone_widget_items(std::span<const OptionItem<T>> items) {
    using Item = OptionItem<T>;
    std::vector<Item> out;
    out.reserve(items.size());
    for (const Item& item : items) {
        if (const auto* e = std::get_if<toolkit::Element>(&item.content)) {
            out.push_back(Item::element(toolkit::clone_element(*e), item.value));
        } else if (const auto* owned = std::get_if<std::string>(&item.content)) {
            out.push_back(Item::owned(*owned, item.value));
        } else if (const auto* s = std::get_if<typename Item::StaticText>(&item.content)) {
            // Made in place: moving a fresh item in makes GCC 12 warn about
            // the variant's Element alternative (a false maybe-uninitialized).
            Item& copy = out.emplace_back();
            copy.content.template emplace<typename Item::StaticText>(*s);
            copy.value = item.value;
        } else {
            out.push_back(Item::empty(item.value));
        }
    }
    return out;
}

}  // namespace tv::panels
