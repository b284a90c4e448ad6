#pragma once

// The orders in which the packers place their charts, largest first. Both
// sort chart indices stably; keys compare in IEEE-754 total order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "uv/pack/pack_types.h"

namespace tv::uv::pack {

// What the CPU order reads of a chart rasterised for the current pass.
struct CpuChartKey {
    std::uint64_t island_index = 0;
    float padded_width = 0.0f;  // before rounding up to whole pixels
    float padded_height = 0.0f;
};

// Sorts `indices` (into `keys`) by padded width + height descending, then
// island index ascending. Every key must be present: an absent one is a
// broken invariant.
void order_cpu_charts(std::vector<std::size_t>& indices, std::span<const std::optional<CpuChartKey>> keys);

// What the GPU order reads of a chart.
struct GpuChartKey {
    Vec2 extent;        // bounding box size at scale 1
    float area = 0.0f;  // triangle area at scale 1
    RotationMode rotation_mode = RotationMode::Free;
    bool keep_scale = false;
};

// Whether chart a goes before chart b under `mode` (0 bounding-box area, 1
// longest side, otherwise island area) with scalable charts enlarged by
// `scale`; ties fall to the bounding-box area, then keep input order.
bool compare_gpu_charts(const GpuChartKey& a, const GpuChartKey& b, std::uint8_t mode, float scale);

// Sorts `indices` stably with compare_gpu_charts.
void order_gpu_charts(std::vector<std::size_t>& indices, std::span<const GpuChartKey> keys, std::uint8_t mode,
                      float scale);

// A signed integer that orders floats as IEEE-754 totalOrder does.
std::int32_t total_order_key(float value);

}  // namespace tv::uv::pack
