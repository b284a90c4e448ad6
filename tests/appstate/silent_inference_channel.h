#pragma once

// An inference channel for the application-state tests: it keeps every
// request it is given and never answers.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "appstate/inference_requests.h"

namespace tv::appstate::test {

class SilentInferenceChannel final : public InferenceChannel {
public:
    std::expected<std::uint64_t, std::string> submit(InferenceRequest request) override {
        requests.push_back(std::move(request));
        return requests.size();
    }
    std::optional<InferenceResponse> try_receive() override { return std::nullopt; }
    bool worker_alive() const override { return true; }

    std::vector<InferenceRequest> requests;
};

}  // namespace tv::appstate::test
