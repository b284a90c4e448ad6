/*
 * Feeds jobs to run_worker through one channel and reads its responses from another, checking
 * which jobs are answered, by which answerer, and when the loop ends. The tests run it on their
 * own thread with the jobs queued and the sender dropped first, so it works through the queue and
 * returns. Only the test for a lost receiver needs a second thread, because there the job channel
 * stays open. What behaving_answerer does with a job is carried in the request's object_index.
 */
#include "inference/service/inference_worker.h"

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "inference/service/service_test_support.h"

namespace tv::inference::service {
namespace inference_worker_test {

using document::InferenceKind;
using inference::requests::InferenceRequest;
using inference::requests::InferenceResponse;
using namespace service_test_support;

// The fill answerer the worker tests use: it behaves by the request's
// object index.
enum Behaviour : std::uint64_t { kAnswer, kCancelWhileAnswering, kThrow, kThrowOther };

InferenceOutcome behaving_answerer(const InferenceRequest& request, const std::atomic<bool>&) {
    switch (request.object_index) {
        // Raises the flag but still returns a prediction, so leaving out the response is up to the
        // worker, which has to check the flag again after answering.
        case kCancelWhileAnswering: request.cancel->store(true); break;
        case kThrow: throw std::runtime_error("broken pipeline");
        // An int is not a std::exception, so a handler for that type alone would let this one
        // escape.
        case kThrowOther: throw 42;
        default: break;
    }
    return document::InferencePrediction{request.kind, nullptr};
}

InferenceJob job_with(std::uint64_t id, Behaviour behaviour, bool cancelled = false) {
    InferenceRequest request = make_request();
    request.object_index = behaviour;
    request.cancel->store(cancelled);
    return InferenceJob{std::move(request), id};
}

// Runs the worker over `jobs` (the channel then closes) and returns what it
// answered, in order.
std::vector<InferenceResponse> answers_to(std::vector<InferenceJob> jobs) {
    auto [job_sender, job_receiver] = base::make_channel<InferenceJob>();
    auto [response_sender, response_receiver] = base::make_channel<InferenceResponse>();
    for (InferenceJob& job : jobs) job_sender.send(std::move(job));
    { auto closed = std::move(job_sender); }
    // The sender has to be gone by now: run_worker is called on this thread and would otherwise
    // wait forever for another job.
    run_worker(std::move(job_receiver), std::move(response_sender),
               RequestAnswerers{behaving_answerer, behaving_answerer});
    return response_receiver.drain();
}

TEST(InferenceWorker, CancelledJobsGetNoResponse) {
    struct Row {
        const char* name;
        InferenceJob job;
    };
    Row rows[] = {{"cancelled before it starts", job_with(1, kAnswer, true)},
                  {"cancelled while answering", job_with(1, kCancelWhileAnswering)}};
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<InferenceJob> jobs;
        jobs.push_back(std::move(row.job));
        // Job 2 shows that the worker passed over job 1 and went on.
        jobs.push_back(job_with(2, kAnswer));
        const auto answers = answers_to(std::move(jobs));
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].request_id, 2u);
    }
}

TEST(InferenceWorker, AThrowingAnswererFailsItsRequestAndTheWorkerGoesOn) {
    std::vector<InferenceJob> jobs;
    jobs.push_back(job_with(1, kThrow));
    jobs.push_back(job_with(2, kThrowOther));
    jobs.push_back(job_with(3, kAnswer));
    const auto answers = answers_to(std::move(jobs));
    ASSERT_EQ(answers.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        const auto* failure = std::get_if<InferenceResponse::Failure>(&answers[i].outcome);
        ASSERT_NE(failure, nullptr);
        // Both throws give the same fixed text; the message of the runtime_error does not reach
        // the response.
        EXPECT_EQ(failure->text, "Inference worker stopped unexpectedly");
    }
    EXPECT_EQ(answers[2].request_id, 3u);
    EXPECT_TRUE(std::holds_alternative<document::InferencePrediction>(answers[2].outcome));
}

TEST(InferenceWorker, EachKindGoesToItsOwnAnswerer) {
    auto [job_sender, job_receiver] = base::make_channel<InferenceJob>();
    auto [response_sender, response_receiver] = base::make_channel<InferenceResponse>();
    // Seam is queued first while RequestAnswerers takes the fill answerer first, so swapped
    // answerers or routing by arrival would show in the texts.
    job_sender.send(InferenceJob{make_request(InferenceKind::Seam), 1});
    job_sender.send(InferenceJob{make_request(InferenceKind::Fill), 2});
    { auto closed = std::move(job_sender); }
    const auto answer_by = [](const char* who) {
        return [who](const InferenceRequest&, const std::atomic<bool>&) -> InferenceOutcome {
            return InferenceResponse::Failure{who};
        };
    };
    run_worker(std::move(job_receiver), std::move(response_sender),
               RequestAnswerers{answer_by("fill"), answer_by("seam")});
    const auto answers = response_receiver.drain();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::get<InferenceResponse::Failure>(answers[0].outcome).text, "seam");
    EXPECT_EQ(std::get<InferenceResponse::Failure>(answers[1].outcome).text, "fill");
}

TEST(InferenceWorker, EndsWhenNobodyReceivesItsResponses) {
    auto [job_sender, job_receiver] = base::make_channel<InferenceJob>();
    auto [response_sender, response_receiver] = base::make_channel<InferenceResponse>();
    { auto gone = std::move(response_receiver); }
    std::atomic<bool> ended{false};
    // mutable lets the lambda move the channel ends out of its captures into run_worker, which
    // then owns them.
    std::jthread worker([&, jobs = std::move(job_receiver), out = std::move(response_sender)]() mutable {
        run_worker(std::move(jobs), std::move(out), RequestAnswerers{behaving_answerer, behaving_answerer});
        ended = true;
    });
    // The request channel stays open: only the failed send can end it.
    job_sender.send(job_with(1, kAnswer));
    // Kept in a variable rather than checked at once, so that the channel is closed and the thread
    // joined before the result is judged.
    const bool ended_by_itself = eventually([&] { return ended.load(); });
    { auto closed = std::move(job_sender); }  // lets a faulty worker end too
    worker.join();
    EXPECT_TRUE(ended_by_itself);
}

}  // namespace inference_worker_test
}  // namespace tv::inference::service
