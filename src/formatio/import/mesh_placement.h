#pragma once

// Where imported meshes land in object space: the "Normalize Scale" frame
// that fits them into a unit box, the same frame applied to a later import
// of the other half of an object, and the check for a few stray vertices
// that stretch a mesh's bounds.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/translatable_text.h"
#include "document/object.h"
#include "formatio/import/scene.h"

namespace tv::formatio {

// The frame that maps the common box of all positions onto a box centred on
// the origin whose largest side is 1; none when there are no positions or
// that side is below 2^-23.
std::optional<document::ImportFrame> normalization_frame(const std::vector<MeshArrays>& meshes);

// Maps every position p of every mesh to (p - centre) / extent.
void apply_frame(std::vector<MeshArrays>& meshes, const document::ImportFrame& frame);

// Whether a frame (read from a document, which may hold anything) can map
// positions: a finite centre and a finite extent of at least 2^-23.
bool usable_frame(const document::ImportFrame& frame);

// How many vertices lie far out from the rest: more than kFarOutFactor times
// farther (largest axis distance) from the per-axis median of all positions
// than half of all vertices are. Such vertices set the bounds alone, so the
// framed or normalised mesh shows as a speck. 0 when at least half of the
// vertices coincide.
inline constexpr float kFarOutFactor = 1000.0f;
std::size_t far_out_vertex_count(const std::vector<MeshArrays>& meshes);

// The notice that tells how many vertices lie far out, in the UI language.
std::string far_out_notice(std::size_t count, const base::TranslateKey& translate);

}  // namespace tv::formatio
