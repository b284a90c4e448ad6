#pragma once

// How deep the edit mesh dips under the target it was built on, as the
// camera sees it. The cage's vertices lie on the target, but its faces and
// edges run straight between them: over a bulge they pass under the
// surface, by more the larger the faces and the rounder the target. The
// automatic occlusion depth must reach that far, or the surface hides the
// middle of the very faces that lie on it.

#include <cstddef>
#include <optional>

#include "document/model.h"
#include "view/viewport_state.h"

namespace tv::view {

// Faces measured at most; a larger cage is sampled evenly, so that the
// measure stays a few milliseconds on a million-triangle target.
inline constexpr std::size_t kCageDepthFaces = 2048;

// The deepest point of the object's shown faces (their corners and a
// lattice of points over each triangle of the fan from their middle) behind
// the nearest target surface along the camera's ray, each point counted
// only when the ray has not left the target again before it (a point
// beyond is hidden by a whole part of the target, as on its far side) and
// it lies no deeper than `limit`. A face with a corner that is not counted
// counts not at all. The faces of a ready fill proposal count as well: they
// are drawn with the same depth. None without a target or such a face.
std::optional<float> cage_depth_under_target(const document::Object& object, const ViewKey& view_key, float limit);

}  // namespace tv::view
