// Seam requests end to end on the worker's side: the request checks (the
// face limit first), the model's failure text, pieces, and the per-edge
// prediction the application stores; and, with a shipped model, that the
// suggested seams cut simple shapes into disk charts.

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <variant>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "../weight_image.h"
#include "inference/requests/seam_request_parameters.h"
#include "inference/seam/seam_charts.h"
#include "inference/seam/seam_features.h"
#include "inference/seam/seam_request.h"
#include "inference/seam/seam_unwrap_check.h"
#include "models/model_files.h"
#include "seam_fixtures.h"
#include "document/inference_prediction.h"

namespace tv::inference::seam {
namespace {

using Entries = std::vector<document::SeamPrediction>;

const std::expected<SharedSeamNetwork, std::string>& golden_model() {
    static const auto model = load_seam_model(inference::fixtures::read_golden_file("seam_random_model.safetensors"));
    return model;
}

const std::expected<SharedSeamNetwork, std::string>& no_model() {
    static const std::expected<SharedSeamNetwork, std::string> model = std::unexpected("E389ea895");
    return model;
}

inference::requests::InferenceRequest request_for(editmesh::Mesh mesh,
                                                  inference::requests::SeamRequestParameters parameters = {}) {
    inference::requests::InferenceRequest request;
    request.kind = document::InferenceKind::Seam;
    request.mesh = std::make_shared<const editmesh::Mesh>(std::move(mesh));
    request.parameters = std::make_shared<const inference::requests::SeamRequestParameters>(parameters);
    return request;
}

std::string failure_text(const service::InferenceOutcome& outcome) {
    const auto* failure = std::get_if<inference::requests::InferenceResponse::Failure>(&outcome);
    return failure ? failure->text : "(no failure)";
}

const Entries* entries_of(const service::InferenceOutcome& outcome) {
    const auto* prediction = std::get_if<document::InferencePrediction>(&outcome);
    if (!prediction || prediction->kind != document::InferenceKind::Seam) return nullptr;
    return static_cast<const Entries*>(prediction->payload.get());
}

// A strip of `faces` quads.
editmesh::Mesh strip(std::uint32_t faces) {
    editmesh::Mesh mesh;
    for (std::uint32_t i = 0; i <= faces; ++i) {
        mesh.add_vertex({static_cast<float>(i), 0, 0});
        mesh.add_vertex({static_cast<float>(i), 1, 0});
    }
    for (std::uint32_t i = 0; i < faces; ++i) EXPECT_TRUE(mesh.add_face({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1}));
    return mesh;
}

TEST(SeamRequest, ParametersFollowCutDensityThresholdAndEffort) {
    using settings::InferenceModelEffort;
    struct Case {
        std::uint8_t density;
        InferenceModelEffort effort;
        double stop;
        std::uint64_t budget;
    };
    const Case cases[] = {{0, InferenceModelEffort::Low, 0.8, 100},
                          {1, InferenceModelEffort::Mid, 0.95, 400},
                          {2, InferenceModelEffort::High, 0.99, 2000},
                          {7, static_cast<InferenceModelEffort>(9), 0.95, 400}};
    for (const Case& c : cases) {
        const auto p = inference::requests::seam_request_parameters(c.density, 0.25f, c.effort);
        EXPECT_EQ(p.stop_confidence, c.stop);
        EXPECT_EQ(p.min_stop_confidence, 0.25);
        EXPECT_EQ(p.seam_budget, c.budget);
    }
}

TEST(SeamRequest, FaceLimitIsCheckedBeforeTheModel) {
    const std::atomic<bool> cancel{false};
    EXPECT_EQ(failure_text(answer_seam_request_with(request_for(strip(10001)), cancel, no_model)),
              "Seam inference supports meshes with at most 10000 faces");
    EXPECT_EQ(failure_text(answer_seam_request_with(request_for(strip(10000)), cancel, no_model)), "E389ea895");
}

TEST(SeamRequest, ThresholdsMustLieInTheUnitRange) {
    const std::atomic<bool> cancel{false};
    struct Case {
        double stop, min;
        const char* failure;  // null: answered
    };
    const Case cases[] = {{NAN, 0.5, "stop_confidence must be in 0..=1"},
                          {1.5, 0.5, "stop_confidence must be in 0..=1"},
                          {0.5, NAN, "min_stop_confidence must be in 0..=1"},
                          {0.5, -0.1, "min_stop_confidence must be in 0..=1"},
                          {1.0, 0.0, nullptr}};
    for (const Case& c : cases) {
        const auto outcome =
            answer_seam_request_with(request_for(fixtures::cube(), {c.stop, c.min, 10}), cancel, golden_model);
        if (c.failure) EXPECT_EQ(failure_text(outcome), c.failure);
        else EXPECT_NE(entries_of(outcome), nullptr) << failure_text(outcome);
    }
}

TEST(SeamRequest, ZeroBudgetAnswersNoSeams) {
    const std::atomic<bool> cancel{false};
    const auto outcome = answer_seam_request_with(request_for(fixtures::cube(), {0.5, 0.0, 0}), cancel, golden_model);
    const Entries* entries = entries_of(outcome);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), 12u);
    for (const document::SeamPrediction& e : *entries) EXPECT_EQ(std::pair(e.flags, e.loop_id), std::pair(0u, 0u));
}

