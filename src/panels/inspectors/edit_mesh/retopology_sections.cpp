// The sections of the retopology and unwrap stages: mirror symmetry,
// snapping, subdivision preview and occlusion while retopologising; UV
// symmetry, mapping, unwrap, snapping, tool scope, texture set and packing
// while unwrapping.

#include "editmesh/subdivision.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/editors/internal/keypad_editors.h"
#include "panels/inspectors/edit_mesh/internal/sections.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels::edit_mesh {

namespace {

namespace w = toolkit::widgets;

// "Modify Origin": the symmetry-origin tool of the retopology stage.
constexpr std::uint8_t kSymmetryOriginTool = 14;
// The largest occlusion distance the document keeps.
constexpr float kMaxOcclusionDistance = 0.2f;

// The letter button of an axis: the letter in the axis's colour, filled
// with it at half intensity while the axis is on; a click turns it over.
Element axis_button(std::uint64_t object, std::uint8_t axis, bool enabled) {
    const toolkit::Color color = axis_color(axis);
    // The message carries the state to reach, not a request to flip: an enabled axis posts 0, a
    // disabled one 1. The value is fixed at build time, so a second click before a rebuild posts
    // the same state again.
    Element button =
        w::Button::icon_only(SIZE_MAX, enabled, color,
                             post(actions::UpdateSymmetry{object, axis, static_cast<std::uint8_t>(!enabled)}));
    Element letter(std::make_unique<w::Label>(kAxisNames[axis], 1, toolkit::ContentRole{5, 0, color}));
    letter.align[0] = letter.align[1] = 1;
    // Whatever children the icon button came with are dropped, leaving the letter as its only
    // child.
    button.children.clear();
    button.children.push_back(std::move(letter));
    button.expand[0] = true;
    button.with_id(kAxisNames[axis]);
    return button;
}

// The letter buttons are built in every case, since they are the way to turn an axis on. The snap
// and flip rows, the origin tool and Apply follow only when at least one axis is enabled.
Element mesh_symmetry(const appstate::AppState& app, const ActiveObject& active) {
    const auto& enabled = active.object->editmesh.symmetry.axis_enabled;
    std::vector<Element> rows;
    std::vector<Element> letters;
    for (std::uint8_t axis = 0; axis < kAxisNames.size(); ++axis) {
        letters.push_back(axis_button(active.index, axis, enabled[axis]));
    }
    rows.push_back(button_row(std::move(letters)));
    if (enabled[0] || enabled[1] || enabled[2]) {
        std::vector<Element> axis_rows;
        for (std::uint8_t axis = 0; axis < kAxisNames.size(); ++axis) {
            // The row builder gives none for a disabled axis, so no second test is needed: with X
            // and Z on, two rows are added.
            if (Section row = build_symmetry_axis_row(app, active.index, axis)) axis_rows.push_back(std::move(*row));
        }
        rows.push_back(rows_column(std::move(axis_rows), "snap_flip"));
        rows.push_back(separator());
        // The tool number belongs to the retopology stage, so the message has to carry the stage's
        // index along with it.
        const auto retopology = static_cast<std::uint8_t>(document::stage_index(document::Stage::Retopology));
        std::vector<Element> buttons;
        buttons.push_back(icon_button(app, texts::kModifyOrigin, "app::transform",
                                      post(actions::BeginToolOverride{{retopology, kSymmetryOriginTool}})));
        buttons.push_back(
            icon_button(app, texts::kApply, "app::validate", post(actions::ApplySymmetry{{active.index}})));
        rows.push_back(button_row(std::move(buttons)));
    }
    // The explicit ids "content" and "symm" keep the names of this section independent of its
    // title text.
    return section(app, texts::kMeshSymmetry, std::nullopt, rows_column(std::move(rows), "content"), "symm");
}

Element snapping(const appstate::AppState& app, const document::SnapSettings& snap) {
    using Geometry = document::SnapTargetGeomety;
    std::vector<Element> rows;
    rows.push_back(labelled(app, texts::kSnapToTarget, property_switch(snap.rt_target, "snap_settings.rt_target")));
    // The geometry and symmetry rows refine snapping to the target, so they are left out while it
    // is off. Building writes nothing, so the hidden cells keep their values and show them again
    // when the switch is turned on.
    if (snap.rt_target.value) {
        rows.push_back(
            labelled(app, texts::kGeometry,
                     property_options<Geometry>(app, snap.rt_target_geometry, "snap_settings.rt_target_geometry",
                                                {{texts::kFace, Geometry::Face},
                                                 {texts::kVertex, Geometry::Vertex},
                                                 {texts::kEdge, Geometry::Edge}})));
        rows.push_back(
            labelled(app, texts::kSnapSymmetry, property_switch(snap.rt_symmetry, "snap_settings.rt_symmetry")));
    }
    return section(app, texts::kSnapping, std::nullopt, rows_column(std::move(rows), "rt_snap"));
}

Element subdivisions(const appstate::AppState& app, const ActiveObject& active) {
    using Scheme = editmesh::RtEditmeshSubdivScheme;
    const document::EditmeshSettings& s = active.object->editmesh.settings;
    Element toggle = property_switch(s.rt_subdiv_enabled, "editmesh_settings.rt_subdiv_enabled");
    // While the preview is off the section is just its title and switch, with no Apply button to
    // click.
    if (!s.rt_subdiv_enabled.value) return section(app, texts::kSubdivisions, std::move(toggle), std::nullopt);
    std::vector<Element> rows;
    // The levels run from 1 to 3. Zero is not offered; having no subdivision is the job of the
    // switch above.
    rows.push_back(
        labelled(app, texts::kLevels, count_field(s.rt_subdiv_count, "editmesh_settings.rt_subdiv_count", 1, 3)));
    rows.push_back(labelled(app, texts::kScheme,
                            property_options<Scheme>(app, s.rt_subdiv_scheme, "editmesh_settings.rt_subdiv_scheme",
                                                     {{texts::kCatmullClark, Scheme::CatmullClark},
                                                      {texts::kLinear, Scheme::Linear}})));
    // Bound to a cell of its own, so it is independent of the row with the same label under
    // "Snapping".
    rows.push_back(labelled(app, texts::kSnapToTarget,
                            property_switch(s.rt_subdiv_target_snap, "editmesh_settings.rt_subdiv_target_snap")));
    rows.push_back(separator());
    // The message names just the object; the levels and the scheme shown above are not sent with
    // it.
    rows.push_back(icon_button(app, texts::kApply, "app::validate", post(actions::ApplySubdivision{{active.index}})));
    return section(app, texts::kSubdivisions, std::move(toggle), rows_column(std::move(rows), "rt_editmesh_subdiv"));
}

Element occlusion(const appstate::AppState& app, const ActiveObject& active) {
    using Mode = document::RtEditmeshOcclusionMode;
    const document::EditmeshSettings& s = active.object->editmesh.settings;
    std::vector<Element> rows;
    rows.push_back(
        labelled(app, texts::kMode,
                 property_options<Mode>(app, s.rt_occlusion_mode, "editmesh_settings.rt_occlusion_mode",
                                        {{texts::kAutomatic, Mode::Automatic}, {texts::kManual, Mode::Manual}})));
    // In Automatic mode the section holds the mode row alone. The distance and its calibration
    // belong together and appear only in Manual mode.
    if (s.rt_occlusion_mode.value == Mode::Manual) {
        // Takes the object's index and the plain value instead of a cell, unlike the other
        // settings rows here.
        w::ValueSettings settings = occlusion_distance_settings(active.index, s.rt_depth_threshold.value);
        settings.record.minimum.fixed = 0.0;
        // The limits have to be in place before the settings are moved into the slider on the next
        // line.
        settings.record.maximum.fixed = kMaxOcclusionDistance;
        Element slider(std::make_unique<w::NumericSlider>(std::move(settings)));
        slider.with_id("editmesh_settings.rt_depth_threshold");
        rows.push_back(labelled(app, texts::kOcclusionDistance, std::move(slider)));
        rows.push_back(
            text_button(app, texts::kCalibrateToView, post(actions::EstimateDepthThreshold{{active.index}})));
    }
    return section(app, texts::kRetopologyOcclusion, std::nullopt,
                   rows_column(std::move(rows), "rt_editmesh_occlusion"));
}

Element uv_snap(const appstate::AppState& app, const document::SnapSettings& snap) {
    using Pixel = document::SnapUVPixel;
    std::vector<Element> rows;
    rows.push_back(labelled(app, texts::kSnapToGrid, property_switch(snap.uv2d_grid, "snap_settings.uv2d_grid")));
    rows.push_back(labelled(app, texts::kSnapToPixel, property_switch(snap.uv2d_pixel, "snap_settings.uv2d_pixel")));
    // The corner or center choice has a meaning only while pixel snapping is on; the grid switch
    // does not affect it.
    if (snap.uv2d_pixel.value) {
        rows.push_back(
            labelled(app, texts::kPixelMode,
                     property_options<Pixel>(app, snap.uv2d_pixel_mode, "snap_settings.uv2d_pixel_mode",
                                             {{texts::kCorner, Pixel::Corner}, {texts::kCenter, Pixel::Center}})));
    }
    return section(app, texts::kSnap, std::nullopt, rows_column(std::move(rows), "uv2d_snap"));
}

}  // namespace

