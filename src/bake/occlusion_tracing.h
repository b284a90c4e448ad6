#pragma once

// The per-texel work of the occlusion bake: finding the target point a
// texel sees, tracing cosine-distributed rays from it, and turning the count
// of occluded rays into a byte.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "bake/bake_scene.h"

namespace tv::bake {

// 80 bytes: the texel, the ray origin (the hit point lifted by 1e-4 along
// the normal), the frame around the target normal, and the hit point.
struct OcclusionSample {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    Vec3 origin;
    Vec3 tangent;
    Vec3 bitangent;
    Vec3 normal;
    Vec3 hit;
    Vec3 normal_again;  // the layout shared with the GPU path keeps n twice
};
static_assert(sizeof(OcclusionSample) == 80 && std::is_trivially_copyable_v<OcclusionSample>);

// The sample of texel (x, y) whose cage point is p with normal d, or
// nothing when the line misses every target.
std::optional<OcclusionSample> make_occlusion_sample(std::span<const BakeTarget> targets, std::uint32_t x,
                                                     std::uint32_t y, Vec3 p, Vec3 d);

// The first random state of rays first_ray .. of texel (x, y).
constexpr std::uint32_t occlusion_seed(std::uint32_t x, std::uint32_t y, std::uint32_t first_ray) {
    return 1192405134u - 909818971u * x - 577381747u * y - 624242467u * first_ray;
}

// PCG hash output of state s as a float in [0, 1), and the next state.
constexpr float pcg_unit(std::uint32_t s) {
    const std::uint32_t w = ((s >> ((s >> 28) + 4u)) ^ s) * 277803737u;
    const std::uint32_t r = ((w >> 8) ^ (w >> 30)) & 0xFFFFFFu;
    return static_cast<float>(r) / 16777216.0f;
}
constexpr std::uint32_t pcg_advance(std::uint32_t s) { return s * 747796405u + 2891336453u; }

// The unit direction around (t, b, n) for the random pair (u1, u2), cosine
// weighted.
Vec3 cosine_direction(Vec3 t, Vec3 b, Vec3 n, float u1, float u2);

// Traces rays first_ray .. first_ray + count - 1 (count <= 8) of every
// sample against every target's occlusion index and adds the occluded ones
// to hits[i]. Samples run on the TBB pool; false when cancelled, and then
// the counts are partial.
bool trace_occlusion_rays(std::span<const OcclusionSample> samples, std::span<std::uint32_t> hits,
                          std::span<const BakeTarget> targets, std::uint32_t first_ray, std::uint32_t count,
                          const std::atomic<bool>& cancel);

// (samples - hits) / samples * 255 truncated; 255 when no ray was asked
// for (nothing was found to occlude the texel).
std::uint8_t occlusion_byte(std::uint32_t samples, std::uint32_t hits);

}  // namespace tv::bake
