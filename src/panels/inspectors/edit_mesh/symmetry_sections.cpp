// The sections that act on the active object's symmetry and UV layout: the
// UV policy of each mirrored axis, the snap and flip buttons of an axis,
// the UV mapping clean-up, the unwrap option and the tool scope.

#include <array>
#include <string>

#include "editmesh/symmetry.h"
#include "panels/blocks/internal/rows.h"
#include "panels/inspectors/edit_mesh/internal/sections.h"
#include "panels/main_window/chrome.h"

namespace tv::panels::edit_mesh {

namespace {

using editmesh::SymmetryUVPolicy;

// This table and the two below are indexed with the same axis number as kAxisNames: 0 for X, 1 for
// Y, 2 for Z. A change of order in one of them has to be made in all, or a row would show one axis
// and act on another.
constexpr std::array<PanelText, 3> kPolicyCaptions = {texts::kUvHalfX, texts::kUvHalfY, texts::kUvHalfZ};
constexpr std::array<PanelText, 3> kSnapLabels = {texts::kSnapX, texts::kSnapY, texts::kSnapZ};
constexpr std::array<PanelText, 3> kFlipLabels = {texts::kFlipX, texts::kFlipY, texts::kFlipZ};

// The gate in front of each axis row: it yields the object only when its index exists, the axis
// has a name and the object's symmetry is switched on for that axis. The pointer leads into
// app.model.objects, so it is used during the build and not kept.
const document::Object* axis_object(const appstate::AppState& app, std::uint64_t object, std::uint8_t axis) {
    // The ranges are tested before anything is indexed. With three objects, index 3 already
    // returns null here.
    if (object >= app.model.objects.size() || axis >= kAxisNames.size()) return nullptr;
    const document::Object& o = app.model.objects[object];
    return o.editmesh.symmetry.axis_enabled[axis] ? &o : nullptr;
}

}  // namespace

// Gives no row for a disabled axis, which build_uv_symmetry_section simply skips. Past the null
// test the axis is known to be in range, so the table lookups below need no check of their own.
Section build_uv_policy_row(const appstate::AppState& app, std::uint64_t object, std::uint8_t axis) {
    const document::Object* o = axis_object(app, object, axis);
    if (!o) return std::nullopt;
    using Policy = SymmetryUVPolicy;
    // The list marks the policy stored for this axis. The four choices are laid out in two
    // columns, so they take two lines.
    Element list =
        message_options<Policy>(app,
                                {{texts::kSymmetrizeInX, Policy::SymmetryX},
                                 {texts::kSymmetrizeInY, Policy::SymmetryY},
                                 {texts::kOverlapExisting, Policy::Overlap},
                                 {texts::kShiftRight, Policy::ShiftSpace}},
                                o->editmesh.symmetry.uv_policy[axis],
                                [object, axis](Policy policy) {
                                    // Object and axis are captured by value, so the callback holds
                                    // no reference to the state or to this build's locals. The
                                    // message carries the policy as a byte.
                                    return actions::UpdateUvSymmetry{object, axis, static_cast<std::uint8_t>(policy)};
                                },
                                {.layout = toolkit::ContainerKind::GridColumns, .columns = 2, .frame = std::nullopt});
    Element row = chrome::row();
    row.expand[0] = true;
    row.children.push_back(axis_chip(axis));
    // The caption is shown translated, while its English text serves as the id, which therefore
    // stays the same in every language.
    const PanelText caption = kPolicyCaptions[axis];
    row.children.push_back(captioned_control(translated(app, caption), std::move(list)).with_id(caption.english));
    row.with_id(kAxisNames[axis]);
    return row;
}

// Stacks one policy row per mirrored axis of the active object. With X and Z enabled and Y not,
// the section holds two rows, with the ids of X and Z.
Section build_uv_symmetry_section(const appstate::AppState& app) {
    const std::optional<ActiveObject> active = active_object(app);
    if (!active) return std::nullopt;
    std::vector<Element> rows;
    for (std::uint8_t axis = 0; axis < kAxisNames.size(); ++axis) {
        if (Section row = build_uv_policy_row(app, active->index, axis)) rows.push_back(std::move(*row));
    }
    // With no axis mirrored the whole section is left out, so no heading stands over an empty
    // column.
    if (rows.empty()) return std::nullopt;
    Element content = stack_of(toolkit::ContainerKind::Column, {0, 512});
    content.expand[0] = true;
    content.children = std::move(rows);
    content.with_id("content");
    return section(app, texts::kUvSymmetry, std::nullopt, std::move(content), "symm");
}

// Uses axis_object purely as a test, since the buttons need the numbers and not the object's data.
// The messages are made during the build and carry the object and axis of this row.
Section build_symmetry_axis_row(const appstate::AppState& app, std::uint64_t object, std::uint8_t axis) {
    if (!axis_object(app, object, axis)) return std::nullopt;
    Element row = chrome::row();
    row.expand[0] = true;
    row.children.push_back(axis_chip(axis));
    row.children.push_back(text_button(app, kSnapLabels[axis], post(actions::SnapSymmetry{{object, axis}})));
    row.children.push_back(text_button(app, kFlipLabels[axis], post(actions::FlipSymmetry{{object, axis}})));
    // The same chip closes the row, so the snap and flip buttons stand between two marks of their
    // axis.
    row.children.push_back(axis_chip(axis));
    row.with_id(kAxisNames[axis]);
    return row;
}

// Needs an active object but no enabled axis: both buttons act on the object as a whole, and their
// messages carry its index alone.
Section build_uv_mapping_section(const appstate::AppState& app) {
    const std::optional<ActiveObject> active = active_object(app);
    if (!active) return std::nullopt;
    std::vector<Element> buttons;
    buttons.push_back(icon_button(app, texts::kClearMapping, "glyph::uv_clear_mapping",
                                  post(actions::ClearUvMapping{{active->index}})));
    buttons.push_back(
        icon_button(app, texts::kClearSeams, "glyph::uv_clear_seams", post(actions::ClearUvSeams{{active->index}})));
    return section(app, texts::kUvMapping, std::nullopt, button_row(std::move(buttons), "uv_mapping_buttons"),
                   "uv_mapping");
}

Section build_unwrap_section(const appstate::AppState& app) {
    const std::optional<ActiveObject> active = active_object(app);
    if (!active) return std::nullopt;
    // Taken by reference so that the switch is given the object's own property and not a local
    // copy. Unlike the buttons above, this control works on a property and its key, with no
    // message built here.
    const auto& grids = active->object->editmesh.settings.uv_rectangular_grids;
    std::vector<Element> rows;
    rows.push_back(
        labelled(app, texts::kRectangularGrids, property_switch(grids, "editmesh_settings.uv_rectangular_grids")));
    Element content = stack_of(toolkit::ContainerKind::Column, {0, 512});
    content.expand[0] = true;
    content.children = std::move(rows);
    content.with_id("unwrap");
    return section(app, texts::kUnwrap, std::nullopt, std::move(content));
}

// Depends on the active texture set and not on the active object, unlike the other sections here.
Section build_tool_scope_section(const appstate::AppState& app) {
    const std::optional<ActiveTextureSet> set = active_texture_set(app);
    if (!set) return std::nullopt;
    using Mode = document::MultiObjectMode;
    // The index is copied out so that the callback captures a plain number instead of the local
    // optional, which ends with this function.
    const std::uint64_t index = set->index;
    Element list =
        message_options<Mode>(app,
                              {{texts::kSingleObject, Mode::SingleObject}, {texts::kTextureSet, Mode::TextureSetGroup}},
                              set->set->multi_object_mode,
                              [index](Mode mode) {
                                  return actions::SetTextureSetMultiObjectMode{index, static_cast<std::uint8_t>(mode)};
                              },
                              {});
    Element column = spaced_column();
    column.children.push_back(labelled(app, texts::kAffect, std::move(list)));
    column.with_id("multi_object_mode");
    return section(app, texts::kToolScope, std::nullopt, std::move(column));
}

}  // namespace tv::panels::edit_mesh
