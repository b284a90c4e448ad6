// The inference service (see the header). The order of the steps in
// submit() matters: a request refused for not matching its target leaves
// everything as it was, while every later failure has already superseded
// the pending request.

#include "inference/service/inference_service.h"

#include <limits>
#include <utility>

namespace tv::inference::service {

namespace {

bool is_consistent(const inference::requests::InferenceRequest& request) {
    const bool known_kind =
        request.kind == document::InferenceKind::Fill || request.kind == document::InferenceKind::Seam;
    return known_kind && request.mesh != nullptr && request.token != nullptr;
}

}  // namespace

InferenceService::InferenceService(RequestAnswerers answerers)
    : InferenceService(
          WorkerBody([answerers = std::move(answerers)](base::Receiver<InferenceJob> jobs,
                                                        base::Sender<inference::requests::InferenceResponse> out) {
              run_worker(std::move(jobs), std::move(out), answerers);
          })) {}

InferenceService::InferenceService(WorkerBody body) : body_(std::move(body)) {}

InferenceService::~InferenceService() { stop_worker(); }

std::optional<std::uint64_t> InferenceService::pending_id() const {
    if (!pending_) return std::nullopt;
    return pending_->id;
}

void InferenceService::forget_pending() {
    pending_.reset();
    ++generation_;
}

void InferenceService::cancel_pending() {
    if (!pending_) return;
    pending_->cancel->store(true);
    forget_pending();
}

bool InferenceService::worker_ended() const { return worker_done_ && worker_done_->load(); }

void InferenceService::start_worker() {
    auto [job_sender, job_receiver] = base::make_channel<InferenceJob>();
    auto [response_sender, response_receiver] = base::make_channel<inference::requests::InferenceResponse>();
    requests_.reset();
    requests_.emplace(std::move(job_sender));
    responses_ = std::move(response_receiver);
    worker_done_ = std::make_shared<std::atomic<bool>>(false);
    worker_ = std::jthread([body = body_, done = worker_done_, jobs = std::move(job_receiver),
                            out = std::move(response_sender)]() mutable {
        // An escaped failure ends the worker like a failed invariant: the
        // collector sees the response channel disconnect, nothing more.
        try {
            body(std::move(jobs), std::move(out));
        } catch (...) {
        }
        done->store(true);
    });
}

void InferenceService::stop_worker() {
    cancel_pending();
    // Closing the request channel ends the worker's wait for the next job.
    requests_.reset();
    if (worker_.joinable()) worker_.join();
    worker_done_.reset();
    responses_.reset();
}

std::expected<std::uint64_t, std::string> InferenceService::submit(inference::requests::InferenceRequest request) {
    if (!is_consistent(request))
        return std::unexpected(std::string("Request backend or mesh does not match its target"));
    cancel_pending();
    if (worker_.joinable() && worker_ended()) stop_worker();
    if (!worker_.joinable()) start_worker();

    if (last_id_ == std::numeric_limits<std::uint64_t>::max()) {
        return std::unexpected(std::string("Inference request IDs exhausted"));
    }
    const std::uint64_t id = ++last_id_;
    if (!request.cancel) request.cancel = std::make_shared<std::atomic<bool>>(false);
    Pending pending{id, request.kind, request.cancel};
    if (!requests_) return std::unexpected(std::string("Inference worker unavailable"));
    if (!requests_->send(InferenceJob{std::move(request), id})) {
        return std::unexpected(std::string("Inference worker stopped"));
    }
    pending_ = std::move(pending);
    ++generation_;
    return id;
}

std::optional<inference::requests::InferenceResponse> InferenceService::try_receive() {
    if (!responses_) return std::nullopt;
    while (std::optional<inference::requests::InferenceResponse> response = responses_->try_recv()) {
        // Ids are compared, not trusted: a late answer to a superseded
        // request carries an id that no longer matches.
        const bool wanted = pending_ && pending_->id == response->request_id && !pending_->cancel->load();
        if (!wanted) continue;
        forget_pending();
        return response;
    }
    if (!pending_ || !responses_->disconnected()) return std::nullopt;
    inference::requests::InferenceResponse lost{pending_->id, pending_->kind,
                                                inference::requests::InferenceResponse::Failure{
                                                    "Inference worker stopped unexpectedly"}};
    forget_pending();
    return lost;
}

// The thread's end is what the next submission acts on, so a worker counts
// as gone only once its thread has ended, not merely its channel ends.
bool InferenceService::worker_alive() const { return responses_ && !(worker_ended() && responses_->disconnected()); }

}  // namespace tv::inference::service
