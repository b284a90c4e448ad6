// A seam request: request checks, the embedded seam model, the connected
// pieces of the snapshot, the network's walk on each piece, the stop curve
// cut, and the kept edges written back per snapshot edge with their seam
// group numbers. A piece whose walk cuts nothing, or leaves a chart that
// would not unwrap flat, gets the normal-chart cut instead (seam_charts.h):
// the walk alone leaves many real meshes at the default effort uncut, or
// slit once.

#include "inference/seam/seam_request.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "base/log.h"
#include "inference/requests/seam_request_parameters.h"
#include "inference/seam/seam_charts.h"
#include "inference/seam/seam_piece_cut.h"
#include "inference/seam/seam_model.h"
#include "inference/seam/seam_pieces.h"
#include "inference/seam/seam_run.h"
#include "document/inference_prediction.h"

namespace tv::inference::seam {
namespace {

using Entries = std::vector<document::SeamPrediction>;

bool is_cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// Works on the whole snapshot before it is split, because `build_piece` later reads a position for
// each vertex without a bounds check.
std::expected<void, std::string> check_request(const editmesh::Mesh& mesh,
                                               const inference::requests::SeamRequestParameters& parameters) {
    const auto in_unit_range = [](double x) { return std::isfinite(x) && x >= 0.0 && x <= 1.0; };
    if (!in_unit_range(parameters.stop_confidence)) return std::unexpected("stop_confidence must be in 0..=1");
    if (!in_unit_range(parameters.min_stop_confidence)) return std::unexpected("min_stop_confidence must be in 0..=1");
    // A mesh filled in only as far as the count check needs: the edge records are sized but left
    // at their defaults.
    SeamMesh counts;
    counts.topology = mesh.topology;
    counts.positions = mesh.vdata.positions;
    counts.edges.resize(mesh.edata.flags.size());
    counts.face_data_count = mesh.fdata.flags.size();
    counts.halfedge_data_count = mesh.hdata.uvs.size();
    if (auto checked = check_mesh_data_counts(counts); !checked) return checked;
    for (const base::Vec3& p : mesh.vdata.positions) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return std::unexpected("Nonfinite position");
    }
    return {};
}

// Numbers the kept edges' loop groups across the whole request.
class GroupNumbers {
public:
    // A label seen before in this piece returns its earlier number, a new one takes the next.
    // Labels 7, 7, 3 give 0, 0, 1; after `next_piece`, label 7 gives 2.
    std::expected<std::uint32_t, std::string> number(std::uint32_t loop_label) {
        if (const auto it = piece_.find(loop_label); it != piece_.end()) return it->second;
        // Stopping at the largest value keeps `next_` from wrapping to 0 and giving two groups the
        // same number.
        if (next_ == std::numeric_limits<std::uint32_t>::max()) return std::unexpected("Too many seam groups");
        piece_.emplace(loop_label, next_);
        return next_++;
    }
    // Labels have a meaning only within one piece, so the map is emptied while `next_` runs on.
    void next_piece() { piece_.clear(); }

private:
    std::uint32_t next_ = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> piece_;
};

// The walk's kept edges as a cut of the piece, with their loop labels.
EdgeCut walk_cut(const SeamPiece& piece, const SeamGraph& graph, const std::vector<std::uint8_t>& chosen,
                 std::vector<std::uint32_t>& group) {
    // The cut is indexed by piece edge but `chosen` by graph edge, and `graph_edge` links the two.
    // `build_piece` leaves that field unset, so this must run after `validate_seam_mesh`.
    EdgeCut cut(piece.mesh.edges.size(), 0);
    group.assign(piece.mesh.edges.size(), 0);
    for (std::size_t e = 0; e < piece.mesh.edges.size(); ++e) {
        const SeamEdgeRecord& record = piece.mesh.edges[e];
        if (!chosen[record.graph_edge]) continue;
        cut[e] = 1;
        group[e] = graph.loop_labels[record.graph_edge];
    }
    return cut;
}

// One piece: graph, walk, cut, and the kept edges into `entries`.
SeamResult<void> predict_piece(SeamPiece& piece, const SeamNetwork& network,
                               const inference::requests::SeamRequestParameters& parameters, GroupNumbers& groups,
                               Entries& entries, const std::atomic<bool>& cancel) {
    if (auto checked = check_mesh_data_counts(piece.mesh); !checked)
        return std::unexpected(SeamError::message(checked.error()));
    if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
    auto graph = validate_seam_mesh(piece.mesh, cancel);
    if (!graph) return std::unexpected(graph.error());
    if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());
    // The graph is moved into shared ownership, so from here on it is reached through `shared`
    // alone.
    const auto shared = std::make_shared<const SeamGraph>(std::move(*graph));
    // The user's seams on interior edges are where the walk starts.
    std::vector<std::uint8_t> state(shared->edge_count(), 0);
    // An edge set here is not eligible in the walk, so the walk's own cut holds new edges and not
    // the user's seams.
    for (const SeamEdgeRecord& record : piece.mesh.edges)
        state[record.graph_edge] = record.seam_mark && record.interior_mark ? 1 : 0;
    // The budget applies to each piece separately, not to the request as a whole.
    auto run = run_seam_inference(shared, network, state, parameters.seam_budget, cancel);
    if (!run) return std::unexpected(run.error());
    if (is_cancelled(cancel)) return std::unexpected(SeamError::cancel());

