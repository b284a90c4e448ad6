#pragma once

#include <cmath>

#include "base/vec.h"

namespace tv::bake {

// v / |v|, or v itself when its length is zero.
inline base::Vec3 normalized(base::Vec3 v) {
    const float length = std::sqrt(base::dot(v, v));
    return length > 0.0f ? v * (1.0f / length) : v;
}

}  // namespace tv::bake
