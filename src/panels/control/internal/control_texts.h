/*
 * Constant pairs of a catalog key and its English text, which the panel builders pass to
 * translated() when they need a label in the UI language. The English half does double duty:
 * tool_option_row shows the translation but names the row after the English, so a row keeps its
 * identity when the language changes. Rewording an English text therefore also renames the rows
 * built from it, while changing a key cuts the text off from its catalog entries. The middle part
 * of a key names the block or group it belongs to. Nothing here holds state or depends on the
 * order of the lines.
 */
#pragma once

// The texts of the main control panel and its blocks: catalog keys with the
// English shown without a translation. Element ids stay the English texts.

#include "panels/panel_texts.h"

namespace tv::panels::control::texts {

// Being inline constexpr, each text is one object shared by all source files that include this
// header, and it is initialized at compile time. Other static tables can therefore copy these
// texts without depending on initialization order.
inline constexpr PanelText kCancel{"control_panel.task.cancel", "Cancel"};
// Caption for what a tool moves. The key sits in the tweak group, so a translation made here has
// to read well beside Vertex and Island, the two choices that follow.
inline constexpr PanelText kAffect{"control_panel.tweak.affect", "Affect"};
inline constexpr PanelText kVertex{"control_panel.tweak.vertex", "Vertex"};
inline constexpr PanelText kIsland{"control_panel.tweak.island", "Island"};
// These two act on visibility. The selection group has its own Select All and Invert Selection
// under separate keys, so the two pairs can be translated independently.
inline constexpr PanelText kShowAll{"control_panel.visibility.show_all", "Show All"};
inline constexpr PanelText kInvertVisibility{"control_panel.visibility.invert", "Invert Visibility"};
// Short button labels. The panels that some of these actions open have longer titles under keys of
// their own, for example "Pack" here and "Pack UV Islands" in kPackTitle, so shortening a label to
// fit a button leaves the title alone.
inline constexpr PanelText kUnwrap{"control_panel.actions.unwrap", "Unwrap"};
inline constexpr PanelText kPack{"control_panel.actions.pack", "Pack"};
inline constexpr PanelText kAutoAlign{"control_panel.actions.auto_align", "Auto Align"};
inline constexpr PanelText kDistribute{"control_panel.actions.distribute", "Distribute"};
inline constexpr PanelText kMakeGrid{"control_panel.actions.make_grid", "Make Grid"};
inline constexpr PanelText kOverlap{"control_panel.actions.overlap", "Overlap"};
inline constexpr PanelText kRelax{"control_panel.actions.relax", "Relax"};
inline constexpr PanelText kSnap{"control_panel.actions.snap", "Snap"};
inline constexpr PanelText kCollapse{"control_panel.actions.collapse", "Collapse"};
// The name carries no element kind, unlike the Edge and Face names below, because the wording fits
// any kind of element. A change to it shows wherever the shared text is used.
inline constexpr PanelText kElementDelete{"control_panel.element_edit.delete", "Delete"};
inline constexpr PanelText kEdgeBridge{"control_panel.element_edit.bridge", "Bridge"};
inline constexpr PanelText kEdgeBridgeNext{"control_panel.element_edit.bridge_next", "Bridge Next"};
inline constexpr PanelText kEdgeDetach{"control_panel.element_edit.detach", "Detach"};
// The English "Dissolve" appears again in kPolyLoopDissolve under another key. Keep both entries:
// a language may need different words for removing a selection and for a tool's operation, and
// merging them would drop one key from use.
inline constexpr PanelText kEdgeDissolve{"control_panel.element_edit.dissolve", "Dissolve"};
inline constexpr PanelText kFaceSubdivide{"control_panel.element_edit.subdivide", "Subdivide"};
inline constexpr PanelText kFacePoke{"control_panel.element_edit.poke", "Poke"};
inline constexpr PanelText kFaceTriangulate{"control_panel.element_edit.triangulate", "Triangulate"};
inline constexpr PanelText kSelectionMode{"control_panel.selection.mode", "Selection Mode"};
// Distinct from kAccumulateSelection at the end of the list, which has a longer English text and
// the uv_transform key. Swapping one for the other changes both the wording and the catalog entry
// that is looked up.
inline constexpr PanelText kAccumulate{"control_panel.selection.accumulate", "Accumulate"};
// Keyed under selection, while the strength that follows is keyed under brush. The prefix has to
// be copied exactly as written when a catalog entry is added, not inferred from the neighbouring
// line.
inline constexpr PanelText kRadius{"control_panel.selection.radius", "Radius"};
inline constexpr PanelText kStrength{"control_panel.brush.strength", "Strength"};
inline constexpr PanelText kAffectSelectedOnly{"control_panel.brush.affect_selected_only", "Affect Selected Only"};
inline constexpr PanelText kClearSelection{"control_panel.selection.clear", "Clear Selection"};
inline constexpr PanelText kSelectAll{"control_panel.selection.select_all", "Select All"};
inline constexpr PanelText kInvertSelection{"control_panel.selection.invert", "Invert Selection"};
// "Mode" is also the English of kMode in the distribute group. An option row takes its id from the
// English alone, so rows made from the two would both be called "Mode" despite their different
// keys, and should not share a parent.
inline constexpr PanelText kPolyBuildMode{"control_panel.poly_build.mode", "Mode"};
inline constexpr PanelText kPolyBuildDrag{"control_panel.poly_build.drag", "Drag"};
inline constexpr PanelText kPolyBuildExtrude{"control_panel.poly_build.extrude", "Extrude"};
inline constexpr PanelText kPolyBuildBuildPoints{"control_panel.poly_build.build_points", "Build Points"};
inline constexpr PanelText kPolyBuildPlacePoints{"control_panel.poly_build.place_points", "Place Points"};
// Shares its English with kPolyFillTopology, so an option row built from either one gets the id
// "Topology". The keys differ, which keeps the translations separate but does not separate the
// ids.
inline constexpr PanelText kPolyBuildTopology{"control_panel.poly_build.topology", "Topology"};
inline constexpr PanelText kPolyBuildQuads{"control_panel.poly_build.quads", "Quads"};
inline constexpr PanelText kPolyBuildTriangles{"control_panel.poly_build.triangles", "Triangles"};
inline constexpr PanelText kPolyBuildMergeOnDrop{"control_panel.poly_build.merge_on_drop", "Merge on Drop"};
inline constexpr PanelText kPolyBuildDeleteBuildPoints{"control_panel.poly_build.delete_build_points",
                                                     "Delete Build Points"};
inline constexpr PanelText kPolyContourVertexCount{"control_panel.poly_contour.vertex_count", "Vertex Count"};
inline constexpr PanelText kPolyExtendBoundaryScope{"control_panel.poly_extend.boundary_scope", "Boundary Scope"};
inline constexpr PanelText kPolyExtendFull{"control_panel.poly_extend.full", "Full"};
inline constexpr PanelText kPolyExtendGridCorners{"control_panel.poly_extend.grid_corners", "Grid Corners"};
// "Custom Count" and "Count" are two different ids for option rows, since the whole English
// caption is used. Shortening this text to "Count" would make rows built from the two collide if
// they stood side by side.
inline constexpr PanelText kPolyExtendCustomCount{"control_panel.poly_extend.custom_count", "Custom Count"};
inline constexpr PanelText kPolyExtendCount{"control_panel.poly_extend.count", "Count"};
inline constexpr PanelText kPolyExtendAutoSubdiv{"control_panel.poly_extend.auto_subdiv", "Auto Subdiv"};
inline constexpr PanelText kPolyLoopOperation{"control_panel.poly_loop.operation", "Operation"};
inline constexpr PanelText kPolyLoopInsert{"control_panel.poly_loop.insert", "Insert"};
inline constexpr PanelText kPolyLoopDissolve{"control_panel.poly_loop.dissolve", "Dissolve"};
inline constexpr PanelText kPolyLoopEdgeSlide{"control_panel.poly_loop.edge_slide", "Edge Slide"};
inline constexpr PanelText kPolyLoopTag{"control_panel.poly_loop.tag", "Tag"};
// Labels for ways of selecting. A SelectionModeOption pairs a label with an explicit byte, so the
// order of these lines sets neither the stored value nor the display order. Moving a line here is
// harmless; changing the byte paired with it elsewhere is not.
inline constexpr PanelText kSingleVertex{"control_panel.selection.modes.single_vertex", "Single Vertex"};
inline constexpr PanelText kSingleEdge{"control_panel.selection.modes.single_edge", "Single Edge"};
inline constexpr PanelText kSingleFace{"control_panel.selection.modes.single_face", "Single Face"};
inline constexpr PanelText kSingleIsland{"control_panel.selection.modes.single_island", "Single Island"};
inline constexpr PanelText kSingleUvVertex{"control_panel.selection.modes.single_uv_vertex", "Single UV Vertex"};
inline constexpr PanelText kBrush{"control_panel.selection.modes.brush", "Brush"};
inline constexpr PanelText kVertexLoop{"control_panel.selection.modes.vertex_loop", "Vertex Loop"};
inline constexpr PanelText kEdgeLoop{"control_panel.selection.modes.edge_loop", "Edge Loop"};
inline constexpr PanelText kFaceLoop{"control_panel.selection.modes.face_loop", "Face Loop"};
inline constexpr PanelText kComponent{"control_panel.selection.modes.component", "Component"};
inline constexpr PanelText kLasso{"control_panel.selection.modes.lasso", "Lasso"};
inline constexpr PanelText kEdgeRing{"control_panel.selection.modes.edge_ring", "Edge Ring"};
inline constexpr PanelText kPackTitle{"control_panel.packing.title", "Pack UV Islands"};
inline constexpr PanelText kSearchEffort{"control_panel.packing.search_effort", "Search Effort"};
// The texts carry no numeric effort. Code that offers them through the option list without
// explicit values gets numbers from the array order, so Fast, Normal, Thorough, Extra would become
// 0, 1, 2, 3.
inline constexpr PanelText kEffortFast{"control_panel.packing.effort.fast", "Fast"};
inline constexpr PanelText kEffortNormal{"control_panel.packing.effort.normal", "Normal"};
inline constexpr PanelText kEffortThorough{"control_panel.packing.effort.thorough", "Thorough"};
inline constexpr PanelText kEffortExtra{"control_panel.packing.effort.extra", "Extra"};
inline constexpr PanelText kAllowScale{"control_panel.packing.allow_scale", "Allow Scale"};
inline constexpr PanelText kAllowRotation{"control_panel.packing.allow_rotation", "Allow Rotation"};
inline constexpr PanelText kAllowFlips{"control_panel.packing.allow_flips", "Allow Flips"};
inline constexpr PanelText kUseSymmetry{"control_panel.packing.use_symmetry", "Use Symmetry"};
inline constexpr PanelText kAlignTitle{"control_panel.alignment.title", "Align UV Islands"};
// Labels of the two align buttons of the alignment panel. They name a direction only, so a
// translation should not add the word for aligning unless it fits a button.
inline constexpr PanelText kHorizontal{"control_panel.alignment.horizontal", "Horizontal"};
inline constexpr PanelText kVertical{"control_panel.alignment.vertical", "Vertical"};
// Meant for a titled tool frame, which only displays it. The frame's id is always
// "main_control_panel", so rewording a title, unlike rewording an option row's caption, changes no
// identity.
inline constexpr PanelText kDistributeTitle{"control_panel.distribute.title", "Distribute UV Islands"};
inline constexpr PanelText kMode{"control_panel.distribute.mode", "Mode"};
inline constexpr PanelText kGrid{"control_panel.distribute.grid", "Grid"};
inline constexpr PanelText kArray{"control_panel.distribute.array", "Array"};
inline constexpr PanelText kKeepScale{"control_panel.distribute.keep_scale", "Keep Scale"};
inline constexpr PanelText kKeepRotation{"control_panel.distribute.keep_rotation", "Keep Rotation"};
inline constexpr PanelText kApply{"control_panel.distribute.apply", "Apply"};
// %{count} is a placeholder for a number and must stay literally the same in each translation,
// though it may move within the sentence. With 3 guides the English reads "Prediction uses 3
// guides". By the rule of usable_guide_count, a stroke of a single point adds nothing to such a
// count.
inline constexpr PanelText kGuidesUsed{"control_panel.suggestions.guides_used", "Prediction uses %{count} guides"};
inline constexpr PanelText kClearGuides{"control_panel.suggestions.clear_guides", "Clear Guides"};
// The limit is written out in the text and is not derived from kMaxSeamSuggestionFaces, which is
// 10'000. Changing that constant means changing this sentence and its translations too. The
// wording is inclusive: a mesh of exactly 10,000 faces is still within the limit, one of 10,001 is
// not.
inline constexpr PanelText kTooManyFaces{"control_panel.suggestions.too_many_faces",
                                         "Seam suggestions support up to 10,000 faces"};
// Describes an empty result, not a refusal: it says a mesh got no seams, whereas the text above
// says the mesh is too large to try.
inline constexpr PanelText kNothingSuggested{"control_panel.suggestions.nothing_suggested",
                                             "No seams suggested for this mesh"};
inline constexpr PanelText kCutDensity{"control_panel.suggestions.cut_density", "Cut Density"};
// The three levels are plain labels without values. If they are passed to the option list that
// numbers its labels, Low, Mid and High must stay in the order of the stored setting's values.
inline constexpr PanelText kLow{"control_panel.suggestions.low", "Low"};
inline constexpr PanelText kMid{"control_panel.suggestions.mid", "Mid"};
inline constexpr PanelText kHigh{"control_panel.suggestions.high", "High"};
inline constexpr PanelText kApplyAllSeams{"control_panel.suggestions.apply_all", "Apply all seams"};
inline constexpr PanelText kPolyFillTopology{"control_panel.poly_fill.topology", "Topology"};
inline constexpr PanelText kTriangleFan{"control_panel.poly_fill.triangle_fan", "Triangle Fan"};
inline constexpr PanelText kTriangleStrip{"control_panel.poly_fill.triangle_strip", "Triangle Strip"};
inline constexpr PanelText kMaxArea{"control_panel.poly_fill.max_area", "Max Area"};
inline constexpr PanelText kNgon{"control_panel.poly_fill.ngon", "Ngon"};
inline constexpr PanelText kTesselated{"control_panel.poly_fill.tesselated", "Tesselated"};
inline constexpr PanelText kPolyFillClear{"control_panel.poly_fill.clear", "Clear"};
// Title of the origin tool's frame. The frame adds its own close button beside it, so the title
// need not mention closing.
inline constexpr PanelText kSymmetryOriginTitle{"control_panel.symmetry_origin.title", "Modify Symmetry Origin"};
inline constexpr PanelText kGizmoMode{"control_panel.symmetry_origin.gizmo_mode", "Gizmo Mode"};
inline constexpr PanelText kGizmoTranslate{"control_panel.symmetry_origin.translate", "Translate"};
inline constexpr PanelText kGizmoRotate{"control_panel.symmetry_origin.rotate", "Rotate"};
inline constexpr PanelText kPreciseTransform{"control_panel.symmetry_origin.precise", "Precise Transform"};
// Position and rotation are reset by separate actions, so the two texts must stay distinguishable
// in translation; a bare "Clear" would not say which one is lost.
inline constexpr PanelText kClearPosition{"control_panel.symmetry_origin.clear_position", "Clear Position"};
inline constexpr PanelText kClearRotation{"control_panel.symmetry_origin.clear_rotation", "Clear Rotation"};
inline constexpr PanelText kMoveToTargetCenter{"control_panel.symmetry_origin.move_to_target", "Move to Target Center"};
inline constexpr PanelText kMeshCloneTitle{"control_panel.mesh_clone.title", "Mesh Clone"};
inline constexpr PanelText kWriteToMesh{"control_panel.mesh_clone.write", "Write to Mesh"};
inline constexpr PanelText kFlipX{"control_panel.mesh_clone.flip_x", "Flip X"};
inline constexpr PanelText kPackingAreaTitle{"control_panel.packing_area.title", "Modify Packing Area"};
// The 0-1 stands for the unit square of UV space, the first UDIM tile, and is part of the shown
// text rather than a placeholder. The next text moves on by a whole tile.
inline constexpr PanelText kResetPackingArea{"control_panel.packing_area.reset", "Reset 0-1"};
inline constexpr PanelText kNextUdim{"control_panel.packing_area.next_udim", "Next UDIM"};
inline constexpr PanelText kHalfV{"control_panel.packing_area.half_v", "Half V"};
inline constexpr PanelText kHalfH{"control_panel.packing_area.half_h", "Half H"};
// The last two entries belong to the element_edit and uv_transform groups although they stand
// after the packing area texts. Go by the key, not by the position, when looking for the texts of
// a group.
inline constexpr PanelText kFaceClone{"control_panel.element_edit.clone", "Clone"};
inline constexpr PanelText kAccumulateSelection{"control_panel.uv_transform.accumulate", "Accumulate Selection"};

}  // namespace tv::panels::control::texts
