#pragma once

// How the inference worker answers one request. The worker thread calls an
// answerer per request kind; an answerer runs on that thread, reads only the
// request's own snapshots, checks `cancel` between its stages and returns
// the prediction, a failure text for the user, or Cancelled.

#include <atomic>
#include <functional>

#include "inference/requests/inference_requests.h"

namespace tv::inference::service {

using InferenceOutcome = decltype(inference::requests::InferenceResponse::outcome);
using RequestAnswerer = std::function<InferenceOutcome(const inference::requests::InferenceRequest& request,
                                                       const std::atomic<bool>& cancel)>;

}  // namespace tv::inference::service
