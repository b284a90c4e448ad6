#pragma once

// Requests and bounded waits for the inference service tests. Every wait
// ends after a generous bound, so a fault fails the test instead of
// hanging it; no test asserts on timing.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "inference/requests/inference_requests.h"
#include "inference/service/request_answer.h"

namespace tv::inference::service::service_test_support {

inline constexpr auto kGenerousWait = std::chrono::seconds(30);

// Polls `done` until it holds or the bound passes; whether it held.
template <class Condition>
bool eventually(Condition done) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerousWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline inference::requests::InferenceRequest make_request(
    document::InferenceKind kind = document::InferenceKind::Fill) {
    inference::requests::InferenceRequest request;
    request.kind = kind;
    request.token = std::make_shared<const document::ObjectToken>();
    request.mesh = std::make_shared<const editmesh::Mesh>();
    request.cancel = std::make_shared<std::atomic<bool>>(false);
    return request;
}

// Answers with a prediction of the request's kind.
inline InferenceOutcome echo_kind(const inference::requests::InferenceRequest& request, const std::atomic<bool>&) {
    return document::InferencePrediction{request.kind, nullptr};
}

// An answerer that holds its request until the gate opens or the request
// is cancelled.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int> entered{0};
    std::atomic<bool> saw_cancel{false};
};

inline RequestAnswerer gated(std::shared_ptr<Gate> gate) {
    return [gate](const inference::requests::InferenceRequest& request,
                  const std::atomic<bool>& cancel) -> InferenceOutcome {
        ++gate->entered;
        eventually([&] { return gate->open.load() || cancel.load(); });
        if (cancel.load()) gate->saw_cancel = true;
        return document::InferencePrediction{request.kind, nullptr};
    };
}

}  // namespace tv::inference::service::service_test_support
