#pragma once

// Loading and verifying the seam model: a safetensors image holding the 34
// weight tensors and one byte tensor, the manifest, whose JSON names the
// schema and target the program expects and the network's configuration.
// Every failure is an error value whose text is what the user sees as the
// reason why seam inference is unavailable.
//
// The program's model is assets/models/seam.safetensors, compiled in when
// assets/models/MANIFEST.json lists it; it is loaded once per run of the
// program, on the first seam request.

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "inference/seam/seam_network.h"

namespace tv::inference::seam {

inline constexpr std::string_view kSeamModelFile = "seam.safetensors";

// The manifest's expected "schema" and "target" (32 hex digits each).
std::string seam_schema_identifier();
std::string seam_target_identifier();

// The configuration under the manifest's "model": an object with the four
// field names or an array of four, each a non-negative integer; a key
// written twice is refused.
std::expected<SeamConfig, std::string> parse_seam_config(std::string_view manifest_model_json);

using SharedSeamNetwork = std::shared_ptr<const SeamNetwork>;

std::expected<SharedSeamNetwork, std::string> load_seam_model(std::span<const std::byte> bytes);

// The program's seam model, loaded on the first call (callers meanwhile
// wait); later calls share the result, a failure included.
const std::expected<SharedSeamNetwork, std::string>& embedded_seam_model();

}  // namespace tv::inference::seam
