/*
 * Pairs each translatable text of the export section with a catalog key and its English wording.
 * The middle part of a key groups the texts by role: buttons, status, tabs, rows and options. The
 * constants are inline constexpr, so the sources that include them share one definition and
 * nothing has to be set up at run time. Since the English wording also serves as element identity,
 * rewording a text renames the element that uses it.
 */
#pragma once

// The texts of the Document inspector's export section. Element identities
// stay the English texts; format names (OBJ, glTF, PNG, ...) are shown as
// they are in every language.

#include "panels/panel_texts.h"

namespace tv::panels::export_texts {

// The section title and the button read the same in English but have separate keys, so a language
// can use a noun for one and a verb for the other.
inline constexpr PanelText kTitle{"export_panel.title", "Export"};
inline constexpr PanelText kExport{"export_panel.buttons.export", "Export"};
inline constexpr PanelText kShare{"export_panel.buttons.share", "Share"};

// Shown in place of the counts when the plan's check failed; it has no placeholders, so the
// particular problem does not appear in it.
inline constexpr PanelText kCannotExport{"export_panel.status.cannot_export", "Cannot export with these settings"};
inline constexpr PanelText kNoFiles{"export_panel.status.no_files", "No files to export"};
// The status line picks this text for a total of exactly 1, as in "1 file: 1 GLB", and the next
// one for larger totals. A translation may move the placeholders but must keep their names,
// because the values are matched by name.
inline constexpr PanelText kOneFile{"export_panel.status.one_file", "%{count} file: %{files}"};
inline constexpr PanelText kManyFiles{"export_panel.status.many_files", "%{count} files: %{files}"};
// Takes %{count} alone. The caller returns an empty string for zero textures, so neither of these
// two wordings has to cover that case.
inline constexpr PanelText kOneEmbedded{"export_panel.status.one_embedded", "%{count} embedded texture"};
inline constexpr PanelText kManyEmbedded{"export_panel.status.many_embedded", "%{count} embedded textures"};
inline constexpr PanelText kUdimNote{"export_panel.status.udim_note", "UDIM maps: manual material setup"};

inline constexpr PanelText kTabFormat{"export_panel.tabs.format", "Format"};
inline constexpr PanelText kTabContent{"export_panel.tabs.content", "Content"};
inline constexpr PanelText kTabGeometry{"export_panel.tabs.geometry", "Geometry"};
inline constexpr PanelText kTabTexture{"export_panel.tabs.texture", "Texture"};

inline constexpr PanelText kSceneFormat{"export_panel.rows.scene_format", "Scene Format"};
inline constexpr PanelText kTextureFormat{"export_panel.rows.texture_format", "Texture Format"};
inline constexpr PanelText kFileOutput{"export_panel.rows.file_output", "File Output"};
inline constexpr PanelText kExportContent{"export_panel.rows.export_content", "Export Content"};
inline constexpr PanelText kObjectGrouping{"export_panel.rows.object_grouping", "Object Grouping"};
inline constexpr PanelText kApplySymmetry{"export_panel.rows.apply_symmetry", "Apply Symmetry"};
inline constexpr PanelText kTopologyProcessing{"export_panel.rows.topology_processing", "Topology Processing"};
inline constexpr PanelText kTextureSetOutput{"export_panel.rows.texture_set_output", "Texture Set Output"};

inline constexpr PanelText kSingleFile{"export_panel.options.single_file", "Single File"};
inline constexpr PanelText kFilePerObject{"export_panel.options.file_per_object", "One File Per Object"};
inline constexpr PanelText kEntireScene{"export_panel.options.entire_scene", "Entire Scene"};
inline constexpr PanelText kActiveObject{"export_panel.options.active_object", "Active Object"};
inline constexpr PanelText kVisibleObjects{"export_panel.options.visible_objects", "Visible Objects"};
inline constexpr PanelText kActiveTextureSet{"export_panel.options.active_texture_set", "Active Texture Set"};
// Has a key of its own under the export options, apart from the "Disabled" of the viewport texts,
// so the two can be translated differently.
inline constexpr PanelText kGroupingDisabled{"export_panel.options.grouping_disabled", "Disabled"};
inline constexpr PanelText kByTextureSet{"export_panel.options.by_texture_set", "By Texture Set"};
inline constexpr PanelText kCombine{"export_panel.options.combine", "Combine"};
inline constexpr PanelText kOriginal{"export_panel.options.original", "Original"};
inline constexpr PanelText kTriangulated{"export_panel.options.triangulated", "Triangulated"};
inline constexpr PanelText kQuadsAndTris{"export_panel.options.quads_and_tris", "Quads & Tris"};
inline constexpr PanelText kDoNotExport{"export_panel.options.do_not_export", "Do Not Export"};
inline constexpr PanelText kBundled{"export_panel.options.bundled", "Bundled"};
inline constexpr PanelText kSingleExternal{"export_panel.options.single_external", "Single External"};
inline constexpr PanelText kUdims{"export_panel.options.udims", "UDIMs"};

// Names of formats: never translated.
inline constexpr PanelText kWavefrontObj{"", "Wavefront OBJ"};
// The status line does not use this name: scene_tag in export_summary.cpp writes "GLB" for the
// same format.
inline constexpr PanelText kGltf{"", "glTF"};
// The status line's texture tags are separate literals in export_summary.cpp, so a changed
// spelling has to be made in both places.
inline constexpr PanelText kPng{"", "PNG"};
inline constexpr PanelText kJpg{"", "JPG"};
inline constexpr PanelText kTiff{"", "TIFF"};
inline constexpr PanelText kExr{"", "EXR"};

}  // namespace tv::panels::export_texts
