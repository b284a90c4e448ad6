/*
 * Builds four separate tool blocks, for the symmetry origin, mesh cloning, the packing area and UV
 * transforms. Each is made from the application state alone and, except for mesh cloning, returns
 * nothing when its object, texture set or stage is missing. Buttons post document actions whose
 * ids and action values are fixed when the block is built, while selectors and switches are bound
 * to tool settings.
 */
#include "panels/control/internal/transform_tool_blocks.h"

#include <array>
#include <cstdint>

#include "actions/document_message.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/main_window/chrome.h"

namespace tv::panels::control {
namespace {

using toolkit::Element;
using namespace texts;

// The three resets of the symmetry origin, by their action value.
constexpr std::uint8_t kClearOriginPosition = 0;
constexpr std::uint8_t kClearOriginRotation = 1;
constexpr std::uint8_t kOriginToTargetCentre = 2;
// The mesh clone actions the block offers.
constexpr std::uint8_t kCloneWrite = 1;
constexpr std::uint8_t kCloneFlip = 2;

// Alternative is any action that document_message accepts; it is moved into the click effects. The
// id is the English label, so two buttons of one block need different labels.
template <class Alternative>
Element button(const appstate::AppState& app, PanelText label, Alternative message) {
    Element b = Button::make(translated(app, label),
                             toolkit::Effects::message(chrome::document_message(std::move(message))));
    return std::move(at_least(b, 160, 0).with_id(label.english));
}

}  // namespace

std::optional<Element> symmetry_origin_block(const appstate::AppState& app) {
    const auto& model = app.model;
    const auto active = document::valid_active_object(model);
    if (!active) return std::nullopt;
    // The id is copied out once, so all three reset buttons act on the object that was active when
    // the block was built.
    const std::uint64_t object = *active;
    const appstate::Translate& translate = app.controller.translate;

    constexpr std::array<PanelText, 2> kModes = {kGizmoTranslate, kGizmoRotate};
    // Labels and values are matched by position: translate is stored as 0 and rotate as 1. Both
    // arrays must keep the same length and order.
    constexpr std::array<std::uint8_t, 2> kModeValues = {0, 1};
    const SettingChoice mode{app.tool_settings.symm_transform_gizmo_mode, "tool_settings.symm_transform_gizmo_mode", 0};
    Element mode_row = tool_option_row(translate, kGizmoMode, setting_option_list(app, mode, kModes, kModeValues, 1));
    // The mode row keeps its own width and stretches in height instead, leaving spare width to the
    // other groups.
    mode_row.expand[0] = false;
    mode_row.expand[1] = true;

    Element precise =
        tool_option_column(tool_option_row(translate, kPreciseTransform,
                                           setting_switch(app.tool_settings.symm_transform_use_precise)));

    Element clears = unit_column();
    // The three resets are one action that differs only in its second field, which says what to
    // reset; the first names the object.
    clears.children.push_back(button(app, kClearPosition, actions::ResetSymmetryOrigin{{object, kClearOriginPosition}}));
    clears.children.push_back(button(app, kClearRotation, actions::ResetSymmetryOrigin{{object, kClearOriginRotation}}));

    Element to_centre = unit_row();
    to_centre.children.push_back(
        button(app, kMoveToTargetCenter, actions::ResetSymmetryOrigin{{object, kOriginToTargetCentre}}));

    Element row = unit_row();
    row.children.push_back(std::move(mode_row));
    row.children.push_back(std::move(precise));
    row.children.push_back(vertical_divider());
    row.children.push_back(tool_option_column(std::move(clears)));
    row.children.push_back(tool_option_column(std::move(to_centre)));
    return tool_panel_frame(app, kSymmetryOriginTitle, std::move(row));
}

std::optional<Element> mesh_clone_block(const appstate::AppState& app) {
    // These messages carry only the action value and name no object, so the block needs no active
    // one and is always returned.
    Element row = unit_row();
    row.children.push_back(button(app, kWriteToMesh, actions::MeshClone{{kCloneWrite}}));
    row.children.push_back(button(app, kFlipX, actions::MeshClone{{kCloneFlip}}));
    return tool_panel_frame(app, kMeshCloneTitle, std::move(row));
}

std::optional<Element> packing_area_block(const appstate::AppState& app) {
    const auto& model = app.model;
    const document::Object* active = document::active_object(model);
    if (!active) return std::nullopt;
    const std::optional<std::uint64_t> set = active->texture_set_index;
    // The test is for a missing index, not for zero: texture set 0 is a valid set and gets its
    // buttons.
    if (!set) return std::nullopt;

    Element first = unit_row();
    first.children.push_back(button(app, kResetPackingArea, actions::ResetPackingArea{{*set}}));
    first.children.push_back(button(app, kNextUdim, actions::MovePackingAreaToNextUdim{{*set}}));
    Element second = unit_row();
    // The second field picks the direction of the halving, 0 for V and 1 for H.
    second.children.push_back(button(app, kHalfV, actions::HalfPackingArea{*set, 0}));
    second.children.push_back(button(app, kHalfH, actions::HalfPackingArea{*set, 1}));
    Element content = unit_column();
    content.children.push_back(std::move(first));
    content.children.push_back(std::move(second));
    return tool_panel_frame(app, kPackingAreaTitle, std::move(content));
}

std::optional<Element> uv_transform_block(const appstate::AppState& app) {
    // Only viewports 0 and 1 are accepted, and the check must stay ahead of the next line, which
    // uses the number as an index.
    if (app.active_viewport > 1) return std::nullopt;
    const document::Stage stage = document::stage_of_byte(app.viewports[app.active_viewport].stage);
    // The block belongs to the two stages that work on UVs; in any other stage it is left out.
    if (stage != document::Stage::Unwrap && stage != document::Stage::Pack) return std::nullopt;
    const appstate::Translate& translate = app.controller.translate;

    constexpr std::array<PanelText, 2> kElements = {kVertex, kIsland};
    // Vertex is stored as 0 and island as 1, matched to the labels by position.
    constexpr std::array<std::uint8_t, 2> kElementValues = {0, 1};
    const SettingChoice affect{app.tool_settings.uv_transform_element, "tool_settings.uv_transform_element", 1};
    Element row = unit_row();
    row.children.push_back(
        tool_option_row(translate, kAffect, setting_option_list(app, affect, kElements, kElementValues, 1)));
    // This is the same selection_accumulate setting that the selection panel switches, so a change
    // in either place shows in both.
    row.children.push_back(tool_option_column(
        tool_option_row(translate, kAccumulateSelection, setting_switch(app.tool_settings.selection_accumulate))));
    return main_control_panel_frame(std::move(row));
}

}  // namespace tv::panels::control
