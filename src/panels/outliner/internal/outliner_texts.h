/*
 * Pairs a dotted catalog key with an English text for each label, so the code that draws the
 * outliner holds no wording of its own. The dialogs pass a constant to translated() for the
 * caption in the UI language and read its english member where an element gets a fixed id, so
 * rewording such a text also changes that id. Texts with a %{...} placeholder receive the value by
 * name at the call.
 */
#pragma once

// The texts of the scene outliner: its tabs, rows and context menus. The
// elements keep their English texts as ids, so that finding one does not
// depend on the UI language.

#include <span>

#include "panels/panel_texts.h"

namespace tv::panels::outliner::texts {

inline constexpr PanelText kObjectsTab{"outliner.tabs.objects", "Objects"};
// The enclosing namespace has a kTextureSetsTab too, the numeric value of the selector, so the
// texts:: qualifier decides which of the two is meant.
inline constexpr PanelText kTextureSetsTab{"outliner.tabs.texture_sets", "Texture Sets"};
// Also the starting name in the create dialog, taken in the UI language at the moment the dialog
// opens.
inline constexpr PanelText kNewTextureSet{"outliner.buttons.new_texture_set", "New Texture Set"};

inline constexpr PanelText kPartialVisibility{"outliner.visibility.title", "Partial Visibility"};
inline constexpr PanelText kShowAll{"outliner.visibility.show_all", "Show All"};
// The singular is a text of its own because a placeholder swaps only the number, not the noun and
// verb: 1 uses this one, 3 gives "3 objects in the scene are hidden".
inline constexpr PanelText kOneObjectHidden{"outliner.visibility.one_hidden", "1 object in the scene is hidden"};
inline constexpr PanelText kObjectsHidden{"outliner.visibility.many_hidden",
                                          "%{count} objects in the scene are hidden"};

inline constexpr PanelText kMute{"outliner.object.mute", "Mute"};
inline constexpr PanelText kSolo{"outliner.object.solo", "Solo"};
inline constexpr PanelText kEditMeshVertices{"outliner.object.edit_mesh_vertices", "EditMesh: %{count} vertices"};
inline constexpr PanelText kTargetNone{"outliner.object.target_none", "Target: None"};
inline constexpr PanelText kTargetGaussSplat{"outliner.object.target_gauss_splat", "Target: Gauss Splat"};
inline constexpr PanelText kTargetTriangles{"outliner.object.target_triangles", "Target: %{count} triangles"};
// Each case is a whole line, not a shared prefix plus a value, so a translation can put %{name}
// where its grammar needs it.
inline constexpr PanelText kTextureSetNone{"outliner.object.texture_set_none", "Texture Set: None"};
inline constexpr PanelText kTextureSetInvalid{"outliner.object.texture_set_invalid", "Texture Set: Invalid"};
inline constexpr PanelText kTextureSetNamed{"outliner.object.texture_set", "Texture Set: %{name}"};
// The baked line joins the two with " \u00b7 ".
inline constexpr PanelText kBakedTiles{"outliner.texture_set.baked_tiles", "%{count} baked tiles"};
inline constexpr PanelText kBakedTextures{"outliner.texture_set.baked_textures", "%{count} textures"};

inline constexpr PanelText kRename{"outliner.menu.rename", "Rename"};
// Also the heading of AssignTextureSetDialog, so a new wording shows there as well.
inline constexpr PanelText kAssignTextureSet{"outliner.menu.assign_texture_set", "Assign Texture Set"};
inline constexpr PanelText kMergeInto{"outliner.menu.merge_into", "Merge Into..."};
inline constexpr PanelText kSplitByComponents{"outliner.menu.split_by_components", "Split by Target Components"};
inline constexpr PanelText kSplitByVisibility{"outliner.menu.split_by_visibility", "Split by Target Visibility"};
inline constexpr PanelText kImportReplacingTarget{"outliner.menu.import_replacing_target", "Import and Replace Target"};
inline constexpr PanelText kImportReplacingEditMesh{"outliner.menu.import_replacing_edit_mesh",
                                                    "Import and Replace EditMesh"};
inline constexpr PanelText kDelete{"outliner.menu.delete", "Delete"};
inline constexpr PanelText kSetResolution{"outliner.menu.set_resolution", "Set Resolution"};
inline constexpr PanelText kDuplicate{"outliner.menu.duplicate", "Duplicate"};
inline constexpr PanelText kClearBakedTiles{"outliner.menu.clear_baked_tiles", "Clear Baked Tiles"};

inline constexpr PanelText kObjectName{"outliner.dialogs.object_name", "Object Name"};
inline constexpr PanelText kTextureSetName{"outliner.dialogs.texture_set_name", "Texture Set Name"};
inline constexpr PanelText kClearAssignment{"outliner.dialogs.clear_assignment", "Clear Assignment"};
inline constexpr PanelText kCancel{"outliner.dialogs.cancel", "Cancel"};
// merge_choice() supplies the value under the name "count"; the placeholder must keep that name
// here and in the translations.
inline constexpr PanelText kVertices{"outliner.dialogs.vertices", "%{count} vertices"};
inline constexpr PanelText kCreateTextureSet{"outliner.dialogs.create_texture_set", "Create Texture Set"};
inline constexpr PanelText kName{"outliner.dialogs.name", "Name"};
inline constexpr PanelText kResolution{"outliner.dialogs.resolution", "Resolution"};
inline constexpr PanelText kCreate{"outliner.dialogs.create", "Create"};

// Every text above: what the catalog must hold for the outliner.
std::span<const PanelText> all();

}  // namespace tv::panels::outliner::texts
