/*
 * Supplies the section builders with compile-time pairs of strings for titles, row labels, options
 * and buttons. The key serves the lookup of the shown text, while the English string is also used
 * as an element id by the shared builders. Editing an English string therefore renames the
 * elements built from it, and editing a key changes which catalog entry they need. The middle part
 * of a key, such as `sections` or `rows`, groups texts by their role on screen.
 */
#pragma once

// The texts of the EditMesh inspector, each a catalog key with its English
// text. Element identities stay the English texts, whatever the language.

#include <span>

#include "panels/panel_texts.h"

namespace tv::panels::edit_mesh {

namespace texts {

// This title does not become an id: its section is built with the explicit id "symm".
inline constexpr PanelText kMeshSymmetry{"edit_mesh_inspector.sections.mesh_symmetry", "Mesh Symmetry"};
inline constexpr PanelText kSnapping{"edit_mesh_inspector.sections.snapping", "Snapping"};
// Its section passes no id of its own, so "Subdivisions" is both the title and the section's
// identity.
inline constexpr PanelText kSubdivisions{"edit_mesh_inspector.sections.subdivisions", "Subdivisions"};
// Titles the occlusion section of the retopology stage; the bake domain uses kOcclusion, so the
// two can be worded and identified apart.
inline constexpr PanelText kRetopologyOcclusion{"edit_mesh_inspector.sections.retopology_occlusion",
                                                "Retopology Occlusion"};
inline constexpr PanelText kUvSymmetry{"edit_mesh_inspector.sections.uv_symmetry", "UV Symmetry"};
inline constexpr PanelText kUvMapping{"edit_mesh_inspector.sections.uv_mapping", "UV Mapping"};
inline constexpr PanelText kUnwrap{"edit_mesh_inspector.sections.unwrap", "Unwrap"};
// Titles the snapping section of the UV view, while kSnapping titles the one of the retopology
// stage.
inline constexpr PanelText kSnap{"edit_mesh_inspector.sections.snap", "Snap"};
inline constexpr PanelText kToolScope{"edit_mesh_inspector.sections.tool_scope", "Tool Scope"};
inline constexpr PanelText kTextureSet{"edit_mesh_inspector.sections.texture_set", "Texture Set"};
inline constexpr PanelText kUvPacking{"edit_mesh_inspector.sections.uv_packing", "UV Packing"};
inline constexpr PanelText kColor{"edit_mesh_inspector.sections.color", "Color"};
// Has the same English text as kNormalEffort but another key, so a language can use different
// words for the two.
inline constexpr PanelText kNormal{"edit_mesh_inspector.sections.normal", "Normal"};
inline constexpr PanelText kOcclusion{"edit_mesh_inspector.sections.occlusion", "Occlusion"};
inline constexpr PanelText kCage{"edit_mesh_inspector.sections.cage", "Cage"};
inline constexpr PanelText kSharpEdges{"edit_mesh_inspector.sections.sharp_edges", "Sharp Edges"};
// Labels two rows bound to different cells, one under "Snapping" and one under "Subdivisions", so
// a translation has to fit both. Their equal English names are told apart by the columns that hold
// them.
inline constexpr PanelText kSnapToTarget{"edit_mesh_inspector.rows.snap_to_target", "Snap to Target"};
inline constexpr PanelText kGeometry{"edit_mesh_inspector.rows.geometry", "Geometry"};
inline constexpr PanelText kSnapSymmetry{"edit_mesh_inspector.rows.snap_symmetry", "Snap Symmetry"};
inline constexpr PanelText kLevels{"edit_mesh_inspector.rows.levels", "Levels"};
inline constexpr PanelText kScheme{"edit_mesh_inspector.rows.scheme", "Scheme"};
inline constexpr PanelText kMode{"edit_mesh_inspector.rows.mode", "Mode"};
// Labels a slider that is built only while the occlusion mode is Manual.
inline constexpr PanelText kOcclusionDistance{"edit_mesh_inspector.rows.occlusion_distance", "Occlusion Distance"};
inline constexpr PanelText kSnapToGrid{"edit_mesh_inspector.rows.snap_to_grid", "Snap to Grid"};
inline constexpr PanelText kSnapToPixel{"edit_mesh_inspector.rows.snap_to_pixel", "Snap to Pixel"};
inline constexpr PanelText kPixelMode{"edit_mesh_inspector.rows.pixel_mode", "Pixel Mode"};
// The lower-case "grids" is part of the string; recapitalising it would change the id wherever the
// text names an element.
inline constexpr PanelText kRectangularGrids{"edit_mesh_inspector.rows.rectangular_grids", "Rectangular grids"};
inline constexpr PanelText kAffect{"edit_mesh_inspector.rows.affect", "Affect"};
inline constexpr PanelText kResolution{"edit_mesh_inspector.rows.resolution", "Resolution"};
inline constexpr PanelText kPadding{"edit_mesh_inspector.rows.padding", "Padding"};
inline constexpr PanelText kSearchEffort{"edit_mesh_inspector.rows.search_effort", "Search Effort"};
// Worded as the opposite of the stored setting, as is kAllowRotation: the switch being on means
// keep_scale is false. A translation has to keep this positive sense.
inline constexpr PanelText kAllowScale{"edit_mesh_inspector.rows.allow_scale", "Allow Scale"};
inline constexpr PanelText kAllowRotation{"edit_mesh_inspector.rows.allow_rotation", "Allow Rotation"};
inline constexpr PanelText kAllowFlips{"edit_mesh_inspector.rows.allow_flips", "Allow Flips"};
inline constexpr PanelText kUseSymmetry{"edit_mesh_inspector.rows.use_symmetry", "Use Symmetry"};
inline constexpr PanelText kSamples{"edit_mesh_inspector.rows.samples", "Samples"};
inline constexpr PanelText kDenoise{"edit_mesh_inspector.rows.denoise", "Denoise"};
// The value beside this label is the mean of the object's cage offsets, not one offset.
inline constexpr PanelText kOffset{"edit_mesh_inspector.rows.offset", "Offset"};
inline constexpr PanelText kThreshold{"edit_mesh_inspector.rows.threshold", "Threshold"};
// The order of the options in a list comes from the builder that names them, not from the order of
// these lines.
inline constexpr PanelText kFace{"edit_mesh_inspector.options.face", "Face"};
inline constexpr PanelText kVertex{"edit_mesh_inspector.options.vertex", "Vertex"};
inline constexpr PanelText kEdge{"edit_mesh_inspector.options.edge", "Edge"};
inline constexpr PanelText kCatmullClark{"edit_mesh_inspector.options.catmull_clark", "Catmull-Clark"};
inline constexpr PanelText kLinear{"edit_mesh_inspector.options.linear", "Linear"};
inline constexpr PanelText kAutomatic{"edit_mesh_inspector.options.automatic", "Automatic"};
inline constexpr PanelText kManual{"edit_mesh_inspector.options.manual", "Manual"};
inline constexpr PanelText kCorner{"edit_mesh_inspector.options.corner", "Corner"};
inline constexpr PanelText kCenter{"edit_mesh_inspector.options.center", "Center"};
inline constexpr PanelText kSingleObject{"edit_mesh_inspector.options.single_object", "Single Object"};
// In the denoise list this comes between kOff and kQuality, which are declared further down.
inline constexpr PanelText kFast{"edit_mesh_inspector.options.fast", "Fast"};
inline constexpr PanelText kNormalEffort{"edit_mesh_inspector.options.normal_effort", "Normal"};
inline constexpr PanelText kThorough{"edit_mesh_inspector.options.thorough", "Thorough"};
inline constexpr PanelText kExtra{"edit_mesh_inspector.options.extra", "Extra"};
inline constexpr PanelText kOff{"edit_mesh_inspector.options.off", "Off"};
inline constexpr PanelText kQuality{"edit_mesh_inspector.options.quality", "Quality"};
inline constexpr PanelText kSymmetrizeInX{"edit_mesh_inspector.options.symmetrize_in_x", "Symmetrize in X"};
inline constexpr PanelText kSymmetrizeInY{"edit_mesh_inspector.options.symmetrize_in_y", "Symmetrize in Y"};
inline constexpr PanelText kOverlapExisting{"edit_mesh_inspector.options.overlap_existing", "Overlap Existing"};
inline constexpr PanelText kShiftRight{"edit_mesh_inspector.options.shift_right", "Shift Right"};
// One caption for each symmetry axis, in the X, Y, Z order of kAxisNames.
inline constexpr PanelText kUvHalfX{"edit_mesh_inspector.captions.uv_half_x", "Symmetrical X half's UVs"};
inline constexpr PanelText kUvHalfY{"edit_mesh_inspector.captions.uv_half_y", "Symmetrical Y half's UVs"};
inline constexpr PanelText kUvHalfZ{"edit_mesh_inspector.captions.uv_half_z", "Symmetrical Z half's UVs"};
// Each axis has a whole phrase of its own instead of a word joined to a letter, so a translation
// can put the letter where its grammar needs it.
inline constexpr PanelText kSnapX{"edit_mesh_inspector.buttons.snap_x", "Snap X"};
inline constexpr PanelText kSnapY{"edit_mesh_inspector.buttons.snap_y", "Snap Y"};
inline constexpr PanelText kSnapZ{"edit_mesh_inspector.buttons.snap_z", "Snap Z"};
inline constexpr PanelText kFlipX{"edit_mesh_inspector.buttons.flip_x", "Flip X"};
inline constexpr PanelText kFlipY{"edit_mesh_inspector.buttons.flip_y", "Flip Y"};
inline constexpr PanelText kFlipZ{"edit_mesh_inspector.buttons.flip_z", "Flip Z"};
inline constexpr PanelText kModifyOrigin{"edit_mesh_inspector.buttons.modify_origin", "Modify Origin"};
// Shared by the buttons that apply the symmetry and the subdivision. Both get the id "Apply", so a
// search by id has to start from the right section.
inline constexpr PanelText kApply{"edit_mesh_inspector.buttons.apply", "Apply"};
inline constexpr PanelText kCalibrateToView{"edit_mesh_inspector.buttons.calibrate_to_view", "Calibrate to View"};
inline constexpr PanelText kClearMapping{"edit_mesh_inspector.buttons.clear_mapping", "Clear Mapping"};
inline constexpr PanelText kClearSeams{"edit_mesh_inspector.buttons.clear_seams", "Clear Seams"};
inline constexpr PanelText kModifyPackingArea{"edit_mesh_inspector.buttons.modify_packing_area", "Modify Packing Area"};
inline constexpr PanelText kBakeObject{"edit_mesh_inspector.buttons.bake_object", "Bake Object"};
inline constexpr PanelText kBakeTextureSet{"edit_mesh_inspector.buttons.bake_texture_set", "Bake Texture Set"};
// Its button posts BakeAllTextureSets: the scope is the list of sets, with no object or set index
// in the message.
inline constexpr PanelText kBakeScene{"edit_mesh_inspector.buttons.bake_scene", "Bake Scene"};
// Names the cage button that sets all offsets to 0.
inline constexpr PanelText kReset{"edit_mesh_inspector.buttons.reset", "Reset"};
// Smooths the cage offsets; kSetAllSmooth is about edges and posts the value 0 for all of them,
// where kSetAllSharp posts 1.
inline constexpr PanelText kSmooth{"edit_mesh_inspector.buttons.smooth", "Smooth"};
inline constexpr PanelText kSetAllSharp{"edit_mesh_inspector.buttons.set_all_sharp", "Set All Sharp"};
inline constexpr PanelText kSetAllSmooth{"edit_mesh_inspector.buttons.set_all_smooth", "Set All Smooth"};
inline constexpr PanelText kSetByThreshold{"edit_mesh_inspector.buttons.set_by_threshold", "Set By Threshold"};
// The bake and retopology builders do not show this themselves; without an active object they
// return an empty list.
inline constexpr PanelText kNoActiveObject{"edit_mesh_inspector.notices.no_active_object", "No active object"};

}  // namespace texts

// Every text above: what the catalog must hold for the inspector.
std::span<const PanelText> inspector_texts();

}  // namespace tv::panels::edit_mesh
