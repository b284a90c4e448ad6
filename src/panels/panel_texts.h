#pragma once

// The texts the main window's panels show, each a catalog key with the
// English text shown when no translation is at hand (no translate function,
// or a catalog without the key). Identities of elements stay the English
// texts, so that finding an element does not depend on the UI language.

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "appstate/document_controller.h"
#include "base/translatable_text.h"
#include "toolkit/widget.h"

namespace tv::appstate {
class AppState;
}  // namespace tv::appstate

namespace tv::panels {

using PanelText = base::TranslatableText;

// The text in the UI language.
std::string translated(const appstate::Translate& translate, PanelText text);
std::string translated(const appstate::AppState& app, PanelText text);

// The UI language's translation of the application state behind `ctx`;
// none (English) when the global state is not the application's.
const appstate::Translate& translate_of(const toolkit::UpdateContext& ctx);

// The translated text with each "%{name}" replaced by its value.
std::string translated(const appstate::Translate& translate, PanelText text,
                       std::span<const std::pair<std::string_view, std::string>> values);

// The translation a view whose texts are `view_texts` is shown with: one
// language per view. `translate` when the catalog gives every one of them
// in the user's language (or none of them: the view reads English anyway),
// none when only some are translated, so that the view then shows all of
// its texts in English rather than a mixture.
appstate::Translate one_language(const appstate::Translate& translate, std::span<const PanelText> view_texts);

namespace texts {

inline constexpr PanelText kStageRetopo{"main_window.stages.retopo", "Retopo"};
inline constexpr PanelText kStageUnwrap{"main_window.stages.unwrap", "Unwrap"};
inline constexpr PanelText kStageBake{"main_window.stages.bake", "Bake"};

inline constexpr PanelText kInspectorEditMesh{"main_window.inspectors.edit_mesh", "EditMesh"};
inline constexpr PanelText kInspectorViewport{"main_window.inspectors.viewport", "Viewport"};
inline constexpr PanelText kInspectorScene{"main_window.inspectors.scene", "Scene"};
inline constexpr PanelText kInspectorDocument{"main_window.inspectors.document", "Document"};

inline constexpr PanelText kActionUnwrap{"main_window.actions.unwrap", "Unwrap"};
inline constexpr PanelText kActionPackIslands{"main_window.actions.pack_islands", "Pack Islands"};
inline constexpr PanelText kActionBake{"main_window.actions.bake", "Bake"};
inline constexpr PanelText kUndo{"main_window.history.undo", "Undo"};
inline constexpr PanelText kRedo{"main_window.history.redo", "Redo"};

inline constexpr PanelText kNoVisibleStats{"main_window.stats.none_visible", "No Visible Stats"};

inline constexpr PanelText kImportTitle{"import_modal.title", "Import Mesh"};
// The summary joins the three counts, each worded for one or many.
inline constexpr PanelText kImportSummary{"import_modal.summary", "%{objects}, %{vertices}, %{faces}"};
inline constexpr PanelText kImportObjectsOne{"import_modal.count.objects_one", "%{count} object"};
inline constexpr PanelText kImportObjectsMany{"import_modal.count.objects_many", "%{count} objects"};
inline constexpr PanelText kImportVerticesOne{"import_modal.count.vertices_one", "%{count} vertex"};
inline constexpr PanelText kImportVerticesMany{"import_modal.count.vertices_many", "%{count} vertices"};
inline constexpr PanelText kImportFacesOne{"import_modal.count.faces_one", "%{count} face"};
inline constexpr PanelText kImportFacesMany{"import_modal.count.faces_many", "%{count} faces"};
inline constexpr PanelText kImportUsage{"import_modal.options.usage", "Usage"};
inline constexpr PanelText kImportHighPolyTarget{"import_modal.options.high_poly_target", "High Poly Target"};
inline constexpr PanelText kImportEditMesh{"import_modal.options.edit_mesh_unwrap", "Edit Mesh / Unwrap"};
inline constexpr PanelText kImportTarget{"import_modal.options.target", "Target"};
inline constexpr PanelText kImportCurrentDocument{"import_modal.options.current_document", "Current Document"};
inline constexpr PanelText kImportNewDocument{"import_modal.options.new_document", "New Document"};
inline constexpr PanelText kImportNormalizeScale{"import_modal.options.normalize_scale", "Normalize Scale"};
inline constexpr PanelText kImportDiscard{"import_modal.buttons.discard", "Discard"};
inline constexpr PanelText kImportConfirm{"import_modal.buttons.import", "Import"};

inline constexpr PanelText kEmptySceneTitle{"main_window.notices.empty_scene.title", "Empty Scene"};
inline constexpr PanelText kEmptySceneText{"main_window.notices.empty_scene.text",
                                           "There are no objects in the scene. Import a mesh to get started."};
inline constexpr PanelText kNoActiveObjectTitle{"main_window.notices.no_active_object.title", "No Active Object"};
inline constexpr PanelText kNoActiveObjectText{"main_window.notices.no_active_object.text",
                                               "No object is currently selected. Choose an object in the outliner."};
inline constexpr PanelText kNoTargetMeshTitle{"main_window.notices.no_target_mesh.title", "No Target Mesh"};
inline constexpr PanelText kNoTargetMeshBakeText{"main_window.notices.no_target_mesh.bake_text",
                                                 "The active object has no high-poly target mesh to bake from."};
inline constexpr PanelText kNoTargetMeshRetopoText{"main_window.notices.no_target_mesh.retopo_text",
                                                   "The active object has no target mesh to retopologize over."};
inline constexpr PanelText kNothingToBakeTitle{"main_window.notices.nothing_to_bake.title", "Nothing to Bake"};
inline constexpr PanelText kNothingToUnwrapTitle{"main_window.notices.nothing_to_unwrap.title", "Nothing to Unwrap"};
inline constexpr PanelText kNoFacesText{
    "main_window.notices.no_faces.text",
    "The active object's edit mesh has no faces. Build geometry in the Retopo stage first."};
inline constexpr PanelText kNoBakeDomainsTitle{"main_window.notices.no_bake_domains.title", "No Bake Domains Enabled"};
inline constexpr PanelText kNoBakeDomainsText{"main_window.notices.no_bake_domains.text",
                                              "No baking domains are enabled for this object. Enable at least one "
                                              "domain (Normal, Color, or Occlusion) to bake."};
inline constexpr PanelText kNoTextureSetsTitle{"main_window.notices.no_texture_sets.title", "No Texture Sets"};
inline constexpr PanelText kNoTextureSetsText{
    "main_window.notices.no_texture_sets.text",
    "The scene has no texture sets. Create one to enable UV packing and baking."};
inline constexpr PanelText kNoTextureSetAssignedTitle{"main_window.notices.no_texture_set_assigned.title",
                                                      "No Texture Set Assigned"};
inline constexpr PanelText kNoTextureSetAssignedText{"main_window.notices.no_texture_set_assigned.text",
                                                     "The active object has no texture set assigned."};

inline constexpr PanelText kImportMeshButton{"main_window.notices.buttons.import_mesh", "Import Mesh"};
inline constexpr PanelText kOpenOutlinerButton{"main_window.notices.buttons.open_outliner", "Open Outliner"};
inline constexpr PanelText kImportTargetMeshButton{"main_window.notices.buttons.import_target_mesh",
                                                   "Import Target Mesh"};
inline constexpr PanelText kGoToRetopoButton{"main_window.notices.buttons.go_to_retopo", "Go to Retopo"};
inline constexpr PanelText kOpenBakeSettingsButton{"main_window.notices.buttons.open_bake_settings",
                                                   "Open Bake Settings"};
inline constexpr PanelText kSetTargetFromEditMeshButton{"main_window.notices.buttons.set_target_from_edit_mesh",
                                                        "Set Target from EditMesh"};
inline constexpr PanelText kCreateTextureSetButton{"main_window.notices.buttons.create_texture_set",
                                                   "Create Texture Set"};
inline constexpr PanelText kAssignFirstTextureSetButton{"main_window.notices.buttons.assign_first_texture_set",
                                                        "Assign First Texture Set"};

// The object menu's "Merge Into..." in a document of one object.
inline constexpr PanelText kNoOtherObjectToMerge{"outliner.merge.no_other_object",
                                                 "There is no other object to merge this one into."};
inline constexpr PanelText kCloseButton{"outliner.merge.close", "Close"};

}  // namespace texts

// Every text above, the statistics' names, the notice cards' texts and the
// tool labels: what the catalog must hold for the main window.
std::span<const PanelText> main_window_texts();

}  // namespace tv::panels
