#pragma once

// The ray query that the pick data and the cage depth share.

#include <optional>

#include "base/vec.h"
#include "document/model.h"

namespace tv::view::internal {

// The nearest hit of the ray on any piece of the object's target closer
// than `max_t`, as a distance along the unit direction. The bound lets the
// traversal skip everything behind the tested point.
inline std::optional<float> target_hit_distance(const document::Object& object, base::Vec3 origin, base::Vec3 direction,
                                                float max_t) {
    std::optional<float> best;
    for (const document::TargetPieceBvh& piece : object.target_bvhs) {
        const auto hit = piece.bvh.traverse_ray(origin, direction, best.value_or(max_t));
        if (hit && (!best || hit->t < *best)) best = hit->t;
    }
    return best;
}

}  // namespace tv::view::internal
