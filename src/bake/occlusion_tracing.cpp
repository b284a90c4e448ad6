// Occlusion sampling (see the header).

#include "bake/occlusion_tracing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <tbb/parallel_for.h>

#include "base/assert.h"
#include "base/normalize.h"

namespace tv::bake {

namespace {}  // namespace

// Takes a texel from its cage point to an occlusion byte. The cage point and normal are projected
// onto the targets to give a ray origin and a frame, batches of at most eight rays then add to
// each sample's hit count, and the final count becomes a byte where 255 is fully open. The counts
// are added to and not reset here, so they must start at zero and can build up over batches with
// different first_ray values.
std::optional<OcclusionSample> make_occlusion_sample(std::span<const BakeTarget> targets, std::uint32_t x,
                                                     std::uint32_t y, Vec3 p, Vec3 d) {
    const auto hit = project_to_occlusion_targets(targets, p, d);
    if (!hit) return std::nullopt;
    const Vec3 n = hit->normal;
    // The helper axis must not be near parallel to n, or the cross product below would shrink
    // towards zero. For n = (0, 1, 0) it is the x axis, which gives t = (0, 0, 1) and b = (1, 0,
    // 0).
    const Vec3 h = std::fabs(n.y) < 0.99f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    const Vec3 t = base::normalize_or_self(base::cross(h, n));
    const Vec3 b = base::cross(n, t);
    return OcclusionSample{x, y, hit->point + n * 1e-4f, t, b, n, hit->point, n};
}

Vec3 cosine_direction(Vec3 t, Vec3 b, Vec3 n, float u1, float u2) {
    // The part in the tangent plane has length sqrt(u1) and the part along n sqrt(1 - u1), so
    // their squares add up to 1. For u1 = 0.25 these are 0.5 and about 0.866.
    const float r = std::sqrt(u1);
    const float phi = 6.2831855f * u2;
    return t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(1.0f - u1);
}

bool trace_occlusion_rays(std::span<const OcclusionSample> samples, std::span<std::uint32_t> hits,
                          std::span<const BakeTarget> targets, std::uint32_t first_ray, std::uint32_t count,
                          const std::atomic<bool>& cancel) {
    TV_ASSERT(count <= OcclusionRayIndex::kMaxRays && hits.size() == samples.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, samples.size(), 64),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          if (cancel.load(std::memory_order_relaxed)) return;
                          std::array<Vec3, OcclusionRayIndex::kMaxRays> directions;
                          std::array<bool, OcclusionRayIndex::kMaxRays> occluded;
                          for (std::size_t i = range.begin(); i != range.end(); ++i) {
                              const OcclusionSample& s = samples[i];
                              // The seed depends on the texel and first_ray alone, so the rays are
                              // the same whichever thread runs the sample.
                              std::uint32_t state = occlusion_seed(s.x, s.y, first_ray);
                              for (std::uint32_t k = 0; k < count; ++k) {
                                  const float u1 = pcg_unit(state);
                                  state = pcg_advance(state);
                                  const float u2 = pcg_unit(state);
                                  state = pcg_advance(state);
                                  directions[k] = cosine_direction(s.tangent, s.bitangent, s.normal, u1, u2);
                                  // The array is reused from sample to sample, and any_hit skips a
                                  // ray whose entry is already true. The entries then carry over
                                  // from target to target, so a ray blocked by two targets counts
                                  // once.
                                  occluded[k] = false;
                              }
                              for (const BakeTarget& target : targets) {
                                  if (!target.occlusion) continue;
                                  target.occlusion->any_hit(s.origin, std::span(directions).first(count),
                                                            std::span(occluded).first(count));
                              }
                              // Entries from count on are uninitialised and must stay out of the
                              // sum. Each i belongs to one range, so the addition needs no lock.
                              hits[i] += static_cast<std::uint32_t>(
                                  std::count(occluded.begin(), occluded.begin() + count, true));
                          }
                      });
    return !cancel.load();
}

std::uint8_t occlusion_byte(std::uint32_t samples, std::uint32_t hits) {
    if (samples == 0) return 255;
    // The min keeps the unsigned subtraction from wrapping when hits exceeds samples. With 64
    // samples and 16 hits, 48 / 64 * 255 = 191.25 gives 191.
    const float open = static_cast<float>(samples - std::min(hits, samples)) / static_cast<float>(samples) * 255.0f;
    return static_cast<std::uint8_t>(std::min(open, 255.0f));
}

}  // namespace tv::bake
