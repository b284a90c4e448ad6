#include "panels/main_window/toolbar.h"

#include <algorithm>

#include "appstate/messages.h"
#include "panels/element_presets.h"
#include "panels/internal/empty_state_notices.h"
#include "panels/internal/notification_list.h"
#include "panels/main_window/chrome.h"
#include "panels/main_window/internal/stage_tabs.h"
#include "panels/main_window/main_layout.h"
#include "panels/panel_texts.h"
#include "toolkit/layout.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/icon.h"
#include "toolkit/widgets/scroll_view.h"
#include "tools/tool_choice.h"
#include "tools/tool_names.h"

namespace tv::panels {
namespace {

using toolkit::Element;
using toolkit::widgets::ButtonBehavior;

constexpr int kButtonSize = 50;
// The main layout's top bar with the gap below it, which the toolbar keeps
// clear of: that layer is drawn over this one.
constexpr int kTopBarHeight = 48;
constexpr toolkit::Length kToolbarScrollFade = 20 * toolkit::kPixel;
constexpr int kNoticeColumnWidth = 350;

// The icon over a short label, centred.
Element face(std::string_view icon, std::string_view text) {
    Element column = chrome::column(0);
    static_cast<toolkit::LinearContainer&>(*column.widget).cross_align = 1;
    column.align[0] = column.align[1] = 1;
    column.children.push_back(toolkit::widgets::icon(std::string(icon), {2, 0, 0}, 1));
    column.children.push_back(toolkit::widgets::label(text));
    return column;
}

Element square_button(std::unique_ptr<ButtonBehavior> behavior, std::string_view id, std::string_view icon,
                      std::string_view label) {
    Element e(std::move(behavior));
    e.with_id(id);
    e.children.push_back(face(icon, label));
    return chrome::sized(std::move(e), kButtonSize, kButtonSize);
}

constexpr ToolbarTool kSharedTools[] = {
    {0, "tool::pencil"}, {2, "tool::relax"}, {1, "tool::move"}, {3, "tool::tweak"}, {4, "tool::visibility"},
};
constexpr ToolbarTool kRetopologyTools[] = {
    {5, "tool::polybuild"},       {8, "tool::polyloop"},   {9, "tool::knife"},
    {10, "tool::retopologyfill"}, {6, "tool::polyextend"}, {7, "tool::polycontour"},
    {11, "tool::vertexedit"},     {12, "tool::edgeedit"},  {13, "tool::faceedit"},
};
constexpr ToolbarTool kUnwrapTools[] = {{5, "tool::seammarker"}, {6, "tool::islandedit"}, {7, "tool::uvvertexedit"}};
constexpr ToolbarTool kPackTools[] = {
    {5, "tool::seammarker"},
    {9, "tool::islandedit"},
    {10, "tool::uvvertexedit"},
    {8, "tool::transform"},
};
constexpr ToolbarTool kBakeTools[] = {{5, "tool::sharpmarker"}};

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
                  std::span<const ToolbarTool> tools, std::uint64_t columns) {
    Element grid = chrome::grid(columns);
    for (const ToolbarTool& t : tools) grid.children.push_back(tool_button(app, theme, stage, t.tool, t.icon));
    return grid;
}

std::optional<Element> undo_redo_row(const appstate::AppState& app) {
    Element row = chrome::row().with_id("undo_redo_container");
    if (!app.history.undo_steps().empty()) {
        row.children.push_back(
            history_button(texts::kUndo.english, "app::history_undo", 0, translated(app, texts::kUndo)));
    }
    if (!app.history.redo_steps().empty()) {
        row.children.push_back(
            history_button(texts::kRedo.english, "app::history_redo", 1, translated(app, texts::kRedo)));
    }
    if (row.children.empty()) return std::nullopt;
    return row;
}

// The room the main layout's open inspector takes on the toolbar's side,
// which the toolbar and the notices keep clear of: the main layout is drawn
// over this layer.
int inspector_clearance(const appstate::AppState& app) {
    constexpr int kGap = 10;
    return app.document_side.panels.panel_choice < kInspectorCount ? kInspectorWidth + kGap : 0;
}

// 350 px where the window has the room beside the toolbar (and the open
// inspector), down to 250 in the smallest window, where a three-column
// toolbar and an inspector take the rest; the cards' texts wrap.
int notice_column_width(const toolkit::UpdateContext& ctx, toolkit::Length beside) {
    constexpr int kNarrowest = 250, kMargins = 2 * 10;
    if (ctx.window.w <= 0) return kNoticeColumnWidth;
    const int room = static_cast<int>((ctx.window.w - beside) / toolkit::kPixel) - kMargins;
    return std::clamp(room, kNarrowest, kNoticeColumnWidth);
}

// The notifications, then the card that says why the stage cannot be used
// yet: beside the toolbar and below the main layout's status line, both of
// which are drawn over this layer.
Element notice_column(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    constexpr int kGap = 10;
    const toolkit::Length beside = (inspector_clearance(app) + kGap) * toolkit::kPixel + toolbar_width(app, ctx);
    const toolkit::Length below = (kTopBarHeight + kGap) * toolkit::kPixel + status_line_height(app, ctx);
    const int width = notice_column_width(ctx, beside);
    Element column = chrome::sized(chrome::column(), width, 0);
    column.children.push_back(notification_list_element(app.notifications, width));
    Element warnings = chrome::column().with_id("warnings_container");
    warnings.expand[0] = true;
    // A narrowed column narrows the card, whose text wraps.
    if (std::optional<Element> card = empty_state_card(app, kNoticeBodyWidth - (kNoticeColumnWidth - width)))
        warnings.children.push_back(std::move(*card));
    column.children.push_back(std::move(warnings));

    Element row = chrome::row(0, !chrome::left_handed(app));
    Element room_beside = spacer(false, false);
    room_beside.preferred_size = room_beside.min_size = toolkit::Size{beside, 0};
    row.children.push_back(std::move(room_beside));
    row.children.push_back(std::move(column));
    Element room_above = spacer(false, false);
    room_above.preferred_size = room_above.min_size = toolkit::Size{0, below};
    Element placed = chrome::column(0);
    placed.children.push_back(std::move(room_above));
    placed.children.push_back(std::move(row));
    return chrome::aligned(std::move(placed), chrome::handed_side(app), 0);
}

}  // namespace

