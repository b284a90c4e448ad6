#include "panels/outliner/internal/outliner_parts.h"

#include "panels/blocks/internal/text_labels.h"
#include "panels/main_window/chrome.h"
#include "toolkit/painter.h"
#include "toolkit/theme.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::outliner {
namespace {

// Paints at paint time from the theme in force, so that the mark follows a
// theme or accent change without a rebuild.
class ThemedMark final : public toolkit::ElementHook {
public:
    explicit ThemedMark(bool accent) : accent_(accent) {}
    std::shared_ptr<toolkit::ElementHook> clone() const override { return std::make_shared<ThemedMark>(*this); }
    void paint(toolkit::Painter& p) override {
        const toolkit::Rect r = p.element_rect();
        const toolkit::ThemeData& theme = p.theme().data();
        toolkit::SurfaceStyle style{.corner_radius = theme.corner_radius};
        if (accent_) {
            style.fill = chrome::scaled_color(theme.accent, 0.15f);
            style.border = theme.accent;
            style.border_width = 2 * toolkit::kPixel;
        } else {
            style.fill = p.theme().color({1, 1, {}}, toolkit::VisualState::Normal).fill;
        }
        p.push_rect({0, 0, r.w, r.h}, style);
    }

private:
    bool accent_;
};

}  // namespace

toolkit::MessagePtr targeted(actions::StableTargets targets, actions::TargetedBuild build) {
    return std::make_unique<actions::TargetedDocumentMessage>(std::move(targets), std::move(build));
}

toolkit::Effects post_targeted(actions::StableTargets targets, actions::TargetedBuild build) {
    return toolkit::Effects::message(targeted(std::move(targets), std::move(build)));
}

std::shared_ptr<toolkit::ElementHook> highlight_mark() { return std::make_shared<ThemedMark>(true); }
std::shared_ptr<toolkit::ElementHook> hidden_fill() { return std::make_shared<ThemedMark>(false); }

toolkit::Element info_line(std::string_view text) {
    toolkit::Element line = text_label(text, {.color_level = 1, .font_style = 1});
    line.expand[0] = true;
    return line;
}

void add_menu_action(std::vector<toolkit::widgets::MenuList::Entry>& entries, std::string text,
                     toolkit::Effects effects) {
    entries.emplace_back(std::in_place_type<toolkit::widgets::MenuList::Action>, std::move(text),
                         std::make_shared<const toolkit::Effects>(std::move(effects)));
}

void add_menu_separator(std::vector<toolkit::widgets::MenuList::Entry>& entries) {
    entries.emplace_back(std::in_place_type<toolkit::widgets::MenuList::Separator>);
}

toolkit::Element button_around(toolkit::Element content, toolkit::Effects click, std::uint8_t face) {
    auto behaviour = std::make_unique<toolkit::widgets::ButtonBehavior>();
    behaviour->on_click = std::move(click);
    behaviour->padding = {0, 256};
    behaviour->surface = {face, 0, {}};
    toolkit::Element button(std::move(behaviour));
    button.children.push_back(std::move(content));
    return button;
}

toolkit::Element fixed_size(toolkit::Element e, int width, int height) {
    return chrome::sized(std::move(e), width, height);
}

}  // namespace tv::panels::outliner
