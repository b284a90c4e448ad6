/*
 * Builds the option blocks of the poly extend and poly loop tools from the current tool settings.
 * Each block pairs an array of texts with an array of values by position, ties the choice to a
 * setting and its dotted key, and puts the finished groups into a main control panel frame. The
 * state is only read here, so what a block shows is fixed until it is built again.
 */
#include "panels/control/internal/boundary_tool_blocks.h"

#include <array>
#include <cstdint>

#include "panels/blocks/internal/rows.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"

namespace tv::panels::control {

using toolkit::Element;
using namespace texts;

namespace {

// The scope whose runs are counted out by the Count row.
constexpr std::uint8_t kCustomCountScope = 2;

}  // namespace

std::optional<Element> poly_extend_block(const appstate::AppState& app) {
    const appstate::ToolSettings& settings = app.tool_settings;
    const appstate::Translate& translate = app.controller.translate;

    // Texts and values match by index, so both arrays must be reordered together. The custom count
    // text stands for value 2, which has to stay equal to kCustomCountScope or the Count row would
    // appear under another scope.
    constexpr std::array<PanelText, 3> kScopes = {kPolyExtendFull, kPolyExtendGridCorners, kPolyExtendCustomCount};
    constexpr std::array<std::uint8_t, 3> kScopeValues = {0, 1, 2};
    const SettingChoice scope{settings.polyextend_boundary_scope, "tool_settings.polyextend_boundary_scope", 1};
    Element scope_row = tool_option_row(translate, kPolyExtendBoundaryScope,
                                        setting_option_list(app, scope, kScopes, kScopeValues, 2));
    preferably_wide(scope_row, 320);

    Element column = unit_column();
    column.children.push_back(
        tool_option_row(translate, kPolyExtendAutoSubdiv, setting_switch(settings.polyextend_auto_subdiv)));
    // The Count row depends on the scope at build time: with 0 or 1 the column holds the
    // subdivision switch alone, with 2 the count field follows below it.
    if (settings.polyextend_boundary_scope.value == kCustomCountScope) {
        column.children.push_back(tool_option_row(
            translate, kPolyExtendCount,
            setting_count_field(settings.polyextend_custom_count, "tool_settings.polyextend_custom_count", 1, 32)));
    }
    Element row = option_groups();
    // The scope group goes in first and the column second, which sets their order in the block.
    row.children.push_back(std::move(scope_row));
    row.children.push_back(tool_option_column(std::move(column)));
    return main_control_panel_frame(std::move(row));
}

std::optional<Element> poly_loop_block(const appstate::AppState& app) {
    constexpr std::array<PanelText, 4> kOperations = {kPolyLoopInsert, kPolyLoopDissolve, kPolyLoopEdgeSlide,
                                                      kPolyLoopTag};
    constexpr std::array<std::uint8_t, 4> kOperationValues = {0, 1, 2, 3};
    const SettingChoice mode{app.tool_settings.polyloop_mode, "tool_settings.polyloop_mode", 0};
    Element operation = captioned_control(translated(app, kPolyLoopOperation),
                                          setting_option_list(app, mode, kOperations, kOperationValues, 4));
    // captioned_control has just named the element by the translated caption. Naming it again by
    // the English text, which must come after that call, makes the identity the same in every UI
    // language.
    operation.with_id(kPolyLoopOperation.english);
    preferably_wide(operation, 320);
    Element row = option_groups();
    row.children.push_back(std::move(operation));
    return main_control_panel_frame(std::move(row));
}

}  // namespace tv::panels::control
