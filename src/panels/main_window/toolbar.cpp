#include "panels/main_window/toolbar.h"

#include "appstate/messages.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "tools/tool_choice.h"
#include "tools/tool_names.h"

namespace tv::panels {
namespace {

using toolkit::Element;
using toolkit::widgets::ButtonBehavior;

constexpr int kButtonSize = 50;

// A face of one centred line; the toolbar's icons are not in the icon font
// yet, so the label stands alone.
Element face(std::string_view text) {
    Element label = toolkit::widgets::label(text);
    label.align[0] = label.align[1] = 1;
    return label;
}

Element square_button(std::unique_ptr<ButtonBehavior> behavior, std::string_view id, std::string_view label) {
    Element e(std::move(behavior));
    e.with_id(id);
    e.children.push_back(face(label));
    return chrome::sized(std::move(e), kButtonSize, kButtonSize);
}

// The accent at 15 % over a border in the accent itself.
std::shared_ptr<toolkit::ElementHook> active_tool_mark(const toolkit::Theme& theme) {
    const toolkit::Color accent = theme.data().accent;
    const toolkit::SurfaceStyle mark{.fill = chrome::scaled_color(accent, 0.15f),
                                     .border = accent,
                                     .border_width = 2 * toolkit::kPixel};
    return std::make_shared<toolkit::widgets::StyleDecoration>(mark, true);
}

bool is_effective_tool(const appstate::AppState& app, tools::ToolStage stage, std::uint8_t tool) {
    const tools::ToolChoice effective = tools::choose_tool(app.tool_selection, chrome::active_stage_byte(app), false);
    return effective.stage == stage && effective.tool == tool;
}

Element tool_grid(const appstate::AppState& app, const toolkit::Theme* theme, tools::ToolStage stage,
                  const std::vector<std::uint8_t>& tools) {
    Element grid = chrome::grid(2);
    for (std::uint8_t tool : tools) {
        if (tools::tool_name(stage, tool)) grid.children.push_back(tool_button(app, theme, stage, tool));
    }
    return grid;
}

std::optional<Element> undo_redo_row(const appstate::AppState& app) {
    Element row = chrome::row().with_id("undo_redo_container");
    if (!app.history.undo_steps().empty()) row.children.push_back(history_button("Undo", 0));
    if (!app.history.redo_steps().empty()) row.children.push_back(history_button("Redo", 1));
    if (row.children.empty()) return std::nullopt;
    return row;
}

// The column of notices: the empty-state card joins here.
Element notice_column(const appstate::AppState& app) {
    Element column = chrome::sized(chrome::column(), 350, 0);
    Element warnings = chrome::column().with_id("warnings_container");
    warnings.expand[0] = true;
    column.children.push_back(std::move(warnings));
    return chrome::aligned(std::move(column), chrome::handed_side(app), 0);
}

}  // namespace

Element history_button(std::string_view label, std::uint8_t kind) {
    auto behavior = std::make_unique<ButtonBehavior>();
    const auto history_kind = kind == 0 ? appstate::HistoryMessage::Kind::Undo : appstate::HistoryMessage::Kind::Redo;
    behavior->on_click = toolkit::Effects::message(std::make_unique<appstate::HistoryMessage>(history_kind, 1));
    return square_button(std::move(behavior), label, label);
}

Element tool_button(const appstate::AppState& app, const toolkit::Theme* theme, tools::ToolStage stage,
                    std::uint8_t tool) {
    const std::optional<tools::ToolName> name = tools::tool_name(stage, tool);
    const std::uint8_t stage_index = static_cast<std::uint8_t>(document::stage_index(stage));
    auto behavior = std::make_unique<ButtonBehavior>();
    behavior->on_press = toolkit::Effects::message(chrome::document_message(actions::BeginToolPress{{stage_index, tool}}));
    behavior->on_release =
        toolkit::Effects::message(chrome::document_message(actions::EndToolPressInStage{{stage_index, tool}}));
    Element button = square_button(std::move(behavior), name ? name->name : "", name ? name->label : "");
    if (theme && is_effective_tool(app, stage, tool)) button.hooks[0].push_back(active_tool_mark(*theme));
    return button;
}

std::vector<std::uint8_t> shared_toolbar_tools() { return {0, 2, 1, 3, 4}; }

std::vector<std::uint8_t> stage_toolbar_tools(tools::ToolStage stage) {
    switch (stage) {
        case tools::ToolStage::Retopology: return {5, 8, 9, 10, 6, 7, 11, 12, 13};
        case tools::ToolStage::Unwrap: return {5, 6, 7};
        case tools::ToolStage::Pack: return {5, 9, 10, 8};
        case tools::ToolStage::Bake: return {5};
    }
    return {};
}

Element toolbar(const appstate::AppState& app, const toolkit::Theme* theme) {
    const tools::ToolStage stage = chrome::active_stage(app);
    Element column = chrome::column();
    if (std::optional<Element> history = undo_redo_row(app)) {
        column.children.push_back(std::move(*history));
        column.children.push_back(chrome::divider());
    }
    column.children.push_back(tool_grid(app, theme, stage, shared_toolbar_tools()));
    column.children.push_back(chrome::divider());
    column.children.push_back(tool_grid(app, theme, stage, stage_toolbar_tools(stage)));
    Element frame = chrome::frame(1, 0).with_id("toolbar");
    frame.children.push_back(std::move(column));
    return chrome::aligned(std::move(frame), chrome::handed_side(app), 1);
}

std::optional<std::vector<Element>> ToolbarLayerWidget::view(const toolkit::UpdateContext& ctx) {
    const auto* app = dynamic_cast<const appstate::AppState*>(ctx.state);
    if (!app) return std::nullopt;
    Element root = chrome::frame(0, 0, {10 * toolkit::kPixel, 0});
    root.expand[0] = root.expand[1] = true;
    root.children.push_back(toolbar(*app, ctx.theme));
    root.children.push_back(notice_column(*app));
    std::vector<Element> out;
    out.push_back(std::move(root));
    return out;
}

}  // namespace tv::panels