TEST(SeamRequest, WireEdgesAtPolygonVerticesAreRefused) {
    const std::atomic<bool> cancel{false};
    editmesh::Mesh hanging = fixtures::cube();
    const editmesh::VertexId loose = hanging.add_vertex({3, 3, 3});
    const editmesh::HalfEdgeId h = hanging.new_edge(0, loose);
    hanging.topology.hcon[h].next = hanging.topology.hcon[h].prev = h + 1;
    hanging.topology.hcon[h + 1].next = hanging.topology.hcon[h + 1].prev = h;
    EXPECT_EQ(failure_text(answer_seam_request_with(request_for(std::move(hanging)), cancel, golden_model)),
              "Remove wire edges attached to polygon vertices before seam inference");
}

TEST(SeamRequest, TwoPiecesAreCutIndependentlyWithGroupsNumberedAcross) {
    editmesh::Mesh mesh = fixtures::cube();
    const editmesh::Mesh tube = fixtures::cylinder(6, 2, true);
    const auto offset = mesh.vertex_count();
    for (const base::Vec3& p : tube.vdata.positions) mesh.add_vertex(p + base::Vec3{5, 0, 0});
    for (editmesh::FaceId f = 0; f < tube.face_count(); ++f) {
        std::vector<editmesh::VertexId> corners;
        for (editmesh::HalfEdgeId c : tube.topology.face_halfedges(tube.topology.fcon[f]))
            corners.push_back(offset + tube.topology.hcon[c].vertex);
        ASSERT_TRUE(mesh.add_face(corners));
    }
    const std::atomic<bool> cancel{false};
    // No peak can clear a relative height of 1: every proposed edge is kept
    // (the normal charts would replace the cuts, which leave closed charts).
    const auto outcome =
        answer_seam_request_with(request_for(std::move(mesh), {1.0, 0.0, 3, false}), cancel, golden_model);
    const Entries* entries = entries_of(outcome);
    ASSERT_NE(entries, nullptr) << failure_text(outcome);
    std::size_t predicted = 0;
    std::set<std::uint32_t> groups;
    for (const document::SeamPrediction& e : *entries) {
        if (e.flags == 0) continue;
        ++predicted;
        groups.insert(e.loop_id);
    }
    EXPECT_EQ(predicted, 6u);  // three per piece
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(*groups.begin(), 0u);
    EXPECT_EQ(*groups.rbegin(), groups.size() - 1);
}

TEST(SeamRequest, CurveBelowTheAbsoluteConfidenceKeepsNothing) {
    const std::atomic<bool> cancel{false};
    const auto outcome =
        answer_seam_request_with(request_for(fixtures::cube(), {1.0, 1.0, 5, false}), cancel, golden_model);
    const Entries* entries = entries_of(outcome);
    ASSERT_NE(entries, nullptr) << failure_text(outcome);
    for (const document::SeamPrediction& e : *entries) EXPECT_EQ(e.flags, 0u);
}

void expect_disk_charts(const editmesh::Mesh& mesh, const Entries& entries);

// Where the walk keeps nothing (a curve under the floor) or leaves a chart
// that would not flatten (one slit edge: a disk holding six of the cube's
// eight corners), the normal charts cut the piece: the cube's one-face
// charts join into two strips of three faces with no corner inside, 8 cut
// edges. A flat strip, one disk chart already, stays uncut.
TEST(SeamRequest, NormalChartsCutWhereTheWalkLeavesNoUsableCut) {
    const std::atomic<bool> cancel{false};
    for (const inference::requests::SeamRequestParameters parameters :
         {inference::requests::SeamRequestParameters{1.0, 1.0, 5},
          inference::requests::SeamRequestParameters{1.0, 0.0, 1}}) {
        const auto outcome = answer_seam_request_with(request_for(fixtures::cube(), parameters), cancel, golden_model);
        const Entries* entries = entries_of(outcome);
        ASSERT_NE(entries, nullptr) << failure_text(outcome);
        std::size_t predicted = 0;
        for (const document::SeamPrediction& e : *entries) predicted += e.flags & 1u;
        EXPECT_EQ(predicted, 8u);
        expect_disk_charts(fixtures::cube(), *entries);
    }
    const auto flat = answer_seam_request_with(request_for(strip(4), {1.0, 1.0, 5}), cancel, golden_model);
    const Entries* entries = entries_of(flat);
    ASSERT_NE(entries, nullptr) << failure_text(flat);
    for (const document::SeamPrediction& e : *entries) EXPECT_EQ(e.flags, 0u);
}