    const auto peak =
        stop_curve_peak(run->stop_probabilities, parameters.stop_confidence, parameters.min_stop_confidence);
    // Entry i of the stop curve was taken with i edges chosen, so a peak at 2 keeps the first two
    // edges. Without a peak all are kept: with 5 chosen, `cut` is 5, the last of 6 entries.
    const std::size_t cut = peak.value_or(run->chosen_edges.size());
    std::vector<std::uint8_t> chosen(shared->edge_count(), 0);
    // A peak has already passed this threshold. The test matters when there is none: if the final
    // stop probability is too low, the walk's whole proposal is dropped.
    if (run->stop_probabilities[cut] >= parameters.min_stop_confidence) {
        for (std::size_t i = 0; i < cut; ++i) chosen[run->chosen_edges[i]] = 1;
    }
    // Filled by `walk_cut`, which runs as an argument before `piece_cut` starts. `piece_cut` may
    // then replace the labels, so `group` must be read only after the cut is settled.
    std::vector<std::uint32_t> group;
    const EdgeCut kept =
        parameters.chart_fallback ? piece_cut(piece.mesh, walk_cut(piece, *shared, chosen, group), group, cancel)
                                  : walk_cut(piece, *shared, chosen, group);
    // Has to come before the first `number` call, or labels of the previous piece would be taken
    // for groups of this one.
    groups.next_piece();
    for (std::size_t e = 0; e < piece.mesh.edges.size(); ++e) {
        if (!kept[e]) continue;
        const auto number = groups.number(group[e]);
        if (!number) return std::unexpected(SeamError::message(number.error()));
        // Each snapshot edge belongs to at most one piece, so no piece overwrites another's
        // entries. Edges not kept stay at their default.
        entries[piece.snapshot_edges[e]] = {1, *number};
    }
    return {};
}

// Cancellation travels as an error through the inner functions and is turned back into its own
// outcome here, apart from real failures.
service::InferenceOutcome failure(const SeamError& error) {
    if (error.cancelled) return inference::requests::InferenceResponse::Cancelled{};
    return inference::requests::InferenceResponse::Failure{error.display()};
}

service::InferenceOutcome prediction(Entries entries) {
    return document::InferencePrediction{document::InferenceKind::Seam,
                                         std::make_shared<const Entries>(std::move(entries))};
}

}  // namespace

service::InferenceOutcome answer_seam_request(const inference::requests::InferenceRequest& request,
                                              const std::atomic<bool>& cancel) {
    return answer_seam_request_with(request, cancel, embedded_seam_model);
}

// The checks that cost little come first: cancellation, a missing mesh and the face limit are
// settled before the model is loaded, and the scan of all positions follows after that.
service::InferenceOutcome answer_seam_request_with(const inference::requests::InferenceRequest& request,
                                                   const std::atomic<bool>& cancel, const SeamModelSource& load_model) {
    if (is_cancelled(cancel)) return inference::requests::InferenceResponse::Cancelled{};
    if (!request.mesh) return inference::requests::InferenceResponse::Failure{"Empty mesh"};
    const editmesh::Mesh& mesh = *request.mesh;
    if (mesh.face_count() > inference::requests::kMaxSeamRequestFaces)
        return inference::requests::InferenceResponse::Failure{
            fmt::format("Seam inference supports meshes with at most {} faces",
                        inference::requests::kMaxSeamRequestFaces)};
    // Bound by reference, so the source must keep the returned object alive until the request is
    // answered.
    const auto& model = load_model();
    if (!model) return inference::requests::InferenceResponse::Failure{model.error()};
    if (is_cancelled(cancel)) return inference::requests::InferenceResponse::Cancelled{};
    // Missing parameters mean the defaults. The cast is unchecked: whoever builds a seam request
    // must attach exactly this parameter type.
    const inference::requests::SeamRequestParameters parameters =
        request.parameters ? *static_cast<const inference::requests::SeamRequestParameters*>(request.parameters.get())
                           : inference::requests::SeamRequestParameters{};
    if (auto checked = check_request(mesh, parameters); !checked)
        return inference::requests::InferenceResponse::Failure{checked.error()};
    // Sized before the early return, so even an answer without seams has one entry per snapshot
    // edge.
    Entries entries(mesh.edge_count());
    // With a budget of zero the chart fallback does not run either, since it is reached only
    // through `predict_piece`.
    if (mesh.face_count() == 0 || parameters.seam_budget == 0) return prediction(std::move(entries));

    auto pieces = split_seam_pieces(mesh, cancel);
    if (!pieces) return failure(pieces.error());
    // One numbering serves all pieces, which keeps group numbers distinct across the request.
    GroupNumbers groups;
    for (SeamPiece& piece : *pieces) {
        if (is_cancelled(cancel)) return inference::requests::InferenceResponse::Cancelled{};
        auto done = predict_piece(piece, **model, parameters, groups, entries, cancel);
        // The first failing piece ends the request, and entries already written for earlier pieces
        // are discarded.
        if (!done) return failure(done.error());
    }
    if (is_cancelled(cancel)) return inference::requests::InferenceResponse::Cancelled{};
    // Finding no seam is still a successful answer; it is only logged.
    if (std::none_of(entries.begin(), entries.end(), [](const document::SeamPrediction& e) { return e.flags != 0; }))
        base::log_info("[SeamInference] No seams suggested: no piece of {} faces needs a cut", mesh.face_count());
    return prediction(std::move(entries));
}

}  // namespace tv::inference::seam
