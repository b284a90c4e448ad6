#pragma once

// How a tool opens an undoable edit-mesh step, and the mirror transforms of
// an object's symmetry.
//
// A tool stores the "before" copy of every mesh it is about to change
// before it changes any; when that cannot be done (the temporary folder is
// not writable, the disk is full) the edit is refused: the step is dropped
// with whatever it had written, the interaction's failure list gets the
// text the user is shown, and the tool leaves the meshes alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mat4.h"
#include "base/small_vector.h"
#include "document/history/recorders.h"
#include "document/model.h"
#include "editmesh/symmetry.h"
#include "tools/tool_context.h"

namespace tv::tools {

// The objects a tool in a view of `viewport_kind` edits together, in model
// order: the active object, or in the UV and bake views every object of
// its texture set when that set edits its objects together.
base::SmallVector<std::uint64_t, 4> editing_object_indices(const document::Model& model,
                                                           std::uint8_t viewport_kind);

// A new step named `name` in `store` (the process's store when null).
std::unique_ptr<document::EditMeshRecorder> open_edit_step(std::string name,
                                                           std::shared_ptr<document::SnapshotStore> store = nullptr);

// Stores the edit mesh of every editing object, in order; the first
// failure drops the step (its folder with it) and gives null.
std::unique_ptr<document::EditMeshRecorder> store_editing_objects(std::unique_ptr<document::EditMeshRecorder> step,
                                                                  const document::Model& model,
                                                                  std::uint8_t viewport_kind);

// open_edit_step and store_editing_objects for the interaction's view and
// store. Null when the step cannot be recorded: the refusal text is then
// added to the context's failures and the tool must not change the meshes.
std::unique_ptr<document::EditMeshRecorder> begin_edit_step(ToolContext& context, const document::Model& model,
                                                            std::string_view name);

// The same for a tool that holds its step over a drag: the step opens into
// `held`. A step already held there records an earlier edit of this
// interaction that the history does not have yet (a second press before
// the release): it stays, its "before" copies older than both edits, so
// the two edits make one step and neither is lost; the editing objects it
// lacks are stored into it. False when the edit cannot be recorded: the
// refusal text is added to the context's failures, the tool must not
// change the meshes, and a step held before is still held.
bool begin_edit_step(ToolContext& context, const document::Model& model, std::string_view name,
                     std::unique_ptr<document::EditMeshRecorder>& held);
bool begin_edit_step(ToolContext& context, const document::Model& model, std::string_view name,
                     std::unique_ptr<document::Recorder>& held);

// The same for a step that changes only the selection of the editing
// objects: it keeps their selection flags (document::SelectionRecorder)
// rather than their meshes. A selection step held in `held` gets the
// editing objects it lacks; a held step of another kind is extended as
// above.
bool begin_selection_step(ToolContext& context, const document::Model& model, std::string_view name,
                          std::unique_ptr<document::Recorder>& held);

// Adds the refusal of step `name` (its undo could not be recorded) to the
// context's failures.
void refuse_unrecorded_edit(ToolContext& context, std::string_view name);

// The identity, then for each enabled axis (x, y, z in order) the
// reflection of every transform already listed: 1, 2, 4 or 8 matrices in
// the order I, Rx, Ry, Ry Rx, Rz, Rz Rx, Rz Ry, Rz Ry Rx (enabled ones).
base::SmallVector<base::Mat4, 8> mirror_transforms(const editmesh::Symmetry& symmetry);

// The change marks after a tool moved elements of `object`: its UVs
// (`uv`) or its vertex positions.
void mark_elements_moved(document::Object& object, bool uv);

// What the moving tools (the brushes, Tweak) change of an object: its
// positions, UVs and cage offsets. Copied for the editing objects at a
// press, they tell at the release whether the drag moved anything; one
// that did not is no step.
struct MovableValues {
    std::vector<base::Vec3> positions;
    std::vector<base::Vec2> uvs;
    std::vector<float> cage_offsets;
};

std::vector<MovableValues> movable_values(const document::Model& model, std::uint8_t viewport_kind);

// Equal bit for bit, as the document stores them.
bool same_movable_values(const std::vector<MovableValues>& a, const std::vector<MovableValues>& b);

// What the building tools (Poly Build, PolyLoop, the Pencil's gestures)
// change of an object: its mesh and its build points. Copied for the
// editing objects when a step opens, they tell at the release whether the
// interaction changed anything; one that did not is no step.
struct EditMeshContents {
    editmesh::Mesh mesh;
    std::vector<base::Vec3> build_points;
};

std::vector<EditMeshContents> edit_mesh_contents(const document::Model& model, std::uint8_t viewport_kind);

bool same_edit_mesh_contents(const std::vector<EditMeshContents>& a, const std::vector<EditMeshContents>& b);

}  // namespace tv::tools
