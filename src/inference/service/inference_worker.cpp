// The worker loop. Answerers run arbitrary pipeline code: whatever they
// throw ends that one request with a failure, never the worker or the
// program.

#include "inference/service/inference_worker.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace tv::inference::service {

namespace {

// The user sees the same text as when the whole worker is lost: the
// request's processing stopped where it was not meant to.
constexpr const char* kAnswerStopped = "Inference worker stopped unexpectedly";

InferenceOutcome answer(const RequestAnswerers& answerers, const InferenceJob& job) {
    const RequestAnswerer* answerer = nullptr;
    if (job.request.kind == document::InferenceKind::Fill) answerer = &answerers.fill;
    if (job.request.kind == document::InferenceKind::Seam) answerer = &answerers.seam;
    if (answerer == nullptr || !*answerer) {
        return inference::requests::InferenceResponse::Failure{"Request backend or mesh does not match its target"};
    }
    try {
        return (*answerer)(job.request, *job.request.cancel);
    } catch (const std::exception& error) {
        base::log_error("[InferenceService] Request {} failed: {}", job.id, error.what());
    } catch (...) {
        base::log_error("[InferenceService] Request {} failed", job.id);
    }
    return inference::requests::InferenceResponse::Failure{kAnswerStopped};
}

}  // namespace

void run_worker(base::Receiver<InferenceJob> jobs, base::Sender<inference::requests::InferenceResponse> responses,
                const RequestAnswerers& answerers) {
    while (std::optional<InferenceJob> job = jobs.recv()) {
        // A superseded or cancelled job is dropped unanswered, before and
        // after the work.
        if (job->request.cancel->load()) continue;
        InferenceOutcome outcome = answer(answerers, *job);
        if (job->request.cancel->load()) continue;
        inference::requests::InferenceResponse response{job->id, job->request.kind, std::move(outcome)};
        if (!responses.send(std::move(response))) return;
    }
}

}  // namespace tv::inference::service
