#pragma once

// The answer to a seam request: the seam network's walk over the request's
// edit-mesh snapshot, one document::SeamPrediction per snapshot edge.

#include <expected>
#include <functional>
#include <string>

#include "inference/seam/seam_model.h"
#include "inference/service/request_answer.h"

namespace tv::inference::seam {

// With the program's seam model (loaded once, on the first request that
// needs it). Without a usable model every request fails with the reason.
service::InferenceOutcome answer_seam_request(const inference::requests::InferenceRequest& request,
                                              const std::atomic<bool>& cancel);

// The same with the model from `load_model`, called once the request's mesh
// passes the face limit.
using SeamModelSource = std::function<const std::expected<SharedSeamNetwork, std::string>&()>;
service::InferenceOutcome answer_seam_request_with(const inference::requests::InferenceRequest& request,
                                                   const std::atomic<bool>& cancel, const SeamModelSource& load_model);

}  // namespace tv::inference::seam
