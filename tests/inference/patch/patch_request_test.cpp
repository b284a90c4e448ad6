// The whole answer to a fill request on the worker: a loop of quads on a
// cube's face with a hole, and what comes back.

#include "inference/patch/patch_request.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>

#include <tbb/task_arena.h>

#include "document/update/fill_preview.h"
#include "inference/patch/internal/learned_border_cache.h"
#include "patch_fixtures.h"

namespace tv::inference::patch {
namespace patch_request_test {

const char* const kNoPatch = "Patch inference failed to produce a valid mesh";

std::string failure_text(const service::InferenceOutcome& outcome) {
    const auto* failure = std::get_if<inference::requests::InferenceResponse::Failure>(&outcome);
    return failure ? failure->text : std::string("(no failure)");
}

// The 5 x 5 quads on the front face without the middle 3 x 3: a loop of 16
// quads around a hole whose border has 12 edges.
editmesh::Mesh framed_hole() { return fixtures::front_frame(5, 0.8f, 1, 4); }

// The snapshot's border edges around the hole (both ends inside the outer
// rim), as vertex pairs.
std::vector<std::pair<editmesh::VertexId, editmesh::VertexId>> hole_border(const editmesh::Mesh& mesh) {
    std::vector<std::pair<editmesh::VertexId, editmesh::VertexId>> edges;
    const editmesh::Topology& t = mesh.topology;
    const auto inner = [](editmesh::VertexId v) { return v % 6 >= 1 && v % 6 <= 4 && v / 6 >= 1 && v / 6 <= 4; };
    for (editmesh::HalfEdgeId h = 0; h < t.halfedge_count(); ++h) {
        if (t.hcon[h].face != editmesh::kNone) continue;
        const editmesh::VertexId a = t.hcon[editmesh::twin(h)].vertex, b = t.hcon[h].vertex;
        if (inner(a) && inner(b)) edges.emplace_back(a, b);
    }
    return edges;
}

TEST(PatchRequestTest, NothingToFillIsAnsweredWithoutAFailure) {
    // An empty edit mesh (a freshly imported target), with or without a
    // target, has no region to fill: the answer proposes nothing and shows
    // the user no failure.
    std::atomic<bool> cancel{false};
    for (bool with_target : {false, true}) {
        SCOPED_TRACE(with_target ? "target" : "no target");
        inference::requests::FillRequestParameters parameters = fixtures::front_parameters(256, 256);
        if (!with_target) parameters.target = nullptr;
        auto request = fixtures::fill_request(editmesh::Mesh{}, parameters);
        EXPECT_TRUE(std::holds_alternative<inference::requests::InferenceResponse::Cancelled>(
            answer_patch_request(request, cancel)))
            << failure_text(answer_patch_request(request, cancel));
    }
}

TEST(PatchRequestTest, RequestsThatCannotBeSolvedGiveTheFailureText) {
    std::atomic<bool> cancel{false};
    {  // viewport 3 x 800: no image
        auto request = fixtures::fill_request(framed_hole(), fixtures::front_parameters(3, 800));
        EXPECT_EQ(failure_text(answer_patch_request(request, cancel)), kNoPatch);
    }
    {  // no parameters at all
        auto request = fixtures::fill_request(framed_hole(), fixtures::front_parameters());
        request.parameters = nullptr;
        EXPECT_EQ(failure_text(answer_patch_request(request, cancel)), kNoPatch);
    }
    cancel = true;
    auto request = fixtures::fill_request(framed_hole(), fixtures::front_parameters());
    EXPECT_TRUE(std::holds_alternative<inference::requests::InferenceResponse::Cancelled>(
        answer_patch_request(request, cancel)));
}

// The answer is a ready fill preview for the snapshot whose faces border
// every edge around the hole.
void expect_hole_closed(const editmesh::Mesh& snapshot, const inference::requests::InferenceRequest& request) {
    std::atomic<bool> cancel{false};
    service::InferenceOutcome outcome = answer_patch_request(request, cancel);
    auto* prediction = std::get_if<document::InferencePrediction>(&outcome);
    ASSERT_NE(prediction, nullptr) << failure_text(outcome);
    EXPECT_EQ(prediction->kind, document::InferenceKind::Fill);
    auto preview = std::static_pointer_cast<const document::InferencePreview>(prediction->payload);
    ASSERT_NE(preview, nullptr);
    EXPECT_GT(preview->face_count(), 0u);
    EXPECT_EQ(preview->face_id_base, snapshot.face_count());
    EXPECT_EQ(preview->vertex_id_base, snapshot.vertex_count());
    EXPECT_GT(preview->triangles.triangle_count(), 0u);
    EXPECT_TRUE(preview->triangles.bvh.has_value());
    const document::InferencePreviewSlot slot = preview;
    const auto border = hole_border(snapshot);
    ASSERT_EQ(border.size(), 12u);
    for (auto [a, b] : border)
        EXPECT_TRUE(document::InferencePreview::find_face_with_edge(slot, a, b)) << a << "-" << b;
}

TEST(PatchRequestTest, AHoleInAQuadLoopGetsFacesThatCloseIt) {
    // With a guide drawn across the hole and "predict ahead" off, and with
    // "predict ahead" on and no guide (the region-field network's borders).
    struct Case {
        const char* name;
        bool guided;
    };
    for (const Case& c : {Case{"guide across the hole", true}, Case{"predict ahead", false}}) {
        SCOPED_TRACE(c.name);
        const editmesh::Mesh snapshot = framed_hole();
        std::vector<document::Guide> guides;
        inference::requests::FillRequestParameters parameters = fixtures::front_parameters();
        parameters.skip_learned_fields = c.guided;
        if (c.guided) {
            guides.resize(1);
            guides[0].points = {{{-0.5f, 0.0f, 1.0f}}, {{0.0f, 0.02f, 1.0f}}, {{0.5f, 0.0f, 1.0f}}};
        }
        auto request = fixtures::fill_request(snapshot.clone(), parameters, guides);
        expect_hole_closed(snapshot, request);
    }
}

TEST(PatchRequestTest, AQuadOnASquareTargetIsExtendedAlongGuidesOrAheadOrNotAtAll) {
    // One quad in the middle of a square target seen from in front, as the
    // program shows an imported square: with guides drawn from its lower
    // corners down to the target's border, the proposal fills the strip
    // between them; with "predict ahead" the proposal surrounds the quad;
    // with neither there is nothing to fill.
    struct Case {
        const char* name;
        bool guides, predict_ahead, proposal;
    };
    const float h = 0.27f;
    for (const Case& c : {Case{"guides", true, false, true}, Case{"predict ahead", false, true, true},
                          Case{"neither", false, false, false}}) {
        SCOPED_TRACE(c.name);
        editmesh::Mesh mesh;
        for (auto [x, y] : {std::pair{-h, -h}, {h, -h}, {h, h}, {-h, h}}) mesh.add_vertex({x, y, 0.0f});
        const std::array<editmesh::VertexId, 4> quad = {0, 1, 2, 3};
        (void)mesh.add_face(quad);
        inference::requests::FillRequestParameters parameters = fixtures::front_parameters(1920, 1080);
        parameters.camera = fixtures::front_camera(10.0f);
        parameters.camera.projection.value = 0.5585f;
        parameters.target = fixtures::square_target();
        parameters.skip_learned_fields = !c.predict_ahead;
        std::vector<document::Guide> guides;
        if (c.guides) {
            guides.resize(2);
            guides[0].points = {{{-h, -h, 0}}, {{-h, -0.6f, 0}}, {{-h, -1.0f, 0}}};
            guides[1].points = {{{h, -h, 0}}, {{h, -0.6f, 0}}, {{h, -1.0f, 0}}};
        }
        auto request = fixtures::fill_request(std::move(mesh), parameters, guides);
        std::atomic<bool> cancel{false};
        const service::InferenceOutcome outcome = answer_patch_request(request, cancel);
        const auto* prediction = std::get_if<document::InferencePrediction>(&outcome);
        if (!c.proposal) {  // nothing to fill is no failure
            EXPECT_TRUE(std::holds_alternative<inference::requests::InferenceResponse::Cancelled>(outcome))
                << failure_text(outcome);
            continue;
        }
        ASSERT_NE(prediction, nullptr) << failure_text(outcome);
        const document::InferencePreviewSlot slot =
            std::static_pointer_cast<const document::InferencePreview>(prediction->payload);
        // A proposed face borders the quad's lower side.
        EXPECT_TRUE(document::InferencePreview::find_face_with_edge(slot, 0, 1));
    }
}

// A closed guide loop drawn on bare target, with no edit mesh anywhere, is
// a region of its own: it is filled inside the loop, on a flat face and on
// a sphere, also when the stroke's end stops a little short of its start.
TEST(PatchRequestTest, AClosedGuideLoopAloneIsFilledInsideIt) {
    constexpr float kPi = 3.14159265f;
    const struct Case {
        const char* name;
        bool sphere;
        float radius, gap;  // the share of the loop left open at its end
    } cases[] = {
        {"a square on the cube's face", false, 0.5f, 0.0f},
        {"a circle on the sphere", true, 0.35f, 0.0f},
        {"a circle on the sphere, its end short of its start", true, 0.35f, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<document::Guide> guides(1);
        const int n = 80;
        for (int i = 0; i <= n - static_cast<int>(c.gap * n); ++i) {
            const float a = 2.0f * kPi * static_cast<float>(i) / static_cast<float>(n);
            float x = c.radius * std::cos(a), y = c.radius * std::sin(a);
            if (!c.sphere) {  // the circle pushed out onto its square
                const float m = std::max(std::fabs(std::cos(a)), std::fabs(std::sin(a)));
                x /= m;
                y /= m;
            }
            const float z = c.sphere ? std::sqrt(1.0f - x * x - y * y) : 1.0f;
            guides[0].points.push_back({{x, y, z}});
        }
        inference::requests::FillRequestParameters parameters = fixtures::front_parameters(512, 512);
        if (c.sphere) parameters.target = fixtures::sphere_target();
        auto request = fixtures::fill_request(editmesh::Mesh{}, parameters, guides);
        std::atomic<bool> cancel{false};
        const service::InferenceOutcome outcome = answer_patch_request(request, cancel);
        const auto* prediction = std::get_if<document::InferencePrediction>(&outcome);
        ASSERT_NE(prediction, nullptr) << failure_text(outcome);
        const auto* preview = static_cast<const document::InferencePreview*>(prediction->payload.get());
        EXPECT_GE(preview->face_count(), 4u);
        const float reach = c.sphere ? c.radius + 0.04f : c.radius * 1.42f + 0.04f;
        for (const document::PreviewPoint& p : *preview->points) {
            ASSERT_TRUE(p.is_new()) << "the mesh has no vertex to use";
            EXPECT_LE(std::hypot(p.position.x, p.position.y), reach) << "a vertex outside the loop";
        }
    }
}

// The preview's positions (bit for bit) and its faces' vertex loops.
struct ProposalShape {
    std::vector<std::array<std::uint32_t, 3>> positions;
    std::vector<std::vector<editmesh::VertexId>> faces;
    bool operator==(const ProposalShape&) const = default;
};

ProposalShape proposal_with_threads(const inference::requests::InferenceRequest& request, int threads) {
    // Without the borders of the run before, the network runs in this one.
    forget_learned_borders();
    service::InferenceOutcome outcome;
    tbb::task_arena arena(threads);
    arena.execute([&] {
        std::atomic<bool> cancel{false};
        outcome = answer_patch_request(request, cancel);
    });
    const auto* prediction = std::get_if<document::InferencePrediction>(&outcome);
    EXPECT_NE(prediction, nullptr) << failure_text(outcome);
    if (prediction == nullptr) return {};
    const auto& preview = *static_cast<const document::InferencePreview*>(prediction->payload.get());
    ProposalShape shape;
    for (const base::Vec3& p : preview.positions) shape.positions.push_back(std::bit_cast<std::array<std::uint32_t, 3>>(p));
    const editmesh::Topology& t = preview.topology;
    for (editmesh::FaceId f = 0; f < t.face_count(); ++f) {
        std::vector<editmesh::VertexId>& loop = shape.faces.emplace_back();
        editmesh::HalfEdgeId h = t.fcon[f];
        do {
            loop.push_back(t.hcon[h].vertex);
            h = t.hcon[h].next;
        } while (h != t.fcon[f] && loop.size() <= t.halfedge_count());
    }
    return shape;
}

TEST(PatchRequestTest, AheadProposalsAreTheSameOnOneThreadAndOnFour) {
    // "Predict ahead" on a hole whose border has 32 points: the network's
    // passes, the fill model's plans and the patch solves all spread over
    // the threads they are given.
    inference::requests::FillRequestParameters parameters = fixtures::front_parameters();
    parameters.skip_learned_fields = false;
    const auto request = fixtures::fill_request(fixtures::front_frame(12, 0.9f, 2, 10), parameters);
    const ProposalShape one = proposal_with_threads(request, 1);
    ASSERT_FALSE(one.faces.empty());
    EXPECT_EQ(proposal_with_threads(request, 4), one);
}

}  // namespace patch_request_test
}  // namespace tv::inference::patch
