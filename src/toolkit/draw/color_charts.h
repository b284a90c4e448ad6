#pragma once

// The colour-chart pipelines of the colour property editors: one pipeline
// per chart kind, all reading the chart's parameters from one shape record
// (group 0: viewport definition, group 1: shapes and clip rectangles).

#include <vector>

#include "platform/gpu/gpu.h"

namespace tv::toolkit::draw {

struct ColorChartPipelines {
    gpu::BindGroupLayout viewport_layout;
    gpu::BindGroupLayout shapes_layout;
    std::vector<gpu::RenderPipeline> pipelines;  // in chart_kinds() order

    static ColorChartPipelines create(const gpu::Device& device, gpu::TextureFormat format);
    bool exists() const { return !pipelines.empty(); }
    // The pipeline of chart `name` ("hsv_square", "h_ring", ...); empty when
    // there is none.
    gpu::RenderPipeline pipeline(std::string_view name) const;
    void release() { *this = {}; }
};

}  // namespace tv::toolkit::draw