// A smooth closed surface: the widest cone's charts would be several, but
// the whole piece split in two along one path gives halves whose unwrap
// neither folds nor lies over itself, and the fewer charts win.
TEST(SeamRequest, NormalChartsSplitASphereIntoFewCharts) {
    const std::atomic<bool> cancel{false};
    const editmesh::Mesh sphere = fixtures::sphere(8);
    const auto outcome = answer_seam_request_with(request_for(sphere.clone(), {1.0, 1.0, 5}), cancel, golden_model);
    const Entries* entries = entries_of(outcome);
    ASSERT_NE(entries, nullptr) << failure_text(outcome);
    auto built = fixtures::piece_graph(sphere);
    const SeamMesh& mesh = built.piece.mesh;
    EdgeCut cut(mesh.edges.size(), 0);
    for (std::size_t e = 0; e < cut.size(); ++e) cut[e] = (*entries)[built.piece.snapshot_edges[e]].flags & 1u;
    const std::vector<std::uint32_t> labels = chart_labels(mesh, cut);
    EXPECT_EQ(*std::max_element(labels.begin(), labels.end()) + 1, 2u);
    const UnwrapCheck check = check_unwrap(mesh, cut, cancel, true);
    EXPECT_TRUE(check.flat);
    expect_disk_charts(sphere, *entries);
}

TEST(SeamRequest, CancelledRequestIsCancelled) {
    const std::atomic<bool> cancel{true};
    const auto outcome = answer_seam_request_with(request_for(fixtures::cube()), cancel, golden_model);
    EXPECT_TRUE(std::holds_alternative<inference::requests::InferenceResponse::Cancelled>(outcome));
}

// Every chart that the predicted seams (and the mesh boundary) cut is a
// topological disk: Euler characteristic 1 and one simple boundary loop.
void expect_disk_charts(const editmesh::Mesh& mesh, const Entries& entries) {
    editmesh::Mesh cut = mesh.clone();
    for (std::size_t e = 0; e < entries.size(); ++e)
        if (entries[e].flags & 1u) cut.edata.flags[e] |= editmesh::kEdgeSeam;
    const auto built = fixtures::piece_graph(cut);
    const SeamGraph& graph = built.graph;
    const std::vector<float> deg = vertex_degrees(graph);
    SeamFeatureWorkspace ws(graph);
    seam_state_features(graph, deg, neighbour_edge_counts(graph.edges, deg), graph.seam, ws);
    for (std::size_t k = 0; k < ws.chart_faces.size(); ++k) {
        const std::int64_t chi = ws.chart_wedges[k] + ws.chart_faces[k] - ws.chart_uvedges[k];
        EXPECT_TRUE(chi == 1 && ws.chart_simple[k] == 1 && ws.chart_complex[k] == 0)
            << "chart " << k << ": Euler characteristic " << chi << ", " << ws.chart_simple[k] << " simple and "
            << ws.chart_complex[k] << " complex boundary loops";
    }
}

TEST(SeamRequest, DiskCheckAcceptsACubeNetOnly) {
    // Seams along a spanning path of the cube's vertices unfold it into one disk.
    const editmesh::Mesh cube = fixtures::cube();
    const auto graph = fixtures::piece_graph(cube).graph;
    Entries net(cube.edge_count());
    for (const auto& [a, b] : {std::pair(0u, 1u), {1u, 2u}, {2u, 3u}, {3u, 7u}, {7u, 6u}, {6u, 5u}, {5u, 4u}})
        net[*cube.topology.find_edge(a, b)] = {1, 0};
    expect_disk_charts(cube, net);
    const Entries none(cube.edge_count());
    EXPECT_NONFATAL_FAILURE(expect_disk_charts(cube, none), "chart 0: Euler characteristic 2");
}

TEST(SeamRequest, ShippedModelCutsCubeAndCylinderIntoDisks) {
    if (!models::find_manifest_entry(kSeamModelFile))
        GTEST_SKIP() << "no trained seam model is shipped (assets/models/seam.safetensors); this test runs once one is";
    const std::atomic<bool> cancel{false};
    // The shipped model learnt on meshes of a few dozen faces and more; on
    // the six-quad cube its stop curve stays under the floor, and the
    // normal charts cut it instead.
    for (const editmesh::Mesh& mesh :
         {fixtures::cube(), fixtures::subdivided_cube(2), fixtures::cylinder(12, 4, true)}) {
        const auto outcome = answer_seam_request(request_for(mesh.clone()), cancel);
        const Entries* entries = entries_of(outcome);
        ASSERT_NE(entries, nullptr) << failure_text(outcome);
        expect_disk_charts(mesh, *entries);
    }
}

}  // namespace
}  // namespace tv::inference::seam