Element history_button(std::string_view label, std::string_view icon, std::uint8_t kind, std::string_view shown) {
    auto behavior = std::make_unique<ButtonBehavior>();
    const auto history_kind = kind == 0 ? appstate::HistoryMessage::Kind::Undo : appstate::HistoryMessage::Kind::Redo;
    behavior->on_click = toolkit::Effects::message(std::make_unique<appstate::HistoryMessage>(history_kind, 1));
    return square_button(std::move(behavior), label, icon, shown.empty() ? label : shown);
}

Element tool_button(const appstate::AppState& app, const toolkit::Theme* theme, tools::ToolStage stage,
                    std::uint8_t tool, std::string_view icon) {
    const std::optional<tools::ToolName> name = tools::tool_name(stage, tool);
    const std::uint8_t stage_index = static_cast<std::uint8_t>(document::stage_index(stage));
    auto behavior = std::make_unique<ButtonBehavior>();
    behavior->timed_press = [stage_index, tool](double input_time) {
        return toolkit::Effects::message(
            chrome::document_message(actions::BeginToolPress{{stage_index, tool}, input_time}));
    };
    behavior->timed_release = [stage_index, tool](double input_time) {
        return toolkit::Effects::message(
            chrome::document_message(actions::EndToolPressInStage{{stage_index, tool}, input_time}));
    };
    const std::string label = name ? translated(app, {name->label_key, name->label}) : std::string();
    Element button = square_button(std::move(behavior), name ? name->name : "", icon, label);
    if (theme && is_effective_tool(app, stage, tool)) button.hooks[0].push_back(active_tool_mark(*theme));
    return button;
}

std::span<const ToolbarTool> shared_toolbar_tools() { return kSharedTools; }

std::span<const ToolbarTool> stage_toolbar_tools(tools::ToolStage stage) {
    switch (stage) {
        case tools::ToolStage::Retopology: return kRetopologyTools;
        case tools::ToolStage::Unwrap: return kUnwrapTools;
        case tools::ToolStage::Pack: return kPackTools;
        case tools::ToolStage::Bake: return kBakeTools;
    }
    return {};
}

