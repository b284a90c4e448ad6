#pragma once

// The view-side and per-object actions: camera navigation, whole-mesh
// selection, partial visibility, the stage actions, picking and framing,
// occlusion, cage offsets and sharp edges. Each overload is routed by the
// dispatcher (handlers.h); main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "actions/internal/action_context.h"
#include "document/history/recorders.h"
#include "view/framing.h"

namespace tv::actions::internal {

using appstate::AppState;

// --- Shared by the groups below ------------------------------------------------

document::Object* object_at(appstate::AppState& state, std::uint64_t index);

// Opens step `name` and stores the object's edit mesh into it. Null when
// the store failed; the user has then been told that the action was not done.
std::unique_ptr<document::EditMeshRecorder> open_edit_mesh_step(ActionContext& ctx, const std::string& name,
                                                                std::uint64_t object);

// The same for a step that changes only the object's selection: it keeps
// the selection flags and not the mesh.
std::unique_ptr<document::SelectionRecorder> open_selection_step(ActionContext& ctx, const std::string& name,
                                                                 std::uint64_t object);

// The change marks after an edit of flags or per-vertex values (attributes)
// or of what is shown and picked (topology).

// The stage value the active viewport shows (retopology without one).
std::uint8_t active_stage(const appstate::AppState& state);

// --- Selection -------------------------------------------------------------------

enum class ElementKind : std::uint8_t { Vertices = 0, Edges = 1, Faces = 2, UvIslands = 3, UvCorners = 4 };

// The element kind a tool edits: `tool_stage` is a stage index
// (document/stage.h); `uv_pick_mode` matters only for the pack stage's tool 8.
std::optional<ElementKind> element_kind_of_tool(std::uint8_t tool_stage, std::uint8_t tool, std::uint8_t uv_pick_mode);

// The element kind of the current tool of the active stage, none when no
// tool of the active stage carries one.
std::optional<ElementKind> current_element_kind(const appstate::AppState& state);

void handle_action(ActionContext& ctx, const ClearSelection& m);
void handle_action(ActionContext& ctx, const SelectAll& m);
void handle_action(ActionContext& ctx, const InvertSelection& m);
void handle_action(ActionContext& ctx, const SelectAllActive& m);
void handle_action(ActionContext& ctx, const InvertSelectionActive& m);
void handle_action(ActionContext& ctx, const DeleteSelectedActive& m);

// --- Partial visibility ------------------------------------------------------------

void handle_action(ActionContext& ctx, const ShowAllPartialVisibility& m);
void handle_action(ActionContext& ctx, const InvertPartialVisibility& m);

// --- Occlusion, cage offsets, sharp edges --------------------------------------------

void handle_action(ActionContext& ctx, const BeginOcclusionTweak& m);
void handle_action(ActionContext& ctx, const EndOcclusionTweak& m);
void handle_action(ActionContext& ctx, const EstimateDepthThreshold& m);
void handle_action(ActionContext& ctx, const SetDepthThreshold& m);
void handle_action(ActionContext& ctx, const DeleteBuildPoints& m);
void handle_action(ActionContext& ctx, const BeginCageOffsetDrag& m);
void handle_action(ActionContext& ctx, const UpdateCageOffsetDrag& m);
void handle_action(ActionContext& ctx, const SetCageOffset& m);
void handle_action(ActionContext& ctx, const SetAllCageOffsets& m);
void handle_action(ActionContext& ctx, const SmoothCageOffsets& m);
void handle_action(ActionContext& ctx, const SetAllSharpEdges& m);
void handle_action(ActionContext& ctx, const SetSharpByThreshold& m);

// --- Stage actions --------------------------------------------------------------------

void handle_action(ActionContext& ctx, const RunStageAction& m);
void handle_action(ActionContext& ctx, const RunUnwrapStageAction& m);
void handle_action(ActionContext& ctx, const PackIslands& m);
void handle_action(ActionContext& ctx, const BakeObjects& m);
void handle_action(ActionContext& ctx, const UnwrapIslands& m);

// --- Picking and framing ----------------------------------------------------------------

void handle_action(ActionContext& ctx, const FocusAtPointer& m);
void handle_action(ActionContext& ctx, const ToggleSoloAtPointer& m);
void handle_action(ActionContext& ctx, const FrameScene& m);
void handle_action(ActionContext& ctx, const FrameActiveObject& m);

// The box FrameActiveObject fits: none for a hidden object; its UVs in the
// pack stage; otherwise its shown faces and target triangles, each symmetry
// half clipped at its plane and mirrored, else its framing bounds.
std::optional<view::BoundingBox> shown_object_bounds(const document::Object& object, std::uint8_t stage);

// Starts the camera's travel to `box` in one viewport: seen from the current
// direction, or (front_view) looking down -z.
void frame_viewport(AppState& state, std::size_t viewport, const view::BoundingBox& box, bool front_view);

// --- Camera navigation ------------------------------------------------------------------

void handle_action(ActionContext& ctx, const ViewportCameraEvent& m);
void handle_action(ActionContext& ctx, const CameraEvent& m);


}  // namespace tv::actions::internal
