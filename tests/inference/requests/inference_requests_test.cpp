/*
 * Drives InferenceRequests one frame at a time against a scripted channel, with no worker or
 * network involved. A test calls submit with the kind of inference the frame wants, queues answers
 * by request id, then calls collect, which applies or drops them on the model's object. What is
 * sent depends on state shared between the two calls: the dirty flag, the request in flight, and
 * the inference fields stored on the object. Tests change those fields by hand where the
 * application would, then check the requests recorded, the cancel flags, the stored prediction,
 * the notifications and the generation counter.
 */
#include "inference/requests/inference_requests.h"

#include <deque>

#include <gtest/gtest.h>

#include "document/update/fill_preview.h"
#include "support/catalog_translate.h"
#include "support/mesh_builders.h"

namespace tv::inference::requests {
namespace {

// Stands in for the worker's channel: it records what is submitted and hands back what the test
// has queued. Nothing is answered by itself, so a request stays open until the test calls answer
// or pushes a response.
class FakeChannel final : public InferenceChannel {
public:
    // A refused submission is not recorded and uses up no id. Accepted ones are numbered from 1,
    // so requests[i] has id i + 1, which is why the tests can write ids as literals.
    std::expected<std::uint64_t, std::string> submit(InferenceRequest request) override {
        if (refuse) return std::unexpected(std::string("refused"));
        requests.push_back(std::move(request));
        return next_id++;
    }
    // Responses come out in the order they were queued, and an empty queue gives nullopt, which
    // lets a caller drain the queue in a loop.
    std::optional<InferenceResponse> try_receive() override {
        if (responses.empty()) return std::nullopt;
        auto r = std::move(responses.front());
        responses.pop_front();
        return r;
    }
    bool worker_alive() const override { return alive; }

    // A fill prediction's payload is a ready preview; `payload` marks it.
    void answer(std::uint64_t id, InferenceKind kind, InferenceKind predicted, int payload) {
        // The response kind and the predicted kind are separate arguments so that a test can make
        // them disagree. The shared_ptr to const void still destroys the int or the preview
        // correctly, because its deleter was fixed when the typed pointer was made.
        std::shared_ptr<const void> carried = std::make_shared<const int>(payload);
        if (predicted == InferenceKind::Fill) {
            document::InferencePreview preview;
            preview.face_id_base = static_cast<std::uint32_t>(payload);
            carried = std::make_shared<const document::InferencePreview>(std::move(preview));
        }
        responses.push_back({id, kind, InferencePrediction{predicted, std::move(carried)}});
    }

    // Requests stay here after they are answered, so a test can still look at the cancel flag of
    // an old one.
    std::vector<InferenceRequest> requests;
    std::deque<InferenceResponse> responses;
    std::uint64_t next_id = 1;
    bool alive = true;
    bool refuse = false;
};

// Reads back the number given to answer, wherever the prediction ended up: in the face_id_base of
// a ready fill preview, or as an int behind a pending one. Gives -1 when neither is stored.
int stored_payload(const document::Object& object) {
    if (const auto* ready = document::ready_preview(object.inference.preview))
        return static_cast<int>(ready->face_id_base);
    const auto* pending = std::get_if<document::InferencePending>(&object.inference.preview);
    if (!pending || !pending->payload) return -1;
    // Both casts go through untyped pointers and hold only for what answer puts there: an
    // InferencePrediction whose payload is an int. A prediction set by hand with a null payload
    // must not be read this way.
    const auto* prediction = static_cast<const InferencePrediction*>(pending->payload.get());
    return *static_cast<const int*>(prediction->payload.get());
}

// A model with one active object holding an nx by ny grid, plus a channel, a tracker and a
// notification list of its own. A second fixture in the same test therefore shares nothing with
// the first.
struct InferenceFixture {
    InferenceFixture(std::uint32_t nx = 2, std::uint32_t ny = 2) {
        model.objects.emplace_back();
        model.objects[0].editmesh.source_mesh = test_support::grid(nx, ny);
        model.active_object = 0;
    }
    // A frame in which requests may go out: there is an active viewport and settings_busy keeps
    // its default. Tests for blocked frames change one of the two.
    InferenceFrame frame(InferenceKind wanted) const {
        InferenceFrame f;
        f.wanted = wanted;
        f.has_active_viewport = true;
        return f;
    }
    document::Object& object() { return model.objects[0]; }

