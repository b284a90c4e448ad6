/*
 * Checks what the control panel shows about predictions: the seam controls in the Unwrap stage,
 * the guides in Retopology, the spinner and the text for an empty result. A test either stores a
 * prediction in the object itself or drives the submit and collect calls of the inference state
 * with a fake channel, then reads the panel's texts and posted messages. The order of calls
 * matters: show sets the stage and rebuilds, so state prepared before it is visible at once, while
 * a change made after it needs the device to run frames.
 */
#include <gtest/gtest.h>

#include "actions/document_message.h"
#include "appstate/silent_inference_channel.h"
#include "control_screen.h"
#include "inference/requests/inference_requests.h"
#include "panels/control/internal/suggestions_panel.h"
#include "document/inference_prediction.h"

namespace tv::panels::control {
namespace suggestions_panel_test {

using document::Stage;
using testing::ControlScreen;

// A closed fan of `faces` triangles around one vertex.
editmesh::Mesh fan_of(std::uint32_t faces) { return test_support::fan(faces, true); }

TEST(SuggestionsPanel, SeamSuggestionsStopAtTenThousandFaces) {
    const struct {
        std::uint32_t faces;
        bool notice;
    } rows[] = {{10'000, false}, {10'001, true}};
    // Both sides of the limit are tried: 10,000 faces still get the controls, one more face
    // replaces them with the notice.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.faces);
        ControlScreen screen;
        screen.add_object();
        // Swapped in after add_object, which has already made the object active; the check below
        // confirms that the fan has exactly the wanted number of faces.
        screen.state().model.objects[0].editmesh.source_mesh = fan_of(row.faces);
        ASSERT_EQ(screen.state().model.objects[0].editmesh.source_mesh.face_count(), row.faces);
        screen.show(Stage::Unwrap, 0);
        const std::string texts = screen.device.texts("main_control_panel");
        // Compared as a whole, not searched, so the notice must be the only text in the panel.
        EXPECT_EQ(texts == "Seam suggestions support up to 10,000 faces", row.notice) << texts;
        EXPECT_EQ(screen.device.has("Cut Density"), !row.notice);
        EXPECT_EQ(screen.device.has("Apply all seams"), !row.notice);
    }
}

TEST(SuggestionsPanel, WithoutAnActiveObjectApplyAllSeamsIsDisabled) {
    ControlScreen screen;
    screen.show(Stage::Unwrap, 0);
    // Shows that the seam controls are built even with no object, so the tap below meets a
    // disabled button and not a panel without one.
    ASSERT_TRUE(screen.device.has("Cut Density"));
    screen.device.tap("Apply all seams");
    EXPECT_TRUE(screen.device.posted().empty());
}

TEST(SuggestionsPanel, ApplyAllSeamsNamesTheObjectAndItsPrediction) {
    ControlScreen screen;
    screen.add_object();
    // The reference stays valid because no object is added after it; another push_back could move
    // the vector's storage.
    document::Object& object = screen.state().model.objects[0];
    const auto entries =
        std::make_shared<const std::vector<document::SeamPrediction>>(std::vector<document::SeamPrediction>{{0, 0}, {1, 3}});
    object.inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
        document::InferencePrediction{document::InferenceKind::Seam, entries})};
    // Set by hand before the panel is built, so the message can match only by carrying the
    // object's own number.
    object.inference.generation = 7;
    screen.show(Stage::Unwrap, 0);
    screen.device.tap("Apply all seams");
    const auto posted = screen.device.posted_of<actions::DocumentMessage>();
    ASSERT_EQ(posted.size(), 1u);
    const auto* apply = std::get_if<actions::ApplyAllPredictedSeams>(&posted[0]->payload);
    ASSERT_NE(apply, nullptr);
    EXPECT_EQ(apply->object, 0u);
    EXPECT_EQ(apply->generation, 7u);
    EXPECT_EQ(apply->token, object.token);
}

TEST(SuggestionsPanel, CutDensityIsTheSeamCutCountSetting) {
    ControlScreen screen;
    screen.add_object();
    screen.show(Stage::Unwrap, 0);
    EXPECT_EQ(screen.state().tool_settings.uv_seam_cut_count.value, 1);
    screen.device.tap("High");
    EXPECT_EQ(screen.state().tool_settings.uv_seam_cut_count.value, 2);
}

