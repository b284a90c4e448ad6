#include "inference/seam/seam_request.h"

namespace tv::inference::seam {

service::InferenceOutcome answer_seam_request(const appstate::InferenceRequest&, const std::atomic<bool>& cancel) {
    if (cancel.load()) return appstate::InferenceResponse::Cancelled{};
    return appstate::InferenceResponse::Failure{"Seam inference is unavailable"};
}

}  // namespace tv::inference::seam
