#pragma once

// The triangle soup and ray records of the BVH tests.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "base/vec.h"

namespace tv::editmesh::bvh_testing {

inline constexpr float kInf = std::numeric_limits<float>::infinity();

// Shared arrays, as the BVH's builder takes them.
struct Soup {
    std::shared_ptr<std::vector<base::Vec3>> positions = std::make_shared<std::vector<base::Vec3>>();
    std::shared_ptr<std::vector<std::uint32_t>> indices = std::make_shared<std::vector<std::uint32_t>>();

    std::uint32_t triangle_count() const { return static_cast<std::uint32_t>(indices->size() / 3); }
    base::Vec3 corner(std::uint32_t t, int k) const { return (*positions)[(*indices)[3 * t + k]]; }
};

struct Ray {
    base::Vec3 origin;
    base::Vec3 direction;
};

}  // namespace tv::editmesh::bvh_testing