TEST(SuggestionsPanel, OnlyGuidesThatMoveCount) {
    const auto guide = [](std::vector<editmesh::Vec3> points) {
        document::Guide g;
        for (const auto& p : points) g.points.push_back({p});
        return g;
    };
    // The first and last guides count, which gives 2. The last one repeats its start point but
    // then moves 0.5 in y, so a repeated point alone does not rule a guide out.
    const std::vector<document::Guide> guides = {
        guide({{0, 0, 0}, {1, 0, 0}}),
        guide({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}),  // all its points coincide
        guide({{2, 2, 2}}),                        // a single point
        guide({{0, 0, 0}, {0, 0, 0}, {0, 0.5f, 0}}),
    };
    EXPECT_EQ(usable_guide_count(guides), 2u);

    ControlScreen screen;
    screen.add_object();
    screen.state().model.objects[0].inference_guides = guides;
    screen.show(Stage::Retopology, 0);
    // Searched for, not compared as a whole, because the panel may hold other texts in this stage.
    EXPECT_NE(screen.device.texts("main_control_panel").find("Prediction uses 2 guides"), std::string::npos);
    screen.device.tap("Clear Guides");
    const auto posted = screen.device.posted_of<actions::DocumentMessage>();
    ASSERT_FALSE(posted.empty());
    EXPECT_TRUE(std::holds_alternative<actions::ClearInferenceGuides>(posted[0]->payload));
}

// Gives the stage whose panel shows the spinner for a kind: Fill belongs to Retopology, and
// anything else is taken as Unwrap.
Stage stage_of(document::InferenceKind kind) {
    return kind == document::InferenceKind::Fill ? Stage::Retopology : Stage::Unwrap;
}

// A channel that answers each request with a failure when told to.
class AnsweringChannel final : public inference::requests::InferenceChannel {
public:
    // The id is the number of requests so far, counted after the push, so the first request gets 1
    // and the second 2.
    std::expected<std::uint64_t, std::string> submit(inference::requests::InferenceRequest request) override {
        kinds.push_back(request.kind);
        return kinds.size();
    }
    std::optional<inference::requests::InferenceResponse> try_receive() override {
        // Answers once per request to do so: the flag is cleared below, so a caller that reads
        // until nothing is left gets one response and then stops.
        if (!answer_next || kinds.empty()) return std::nullopt;
        answer_next = false;
        // Size and last entry together name the latest request, with the same id that submit
        // returned for it; earlier requests are never answered.
        return inference::requests::InferenceResponse{kinds.size(), kinds.back(),
                                                      inference::requests::InferenceResponse::Failure{"no model"}};
    }
    bool worker_alive() const override { return true; }

    // Both the log of requests and the source of their ids, so removing entries would give an id
    // out twice.
    std::vector<document::InferenceKind> kinds;
    bool answer_next = false;
};

// The spinner follows the request in flight of the stage's own kind; the
// panel notices each change itself, without a rebuild of its layer.
TEST(SuggestionsPanel, TheSpinnerShowsOnlyWhileARequestIsInFlight) {
    for (const auto kind : {document::InferenceKind::Fill, document::InferenceKind::Seam}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ControlScreen screen;
        screen.add_object();
        screen.show(stage_of(kind), 0);
        EXPECT_FALSE(screen.device.has("suggestions_spinner"));

        AnsweringChannel channel;
        inference::requests::InferenceFrame frame;
        // Asks for the kind that belongs to the stage shown above; the spinner follows only that
        // kind.
        frame.wanted = kind;
        frame.has_active_viewport = true;
        auto& requests = screen.state().document_side.inference;
        requests.submit(screen.state().model, frame, channel);
        // Makes sure a request is really under way, so a missing spinner below would be the
        // panel's doing.
        ASSERT_TRUE(requests.in_flight());
        // The panel notices the change at one frame's tick and rebuilds at the next.
        screen.device.frame();
        screen.device.frame();
        EXPECT_TRUE(screen.device.has("suggestions_spinner"));

        channel.answer_next = true;
        // Takes the failure from the channel, which ends the request; no prediction is stored, yet
        // the spinner still has to go.
        requests.collect(screen.state().model, kind, channel, screen.state().notifications);
        ASSERT_FALSE(requests.in_flight());
        // A single frame must be enough to remove the spinner, while two are run before it is
        // expected to appear.
        screen.device.frame();
        EXPECT_FALSE(screen.device.has("suggestions_spinner"));
    }
}

TEST(SuggestionsPanel, ACancelledPredictionRemovesItsSpinnerAtTheNextFrame) {
    for (const auto kind : {document::InferenceKind::Fill, document::InferenceKind::Seam}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ControlScreen screen;
        screen.add_object();
        appstate::test::SilentInferenceChannel channel;
        // Sent before show, whose rebuild then includes the spinner at once; only the cancellation
        // is left for a frame to pick up.
        appstate::test::send_unanswered_request(screen.state(), channel, kind);
        screen.show(stage_of(kind), 0);
        ASSERT_TRUE(screen.device.has("suggestions_spinner"));
        screen.state().cancel_inference_request();
        screen.device.frame();
        EXPECT_FALSE(screen.device.has("suggestions_spinner"));
    }
}

// A channel that refuses every request.
class RefusingChannel final : public inference::requests::InferenceChannel {
public:
    // Counts the attempt before refusing it, so a test can tell one refused request from a
    // repeated one.
    std::expected<std::uint64_t, std::string> submit(inference::requests::InferenceRequest) override {
        ++submitted;
        return std::unexpected("the worker is gone");
    }
    std::optional<inference::requests::InferenceResponse> try_receive() override { return std::nullopt; }
    bool worker_alive() const override { return false; }
    int submitted = 0;
};

