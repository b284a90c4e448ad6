#pragma once

// The sections of the EditMesh inspector. Each builder reads the state at
// the inspector's rebuild, keeps nothing, and returns its section, or none
// when what it needs (the active object, an enabled axis, a texture set) is
// missing. Texts are shown in the UI language; identities stay English.

#include <cstdint>
#include <memory>
#include <vector>

#include "appstate/app_state.h"
#include "panels/inspectors/edit_mesh/internal/inspector_rows.h"
#include "toolkit/effects.h"

namespace tv::panels::edit_mesh {

// ---- Symmetry, UV mapping, unwrap and tool scope -------------------------------

// "UV Symmetry": one UV policy row per enabled axis of the active object.
Section build_uv_symmetry_section(const appstate::AppState& app);
// The UV policy list of axis `axis` of object `object`; none when the axis
// is off.
Section build_uv_policy_row(const appstate::AppState& app, std::uint64_t object, std::uint8_t axis);
// "Snap X" and "Flip X" (by axis) between two chips of the axis's colour;
// none when the axis is off.
Section build_symmetry_axis_row(const appstate::AppState& app, std::uint64_t object, std::uint8_t axis);
// "UV Mapping": "Clear Mapping" and "Clear Seams".
Section build_uv_mapping_section(const appstate::AppState& app);
// "Unwrap": the "Rectangular grids" switch.
Section build_unwrap_section(const appstate::AppState& app);
// "Tool Scope": whether the tools affect the object or its texture set.
Section build_tool_scope_section(const appstate::AppState& app);

// ---- Texture set and packing ---------------------------------------------------

// "Texture Set": its name, the "Resolution" button (which opens the
// resolution selector and posts the confirmed size) and "Padding".
Section build_texture_set_section(const appstate::AppState& app);

// The packing settings a row edits: "Allow Scale" and "Allow Rotation"
// write the negation of their switch into keep_scale and keep_rotation.
enum class PackField : std::uint8_t { AllowScale, AllowRotation, AllowFlips, UseSymmetry, Effort };

// The change callback of a packing row: run with the control's new value
// (a flag, or the effort's byte), it reads the texture set's packing
// settings as they are then, replaces its own field and posts
// ChangePackingSettings. The set is found again by its identity, so an
// older build still changes the set it was made for, at its current
// position; a set that is gone makes it post nothing.
std::shared_ptr<const std::function<toolkit::Effects(std::uint8_t)>> pack_setting_changed(
    const appstate::AppState& app, const document::TextureSet& set, PackField field);

// "UV Packing": the search effort, the four packing switches and "Modify
// Packing Area".
Section build_uv_packing_section(const appstate::AppState& app);

// ---- The stages' own sections --------------------------------------------------

// "Mesh Symmetry", "Snapping", "Subdivisions", "Retopology Occlusion".
std::vector<Section> retopology_sections(const appstate::AppState& app);
// The UV symmetry, mapping, unwrap, snap, tool scope, texture set and
// packing sections; "Snap" and "UV Packing" only in the UV view.
std::vector<Section> unwrap_sections(const appstate::AppState& app, bool uv_view);
// The bake actions, "Color", "Normal", "Occlusion", the texture set, "Cage"
// and "Sharp Edges".
std::vector<Section> bake_sections(const appstate::AppState& app);

}  // namespace tv::panels::edit_mesh