    document::Model model;
    FakeChannel channel;
    InferenceRequests requests;
    base::Notifications notifications;
};

TEST(InferenceRequests, AFillRequestIsSentOnlyAfterSomethingChanged) {
    InferenceFixture f;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    ASSERT_EQ(f.channel.requests.size(), 1u);
    // Sending lowers the flag, which is why the identical submit below adds no request.
    EXPECT_FALSE(f.requests.inference_dirty);
    EXPECT_EQ(f.channel.requests[0].kind, InferenceKind::Fill);
    EXPECT_EQ(f.channel.requests[0].token, f.object().token);
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    EXPECT_EQ(f.channel.requests.size(), 1u);

    // Without an active viewport, or while the settings change, nothing goes.
    InferenceFixture g;
    auto no_view = g.frame(InferenceKind::Fill);
    no_view.has_active_viewport = false;
    g.requests.submit(g.model, no_view, g.channel);
    auto busy = g.frame(InferenceKind::Fill);
    busy.settings_busy = true;
    g.requests.submit(g.model, busy, g.channel);
    EXPECT_TRUE(g.channel.requests.empty());
    // Nothing in this test raises the flag, so a new InferenceRequests starts dirty. A blocked
    // frame must leave it raised, or the request would be lost once the viewport is back or the
    // settings settle.
    EXPECT_TRUE(g.requests.inference_dirty);
}

TEST(InferenceRequests, ANewGuideAsksAgainAndAFailedAnswerIsNotRepeated) {
    InferenceFixture f;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    ASSERT_EQ(f.channel.requests.size(), 1u);
    f.channel.responses.push_back({1, InferenceKind::Fill, InferenceResponse::Failure{"no fill"}});
    EXPECT_TRUE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
    // The failure is shown once; the following frames ask nothing more.
    for (int frame = 0; frame < 3; ++frame) {
        // The flag was lowered when the request went out and the failure does not raise it again.
        // Otherwise a mesh that cannot be filled would be asked about, and its failure shown, on
        // every frame.
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        EXPECT_FALSE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
    }
    EXPECT_EQ(f.channel.requests.size(), 1u);
    EXPECT_EQ(f.notifications.snapshot().size(), 1u);

    // What the Pencil does when it adds a guide.
    f.object().inference_guides.push_back(document::Guide{{{{0, 0, 0}}, {{1, 0, 0}}}});
    // Here the object's own inputs_changed mark sets off the request, not the tracker's dirty
    // flag. Submit takes the mark back to 0, so the next frame sends nothing.
    f.object().inference.generation += 1;
    f.object().inference.inputs_changed = 1;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    ASSERT_EQ(f.channel.requests.size(), 2u);
    ASSERT_NE(f.channel.requests[1].guides, nullptr);
    EXPECT_EQ(f.channel.requests[1].guides->size(), 1u);
    EXPECT_EQ(f.object().inference.inputs_changed, 0);
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    EXPECT_EQ(f.channel.requests.size(), 2u);
}

TEST(InferenceRequests, AResponseForAMeshEditedMeanwhileIsDropped) {
    InferenceFixture f;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    // Moves a single vertex, so the object keeps its token and its vertex and face counts; neither
    // would reveal that the answer is out of date.
    f.object().editmesh.source_mesh.vdata.positions[0].x += 0.5f;
    f.requests.inference_dirty = true;  // what the edit does
    f.channel.answer(1, InferenceKind::Fill, InferenceKind::Fill, 7);
    EXPECT_FALSE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
    EXPECT_EQ(stored_payload(f.object()), -1);
    // Dropping the answer still ends the request, and the flag raised by the edit survives, so the
    // next submit asks again for the new mesh.
    EXPECT_FALSE(f.requests.in_flight());
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    EXPECT_EQ(f.channel.requests.size(), 2u);
}

TEST(InferenceRequests, AnOldResponseIsDroppedAndTheCurrentOneAppliedInTheSameFrame) {
    InferenceFixture f;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    f.requests.inference_dirty = true;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    ASSERT_EQ(f.channel.requests.size(), 2u);
    EXPECT_TRUE(f.channel.requests[0].cancel->load());  // replaced by the newer request
    // A cancelled request can still be answered, because cancelling just sets a flag that a worker
    // may read too late. Both answers are queued so that one collect has to pass over the first
    // and go on to the second.
    f.channel.answer(1, InferenceKind::Fill, InferenceKind::Fill, 1);
    f.channel.answer(2, InferenceKind::Fill, InferenceKind::Fill, 2);
    const auto generation = f.object().inference.generation;
    EXPECT_TRUE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
    EXPECT_EQ(stored_payload(f.object()), 2);
    // The worker's fill preview is what the viewport draws and the Pencil accepts.
    ASSERT_NE(document::ready_preview(f.object().inference.preview), nullptr);
    // Up by one and not two: the dropped answer does not count as a change of the object.
    EXPECT_EQ(f.object().inference.generation, generation + 1);
    EXPECT_EQ(stored_prediction_kind(f.object()), InferenceKind::Fill);
    EXPECT_TRUE(f.channel.responses.empty());
}

TEST(InferenceRequests, SwitchingToTheSeamStageDropsFillWorkAndAsksForSeams) {
    InferenceFixture f;
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    f.channel.answer(1, InferenceKind::Fill, InferenceKind::Fill, 1);
    ASSERT_TRUE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
    f.requests.inference_dirty = true;
    f.object().inference.preview = std::monostate{};  // cleared guides: a new fill request goes out
    f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
    ASSERT_EQ(f.channel.requests.size(), 2u);
    // Puts a stored fill prediction next to the fill request that is still in flight, so the
    // switch has both to clear. The null payload is fine because just the kind is read from here
    // on.
    set_prediction(f.object(), InferencePrediction{InferenceKind::Fill, nullptr});

    f.requests.submit(f.model, f.frame(InferenceKind::Seam), f.channel);
    EXPECT_EQ(stored_prediction_kind(f.object()), InferenceKind::None);
    EXPECT_TRUE(f.channel.requests[1].cancel->load());
    ASSERT_EQ(f.channel.requests.size(), 3u);
    EXPECT_EQ(f.channel.requests[2].kind, InferenceKind::Seam);
    // The mark lives on the object and not in the tracker. Setting seam_request_asked overrides it
    // for one request, and submit takes that back to 0.
    EXPECT_EQ(f.object().inference.seam_request_sent, 1);
    // Sent once per object unless asked again.
    f.requests.submit(f.model, f.frame(InferenceKind::Seam), f.channel);
    EXPECT_EQ(f.channel.requests.size(), 3u);
    f.object().inference.seam_request_asked = 1;
    f.requests.submit(f.model, f.frame(InferenceKind::Seam), f.channel);
    EXPECT_EQ(f.channel.requests.size(), 4u);
    EXPECT_EQ(f.object().inference.seam_request_asked, 0);
}

// A grid has nx * ny faces, so the rows sit on both limits: 0 is refused, 1 and 10000 are sent,
// 10001 is refused. The first row uses an empty mesh in place of a grid.
TEST(InferenceRequests, SeamRequestsNeedBetweenOneAndTenThousandFaces) {
    const std::pair<std::pair<std::uint32_t, std::uint32_t>, bool> rows[] = {{{0, 0}, false},
                                                                             {{1, 1}, true},
                                                                             {{100, 100}, true},
                                                                             {{10001, 1}, false}};
    for (const auto& [size, sent] : rows) {
        InferenceFixture f(size.first, size.second);
        if (size.first == 0) f.object().editmesh.source_mesh = editmesh::Mesh{};
        f.requests.submit(f.model, f.frame(InferenceKind::Seam), f.channel);
        EXPECT_EQ(f.channel.requests.size(), sent ? 1u : 0u) << size.first << "x" << size.second;
    }
}

TEST(InferenceRequests, FailuresAndOddResponses) {
    {
        SCOPED_TRACE("worker stopped");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        f.channel.alive = false;
        EXPECT_TRUE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
        // The first collect reported the loss and ended the request, so with nothing in flight a
        // dead worker is not reported again on each frame.
        EXPECT_FALSE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
        const auto list = f.notifications.snapshot();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].text, "Inference worker stopped unexpectedly");
        EXPECT_EQ(list[0].kind, base::NotificationKind::Failure);
    }
    {
        SCOPED_TRACE("seam failure");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Seam), f.channel);
        f.channel.responses.push_back({1, InferenceKind::Seam, InferenceResponse::Failure{"bad mesh"}});
        EXPECT_TRUE(f.requests.collect(f.model, InferenceKind::Seam, f.channel, f.notifications));
        // A failed seam request still counts as sent, so the object is not asked about again until
        // someone sets seam_request_asked.
        EXPECT_EQ(f.object().inference.seam_request_sent, 1);
        ASSERT_EQ(f.notifications.snapshot().size(), 1u);
        EXPECT_EQ(f.notifications.snapshot()[0].text, "bad mesh");
    }
    {
        // The fixed texts read in the UI language.
        SCOPED_TRACE("in Japanese");
        const base::TranslateKey japanese = test_support::catalog_translate("ja");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        f.channel.alive = false;
        EXPECT_TRUE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications, japanese));
        f.requests.submit(f.model, f.frame(InferenceKind::Seam), f.channel);
        // With the worker alive again, the second text can come only from the queued failure. That
        // failure answers id 2, the seam request sent just above.
        f.channel.alive = true;
        f.channel.responses.push_back({2, InferenceKind::Seam, InferenceResponse::Failure{"Empty mesh"}});
        f.requests.collect(f.model, InferenceKind::Seam, f.channel, f.notifications, japanese);
        std::vector<std::string> texts;
        for (const auto& n : f.notifications.snapshot()) texts.push_back(n.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"推論ワーカーが予期せず停止しました", "メッシュが空です"}));
    }
    {
        SCOPED_TRACE("wrong kind");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        // The response claims Fill, as the request did, but carries a Seam prediction. The kind
        // inside has to be checked too, since the payload is untyped and would be read as the
        // wrong type.
        f.channel.answer(1, InferenceKind::Fill, InferenceKind::Seam, 3);
        EXPECT_FALSE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
        EXPECT_EQ(stored_prediction_kind(f.object()), InferenceKind::None);
    }
    {
        SCOPED_TRACE("object replaced");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        // The object keeps its place in the model and its mesh but gets a new identity, as when
        // another object takes the same slot. The answer belongs to the old token and must not
        // land on the new object.
        f.object().token = std::make_shared<const document::ObjectToken>();
        f.channel.answer(1, InferenceKind::Fill, InferenceKind::Fill, 3);
        EXPECT_FALSE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
        EXPECT_EQ(stored_prediction_kind(f.object()), InferenceKind::None);
    }
    {
        SCOPED_TRACE("refused submission");
        InferenceFixture f;
        f.channel.refuse = true;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        EXPECT_FALSE(f.requests.in_flight());
    }
    {
        SCOPED_TRACE("a refused submission also ends the request before it");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        ASSERT_TRUE(f.requests.in_flight());
        f.channel.refuse = true;
        f.requests.inference_dirty = true;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        EXPECT_FALSE(f.requests.in_flight());
        // The earlier request was made from inputs that are now out of date, so it is cancelled
        // even though nothing could take its place.
        EXPECT_TRUE(f.channel.requests[0].cancel->load());
    }
    {
        SCOPED_TRACE("unanswered request stays until it is cancelled");
        InferenceFixture f;
        f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel);
        EXPECT_FALSE(f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications));
        EXPECT_TRUE(f.requests.in_flight());
        const auto counter = f.requests.generation();
        // Wanting no inference at all is enough to cancel what is in flight; no separate call is
        // needed.
        f.requests.submit(f.model, f.frame(InferenceKind::None), f.channel);
        EXPECT_FALSE(f.requests.in_flight());
        EXPECT_TRUE(f.channel.requests[0].cancel->load());
        EXPECT_EQ(f.requests.generation(), counter + 1);
    }
}

