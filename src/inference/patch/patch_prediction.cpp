// From the solver's solution to the fill preview (see the header).

#include "inference/patch/internal/patch_prediction.h"

#include <vector>

namespace tv::inference::patch {
namespace {

// Gives one point per vertex in the same order. The entries of the corner list, which fill_preview
// passes on unchanged, are positions in this list, so skipping or reordering a vertex would attach
// faces to the wrong points.
std::vector<document::PreviewPoint> preview_points(const std::vector<solver::SolutionVertex>& vertices) {
    std::vector<document::PreviewPoint> points;
    points.reserve(vertices.size());
    for (const solver::SolutionVertex& v : vertices) {
        points.push_back(v.kind == solver::SolutionVertex::Kind::Existing
                             ? document::PreviewPoint::existing(v.existing)
                             : document::PreviewPoint::new_point(v.position));
    }
    return points;
}

// Order and counts must stay as they are, because each face takes the next vertex_count corners:
// counts of 4 and 3 take corners 0 to 3 and 4 to 6.
std::vector<document::SolutionFace> preview_faces(const std::vector<solver::SolutionFace>& faces) {
    std::vector<document::SolutionFace> out;
    out.reserve(faces.size());
    for (const solver::SolutionFace& f : faces) out.push_back({f.patch, f.vertex_count});
    return out;
}

}  // namespace

std::expected<std::shared_ptr<const document::InferencePreview>, document::PreviewBuildError> fill_preview(
    const editmesh::Mesh& snapshot, const solver::SolutionTopology& solution, bool learned_fields_skipped) {
    static const std::vector<solver::SolutionVertex> kNoVertices;
    static const std::vector<solver::SolutionFace> kNoFaces;
    document::PreviewSolution lists;
    lists.points = std::make_shared<const std::vector<document::PreviewPoint>>(
        preview_points(solution.vertices ? *solution.vertices : kNoVertices));
    lists.faces = std::make_shared<const std::vector<document::SolutionFace>>(
        preview_faces(solution.faces ? *solution.faces : kNoFaces));
    // The corner list is shared with the solution, not copied, so it must not be edited in place
    // afterwards. A missing list becomes an empty one.
    lists.corners = solution.corners ? solution.corners : std::make_shared<const std::vector<std::uint32_t>>();
    for (const solver::FillFaceOutcome& outcome : solution.outcomes)
        lists.aux_records.push_back({outcome.kind, outcome.halfedge});

    // The topology comes first because the loop tags are worked out from it, and both steps read
    // lists, which the build call below moves away.
    auto geometry =
        document::build_preview_topology(snapshot.vdata.positions, *lists.points, *lists.faces, *lists.corners);
    if (!geometry) return std::unexpected(geometry.error());
    std::vector<std::uint16_t> tags = document::continue_loop_tags(*lists.points, geometry->topology, snapshot);
    return std::make_shared<const document::InferencePreview>(
        document::InferencePreview::build(std::move(lists), std::move(*geometry), std::move(tags),
                                          snapshot.face_count(), snapshot.vertex_count(),
                                          learned_fields_skipped ? 1 : 0));
}

}  // namespace tv::inference::patch
