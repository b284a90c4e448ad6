/*
 * Drives an InferenceService through its public calls and checks how submitting, answering,
 * cancelling and losing the worker show in request ids, the pending id and the generation counter.
 * A test supplies the worker side as a pair of answerers or as a whole worker body that reads jobs
 * from one channel and sends responses on another. Responses come from another thread, so tests
 * poll for them and use a Gate or atomics to fix the order of events. State that a worker body
 * captures by reference is declared before the service, so it is destroyed after it.
 */
#include "inference/service/inference_service.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inference/service/service_test_support.h"

namespace tv::inference::service {
namespace inference_service_test {

using document::InferenceKind;
using inference::requests::InferenceRequest;
using inference::requests::InferenceResponse;
using namespace service_test_support;

// Polling stops at the first response, which the captured optional keeps. An empty result costs
// the whole bound, so tests that expect nothing call try_receive directly.
std::optional<InferenceResponse> next_response(InferenceService& service) {
    std::optional<InferenceResponse> response;
    eventually([&] {
        response = service.try_receive();
        return response.has_value();
    });
    return response;
}

std::string failure_text(const InferenceResponse& response) {
    const auto* failure = std::get_if<InferenceResponse::Failure>(&response.outcome);
    return failure ? failure->text : std::string("(no failure)");
}

TEST(InferenceService, NumbersRequestsFromOneAndAnswersEachKindThroughTheWorker) {
    InferenceService service(RequestAnswerers{echo_kind, echo_kind});
    // The worker is started by the first submission, not by the constructor.
    EXPECT_FALSE(service.worker_alive());
    const std::pair<InferenceKind, std::uint64_t> rows[] = {{InferenceKind::Fill, 1},
                                                            {InferenceKind::Seam, 2},
                                                            {InferenceKind::Fill, 3}};
    for (const auto& [kind, id] : rows) {
        const std::uint64_t generation = service.generation();
        ASSERT_EQ(service.submit(make_request(kind)), id);
        EXPECT_TRUE(service.worker_alive());
        EXPECT_EQ(service.pending_id(), id);
        // Accepting a submission moves the generation by one and handing out its answer by one
        // more: the first row goes 0, 1, 2 and the third ends at 6.
        EXPECT_EQ(service.generation(), generation + 1);
        const auto response = next_response(service);
        ASSERT_TRUE(response.has_value());
        EXPECT_EQ(response->request_id, id);
        EXPECT_EQ(response->kind, kind);
        const auto* prediction = std::get_if<document::InferencePrediction>(&response->outcome);
        ASSERT_NE(prediction, nullptr);
        EXPECT_EQ(prediction->kind, kind);
        EXPECT_FALSE(service.pending_id().has_value());
        EXPECT_EQ(service.generation(), generation + 2);
    }
}

// A service whose fill answerer holds its requests at a gate, with request
// 1 submitted and being answered.
struct HeldFirstRequest {
    HeldFirstRequest() {
        InferenceRequest first = make_request();
        cancel = first.cancel;
        submitted = service.submit(std::move(first)) == 1u;
        // Once entered reaches 1 the worker is inside the answerer and the job is no longer merely
        // queued. ASSERT macros cannot be used in a constructor, so the outcome goes into
        // submitted for the test to assert.
        submitted = submitted && eventually([&] { return gate->entered.load() == 1; });
    }

    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    // Has to follow gate, since members are initialised in declaration order and gated(gate)
    // copies the pointer.
    InferenceService service{RequestAnswerers{gated(gate), echo_kind}};
    std::shared_ptr<std::atomic<bool>> cancel;
    bool submitted = false;
};

TEST(InferenceService, ASecondSubmissionSupersedesTheFirst) {
    HeldFirstRequest held;
    ASSERT_TRUE(held.submitted);
    InferenceService& service = held.service;
    ASSERT_EQ(service.submit(make_request()), 2u);
    EXPECT_TRUE(held.cancel->load());
    // Request 2 is a fill as well and waits at the same gate, so without this it would not be
    // answered in time. Request 1 needs no opening, as its raised flag already ends its wait.
    held.gate->open = true;

    const auto response = next_response(service);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->request_id, 2u);
    EXPECT_FALSE(service.try_receive().has_value());
}

TEST(InferenceService, OnlyTheResponseCarryingThePendingIdIsAccepted) {
    InferenceService service([](base::Receiver<InferenceJob> jobs, base::Sender<InferenceResponse> out) {
        while (auto job = jobs.recv()) {
            // The stray goes out ahead of the real answer, as id 99 for request 1, so the service
            // has to pass over it to reach the match.
            out.send({job->id + 98, job->request.kind, InferenceResponse::Failure{"stray"}});
            out.send({job->id, job->request.kind, InferenceResponse::Failure{"answer"}});
        }
    });
    ASSERT_EQ(service.submit(make_request()), 1u);
    const auto response = next_response(service);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->request_id, 1u);
    EXPECT_EQ(failure_text(*response), "answer");
}

