#pragma once

// A row, column or grid of cells, each a button standing for false or
// true, with the cell matching the current value marked. A click sends the
// cell's value through the group's channel: an addressed value update, an
// application value update, or a callback's Effects.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

// Paints a surface over the whole element it hangs on: the mark of a
// selected cell. With `theme_radius` the corners follow the theme in force
// when painting.
class StyleDecoration final : public ElementHook {
public:
    explicit StyleDecoration(SurfaceStyle style, bool theme_radius = false)
        : style_(style), theme_radius_(theme_radius) {}
    std::shared_ptr<ElementHook> clone() const override {
        return std::make_shared<StyleDecoration>(style_, theme_radius_);
    }
    void paint(Painter& p) override;
    const SurfaceStyle& style() const { return style_; }

private:
    SurfaceStyle style_;
    bool theme_radius_;
};

class ChoiceGroup final : public Widget {
public:
    struct TextItem {
        std::string label;
        bool value = false;
    };
    struct ElementItem {
        std::shared_ptr<const Element> element;  // deep-copied into each view
        bool value = false;
    };
    struct EmptyItem {};
    using Item = std::variant<TextItem, ElementItem, EmptyItem>;

    struct ToElement {
        std::uint64_t id = 0;
        ElementAddress target;
    };
    struct ToApp {
        std::uint64_t id = 0;
    };
    using Callback = std::shared_ptr<const std::function<Effects(bool)>>;
    using Channel = std::variant<ToElement, ToApp, Callback>;

    ChoiceGroup(ContainerKind kind, std::uint64_t parameter, std::vector<Item> items, Channel channel, bool current)
        : kind_(kind),
          parameter_(parameter),
          items_(std::move(items)),
          channel_(std::move(channel)),
          current_(current) {}

    bool close_on_choice = false;
    std::uint8_t label_style = 1;
    SurfaceRole selection{4, static_cast<std::uint8_t>(OutlineKind::AccentOutline), {}};

    // The index of the marked cell: the first whose value is the current
    // one (an empty cell counts as false).
    std::optional<std::size_t> selected() const;
    Effects click_effects(bool value) const;

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ChoiceGroup>(*this); }
    std::optional<std::vector<Element>> view(const UpdateContext& ctx) override;

private:
    ContainerKind kind_;
    std::uint64_t parameter_;
    std::vector<Item> items_;
    Channel channel_;
    bool current_;
};

}  // namespace tv::toolkit::widgets