namespace {

// The framed, scrolling column of history buttons and tool grids of
// `columns` buttons a row.
Element toolbar_frame(const appstate::AppState& app, const toolkit::Theme* theme, std::uint64_t columns) {
    const tools::ToolStage stage = chrome::active_stage(app);
    Element column = chrome::column();
    if (std::optional<Element> history = undo_redo_row(app)) {
        column.children.push_back(std::move(*history));
        column.children.push_back(chrome::divider());
    }
    column.children.push_back(tool_grid(app, theme, stage, shared_toolbar_tools(), columns));
    column.children.push_back(chrome::divider());
    column.children.push_back(tool_grid(app, theme, stage, stage_toolbar_tools(stage), columns));
    auto view = std::make_unique<toolkit::widgets::ScrollView>(true, kToolbarScrollFade);
    view->fits_content = true;
    Element scroll(std::move(view));
    scroll.expand[0] = true;
    scroll.children.push_back(std::move(column));
    Element frame = chrome::frame(1, 0).with_id("toolbar");
    frame.children.push_back(std::move(scroll));
    return frame;
}

toolkit::Size laid_out_size(Element e, const toolkit::UpdateContext& ctx) {
    const toolkit::LayoutContext layout{ctx.theme, ctx.measurer};
    toolkit::layout_tree(e, layout, toolkit::Size{1 << 30, 1 << 30}, false);
    return e.size;
}

// Two buttons a row, or three where the window is too short for every tool
// of the stage in two: a tool out of sight below the fold is one a user
// never finds. (A window unknown to the view counts as tall enough.)
std::uint64_t toolbar_columns(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    constexpr int kWindowMargin = 10;
    const toolkit::Length room = ctx.window.h - 2 * (kTopBarHeight + kWindowMargin) * toolkit::kPixel;
    if (ctx.window.h <= 0 || laid_out_size(toolbar_frame(app, ctx.theme, 2), ctx).h <= room) return 2;
    return 3;
}

}  // namespace

toolkit::Length toolbar_width(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    return laid_out_size(toolbar_frame(app, ctx.theme, toolbar_columns(app, ctx)), ctx).w;
}

Element toolbar(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    Element frame = toolbar_frame(app, ctx.theme, toolbar_columns(app, ctx));
    Element placed = chrome::aligned(std::move(frame), chrome::handed_side(app), 1);
    if (const int clearance = inspector_clearance(app); clearance > 0) {
        Element beside = chrome::row(0, !chrome::left_handed(app));
        beside.children.push_back(chrome::sized(spacer(false, false), clearance, 0));
        placed.align[0] = 0;
        placed.align[1] = 0;
        beside.children.push_back(std::move(placed));
        placed = chrome::aligned(std::move(beside), chrome::handed_side(app), 1);
    }
    // The room below the top bar, in which the toolbar is centred. An equal
    // room at the foot keeps that centre the window's.
    Element room = spacer(true, true);
    room.children.push_back(std::move(placed));
    Element below = chrome::column(0);
    below.expand[0] = below.expand[1] = true;
    below.children.push_back(chrome::sized(spacer(false, false), 0, kTopBarHeight));
    below.children.push_back(std::move(room));
    below.children.push_back(chrome::sized(spacer(false, false), 0, kTopBarHeight));
    return below;
}

namespace {

// The toolbar and the notices, stacked.
Element toolbar_panels(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    Element panels = chrome::frame(0, 0, {0, 0});
    panels.expand[0] = panels.expand[1] = true;
    panels.children.push_back(toolbar(app, ctx));
    panels.children.push_back(notice_column(app, ctx));
    return panels;
}

}  // namespace

toolkit::Length toolbar_layer_least_width(const appstate::AppState& app, const toolkit::UpdateContext& ctx) {
    // The notices count while the stage's card shows; a notification comes
    // and goes by itself and takes its room over the other viewport then,
    // rather than moving every panel of the window for a few seconds.
    Element panels = chrome::frame(0, 0, {0, 0});
    panels.children.push_back(toolbar(app, ctx));
    if (empty_state_card(app)) panels.children.push_back(notice_column(app, ctx));
    const toolkit::LayoutContext layout{ctx.theme, ctx.measurer};
    toolkit::layout_tree(panels, layout, toolkit::Size{0, 1 << 30}, false);
    return panels.measured_min.w;
}

std::optional<std::vector<Element>> ToolbarLayerWidget::view(const toolkit::UpdateContext& ctx) {
    const auto* app = dynamic_cast<const appstate::AppState*>(ctx.state);
    if (!app) return std::nullopt;
    // In the first viewport's part of the window, inside the margin, as the
    // main layout places its panels.
    Element root = chrome::frame(0, 0, {10 * toolkit::kPixel, 0});
    root.expand[0] = root.expand[1] = true;
    root.children.push_back(
        chrome::over_first_viewport(*app, toolbar_panels(*app, ctx), first_viewport_least_width(*app, ctx)));
    std::vector<Element> out;
    out.push_back(std::move(root));
    return out;
}

}  // namespace tv::panels
