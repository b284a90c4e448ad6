#pragma once

// The actions on whole objects and their parts: symmetry and subdivision,
// selecting, removing, merging and splitting objects, replacing an object's
// target or edit mesh from a file, and the texture sets.
//
// Undo: an edit-mesh step records the object named in the message, a scene
// step the scene summary, a model step the whole model. Whenever the
// "before" snapshot cannot be stored the action is refused
// (ActionContext::refuse_without_undo) and the document stays as it was.

#include <cstdint>
#include <string>

#include "actions/internal/action_context.h"
#include "document/history/recorders.h"
#include "document/object.h"

namespace tv::actions::internal {

// --- Change marks -------------------------------------------------------------------
// Each raises its mark, the render mark (unless the renderer holds the
// object's render cache) and the preview mark.

// --- Steps ---------------------------------------------------------------------------
// A scene or model step named `name` with its "before" snapshot stored, or
// null after telling the user that the action was refused.
std::unique_ptr<document::SceneRecorder> open_scene_step(ActionContext& ctx, const char* name);
std::unique_ptr<document::ModelRecorder> open_model_step(ActionContext& ctx, const char* name);

// The edit-mesh count check of the apply actions: success, or the first
// mismatch between a topological count and its data array, else the
// topology's own validation error.
std::optional<std::string> mesh_count_error(const editmesh::Mesh& mesh);

// --- Symmetry and subdivision ----------------------------------------------------------
void handle_action(ActionContext& ctx, const UpdateSymmetry& m);
void handle_action(ActionContext& ctx, const UpdateUvSymmetry& m);
void handle_action(ActionContext& ctx, const ApplySymmetry& m);
void handle_action(ActionContext& ctx, const SnapSymmetry& m);
void handle_action(ActionContext& ctx, const FlipSymmetry& m);
void handle_action(ActionContext& ctx, const ApplySubdivision& m);

// --- Objects -------------------------------------------------------------------------
// Makes object `index` active and highlights it, as its own "Select Object"
// step. Also called by the splits and the viewport's pointer actions.
void select_object(ActionContext& ctx, std::uint64_t index);
// Tints `object` by the stage the active viewport shows.
void highlight_object(const appstate::AppState& state, document::Object& object);

// Hides the triangles of `made` that sit exactly where a hidden triangle of
// `from` sat, so that a target rebuilt from another keeps what the user hid.
void carry_hidden_triangles(const target::TargetMeshPieces& from, target::Target& made);

void handle_action(ActionContext& ctx, const SelectObject& m);
void handle_action(ActionContext& ctx, const RemoveObject& m);
void handle_action(ActionContext& ctx, const MergeObjects& m);
void handle_action(ActionContext& ctx, const SplitObjectByComponents& m);
void handle_action(ActionContext& ctx, const SplitObjectByVisibility& m);
void handle_action(ActionContext& ctx, const ToggleObjectSolo& m);
void handle_action(ActionContext& ctx, const ToggleObjectMute& m);
void handle_action(ActionContext& ctx, const ShowAllObjects& m);
void handle_action(ActionContext& ctx, const SetObjectName& m);

// --- Target and edit-mesh import ---------------------------------------------------------
void handle_action(ActionContext& ctx, const SetTargetFromEditMesh& m);
void handle_action(ActionContext& ctx, const ImportTargetMesh& m);
void handle_action(ActionContext& ctx, const ImportEditMesh& m);

// --- Texture sets ----------------------------------------------------------------------
void handle_action(ActionContext& ctx, const CreateTextureSet& m);
void handle_action(ActionContext& ctx, const DuplicateTextureSet& m);
void handle_action(ActionContext& ctx, const RemoveTextureSet& m);
void handle_action(ActionContext& ctx, const RenameTextureSet& m);
void handle_action(ActionContext& ctx, const ClearBakedTiles& m);
void handle_action(ActionContext& ctx, const AssignTextureSetToObject& m);
void handle_action(ActionContext& ctx, const ChangeTexturePadding& m);
void handle_action(ActionContext& ctx, const ChangePackingSettings& m);
void handle_action(ActionContext& ctx, const ChangeTextureResolution& m);
void handle_action(ActionContext& ctx, const ClearObjectTextureSet& m);

}  // namespace tv::actions::internal
