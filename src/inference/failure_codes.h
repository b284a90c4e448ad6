#pragma once

// The codes the inference libraries answer for their own failures: a model
// file or an input they refuse. Each is stable, so a log line or a report
// names the one check that failed.

namespace tv::inference::failure_codes {

// The region field's input is not one two-channel view of its side.
inline constexpr const char* kRegionFieldInputShape = "Eb894b8af";

// The fill graph model's configuration: not this model's, a width or a layer
// count that is not a non-negative integer, more layers than it binds.
inline constexpr const char* kFillGraphOtherModel = "E4a542416";
inline constexpr const char* kFillGraphWidth = "Eca7d1099";
inline constexpr const char* kFillGraphLayers = "E6b3bc82e";
inline constexpr const char* kFillGraphTooManyLayers = "Eab748ef9";

// The fill scorer's decoder weights: no layers or a width outside 8..256, a
// mode other than 6 or 15, a refused tensor name, alpha or beta not finite or
// beta not positive.
inline constexpr const char* kDecoderDimensions = "E6b60ac56";
inline constexpr const char* kDecoderMode = "E60383e1b";
inline constexpr const char* kDecoderRefusedName = "Ec3cfbaad";
inline constexpr const char* kDecoderScale = "E36714a7d";

// The seam model's file: no manifest, a schema or target identifier that is
// not the program's, a weight that is not finite, a configuration out of
// range.
inline constexpr const char* kSeamMissingManifest = "E389ea895";
inline constexpr const char* kSeamWrongIdentifier = "E1ed39d05";
inline constexpr const char* kSeamBadWeight = "E28737744";
inline constexpr const char* kSeamConfigOutOfRange = "Ef05a3586";

// The seam walk: a state of another length than the graph's edges, an
// embedding of another shape, a score or stop probability that is not
// finite, no edge left to take.
inline constexpr const char* kSeamStateSize = "E5f6b834c";
inline constexpr const char* kSeamEmbeddingShape = "E31917fbb";
inline constexpr const char* kSeamScoreNotFinite = "E6e214fb7";
inline constexpr const char* kSeamStopNotFinite = "Ef5e5b551";
inline constexpr const char* kSeamNoEligibleEdge = "E99fe30bf";

}  // namespace tv::inference::failure_codes
