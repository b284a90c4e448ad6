/*
 * Assembles the Viewport inspector's panels from the active model's viewport settings. The shading
 * and pattern panels wrap bound controls in labelled rows and stack them in a column; their edits
 * leave as property changes. The distribution header works differently: it reads the entry of the
 * active stage's group and posts stage actions instead. Nothing here writes to the model, so a new
 * value or another set of blocks appears when the panels are built again from the updated state.
 */
#include "panels/inspectors/viewport/internal/display_panels.h"

#include <array>

#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/inspectors/viewport/internal/bound_controls.h"
#include "panels/inspectors/viewport/internal/viewport_texts.h"
#include "panels/main_window/chrome.h"

namespace tv::panels::viewport_panels {
namespace {

using bound::TextOption;
using document::BakeDisplayMode;
using document::MeshTargetDisplayMode;
using document::UV3DColorPattern;
using toolkit::Element;
namespace vt = viewport_texts;

// The list shows its options in this order, while a pick carries the enum value, so rows can be
// moved without changing what a choice means. The size in the type has to follow the number of
// rows.
constexpr std::array<TextOption<BakeDisplayMode>, 7> kBakeDisplayModes = {{
    {vt::kShaded, BakeDisplayMode::Shaded},
    {vt::kFlatColor, BakeDisplayMode::FlatColor},
    {vt::kGeoNormal, BakeDisplayMode::GeometryNormal},
    {vt::kGeoTangent, BakeDisplayMode::GeometryTangent},
    {vt::kTangentNormal, BakeDisplayMode::TangentNormal},
    {vt::kWorldNormal, BakeDisplayMode::WorldNormal},
    {vt::kOcclusion, BakeDisplayMode::Occlusion},
}};
// Shares labels with the list above but has its own enum, so the two settings are chosen
// independently even where the words agree.
constexpr std::array<TextOption<MeshTargetDisplayMode>, 3> kTargetDisplayModes = {{
    {vt::kShaded, MeshTargetDisplayMode::Shaded},
    {vt::kFlatColor, MeshTargetDisplayMode::FlatColor},
    {vt::kWorldNormal, MeshTargetDisplayMode::WorldNormal},
}};
constexpr std::array<TextOption<UV3DColorPattern>, 3> kGridColors = {{
    {vt::kDisabled, UV3DColorPattern::Disabled},
    {vt::kIslandId, UV3DColorPattern::IslandID},
    {vt::kUvCoords, UV3DColorPattern::UVCoordinates},
}};

// Returns a reference into the application state, valid while that state lives. The controls copy
// the values they need, so they do not depend on it after the build.
const document::ViewportSettings& settings_of(const appstate::AppState& app) {
    return app.model.viewport_layout.settings;
}

Element row(const appstate::AppState& app, PanelText label, Element control) {
    return bound::setting_row(app.controller.translate, label, std::move(control));
}

// The rows in a column two theme units apart, named `id`.
template <class... Rows>
Element panel_column(std::string_view id, Rows... rows) {
    // The rows are taken by value and moved in, and the comma fold below appends them from left to
    // right, so the argument order is the order on screen.
    Element column = chrome::column(chrome::kGap2).with_id(id);
    column.expand[0] = true;
    (column.children.push_back(std::move(rows)), ...);
    return column;
}

// Used by both the retopo and the bake target panel. They bind the same property, so a contrast
// set in one shows up in the other.
Element surface_contrast_row(const appstate::AppState& app) {
    return row(app, vt::kSurfaceContrast,
               bound::slider(settings_of(app).target_surface_contrast, "viewport_settings.target_surface_contrast",
                             0.0f, 0.0f, 1.0f));
}

// Binds a list to a property through a descriptor without limits, since a choice has no range.
// Callers name T explicitly: it cannot be deduced from a std::array passed where a span is
// expected, but with T given the array converts.
template <class T>
Element app_option_list(const appstate::AppState& app, std::span<const TextOption<T>> options,
                        const document::Property<T>& property, std::string_view key, T default_value,
                        bound::ListLook look = {}) {
    return bound::option_list<T>(app.controller.translate, options,
                                 AppBinding<T>{bound::descriptor(property, key, default_value)}, look);
}

// The distribution of the active stage's group.
const document::ViewportDistribution& active_distribution(const appstate::AppState& app) {
    // Distributions are stored per stage group rather than per stage, so stages that fall into the
    // same group share one layout and content.
    const document::StageGroup group = document::stage_group(chrome::active_stage(app));
    return app.model.viewport_layout.distributions[document::group_index(group)];
}

// Picks what a single viewport shows. The two choices have the same values 0 and 1 in any stage;
// just their labels differ.
Element content_block(const appstate::AppState& app, const document::ViewportDistribution& distribution) {
    // The unwrap stage's two views are the scene and its UVs; elsewhere the
    // second view previews the result.
    const std::uint8_t stage = chrome::active_stage_byte(app);
    // Both tests must hold for the scene and UV labels. Viewport 1 at stage 1 offers "3D Scene"
    // and "2D UVs"; viewport 1 at stage 2, or viewport 2 at stage 1, offers "Editor" and
    // "Preview".
    const bool unwrap = app.active_viewport <= 1 && stage <= 1;
    const std::array<TextOption<std::uint8_t>, 2> choices = {{
        {unwrap ? vt::kScene3D : vt::kEditor, 0},
        {unwrap ? vt::kUvs2D : vt::kPreview, 1},
    }};
    auto post = [](std::uint8_t value) { return chrome::document_message(actions::SetStageContent{{value}}); };
    // The stored content is cast to a byte to mark the current option, so the values 0 and 1 above
    // must stay equal to the enum's own. The local array may go out of scope afterwards, because
    // option_list copies labels and values into its items.
    Element selector = bound::option_list<std::uint8_t>(
        app.controller.translate, choices,
        bound::message_binding<std::uint8_t>(static_cast<std::uint8_t>(distribution.content), post),
        {.layout = toolkit::ContainerKind::Row});
    return captioned_control(translated(app, vt::kViewportContent), std::move(selector))
        .with_id(vt::kViewportContent.english);
}

}  // namespace

Element retopo_editmesh_shading(const appstate::AppState& app) {
    const auto& s = settings_of(app);
    Element opacity = row(app, vt::kOpacity,
                          bound::slider(s.rt_editmesh_geometry_opacity,
                                        "viewport_settings.rt_editmesh_geometry_opacity", 0.5f, 0.0f, 1.0f));
    // Unlike the opacity, thickness does not run from 0 to 1: it goes from 1 to 10 with a default
    // of 2, so the slider cannot bring the wire down to zero.
    Element thickness = row(app, vt::kWireThickness,
                            bound::slider(s.rt_editmesh_wire_thickness, "viewport_settings.rt_editmesh_wire_thickness",
                                          2.0f, 1.0f, 10.0f));
    return panel_column("rt_editmesh_shading_flexbox", std::move(opacity), std::move(thickness));
}

Element retopo_target_shading(const appstate::AppState& app) {
    Element contrast = surface_contrast_row(app);
    Element colors = row(app, vt::kShowVertexColors, bound::toggle(settings_of(app).rt_target_show_vertex_colors));
    return panel_column("rt_target_shading_flexbox", std::move(contrast), std::move(colors));
}

Element bake_editmesh_shading(const appstate::AppState& app) {
    const auto& s = settings_of(app);
    // Two columns put the seven modes into four lines, the last holding one mode.
    Element modes = app_option_list<BakeDisplayMode>(app, kBakeDisplayModes, s.bake_display_mode,
                                                     "viewport_settings.bake_display_mode", BakeDisplayMode::Shaded,
                                                     {.layout = toolkit::ContainerKind::GridColumns, .columns = 2});
    // The seven modes need the panel's width: the caption goes above them.
    Element display =
        captioned_control(translated(app, vt::kDisplayMode), std::move(modes)).with_id(vt::kDisplayMode.english);
    Element wire =
        row(app, vt::kWireOpacity,
            bound::slider(s.bake_wireframe_opacity, "viewport_settings.bake_wireframe_opacity", 0.5f, 0.0f, 1.0f));
    return panel_column("bake_shading_flexbox", std::move(display), std::move(wire));
}

Element bake_target_shading(const appstate::AppState& app) {
    // Three modes are few enough for the usual label beside the control, so this list keeps the
    // default column look.
    Element display = row(app, vt::kTargetDisplay,
                          app_option_list<MeshTargetDisplayMode>(app, kTargetDisplayModes,
                                                                 settings_of(app).bake_mesh_target_display_mode,
                                                                 "viewport_settings.bake_mesh_target_display_mode",
                                                                 MeshTargetDisplayMode::Shaded));
    Element contrast = surface_contrast_row(app);
    return panel_column("bake_shading_flexbox", std::move(display), std::move(contrast));
}

Element uv_pattern(const appstate::AppState& app) {
    const auto& s = settings_of(app);
    // The default handed to the editor is the island pattern, not "Disabled"; the list still marks
    // whatever value the property currently holds.
    Element grid = row(app, vt::kGridColor,
                       app_option_list<UV3DColorPattern>(app, kGridColors, s.uv_island_id_color_pattern,
                                                         "viewport_settings.uv_island_id_color_pattern",
                                                         UV3DColorPattern::IslandID));
    Element triangles = row(app, vt::kOrientationTriangles, bound::toggle(s.uv_island_orientation_triangles));
    return panel_column("uv_pattern_flexbox", std::move(grid), std::move(triangles));
}

Element uv3d_editmesh_shading(const appstate::AppState& app) {
    Element lighting = row(app, vt::kLighting,
                           bound::slider(settings_of(app).uv3d_editmesh_lighting,
                                         "viewport_settings.uv3d_editmesh_lighting", 0.5f, 0.0f, 1.0f));
    return panel_column("uv3d_editmesh_shading_flexbox", std::move(lighting));
}

// The layout selector comes first, and the block under it depends on the layout stored at build
// time.
Element distribution_header(const appstate::AppState& app) {
    const document::ViewportDistribution& distribution = active_distribution(app);
    // As with the content choices, these bytes are compared with the cast enum value and sent back
    // in the action, so they must follow the enum's numbering.
    const std::array<TextOption<std::uint8_t>, 2> layouts = {{{vt::kSingle, 0}, {vt::kSplit, 1}}};
    auto post = [](std::uint8_t value) { return chrome::document_message(actions::SetStageLayout{{value}}); };
    Element layout_selector = bound::option_list<std::uint8_t>(
        app.controller.translate, layouts,
        bound::message_binding<std::uint8_t>(static_cast<std::uint8_t>(distribution.layout), post),
        {.layout = toolkit::ContainerKind::Row});

    Element blocks = chrome::column(chrome::kGap2).with_id("viewport_layout_flexbox");
    blocks.expand[0] = true;
    blocks.children.push_back(captioned_control(translated(app, vt::kDistribution), std::move(layout_selector))
                                  .with_id(vt::kDistribution.english));
    // A split offers the swap button instead of the content choice, so the stored content cannot
    // be picked here until the layout is single again.
    if (distribution.layout == document::ViewportDistributionLayout::HorizontalSplit) {
        blocks.children.push_back(
            Button::make(translated(app, vt::kSwapViewports),
                         toolkit::Effects::message(chrome::document_message(actions::ToggleStageSwap{})))
                .with_id(vt::kSwapViewports.english));
    } else {
        blocks.children.push_back(content_block(app, distribution));
    }
    // The outer frame carries the section header's id and expands along the same axis as the
    // column inside it; the column keeps its own id for the blocks.
    Element header = chrome::frame(0, 2).with_id("sectionheader");
    header.expand[0] = true;
    header.children.push_back(std::move(blocks));
    return header;
}

}  // namespace tv::panels::viewport_panels
