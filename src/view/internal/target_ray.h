#pragma once

// The ray query that the pick data and the cage depth share.

#include <cmath>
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

// Whether target_hit_distance(object, origin, direction, max_t) answers a
// distance that `accepts`, for an `accepts` that holds for every distance
// below one it holds for (such as d + tolerance < limit). Mostly answered by
// an any-hit walk that stops at the first hit it meets: the nearest hit is
// never further than that one by more than the rounding of the box and
// triangle tests, far below the slack here; a first hit too close to the
// edge of what is accepted takes the nearest-hit walk, and so does the
// answer.
template <class Accepts>
bool target_nearest_hit_accepted(const document::Object& object, base::Vec3 origin, base::Vec3 direction, float max_t,
                                 const Accepts& accepts) {
    std::optional<float> first;
    for (const document::TargetPieceBvh& piece : object.target_bvhs) {
        if (const auto hit = piece.bvh.any_hit(origin, direction, max_t)) {
            first = hit->t;
            break;
        }
    }
    // No piece has a hit before max_t, so the nearest-hit walk finds none.
    if (!first) return false;
    const float beyond = *first + std::fabs(*first) * 0x1p-8f;
    // Below max_t the nearest-hit walk enters the first hit's boxes, so it
    // answers that hit or a nearer one: at most `beyond`.
    if (beyond < max_t && accepts(beyond)) return true;
    const std::optional<float> nearest = target_hit_distance(object, origin, direction, max_t);
    return nearest && accepts(*nearest);
}

}  // namespace tv::view::internal
