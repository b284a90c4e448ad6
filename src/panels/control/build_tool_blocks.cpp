/*
 * Builds the option panels of two retopology tools from the current tool settings and the active
 * object. The first panel changes shape with the state it reads: the parity of the stored mode
 * decides between the topology choice and an empty place in its stead, and a delete button joins
 * only when there are points to delete. The second holds a single number field. Neither keeps
 * state, so their layout is as of the moment they are built.
 */
#include "panels/control/internal/build_tool_blocks.h"

#include <array>
#include <cstdint>

#include "actions/document_message.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/editors/internal/value_slots.h"
#include "panels/main_window/chrome.h"
#include "tools/tool_context.h"

namespace tv::panels::control {

using toolkit::Element;
using namespace texts;

namespace {

// "Delete Build Points" for the active object, while it has build points.
std::optional<Element> delete_build_points_button(const appstate::AppState& app) {
    const std::optional<std::uint64_t> index = app.model.active_object;
    // The index is checked before it is used, as an unset or out-of-range one would make the
    // lookup below invalid. With 3 objects, index 2 passes and index 3 gives no button.
    if (!index || *index >= app.model.objects.size()) return std::nullopt;
    if (app.model.objects[*index].editmesh.build_points.empty()) return std::nullopt;
    // The message carries the index read now, so a press names the object that was active when the
    // button was built.
    auto post = toolkit::Effects::message(chrome::document_message(actions::DeleteBuildPoints{{*index}}));
    return std::move(Button::make(translated(app, kPolyBuildDeleteBuildPoints), std::move(post))
                         .with_id(kPolyBuildDeleteBuildPoints.english));
}

}  // namespace

std::optional<Element> poly_build_block(const appstate::AppState& app) {
    const appstate::ToolSettings& settings = app.tool_settings;
    const appstate::Translate& translate = app.controller.translate;

    // Listed as the artist meets them; the stored values keep their own order.
    constexpr std::array<PanelText, 4> kModes = {kPolyBuildDrag, kPolyBuildExtrude, kPolyBuildBuildPoints,
                                                 kPolyBuildPlacePoints};
    // Paired with kModes by position: the first label, Drag, stores 2, and Build Points, third,
    // stores 0. Reordering one array without the other would make a label store another mode.
    constexpr std::array<std::uint8_t, 4> kModeValues = {2, 3, 0, 1};
    const SettingChoice mode{settings.polybuild_mode, "tool_settings.polybuild_mode", 2};
    Element mode_row = tool_option_row(translate, kPolyBuildMode, setting_option_list(app, mode, kModes, kModeValues, 2));
    preferably_wide(mode_row, 320);
    mode_row.expand[0] = true;

    Element row = option_groups();
    row.children.push_back(tool_option_column(std::move(mode_row)));
    // Even values are Build Points (0) and Drag (2), which offer the topology; Place Points (1)
    // and Extrude (3) are odd and get the empty room. A further mode would have to fit this parity
    // or change the test.
    if (settings.polybuild_mode.value % 2 == 0) {
        constexpr std::array<PanelText, 2> kTopologies = {kPolyBuildQuads, kPolyBuildTriangles};
        constexpr std::array<std::uint8_t, 2> kTopologyValues = {0, 1};
        const SettingChoice topology{settings.polybuild_topology, "tool_settings.polybuild_topology", 0};
        row.children.push_back(tool_option_row(translate, kPolyBuildTopology,
                                               setting_option_list(app, topology, kTopologies, kTopologyValues, 1)));
    } else {
        // Placing points and extruding build no polygon of a chosen size;
        // the topology's room stays, so that a mode change moves no button.
        row.children.push_back(tool_option_room());
    }
    Element merge = tool_option_row(translate, kPolyBuildMergeOnDrop, setting_switch(settings.polybuild_merge_on_drop));
    Element column = unit_column();
    column.children.push_back(std::move(merge));
    if (std::optional<Element> button = delete_build_points_button(app)) column.children.push_back(std::move(*button));
    row.children.push_back(tool_option_column(std::move(column)));
    return main_control_panel_frame(std::move(row));
}

std::optional<Element> poly_contour_block(const appstate::AppState& app) {
    const base::PropertyCell<std::uint32_t>& cell = app.tool_settings.polycontour_vertex_count;
    // The field takes its limits from the tool's constants, so a changed limit needs no edit here.
    PropertyDescriptor<std::uint32_t> descriptor{.minimum = tools::kMinVertexCount,
                                                 .maximum = tools::kMaxVertexCount,
                                                 .key = "tool_settings.polycontour_vertex_count",
                                                 .cell = cell};
    // The count is stored once, when the drag or the keypad ends.
    Element field(std::make_unique<toolkit::widgets::NumberField>(
        property_value_settings(descriptor, std::nullopt, {.begin = false, .updates = false, .end = true})));
    Element row = unit_row();
    row.children.push_back(tool_option_row(app.controller.translate, kPolyContourVertexCount, std::move(field)));
    return main_control_panel_frame(std::move(row));
}

}  // namespace tv::panels::control
