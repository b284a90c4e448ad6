#pragma once

// The values a seam request carries for the seam inference (in
// InferenceRequest::parameters): how high a peak of the stop curve must
// rise relative to the curve's range (by the Cut Density tool setting), the
// absolute stop probability it must reach (the seam inference threshold
// tool setting) and how many edges the walk may propose (by the seam
// inference effort setting), and whether a piece the walk leaves without
// a usable cut gets the normal-chart cut.

#include <cstdint>

#include "settings/settings.h"

namespace tv::inference::requests {

struct SeamRequestParameters {
    double stop_confidence = 0.95;
    double min_stop_confidence = 0.8;
    std::uint64_t seam_budget = 400;
    // A piece whose walk cuts nothing, or leaves a chart that would not
    // flatten, gets the normal-chart cut instead.
    bool chart_fallback = true;
};

// Cut density Low, Mid, High: 0.8, 0.95, 0.99; effort Low, Mid, High: 100,
// 400, 2000 edges. An unknown choice counts as Mid.
inline SeamRequestParameters seam_request_parameters(std::uint8_t cut_density, float threshold,
                                                     settings::InferenceModelEffort effort) {
    constexpr double kStopConfidence[] = {0.8, 0.95, 0.99};
    constexpr std::uint64_t kBudget[] = {100, 400, 2000};
    const auto effort_index = static_cast<std::uint8_t>(effort);
    return {kStopConfidence[cut_density < 3 ? cut_density : 1], static_cast<double>(threshold),
            kBudget[effort_index < 3 ? effort_index : 1]};
}

}  // namespace tv::inference::requests