// The four sections all read the active object, so without one the list is empty. The snap
// settings come from the object itself, which means that activating another object shows that
// object's own values.
std::vector<Section> retopology_sections(const appstate::AppState& app) {
    std::vector<Section> out;
    const std::optional<ActiveObject> active = active_object(app);
    if (!active) return out;
    out.push_back(mesh_symmetry(app, *active));
    out.push_back(snapping(app, active->object->snap_settings));
    out.push_back(subdivisions(app, *active));
    out.push_back(occlusion(app, *active));
    return out;
}

// Does not stop when there is no active object: the build_ functions look up what they need and
// may give none, which is still added as an empty entry. Callers must therefore test each entry
// before using it. The list has five entries outside the UV view, seven in it with an active
// object and six in it without one.
std::vector<Section> unwrap_sections(const appstate::AppState& app, bool uv_view) {
    std::vector<Section> out;
    out.push_back(build_uv_symmetry_section(app));
    out.push_back(build_uv_mapping_section(app));
    out.push_back(build_unwrap_section(app));
    const std::optional<ActiveObject> active = active_object(app);
    // uv_snap takes the settings by reference from the object, so the object has to be checked
    // here as well as the view.
    if (uv_view && active) out.push_back(uv_snap(app, active->object->snap_settings));
    out.push_back(build_tool_scope_section(app));
    out.push_back(build_texture_set_section(app));
    // Depends on the view alone, because the packing builder takes `app` and does its own lookup.
    if (uv_view) out.push_back(build_uv_packing_section(app));
    return out;
}

}  // namespace tv::panels::edit_mesh
