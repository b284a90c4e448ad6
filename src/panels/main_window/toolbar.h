#pragma once

// The toolbar layer: over the viewport, on the side of the user's hand, the
// undo and redo buttons and the tool buttons of the active stage (the five
// tools every stage shares, then the stage's own), and above them the
// column of notices. Everything follows the application state at each
// rebuild; the layer keeps nothing of its own.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "appstate/app_state.h"
#include "toolkit/element.h"
#include "tools/tool_context.h"

namespace tv::panels {

// Undo (kind 0) or redo (kind 1): a 50 x 50 px button with the id `label`
// showing `icon` over `label` (or over `shown` when given), whose completed
// click posts one HistoryMessage step.
toolkit::Element history_button(std::string_view label, std::string_view icon, std::uint8_t kind,
                                std::string_view shown = {});

// A 50 x 50 px button with the tool's long name as id, showing `icon` over
// the tool's short label in the UI language. A press and a release post the tool-button press and release of
// (stage, tool); the document side turns a short one into the stage's
// chosen tool. The button of the stage's effective tool is highlighted
// with the theme's accent (none without a theme).
toolkit::Element tool_button(const appstate::AppState& app, const toolkit::Theme* theme, tools::ToolStage stage,
                             std::uint8_t tool, std::string_view icon);

// A tool the toolbar shows, by its kind, with its icon.
struct ToolbarTool {
    std::uint8_t tool = 0;
    std::string_view icon;
};
// In order: the tools every stage shares, then the stage's own.
std::span<const ToolbarTool> shared_toolbar_tools();
std::span<const ToolbarTool> stage_toolbar_tools(tools::ToolStage stage);

// The toolbar's width as laid out with the context's theme and measurer,
// for the main layout to keep its side column clear of it.
toolkit::Length toolbar_width(const appstate::AppState& app, const toolkit::UpdateContext& ctx);
// The least width that the toolbar and the notices need side by side.
toolkit::Length toolbar_layer_least_width(const appstate::AppState& app, const toolkit::UpdateContext& ctx);

// The framed column of history buttons and tool grids, id "toolbar", below
// the main layout's top bar and centred in the height left. The grids are
// two buttons wide, three in a window too short for every tool in two;
// where even that is too short, the column scrolls.
toolkit::Element toolbar(const appstate::AppState& app, const toolkit::UpdateContext& ctx);

// The layer's root widget: its view is the padded frame that holds the
// toolbar and the notice column (the notifications, and the empty-state card
// in "warnings_container"); nothing when the global state is not the
// application's.
class ToolbarLayerWidget final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<ToolbarLayerWidget>(); }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
};

}  // namespace tv::panels
