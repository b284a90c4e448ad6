// Chart orderings of the CPU and GPU packers.

#include "uv/pack/internal/chart_order.h"

#include <algorithm>
#include <bit>

#include "base/assert.h"

namespace tv::uv::pack {

// Ranks charts from largest to smallest for both packers. Sizes are compared through
// total_order_key, which flips the lower 31 bits of negative floats so that plain integer
// comparison follows their order; NaN sizes get a fixed rank too, which keeps the sorts'
// comparison consistent. The sorts are stable, so full ties stay in the order the caller gave.
std::int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

void order_cpu_charts(std::vector<std::size_t>& indices, std::span<const std::optional<CpuChartKey>> keys) {
    for (std::size_t i : indices) TV_ASSERT(keys[i].has_value() && "all charts are prepared before ordering");
    auto key = [&](std::size_t i) { return total_order_key(keys[i]->padded_width + keys[i]->padded_height); };
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t a, std::size_t b) {
        const std::int32_t ka = key(a), kb = key(b);
        if (ka != kb) return ka > kb;
        return keys[a]->island_index < keys[b]->island_index;
    });
}

bool compare_gpu_charts(const GpuChartKey& a, const GpuChartKey& b, std::uint8_t mode, float scale) {
    auto effective = [&](const GpuChartKey& k) {
        // Charts that do not scale compete at full size, so their rank among the others shifts
        // with the attempt's scale.
        return (k.rotation_mode == RotationMode::Fixed || k.keep_scale) ? 1.0f : scale;
    };
    auto size_key = [&](const GpuChartKey& k) {
        const float f = effective(k);
        // A 10 by 4 chart at scale 0.5 has the key 10 here and 5 in mode 1.
        if (mode == 0) return k.extent.x * k.extent.y * f * f;
        if (mode == 1) return std::max(k.extent.x * f, k.extent.y * f);
        return k.area * f * f;
    };
    const std::int32_t ka = total_order_key(size_key(a)), kb = total_order_key(size_key(b));
    if (ka != kb) return ka > kb;
    const float fa = effective(a), fb = effective(b);
    // Box area breaks ties of the other modes; in mode 0 it repeats the key and leaves the tie.
    return total_order_key(a.extent.x * a.extent.y * fa * fa) > total_order_key(b.extent.x * b.extent.y * fb * fb);
}

void order_gpu_charts(std::vector<std::size_t>& indices, std::span<const GpuChartKey> keys, std::uint8_t mode,
                      float scale) {
    std::stable_sort(indices.begin(), indices.end(),
                     [&](std::size_t a, std::size_t b) { return compare_gpu_charts(keys[a], keys[b], mode, scale); });
}

}  // namespace tv::uv::pack