// Every change of the request in flight raises the generation by one, so a
// view that remembers it notices each of them.
TEST(InferenceRequests, TheGenerationRisesWithEveryChangeOfTheRequestInFlight) {
    InferenceFixture f;
    // Runs one change and compares the counter just before and after it, so each step states its
    // own rise and does not depend on the steps before it.
    const auto step = [&f](const char* what, auto&& change, std::uint64_t rise) {
        SCOPED_TRACE(what);
        const std::uint64_t before = f.requests.generation();
        change();
        EXPECT_EQ(f.requests.generation(), before + rise);
    };
    const auto fill = [&f] { f.requests.submit(f.model, f.frame(InferenceKind::Fill), f.channel); };
    step("sent", fill, 1);
    step("nothing changed", fill, 0);
    step(
        "cancelled", [&f] { f.requests.cancel_in_flight(); }, 1);
    step(
        "cancel with nothing in flight", [&f] { f.requests.cancel_in_flight(); }, 0);
    step(
        "sent again",
        [&] {
            f.requests.inference_dirty = true;
            fill();
        },
        1);
    // The older request ends and the newer one starts.
    step(
        "superseded",
        [&] {
            // The flag has to be raised by hand, as the previous submit lowered it. Ending the old
            // request and starting the new one are two changes, hence a rise of 2.
            f.requests.inference_dirty = true;
            fill();
        },
        2);
    const auto collect = [&f] { f.requests.collect(f.model, InferenceKind::Fill, f.channel, f.notifications); };
    step("no answer yet", collect, 0);
    // The id of the latest request is next_id - 1. Three have gone out by now (sent, sent again,
    // superseded), so this answers id 3; an answer to an older id would be dropped.
    f.channel.answer(f.channel.next_id - 1, InferenceKind::Fill, InferenceKind::Fill, 3);
    step("answered", collect, 1);
    ASSERT_FALSE(f.requests.in_flight());
    f.object().inference.inputs_changed = 1;
    // Clears the preview the answer has just stored and, with the mark set above, makes the object
    // look as it does after its inputs change, so that fill sends again.
    f.object().inference.preview = {};
    step("sent after the answer", fill, 1);
    // A request can also end without any answer. Losing the worker has to raise the counter too,
    // or a view that remembers it would go on showing the request as running.
    f.channel.alive = false;
    step("lost with the worker", collect, 1);
    EXPECT_FALSE(f.requests.in_flight());
}

}  // namespace
}  // namespace tv::inference::requests
