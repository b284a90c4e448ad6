#pragma once

// The ray query that the pick data and the cage depth share.

#include <cmath>
#include <optional>
#include <span>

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
//
// Which hit comes first does not matter, so the any-hit walk of many rays
// may run as a batch (target_any_hits); nearest_hit_accepted_after then
// answers each ray from the hit its batch found.
template <class Accepts>
bool nearest_hit_accepted_after(const document::Object& object, base::Vec3 origin, base::Vec3 direction, float max_t,
                                std::optional<float> first, const Accepts& accepts) {
    // No piece has a hit before max_t, so the nearest-hit walk finds none.
    if (!first) return false;
    const float beyond = *first + std::fabs(*first) * 0x1p-8f;
    // Below max_t the nearest-hit walk enters the first hit's boxes, so it
    // answers that hit or a nearer one: at most `beyond`.
    if (beyond < max_t && accepts(beyond)) return true;
    const std::optional<float> nearest = target_hit_distance(object, origin, direction, max_t);
    return nearest && accepts(*nearest);
}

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
    return nearest_hit_accepted_after(object, origin, direction, max_t, first, accepts);
}

// The first-hit walk of target_nearest_hit_accepted for many rays from one
// origin at once: first_hits[i] (NaN on entry) becomes the distance of a
// hit of ray i before max_ts[i] on some piece, and stays NaN where no
// piece has one.
inline void target_any_hits(const document::Object& object, base::Vec3 origin, std::span<const base::Vec3> directions,
                            std::span<const float> max_ts, std::span<float> first_hits) {
    for (const document::TargetPieceBvh& piece : object.target_bvhs)
        piece.bvh.any_hits(origin, directions, max_ts, first_hits);
}

}  // namespace tv::view::internal
