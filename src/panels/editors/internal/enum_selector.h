#pragma once

// The compact form of an option list: a bar showing the label of the
// current option; a tap opens a pop-up layer with the whole list, where a
// pick sends the value through the binding and closes the layer. Escape or
// a press outside closes the layer without a pick.

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/property_binding.h"
#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {

namespace enum_selector_detail {
inline constexpr toolkit::Length kListMinWidth = 160 * toolkit::kPixel;

// What the bar shows for an option: a text option its label, an element
// "...", an empty cell "---"; no option "?".
template <class T>
std::string_view bar_label(const OptionItem<T>* item) {
    using Item = OptionItem<T>;
    if (!item) return "?";
    if (const auto* s = std::get_if<typename Item::StaticText>(&item->content)) return s->text;
    if (const auto* owned = std::get_if<std::string>(&item->content)) return *owned;
    if (std::holds_alternative<toolkit::Element>(item->content)) return "...";
    return "---";
}

toolkit::Length bar_height(const toolkit::LayoutContext& ctx, std::uint8_t style, toolkit::widgets::LengthPair padding);
void draw_bar(toolkit::Painter& p, toolkit::DrawState state, const toolkit::SurfaceRole& role, std::string_view label,
              std::uint8_t style);
toolkit::Effects open_list(std::unique_ptr<toolkit::Widget> list);
}  // namespace enum_selector_detail

template <class T>
class EnumSelector final : public toolkit::Widget {
public:
    EnumSelector(std::vector<OptionItem<T>> entries, PropertyBinding<T> binding)
        : entries_(std::move(entries)), binding_(std::move(binding)) {}
    EnumSelector(const EnumSelector& other)
        : background(other.background),
          padding(other.padding),
          text_style(other.text_style),
          entries_(clone_widget_items<T>(other.entries_)),
          binding_(other.binding_) {}
    EnumSelector& operator=(const EnumSelector&) = delete;

    toolkit::SurfaceRole background{3, 0, {}};
    toolkit::widgets::LengthPair padding{0, 128};
    std::uint8_t text_style = 1;

    // The first entry whose value is the current one.
    const OptionItem<T>* current_entry() const {
        const T current = current_value(binding_);
        for (const OptionItem<T>& entry : entries_) {
            if (entry.value == current) return &entry;
        }
        return nullptr;
    }
    std::string_view label() const { return enum_selector_detail::bar_label<T>(current_entry()); }

    // The list the pop-up layer shows: one column, picking closes it.
    std::unique_ptr<OptionList<T>> make_list() const {
        auto list = std::make_unique<OptionList<T>>(toolkit::ContainerKind::Column, clone_widget_items<T>(entries_),
                                                    binding_);
        list->size_hint = {enum_selector_detail::kListMinWidth, 0};
        list->marker_role = {3, 2, {}};
        list->frame_role = toolkit::SurfaceRole{2, 0, {}};
        list->close_after_choice = true;
        list->label_align = 0;
        return list;
    }

    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<EnumSelector>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override {
        return toolkit::widgets::interactive_settings();
    }
    toolkit::Length min_extent(const toolkit::LayoutContext& ctx, int axis) const override {
        return axis == 1 ? enum_selector_detail::bar_height(ctx, text_style, padding) : 0;
    }
    toolkit::Length preferred_extent(const toolkit::LayoutContext& ctx, int axis) const override {
        return min_extent(ctx, axis);
    }
    // Only a single tap opens the list.
    bool tap(toolkit::EventContext& ctx, const toolkit::GestureEvent& g) override {
        if (g.kind != toolkit::GestureKind::TapClick) return false;
        ctx.apply_effects(enum_selector_detail::open_list(make_list()));
        return true;
    }
    std::uint8_t cursor() const override { return 1; }
    void draw(toolkit::Painter& p, toolkit::DrawState state) override {
        enum_selector_detail::draw_bar(p, state, background, label(), text_style);
    }

private:
    std::vector<OptionItem<T>> entries_;
    PropertyBinding<T> binding_;
};

}  // namespace tv::panels
