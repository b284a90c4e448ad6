// Actions on what the learned inference and the mirror frame keep on an
// object: clearing the inference guides, accepting every predicted seam,
// clearing the target's regions, and resetting the symmetry frame's
// translation or rotation (or moving it to the target's centre).
//
// The seam prediction's form and its acceptance: tools/seam_predictions.h.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "actions/internal/mesh_edit_actions.h"
#include "document/history/recorders.h"
#include "document/update/update_pass.h"
#include "inference/requests/inference_requests.h"
#include "tools/seam_predictions.h"
#include "view/transform.h"
#include "view/viewport_state.h"

namespace tv::actions::internal {

namespace {

using document::Object;
using editmesh::Vec3;
// The box centre of every piece of the object's mesh target, when each
// piece has a built hierarchy.
std::optional<Vec3> target_centre(const Object& object) {
    // One piece without a built hierarchy makes the whole result empty, so the origin is not moved
    // to the centre of only part of the target.
    if (!object.target) return std::nullopt;
    const auto* pieces = object.target->pieces();
    if (!pieces || pieces->empty()) return std::nullopt;
    // These zeros are never merged into the box: piece 0 overwrites both corners, otherwise the
    // origin would always be inside it.
    Vec3 lo{}, hi{};
    for (std::size_t i = 0; i < pieces->size(); ++i) {
        const editmesh::MeshBvh* bvh = document::built_target_bvh(object, i);
        if (!bvh || bvh->nodes().empty()) return std::nullopt;
        // Node 0 is the root, so its bounds stand for the whole piece and no vertices need to be
        // visited.
        const auto& root = bvh->nodes()[0];
        lo = i == 0 ? root.bounds_min
                    : Vec3{std::min(lo.x, root.bounds_min.x), std::min(lo.y, root.bounds_min.y),
                           std::min(lo.z, root.bounds_min.z)};
        hi = i == 0 ? root.bounds_max
                    : Vec3{std::max(hi.x, root.bounds_max.x), std::max(hi.y, root.bounds_max.y),
                           std::max(hi.z, root.bounds_max.z)};
    }
    // This is the middle of the combined box, not the mean of the piece centres. Pieces spanning 0
    // to 2 and 4 to 10 along x give 5, where the mean of their centres would be 4.
    return (lo + hi) * 0.5f;
}

// The frame after the reset of `mode`: 0 clears the translation, 1 the
// rotation, any other moves the origin to the target's centre.
std::optional<editmesh::Mat4Columns> reset_frame(const Object& object, std::uint8_t mode) {
    // Works on a copy, so the caller can compare the result with the current frame before anything
    // is recorded. Columns 0 to 2 hold the axes and column 3 the translation.
    editmesh::Mat4Columns m = object.editmesh.symmetry.local_space;
    if (mode == 0) {
        m[3] = {0.0f, 0.0f, 0.0f, 1.0f};
    } else if (mode == 1) {
        // Replacing the three axis columns also removes any scale they carry; the translation in
        // column 3 stays.
        for (int c = 0; c < 3; ++c) m[c] = editmesh::kIdentityColumns[c];
        m[3][3] = 1.0f;
    } else {
        const auto centre = target_centre(object);
        // Only this mode can fail; the caller then leaves the frame as it is.
        if (!centre) return std::nullopt;
        m[3] = {centre->x, centre->y, centre->z, 1.0f};
    }
    return m;
}

}  // namespace

void handle_action(ActionContext& ctx, const ClearInferenceGuides& m) {
    static constexpr std::string_view kStep = "Clear Inference Guides";
    auto& objects = ctx.state.model.objects;
    if (m.object >= objects.size()) return;
    Object& object = objects[m.object];
    // Set before the test for guides, so the request marks inference as due even when there is
    // nothing to clear and no undo step is made.
    ctx.state.document_side.open_changes.inference_due = true;
    if (object.inference_guides.empty()) return;
    auto recorder = std::make_unique<document::EditMeshRecorder>(ctx.entry(std::string(kStep)));
    // The guides must be stored while they still exist. If that fails, they and the inference
    // state stay untouched.
    if (!recorder->store_inference_guides(objects, m.object)) {
        ctx.refuse_without_undo(kStep);
        return;
    }
    auto& inference = object.inference;
    // A new generation makes requests that carry the old number stale: ApplyAllPredictedSeams
    // compares its own number with this one and does nothing on a mismatch.
    inference.generation += 1;
    inference.preview = std::monostate{};
    inference.seam_request_sent = 0;
    inference.seam_unanswered = 0;
    inference.result_changed = 1;
    for (auto& cache : inference.preview_draw_caches) {
        // A draw cache still in use keeps its data; only the idle ones are released here.
        if (!cache.in_use) cache.data.reset();
    }
    object.inference_guides.clear();
    ctx.push(std::move(recorder));
}

// Runs only for seam inference and only on the active object, which is also the one the recorder
// below stores.
void handle_action(ActionContext& ctx, const ApplyAllPredictedSeams& m) {
    static constexpr std::string_view kStep = "Apply All Predicted Seams";
    auto& model = ctx.state.model;
    if (ctx.state.inference_kind() != document::InferenceKind::Seam) return;
    if (!model.active_object || *model.active_object != m.object || m.object >= model.objects.size()) return;
    Object& object = model.objects[m.object];
    // The token and the generation must both match, so a request made for another object at this
    // index, or for an earlier prediction, is dropped.
    if (object.token != m.token || object.inference.generation != m.generation) return;
    const tools::SeamPredictionEntries* entries = tools::seam_prediction_entries(object);
    if (!entries) return;
    std::uint32_t largest = 0;
    bool any = false;
    for (const auto& entry : *entries) {
        // This is an equality test, not a bit test: an entry with any further flag set is passed
        // over.
        if (entry.flags != tools::kSeamPredicted) continue;
        // Predicted loops 2, 7 and 4 give 7, and the bound passed on below is then 8. The separate
        // any flag is needed because 0 can itself be a loop id.
        largest = any ? std::max(largest, entry.loop_id) : entry.loop_id;
        any = true;
    }
    if (!any) return;

    auto recorder = document::EditMeshRecorder::store_active_or_discard(std::make_unique<document::EditMeshRecorder>(
                                                                            ctx.entry(std::string(kStep))),
                                                                        model);
    if (!recorder) {
        ctx.refuse_without_undo(kStep);
        return;
    }
    // A group id of u32 max leaves the bound at the largest id itself.
    const std::uint32_t end = largest == std::numeric_limits<std::uint32_t>::max() ? largest : largest + 1;
    // When nothing is accepted the recorder is destroyed without being pushed, so no undo step
    // appears and the requests in flight go on.
    if (!tools::accept_predicted_seam_loops(object, 0, end)) return;
    ctx.state.document_side.inference.cancel_in_flight();
    ctx.push(std::move(recorder));
    view::invalidate_view_cache(ctx.state.viewports, "apply_all_predicted_seams");
}

void handle_action(ActionContext& ctx, const ResetSymmetryOrigin& m) {
    static constexpr std::string_view kStep = "Modify Symmetry Origin";
    auto& objects = ctx.state.model.objects;
    if (m.object >= objects.size()) return;
    Object& object = objects[m.object];
    const auto frame = reset_frame(object, m.value);
    auto& symmetry = object.editmesh.symmetry;
    // A reset that would not alter the frame ends here, before an undo step is made.
    if (!frame || *frame == symmetry.local_space) return;
    auto recorder = std::make_unique<document::EditMeshRecorder>(ctx.entry(std::string(kStep)));
    // The snapshot has to precede the assignments below, or undo would restore the new frame.
    if (!recorder->store_edit_mesh(objects, m.object)) {
        ctx.refuse_without_undo(kStep);
        return;
    }
    // The matrix and its inverse must change together: symmetric_bounds goes into the frame with
    // one and out with the other.
    symmetry.local_space = *frame;
    symmetry.local_space_inv = view::inverse(*frame);
    mark_changed(object, MeshChange::Topology);
    ctx.push(std::move(recorder));
}

void handle_action(ActionContext& ctx, const ClearRegions& m) {
    static constexpr std::string_view kStep = "Clear Regions";
    auto& objects = ctx.state.model.objects;
    if (m.object >= objects.size() || !objects[m.object].target) return;
    auto* pieces = objects[m.object].target->pieces();
    // With no regions on any piece the action ends without an undo step.
    if (!pieces || std::none_of(pieces->begin(), pieces->end(), [](const auto& p) { return p.has_regions(); })) {
        return;
    }
    // Regions belong to the target's pieces rather than the edit mesh, hence a different recorder
    // from the other actions here.
    auto recorder = std::make_unique<document::RegionRecorder>(ctx.entry(std::string(kStep)));
    if (!recorder->store(objects, m.object)) {
        ctx.refuse_without_undo(kStep);
        return;
    }
    // Visits every piece, including those that had no regions, and marks each dirty before its
    // regions are emptied.
    for (auto& piece : *pieces) {
        piece.regions_dirty = true;
        auto regions = piece.write_regions();
        regions->clear();
    }
    ctx.push(std::move(recorder));
}

}  // namespace tv::actions::internal
