#pragma once

// The inference service: lets the main thread ask for learned predictions
// without ever waiting for them. One worker thread, started on the first
// submission, answers numbered requests; requests travel to it and
// responses back over two unbounded channels. The service remembers the one
// request whose answer is still wanted; a newer submission or a cancel
// makes the older one obsolete and sets its cancel flag, which the worker
// polls.
//
// Main thread only; only the channels and the cancel flags are shared with
// the worker. Destroying the service cancels what is pending and joins the
// worker.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/channel.h"
#include "inference/requests/inference_requests.h"
#include "inference/service/inference_worker.h"

namespace tv::inference::service {

class InferenceService final : public inference::requests::InferenceChannel {
public:
    // What a worker thread runs; it owns both channel ends it is given.
    using WorkerBody = std::function<void(base::Receiver<InferenceJob> jobs,
                                          base::Sender<inference::requests::InferenceResponse> responses)>;

    // Workers that run `run_worker` with these answerers.
    explicit InferenceService(RequestAnswerers answerers);
    explicit InferenceService(WorkerBody body);
    ~InferenceService() override;
    InferenceService(const InferenceService&) = delete;
    InferenceService& operator=(const InferenceService&) = delete;

    // Supersedes the pending request, starts a worker when there is none
    // (or it has ended) and sends the request. The id, or why not; a
    // failure after numbering has used up its id.
    std::expected<std::uint64_t, std::string> submit(inference::requests::InferenceRequest request) override;
    // The answer to the pending request when it has come, dropping any
    // other response on the way; the failure "Inference worker stopped
    // unexpectedly" when the worker is gone with a request pending. Never
    // waits.
    std::optional<inference::requests::InferenceResponse> try_receive() override;
    // False once the worker is gone and every response it sent was read.
    bool worker_alive() const override;

    // Forgets the pending request and sets its cancel flag; nothing when
    // none is pending.
    void cancel_pending();
    // Cancels, closes the request channel, joins the worker and drops
    // responses not yet read.
    void stop_worker();

    // Increased whenever the pending request changes; panels that show the
    // inference state rebuild when it differs from what they saw.
    std::uint64_t generation() const { return generation_; }
    std::optional<std::uint64_t> pending_id() const;

private:
    struct Pending {
        std::uint64_t id = 0;
        document::InferenceKind kind = document::InferenceKind::None;
        std::shared_ptr<std::atomic<bool>> cancel;
    };

    void start_worker();
    bool worker_ended() const;
    void forget_pending();

    WorkerBody body_;
    std::optional<base::Sender<InferenceJob>> requests_;
    std::optional<base::Receiver<inference::requests::InferenceResponse>> responses_;
    std::optional<Pending> pending_;
    std::jthread worker_;
    // Set by the worker thread as its last step.
    std::shared_ptr<std::atomic<bool>> worker_done_;
    std::uint64_t last_id_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace tv::inference::service
