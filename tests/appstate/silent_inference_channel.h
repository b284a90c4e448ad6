#pragma once

// An inference channel for the application-state tests: it keeps every
// request it is given and never answers.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "appstate/app_state.h"
#include "inference/requests/inference_requests.h"

namespace tv::appstate::test {

class SilentInferenceChannel final : public inference::requests::InferenceChannel {
public:
    std::expected<std::uint64_t, std::string> submit(inference::requests::InferenceRequest request) override {
        requests.push_back(std::move(request));
        return requests.size();
    }
    std::optional<inference::requests::InferenceResponse> try_receive() override { return std::nullopt; }
    bool worker_alive() const override { return true; }

    std::vector<inference::requests::InferenceRequest> requests;
};

// Sends a request for the state's active object through `channel`, which
// never answers it: the request stays in flight until something cancels
// it. A seam request needs an object with faces.
inline void send_unanswered_request(AppState& state, SilentInferenceChannel& channel,
                                    document::InferenceKind kind = document::InferenceKind::Fill) {
    inference::requests::InferenceFrame frame;
    frame.wanted = kind;
    frame.has_active_viewport = true;
    state.document_side.inference.inference_dirty = true;
    state.document_side.inference.submit(state.model, frame, channel);
}

}  // namespace tv::appstate::test
