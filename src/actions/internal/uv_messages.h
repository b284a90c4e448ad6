#pragma once

// The dispatcher's handling of the UV messages: unwrap requests, the UV
// island and packing-area actions, the mesh clone, UV Distribute and the
// pack requests. Each runs on the main thread; the ones that start a
// background task do nothing without a task context.

#include "actions/dispatcher.h"
#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "uv/pack_tasks/pack_task.h"
#include "uv/unwrap_tasks/uv_action_context.h"

namespace tv::actions::internal {

using appstate::AppState;

// What the UV actions work on: the state's model, history, notifications
// and translations.
uv::UvActionContext uv_action_context(AppState& state);

// What a pack request needs: the task service, the user's packer and the
// history that receives the step when the packing ends.
uv::pack_tasks::PackContext pack_context(AppState& state, const TaskContext& tasks);

void handle_uv(AppState& state, const TaskContext* tasks, const UnwrapObjectIslands& m);
void handle_uv(AppState& state, const TaskContext* tasks, const UnwrapSelectedIslands& m);
void handle_uv(AppState& state, const TaskContext* tasks, const PackTextureSetIslands& m);
void handle_uv(AppState& state, const TaskContext* tasks, const PackSelectedIslands& m);

void handle_uv(AppState& state, const TaskContext* tasks, const ClearUvMapping& m);
void handle_uv(AppState& state, const TaskContext* tasks, const ClearUvSeams& m);
void handle_uv(AppState& state, const TaskContext* tasks, const AlignUvIslands& m);
void handle_uv(AppState& state, const TaskContext* tasks, const MakeGrid& m);
void handle_uv(AppState& state, const TaskContext* tasks, const OverlapUvIslands& m);
void handle_uv(AppState& state, const TaskContext* tasks, const ResetPackingArea& m);
void handle_uv(AppState& state, const TaskContext* tasks, const MovePackingAreaToNextUdim& m);
void handle_uv(AppState& state, const TaskContext* tasks, const HalfPackingArea& m);

void handle_uv(AppState& state, const TaskContext* tasks, const MeshClone& m);
void handle_uv(AppState& state, const TaskContext* tasks, const StartMeshClone& m);

void handle_uv(AppState& state, const TaskContext* tasks, const StartUvDistribute& m);
void handle_uv(AppState& state, const TaskContext* tasks, const ApplyUvDistribute& m);
void handle_uv(AppState& state, const TaskContext* tasks, const SetDistributeLayout& m);
void handle_uv(AppState& state, const TaskContext* tasks, const SetDistributeKeepScale& m);
void handle_uv(AppState& state, const TaskContext* tasks, const SetDistributeKeepRotation& m);

}  // namespace tv::actions::internal