TEST(InferenceService, CancellingForgetsThePendingRequestAndDiscardsItsLateAnswer) {
    std::atomic<bool> answered{false};
    InferenceService service([&answered](base::Receiver<InferenceJob> jobs, base::Sender<InferenceResponse> out) {
        while (auto job = jobs.recv()) {
            // A worker that never looks at the flag answers anyway.
            eventually([&] { return job->request.cancel->load(); });
            out.send({job->id, job->request.kind, InferenceResponse::Failure{"late"}});
            answered = true;
        }
    });
    service.cancel_pending();
    EXPECT_EQ(service.generation(), 0u);  // nothing was pending

    InferenceRequest request = make_request();
    const auto cancel = request.cancel;
    ASSERT_EQ(service.submit(std::move(request)), 1u);
    service.cancel_pending();
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(service.pending_id().has_value());
    // One step for the submission and one for the cancellation.
    EXPECT_EQ(service.generation(), 2u);
    // answered is set after the send, so from here the late response is already in the channel,
    // and an empty try_receive means it was discarded, not that it has yet to arrive.
    ASSERT_TRUE(eventually([&] { return answered.load(); }));
    EXPECT_FALSE(service.try_receive().has_value());
    EXPECT_EQ(service.generation(), 2u);
}

TEST(InferenceService, ARequestNotMatchingItsTargetIsRefusedAndThePendingOneStays) {
    HeldFirstRequest held;
    ASSERT_TRUE(held.submitted);
    InferenceService& service = held.service;
    const std::uint64_t generation = service.generation();

    InferenceRequest no_kind = make_request(InferenceKind::None);
    InferenceRequest no_snapshot = make_request();
    no_snapshot.mesh = nullptr;
    InferenceRequest no_object = make_request(InferenceKind::Seam);
    no_object.token = nullptr;
    // Three ways to fail the same check: no kind, a fill without a mesh, a seam without a token.
    for (InferenceRequest* refused : {&no_kind, &no_snapshot, &no_object}) {
        const auto result = service.submit(std::move(*refused));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), "Request backend or mesh does not match its target");
    }
    EXPECT_EQ(service.pending_id(), 1u);
    EXPECT_FALSE(held.cancel->load());
    EXPECT_EQ(service.generation(), generation);

    held.gate->open = true;
    const auto response = next_response(service);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->request_id, 1u);
    // The refusals used no id.
    EXPECT_EQ(service.submit(make_request()), 2u);
}

// A worker body per start: the first takes one job and ends without an
// answer; later ones answer every job.
struct EndingWorkers {
    std::atomic<int> starts{0};

    // The returned body captures this, so the EndingWorkers object must stay in place and outlive
    // the service using it.
    InferenceService::WorkerBody body() {
        return [this](base::Receiver<InferenceJob> jobs, base::Sender<InferenceResponse> out) {
            // The post-increment yields 0 for the first worker only; it runs on worker threads,
            // hence the atomic.
            if (starts++ == 0) {
                (void)jobs.recv();
                return;
            }
            while (auto job = jobs.recv()) out.send({job->id, job->request.kind, InferenceResponse::Cancelled{}});
        };
    }
};

