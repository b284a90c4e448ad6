/*
 * Holds the catalog keys and English wordings from which the Viewport inspector's panels take
 * their labels. The panels translate a text for display and use its English form as the id of the
 * row or block, so an English edit changes both, while a translation changes the display alone.
 * Keys are grouped by place: distribution, content, sections, rows and modes.
 */
#pragma once

// The texts of the Viewport inspector. Element identities stay the English
// texts.

#include "panels/panel_texts.h"

namespace tv::panels::viewport_texts {

inline constexpr PanelText kDistribution{"viewport_inspector.distribution.title", "Distribution"};
inline constexpr PanelText kSingle{"viewport_inspector.distribution.single", "Single"};
inline constexpr PanelText kSplit{"viewport_inspector.distribution.split", "Split"};
// Labels the button that takes the place of the content choice while the viewport is split.
inline constexpr PanelText kSwapViewports{"viewport_inspector.distribution.swap", "Swap Viewports"};
inline constexpr PanelText kViewportContent{"viewport_inspector.content.title", "Viewport Content"};
// This pair and the next name the same two content values; the active viewport and stage decide
// which pair is shown.
inline constexpr PanelText kScene3D{"viewport_inspector.content.scene_3d", "3D Scene"};
inline constexpr PanelText kUvs2D{"viewport_inspector.content.uvs_2d", "2D UVs"};
inline constexpr PanelText kEditor{"viewport_inspector.content.editor", "Editor"};
inline constexpr PanelText kPreview{"viewport_inspector.content.preview", "Preview"};

inline constexpr PanelText kEditMeshShading{"viewport_inspector.sections.editmesh_shading", "EditMesh Shading"};
inline constexpr PanelText kTargetShading{"viewport_inspector.sections.target_shading", "Target Shading"};
inline constexpr PanelText kUvPattern{"viewport_inspector.sections.uv_pattern", "UV Pattern"};

// Setting rows use these words as element ids too, so two rows in one panel should not share an
// English text.
inline constexpr PanelText kOpacity{"viewport_inspector.rows.opacity", "Opacity"};
inline constexpr PanelText kWireThickness{"viewport_inspector.rows.wire_thickness", "Wire Thickness"};
inline constexpr PanelText kSurfaceContrast{"viewport_inspector.rows.surface_contrast", "Surface Contrast"};
inline constexpr PanelText kShowVertexColors{"viewport_inspector.rows.show_vertex_colors", "Show Vertex Colors"};
inline constexpr PanelText kGridColor{"viewport_inspector.rows.grid_color", "Grid Color"};
inline constexpr PanelText kOrientationTriangles{"viewport_inspector.rows.orientation_triangles",
                                                 "Orientation Triangles"};
inline constexpr PanelText kLighting{"viewport_inspector.rows.lighting", "Lighting"};
// Captions the edit mesh modes from above, whereas the next text sits beside the shorter target
// list.
inline constexpr PanelText kDisplayMode{"viewport_inspector.rows.display_mode", "Display Mode"};
inline constexpr PanelText kTargetDisplay{"viewport_inspector.rows.target_display", "Target Display"};
inline constexpr PanelText kWireOpacity{"viewport_inspector.rows.wire_opacity", "Wire Opacity"};

// Mode names are shared between lists: "Shaded", "Flat Color" and "World Normal" appear for both
// the baked edit mesh and the target, so a new wording reaches both.
inline constexpr PanelText kShaded{"viewport_inspector.modes.shaded", "Shaded"};
inline constexpr PanelText kFlatColor{"viewport_inspector.modes.flat_color", "Flat Color"};
inline constexpr PanelText kGeoNormal{"viewport_inspector.modes.geo_normal", "Geo Normal"};
inline constexpr PanelText kGeoTangent{"viewport_inspector.modes.geo_tangent", "Geo Tangent"};
inline constexpr PanelText kTangentNormal{"viewport_inspector.modes.tangent_normal", "Tangent Normal"};
inline constexpr PanelText kWorldNormal{"viewport_inspector.modes.world_normal", "World Normal"};
inline constexpr PanelText kOcclusion{"viewport_inspector.modes.occlusion", "Occlusion"};
// Together with the next two texts, names the grid color patterns.
inline constexpr PanelText kDisabled{"viewport_inspector.modes.disabled", "Disabled"};
inline constexpr PanelText kIslandId{"viewport_inspector.modes.island_id", "Island ID"};
inline constexpr PanelText kUvCoords{"viewport_inspector.modes.uv_coords", "UV Coords"};

}  // namespace tv::panels::viewport_texts
