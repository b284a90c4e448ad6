#pragma once

// Post-passes over one tile texture once an object's pass over the tile is
// complete: the edge-aware smoothing of occlusion values, guided by the
// target points and normals each texel saw, and padding, which grows the
// covered region outward so that filtering across island borders does not
// pull in the fill colour.
//
// Coverage bytes: 1 = written by this pass (a source), 0 = free (padding
// may write it), 2 = locked: baked by an earlier object of the same tile,
// never read as a source and never written.
//
// Every function returns false when it saw `cancel` and stopped; the
// texture is then partly processed.

#include <atomic>
#include <cstdint>
#include <span>

#include "base/vec.h"
#include "document/texture_set.h"

namespace tv::bake {

inline constexpr std::uint8_t kTexelFree = 0;
inline constexpr std::uint8_t kTexelCovered = 1;
inline constexpr std::uint8_t kTexelLocked = 2;

// One filter pass with step 1 (fast) or passes with steps 1, 2 and 4
// (quality) over the R x R one-byte texture; only covered texels change.
bool denoise_occlusion_fast(document::Texture& texture, std::span<const std::uint8_t> coverage,
                            std::span<const base::Vec3> normals, std::span<const base::Vec3> positions,
                            const std::atomic<bool>& cancel);
bool denoise_occlusion_quality(document::Texture& texture, std::span<const std::uint8_t> coverage,
                               std::span<const base::Vec3> normals, std::span<const base::Vec3> positions,
                               const std::atomic<bool>& cancel);

// `padding` rounds; each gives every free texel next to a covered one (four
// axis neighbours) the truncated average of those neighbours, and covers it
// for the next round. Prints "Padding texture with {} pixels... ".
bool pad_gray_texture(document::Texture& texture, std::span<const std::uint8_t> coverage, std::uint32_t padding,
                      const std::atomic<bool>& cancel);
bool pad_rgba_texture(document::Texture& texture, std::span<const std::uint8_t> coverage, std::uint32_t padding,
                      const std::atomic<bool>& cancel);

}  // namespace tv::bake
