/*
 * Creates one render pipeline per chart kind from a single shader module and finds them again by
 * name. create() appends in chart_kinds() order, and pipeline() relies on that by using one index
 * for both lists. The pipelines share one layout, so the same bind groups fit each of them.
 */
#include "toolkit/draw/color_charts.h"

#include <fmt/format.h>

#include "toolkit/draw/internal/pipeline_common.h"
#include "toolkit/draw/shaders.h"

namespace tv::toolkit::draw {

ColorChartPipelines ColorChartPipelines::create(const gpu::Device& device, gpu::TextureFormat format) {
    ColorChartPipelines out;
    const gpu::Flags<gpu::ShaderStage> stages = gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment;
    out.viewport_layout = device.create_bind_group_layout(
        {.label = "toolkit::widget::property::color::chart::viewport_layout",
         .entries = {{0, stages, gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Uniform}}}});
    const gpu::BufferBindingLayout storage{.type = gpu::BufferBindingType::ReadOnlyStorage};
    // Both stages see both buffers: the vertex stage places the quad from the shape, and the
    // fragment stage reads the shape again for its colours and style.
    out.shapes_layout =
        device.create_bind_group_layout({.label = "toolkit::widget::property::color::chart::shapes_layout",
                                         .entries = {{0, stages, storage}, {1, stages, storage}}});
    const gpu::PipelineLayout layout =
        device.create_pipeline_layout({.label = "toolkit::widget::property::color::chart::pipeline_layout",
                                       .bind_group_layouts = {out.viewport_layout, out.shapes_layout}});
    const gpu::ShaderModule module = device.create_shader_module({.glsl = chart_shader()});
    for (const ChartKind& kind : chart_kinds()) {
        out.pipelines.push_back(internal::quad_pipeline(device, std::string(kind.label), layout, module,
                                                        fmt::format("vs_{}_chart", kind.name),
                                                        fmt::format("fs_{}_chart", kind.name), format, {}));
    }
    return out;
}

gpu::RenderPipeline ColorChartPipelines::pipeline(std::string_view name) const {
    const auto kinds = chart_kinds();
    // The second bound covers an object that was never filled or has been released: its list is
    // empty, so the lookup ends at the empty pipeline.
    for (std::size_t i = 0; i < kinds.size() && i < pipelines.size(); ++i) {
        if (kinds[i].name == name) return pipelines[i];
    }
    return {};
}

}  // namespace tv::toolkit::draw
