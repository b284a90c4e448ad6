#pragma once

#include <string>

#include "platform/gpu/gpu.h"

namespace tv::toolkit::draw::internal {

// A pipeline that draws six vertices per instance without vertex buffers
// into one colour target with premultiplied-alpha blending: the form of
// every toolkit pipeline.
inline gpu::RenderPipeline quad_pipeline(const gpu::Device& device, std::string label,
                                         const gpu::PipelineLayout& layout, const gpu::ShaderModule& module,
                                         std::string vertex, std::string fragment, gpu::TextureFormat format,
                                         gpu::PipelineConstants constants) {
    return device.create_render_pipeline(
        {.label = std::move(label),
         .layout = layout,
         .vertex = {.module = module, .entry_point = std::move(vertex), .constants = constants},
         .fragment = gpu::FragmentState{
             .module = module,
             .entry_point = std::move(fragment),
             .constants = constants,
             .targets = {
                 gpu::ColorTargetState{.format = format, .blend = gpu::BlendState::premultiplied_alpha_blending()}}}});
}

}  // namespace tv::toolkit::draw::internal
