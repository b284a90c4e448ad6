#pragma once

// The answer to a seam request: the seam network's walk over the request's
// edit-mesh snapshot.

#include "inference/service/request_answer.h"

namespace tv::inference::seam {

service::InferenceOutcome answer_seam_request(const appstate::InferenceRequest& request,
                                              const std::atomic<bool>& cancel);

}  // namespace tv::inference::seam
