#pragma once

// Lists that open in layers of their own: a menu of actions, and a list of
// choices with the current one marked. A click acts and closes the layer.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

class MenuList final : public Widget {
public:
    struct Separator {};
    struct Action {
        std::string text;
        std::shared_ptr<const Effects> effects;  // a prototype; each click gets a copy
    };
    struct Callback {
        std::string text;
        std::shared_ptr<const std::function<MessagePtr()>> make;
    };
    using Entry = std::variant<Separator, Action, Callback>;

    explicit MenuList(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<MenuList>(*this); }
    std::optional<std::vector<Element>> view(const UpdateContext& ctx) override;
    // Escape closes the menu's layer without acting, as a press outside does.
    bool key(EventContext& ctx, const KeyEvent& key) override;

private:
    std::vector<Entry> entries_;
};

// A pair of values standing for one choice.
using ChoicePair = std::pair<std::int32_t, std::int32_t>;

struct ChoiceMessage final : Message {
    ChoiceMessage(std::uint64_t id, ChoicePair value) : id(id), value(value) {}
    std::uint64_t id;
    ChoicePair value;
    std::unique_ptr<Message> clone() const override { return std::make_unique<ChoiceMessage>(id, value); }
};

class ChoiceList final : public Widget {
public:
    struct Label {
        std::string text;
        ChoicePair value;
    };
    struct Separator {};
    using Choice = std::variant<Label, Separator>;
    using Select = std::shared_ptr<const std::function<Effects(ChoicePair)>>;
    // Where a chosen pair goes: a callback's Effects, an application
    // message, or a message to one element.
    using Channel = std::variant<Select, std::uint64_t, std::pair<std::uint64_t, ElementAddress>>;

    ChoiceList(std::vector<Choice> choices, Channel channel, ChoicePair current)
        : choices_(std::move(choices)), channel_(std::move(channel)), current_(current) {}

    bool close_on_select = true;
    OutlineKind highlight = OutlineKind::AccentOutline;
    std::optional<SurfaceRole> surface;

    Effects click_effects(ChoicePair value) const;

    std::unique_ptr<Widget> clone_box() const override { return std::make_unique<ChoiceList>(*this); }
    std::optional<std::vector<Element>> view(const UpdateContext& ctx) override;

private:
    std::vector<Choice> choices_;
    Channel channel_;
    ChoicePair current_;
};

}  // namespace tv::toolkit::widgets