TEST(InferenceService, AWorkerThatEndedIsReportedOnceAndReplacedOnTheNextSubmission) {
    EndingWorkers workers;
    InferenceService service(workers.body());
    ASSERT_EQ(service.submit(make_request(InferenceKind::Seam)), 1u);
    ASSERT_TRUE(eventually([&] { return !service.worker_alive(); }));

    const std::uint64_t generation = service.generation();
    // The worker sent nothing, so this response is made by the service from the id and kind of its
    // pending request.
    const auto lost = service.try_receive();
    ASSERT_TRUE(lost.has_value());
    EXPECT_EQ(lost->request_id, 1u);
    EXPECT_EQ(lost->kind, InferenceKind::Seam);
    EXPECT_EQ(failure_text(*lost), "Inference worker stopped unexpectedly");
    EXPECT_EQ(service.generation(), generation + 1);
    // Nothing pending any more: nothing further is shown.
    EXPECT_FALSE(service.try_receive().has_value());

    ASSERT_EQ(service.submit(make_request()), 2u);
    EXPECT_TRUE(service.worker_alive());
    const auto response = next_response(service);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->request_id, 2u);
    EXPECT_EQ(workers.starts.load(), 2);
}

TEST(InferenceService, ASubmissionThatFailsAfterNumberingUsesUpItsId) {
    std::atomic<bool> receiver_gone{false};
    std::atomic<bool> release{false};
    std::atomic<int> starts{0};
    InferenceService service([&](base::Receiver<InferenceJob> jobs, base::Sender<InferenceResponse> out) {
        if (starts++ > 0) {
            while (auto job = jobs.recv()) out.send({job->id, job->request.kind, InferenceResponse::Cancelled{}});
            return;
        }
        (void)jobs.recv();
        { auto gone = std::move(jobs); }
        // Set after the receiver is destroyed, so once the test sees it, a send to this worker
        // must fail.
        receiver_gone = true;
        // Keeps the thread running without a receiver: the service still counts the worker as
        // alive and does not replace it, so the next submission fails at the send.
        eventually([&] { return release.load(); });
    });
    InferenceRequest first = make_request();
    const auto first_cancel = first.cancel;
    ASSERT_EQ(service.submit(std::move(first)), 1u);
    ASSERT_TRUE(eventually([&] { return receiver_gone.load(); }));

    const auto refused = service.submit(make_request());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "Inference worker stopped");
    // It still superseded the request before it.
    EXPECT_TRUE(first_cancel->load());
    EXPECT_FALSE(service.pending_id().has_value());

    release = true;
    // Wait for the old worker to end, so that the next submission starts a new one. That
    // submission gets 3, because the refused one used up 2.
    ASSERT_TRUE(eventually([&] { return !service.worker_alive(); }));
    EXPECT_EQ(service.submit(make_request()), 3u);
}

TEST(InferenceService, DestroyingTheServiceCancelsAndJoinsAWorkerWaitingOnItsFlag) {
    std::shared_ptr<Gate> gate;
    {
        HeldFirstRequest held;
        ASSERT_TRUE(held.submitted);
        // The copy keeps the gate readable after held is gone. The gate is never opened, so only
        // cancellation can end the wait before the bound.
        gate = held.gate;
    }
    // The answerer ended because it was cancelled, not because its own
    // bound ran out.
    EXPECT_TRUE(gate->saw_cancel.load());
}

TEST(InferenceService, StoppingTheWorkerLeavesTheServiceUsable) {
    InferenceService service(RequestAnswerers{echo_kind, echo_kind});
    InferenceRequest request = make_request();
    const auto cancel = request.cancel;
    ASSERT_EQ(service.submit(std::move(request)), 1u);
    service.stop_worker();
    EXPECT_TRUE(cancel->load());
    EXPECT_FALSE(service.worker_alive());
    // The echo answerer may or may not have answered request 1 before the stop; either way nothing
    // is handed out.
    EXPECT_FALSE(service.try_receive().has_value());
    ASSERT_EQ(service.submit(make_request()), 2u);
    const auto response = next_response(service);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->request_id, 2u);
}

}  // namespace inference_service_test
}  // namespace tv::inference::service