// Puts a seam prediction into the object as its pending preview, with no channel involved. An
// entry whose first field is not zero counts as a suggestion: {{0, 0}, {1, 0}} suggests something,
// {{0, 0}, {0, 0}} does not.
void store_seam_prediction(document::Object& object, std::vector<document::SeamPrediction> entries) {
    object.inference.preview = document::InferencePending{std::make_shared<const document::InferencePrediction>(
        document::InferencePrediction{document::InferenceKind::Seam,
                                      std::make_shared<const std::vector<document::SeamPrediction>>(std::move(entries))})};
}

// The panel says so when a seam request ends without a suggestion, instead
// of a spinner that goes away with nothing else changed.
TEST(SuggestionsPanel, SaysWhenNothingIsSuggested) {
    constexpr std::string_view kText = "No seams suggested for this mesh";
    ControlScreen nothing_marked;
    nothing_marked.add_object();
    // A prediction exists here, but none of its entries is marked. The density choice stays
    // available, while the apply button must post nothing.
    store_seam_prediction(nothing_marked.state().model.objects[0], {{0, 0}, {0, 0}});
    nothing_marked.show(Stage::Unwrap, 0);
    EXPECT_TRUE(nothing_marked.device.has(kText));
    EXPECT_TRUE(nothing_marked.device.has("Cut Density"));
    nothing_marked.device.tap("Apply all seams");
    EXPECT_TRUE(nothing_marked.device.posted().empty());

    ControlScreen marked;
    marked.add_object();
    // One marked entry is enough to keep the text away, even with a zero in its second field.
    store_seam_prediction(marked.state().model.objects[0], {{0, 0}, {1, 0}});
    marked.show(Stage::Unwrap, 0);
    EXPECT_FALSE(marked.device.has(kText));

    // A failed answer: no text while the request is in flight, then the text.
    ControlScreen failed;
    failed.add_object();
    AnsweringChannel channel;
    inference::requests::InferenceFrame frame;
    frame.wanted = document::InferenceKind::Seam;
    frame.has_active_viewport = true;
    auto& requests = failed.state().document_side.inference;
    requests.submit(failed.state().model, frame, channel);
    // Shown with the request still unanswered: having no prediction yet must not be taken for an
    // empty result.
    failed.show(Stage::Unwrap, 0);
    EXPECT_FALSE(failed.device.has(kText));
    channel.answer_next = true;
    requests.collect(failed.state().model, document::InferenceKind::Seam, channel, failed.state().notifications);
    // Two frames, as for the spinner: the change is noticed in one and the panel rebuilt in the
    // next.
    failed.device.frame();
    failed.device.frame();
    EXPECT_TRUE(failed.device.has(kText));
    // A new request (a Cut Density change cancels and asks again) hides it.
    failed.state().cancel_inference_request();
    requests.submit(failed.state().model, frame, channel);
    // Proves that the second request reached the channel, so the text goes away because of a
    // request in flight and not for another reason.
    EXPECT_EQ(channel.kinds.size(), 2u);
    failed.device.frame();
    failed.device.frame();
    EXPECT_FALSE(failed.device.has(kText));

    // A refused request is not sent again every frame.
    ControlScreen refused;
    refused.add_object();
    RefusingChannel refusing;
    auto& refused_requests = refused.state().document_side.inference;
    // Reuses the frame from above, which still asks for seams. The first call is refused, and the
    // second must not reach the channel, so the count stays at 1.
    refused_requests.submit(refused.state().model, frame, refusing);
    refused_requests.submit(refused.state().model, frame, refusing);
    EXPECT_EQ(refusing.submitted, 1);
    refused.show(Stage::Unwrap, 0);
    EXPECT_TRUE(refused.device.has(kText));
    // The text belongs to the Unwrap stage; the same object with its refused request shows none in
    // Retopology.
    refused.show(Stage::Retopology, 0);
    EXPECT_FALSE(refused.device.has(kText));
}

TEST(SuggestionsPanel, ThePackAndBakeStagesShowNothing) {
    for (const Stage stage : {Stage::Pack, Stage::Bake}) {
        ControlScreen screen;
        screen.add_object();
        appstate::test::SilentInferenceChannel channel;
        // Puts a request in flight first, so the missing spinner is due to the stage and not to a
        // lack of work.
        appstate::test::send_unanswered_request(screen.state(), channel);
        screen.show(stage, 0);
        EXPECT_FALSE(screen.device.has("suggestions_spinner"));
        // Stronger than having no spinner: in these two stages the panel element itself must not
        // be there.
        EXPECT_FALSE(screen.device.has("main_control_panel"));
    }
}

}  // namespace suggestions_panel_test
}  // namespace tv::panels::control
