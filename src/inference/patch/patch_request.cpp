#include "inference/patch/patch_request.h"

namespace tv::inference::patch {

service::InferenceOutcome answer_patch_request(const appstate::InferenceRequest&, const std::atomic<bool>& cancel) {
    if (cancel.load()) return appstate::InferenceResponse::Cancelled{};
    return appstate::InferenceResponse::Failure{"Patch inference failed to produce a valid mesh"};
}

}  // namespace tv::inference::patch
