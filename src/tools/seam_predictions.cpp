/*
 * Reads the seam prediction held in an object's preview slot and turns chosen loops of it into
 * seam marks on the mesh. Accepting walks the entries twice: the first pass only checks, so a
 * refusal leaves the object untouched, and the second marks edges and clears their flags in a copy
 * that then replaces the slot's prediction.
 */
#include "tools/seam_predictions.h"

#include <utility>
#include <variant>

#include "document/inference_prediction.h"
#include "tools/internal/edge_marks.h"

namespace tv::tools {

namespace {

// The range is half-open: with a = 2 and b = 4, loops 2 and 3 qualify and 4 does not. An accepted
// entry has its flags set to 0, so it cannot qualify again.
bool qualifies(const document::SeamPrediction& entry, std::uint32_t a, std::uint32_t b) {
    return entry.flags == kSeamPredicted && a <= entry.loop_id && entry.loop_id < b;
}

}  // namespace

const SeamPredictionEntries* seam_prediction_entries(const document::Object& object) {
    return document::seam_prediction_of(object);
}

std::shared_ptr<const void> seam_prediction_handle(const document::Object& object) {
    const auto* pending = std::get_if<document::InferencePending>(&object.inference.preview);
    return pending && document::seam_prediction_of(object) ? pending->payload : nullptr;
}

bool accept_predicted_seam_loops(document::Object& object, std::uint32_t a, std::uint32_t b) {
    const SeamPredictionEntries* entries = seam_prediction_entries(object);
    if (!entries) return false;
    const std::size_t edge_count = object.editmesh.source_mesh.edata.flags.size();
    bool any = false;
    for (std::size_t e = 0; e < entries->size(); ++e) {
        if (!qualifies((*entries)[e], a, b)) continue;
        // An entry's index is its edge id. Surplus entries that do not qualify are passed over.
        if (e >= edge_count) return false;
        any = true;
    }
    if (!any) return false;
    // The prediction is shared with the views: accepted entries leave a copy.
    auto accepted = std::make_shared<SeamPredictionEntries>(*entries);
    for (std::size_t e = 0; e < accepted->size(); ++e) {
        document::SeamPrediction& entry = (*accepted)[e];
        if (!qualifies(entry, a, b)) continue;
        set_edge_mark(object, EdgeMarkerMode::Seam, static_cast<editmesh::EdgeId>(e), true);
        entry.flags = 0;
    }
    object.inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
        document::InferencePrediction{document::InferenceKind::Seam, std::move(accepted)})};
    object.inference.generation += 1;
    object.inference.seam_request_asked = 0;
    object.changes.topology_changed = true;
    return true;
}

}  // namespace tv::tools
