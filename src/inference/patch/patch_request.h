#pragma once

// The answer to a fill request: the patch inference pipeline run over the
// request's view of the target and its edit-mesh snapshot.

#include "inference/service/request_answer.h"

namespace tv::inference::patch {

service::InferenceOutcome answer_patch_request(const inference::requests::InferenceRequest& request,
                                               const std::atomic<bool>& cancel);

}  // namespace tv::inference::patch
