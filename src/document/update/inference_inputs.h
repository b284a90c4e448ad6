#pragma once

// What an object's learned prediction is computed from: its edit mesh, its
// guides, its symmetry and its target. A tool interaction takes them when
// it opens, so that its commit can tell whether the prediction the object
// holds still describes the object (a click that only placed a build point
// leaves it valid, and asking the network again would be wasted work).

#include <cstdint>
#include <optional>
#include <vector>

#include "document/object.h"

namespace tv::document {

struct InferenceInputs {
    std::shared_ptr<const ObjectToken> token;
    // Every change of the mesh but vertex moves draws a new revision
    // (editmesh/mesh.h); the positions cover the moves.
    std::uint64_t mesh_revision = 0;
    std::vector<Vec3> positions;
    std::vector<Guide> guides;
    Symmetry symmetry;
    // A copy shares the target's arrays, so that a later change of any of
    // them (which copies an array while it is shared) shows as another
    // array. The per-triangle regions, changed in place, are no input.
    std::optional<target::Target> target;
};

InferenceInputs inference_inputs(const Object& object);
// Exact, never a guess: false as soon as anything the prediction reads
// differs, or the object is another one.
bool same_inference_inputs(const Object& object, const InferenceInputs& inputs);

}  // namespace tv::document
