// Occlusion smoothing and texture padding.
//
// The smoothing is a 5 x 5 joint bilateral filter (spatial, position and
// normal terms) in the manner of the edge-avoiding à-trous filter of
// Dammertz et al. ("Edge-Avoiding À-Trous Wavelet Transform for fast Global
// Illumination Filtering", HPG 2010): the quality setting repeats it with
// taps 1, 2 and 4 texels apart. Rows run in parallel on a snapshot, so the
// result does not depend on the thread count.

#include "bake/internal/texture_filters.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "base/assert.h"

namespace tv::bake {

namespace {

using base::Vec3;

// Smooths baked occlusion and grows baked texels outwards into the free space around them. Both
// work from a coverage map: smoothing reads and writes covered texels only, while padding fills
// free texels from covered neighbours. Smoothing derives one position scale from the covered
// surface and then runs its passes in order, each on the result of the one before. Cancelling
// makes either return false and can leave the texture partly changed.
constexpr float kSpatialWeight = std::bit_cast<float>(0x3E638E39u);  // 0.22222222
constexpr float kNormalWeight = std::bit_cast<float>(0x4147FFFFu);   // 12.499999
// Taps weighing less than this are skipped, which happens once the exponent passes about 9.2.
constexpr float kCutoff = 1e-4f;

bool cancelled(const std::atomic<bool>& cancel) { return cancel.load(std::memory_order_relaxed); }

// The position scale f, or nothing when cancelled.
std::optional<float> position_scale(std::span<const std::uint8_t> coverage, std::span<const Vec3> positions,
                                    const std::atomic<bool>& cancel) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    Vec3 lo{kInf, kInf, kInf}, hi{-kInf, -kInf, -kInf};
    bool any = false;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        // The flag is polled once in 4096 texels to keep the scan cheap.
        if (i % 4096 == 0 && cancelled(cancel)) return std::nullopt;
        if (coverage[i] != kTexelCovered) continue;
        const Vec3 p = positions[i];
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        any = true;
    }
    // With no covered texel the box is still infinite and has no usable diagonal. The value
    // returned then has no effect, since the filter skips uncovered texels.
    if (!any) return 0.001f;
    const Vec3 d = hi - lo;
    // The scale follows the size of the surface: a box diagonal of 2 gives f = 0.01. The floor
    // keeps 1 / (2 f f) finite when all positions coincide.
    return std::max(0.005f * std::sqrt(base::dot(d, d)), 1e-5f);
}

bool filter_pass(document::Texture& texture, std::span<const std::uint8_t> coverage, std::span<const Vec3> normals,
                 std::span<const Vec3> positions, float f, std::int32_t step, const std::atomic<bool>& cancel) {
    if (cancelled(cancel)) return false;
    // Rows read their taps from this copy and write only their own texels, so no row sees
    // another's new values.
    const std::vector<std::uint8_t> snapshot = texture.data;
    const auto w = static_cast<std::int32_t>(texture.width), h = static_cast<std::int32_t>(texture.height);
    const float inv_two_f2 = 1.0f / (2.0f * f * f);
    tbb::parallel_for(std::int32_t{0}, h, [&](std::int32_t y) {
        if (cancelled(cancel)) return;
        for (std::int32_t x = 0; x < w; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * w + x;
            if (coverage[p] != kTexelCovered) continue;
            float sum = 0.0f, weight = 0.0f;
            for (std::int32_t dy = -2; dy <= 2; ++dy) {
                for (std::int32_t dx = -2; dx <= 2; ++dx) {
                    // Only the offsets grow with step; the spatial term below uses the unscaled dx
                    // and dy. Step 4 thus reaches 8 texels away with the same spatial weights as
                    // step 1.
                    const std::int32_t qx = x + dx * step, qy = y + dy * step;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                    const std::size_t q = static_cast<std::size_t>(qy) * w + qx;
                    // Uncovered taps would mix in fill colour, and their positions and normals
                    // belong to no baked surface point.
                    if (coverage[q] != kTexelCovered) continue;
                    const Vec3 dp = positions[q] - positions[p];
                    // 0 for equal unit normals and 1 for perpendicular or opposed ones. At 1 the
                    // normal term alone is 12.5, and exp(-12.5) is below the cutoff, so light does
                    // not leak around a right-angled edge.
                    const float facing = 1.0f - std::max(base::dot(normals[p], normals[q]), 0.0f);
                    // The three terms add up in one exponent, so their weights multiply. A corner
                    // tap on a flat surface has a spatial term of 8 * 0.222 = 1.78, a weight of
                    // about 0.17; a tap at distance f adds 0.5 for position.
                    const float tap = static_cast<float>(dx * dx + dy * dy) * kSpatialWeight +
                                      base::dot(dp, dp) * inv_two_f2 + kNormalWeight * facing * facing;
                    const float wq = std::exp(-tap);
                    // Written so that a NaN weight is dropped as well.
                    if (!(wq >= kCutoff)) continue;
                    sum += wq * static_cast<float>(snapshot[q]);
                    weight += wq;
                }
            }
            // When every tap was dropped, the texel keeps its value and there is no division by
            // zero.
            if (weight > 0.0f)
                texture.data[p] = static_cast<std::uint8_t>(std::clamp(std::round(sum / weight), 0.0f, 255.0f));
        }
    });
    return !cancelled(cancel);
}

bool denoise(document::Texture& texture, std::span<const std::uint8_t> coverage, std::span<const Vec3> normals,
             std::span<const Vec3> positions, std::span<const std::int32_t> steps, const std::atomic<bool>& cancel) {
    const std::size_t n = std::size_t{texture.width} * texture.height;
    TV_ASSERT(texture.data.size() == n && coverage.size() == n && normals.size() == n && positions.size() == n);
    // One scale serves all passes, since the positions do not change between them.
    const auto f = position_scale(coverage, positions, cancel);
    if (!f) return false;
    for (const std::int32_t step : steps) {
        if (!filter_pass(texture, coverage, normals, positions, *f, step, cancel)) return false;
    }
    return true;
}

bool pad(document::Texture& texture, std::span<const std::uint8_t> coverage, std::uint32_t padding,
         std::uint32_t channels, const std::atomic<bool>& cancel) {
    fmt::print("Padding texture with {} pixels... ", padding);
    std::fflush(stdout);
    const std::uint32_t w = texture.width, h = texture.height;
    TV_ASSERT(texture.data.size() == std::size_t{w} * h * channels && coverage.size() == std::size_t{w} * h);
    // The caller's coverage stays as it is; texels filled by padding are marked only in this copy.
    std::vector<std::uint8_t> mask(coverage.begin(), coverage.end());
    std::vector<std::uint8_t> next;
    std::uint8_t* data = texture.data.data();
    for (std::uint32_t round = 0; round < padding; ++round) {
        if (cancelled(cancel)) return false;
        // Marks of this round go into next, so a texel filled now becomes a source only in the
        // next round. This makes the border grow by one texel a round, whatever the scan
        // direction.
        next = mask;
        for (std::uint32_t y = 0; y < h; ++y) {
            if (cancelled(cancel)) return false;
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t{y} * w + x;
                // Only free texels are filled and only covered ones are read, so a texel with any
                // other coverage value is left alone and gives no colour.
                if (mask[i] != kTexelFree) continue;
                float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                std::uint32_t count = 0;
                const auto take = [&](std::size_t j) {
                    if (mask[j] != kTexelCovered) return;
                    for (std::uint32_t c = 0; c < channels; ++c)
                        sum[c] += static_cast<float>(data[j * channels + c]) / 255.0f;
                    ++count;
                };
                // The bounds tests also keep a texel at the row's end from taking one of the
                // adjacent row. Diagonal neighbours are not read, so a texel touching the covered
                // area only at a corner is filled in the second round at the earliest.
                if (x > 0) take(i - 1);
                if (x + 1 < w) take(i + 1);
                if (y > 0) take(i - w);
                if (y + 1 < h) take(i + w);
                // No source yet: the texel stays free, and a later round may reach it.
                if (count == 0) continue;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    const float average = std::clamp(sum[c] / static_cast<float>(count), 0.0f, 1.0f);
                    // The average is truncated, so neighbours of 0 and 255 give 127. Writing in
                    // place is fine because this texel is not covered in mask and nobody reads it
                    // this round.
                    data[i * channels + c] = static_cast<std::uint8_t>(std::min(average * 255.0f, 255.0f));
                }
                next[i] = kTexelCovered;
            }
        }
        mask.swap(next);
    }
    return true;
}

}  // namespace

bool denoise_occlusion_fast(document::Texture& texture, std::span<const std::uint8_t> coverage,
                            std::span<const Vec3> normals, std::span<const Vec3> positions,
                            const std::atomic<bool>& cancel) {
    constexpr std::int32_t kSteps[] = {1};
    return denoise(texture, coverage, normals, positions, kSteps, cancel);
}

bool denoise_occlusion_quality(document::Texture& texture, std::span<const std::uint8_t> coverage,
                               std::span<const Vec3> normals, std::span<const Vec3> positions,
                               const std::atomic<bool>& cancel) {
    // Each pass smooths the output of the last with wider gaps, so together they reach 2 + 4 + 8 =
    // 14 texels along an axis for 75 taps a texel.
    constexpr std::int32_t kSteps[] = {1, 2, 4};
    return denoise(texture, coverage, normals, positions, kSteps, cancel);
}

bool pad_gray_texture(document::Texture& texture, std::span<const std::uint8_t> coverage, std::uint32_t padding,
                      const std::atomic<bool>& cancel) {
    return pad(texture, coverage, padding, 1, cancel);
}

bool pad_rgba_texture(document::Texture& texture, std::span<const std::uint8_t> coverage, std::uint32_t padding,
                      const std::atomic<bool>& cancel) {
    // Alpha is averaged like the colours, so a border grown from opaque texels is opaque too.
    return pad(texture, coverage, padding, 4, cancel);
}

}  // namespace tv::bake
