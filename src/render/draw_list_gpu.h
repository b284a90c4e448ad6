#pragma once

// The GPU side of a viewport's draw lists: one pipeline per list (scene,
// viewport and image), the command and vertex storage arrays, and their
// bind groups.
// Commands are drawn one instance each, the geometry generated in the vertex
// shader from the command record, so there are no vertex buffers.
//
// Call flow per frame: upload() once the lists are filled (a list whose
// changed flag is clear is not touched), then draw() inside the pass that
// composites the viewport. Main thread only.

#include <optional>
#include <vector>

#include "platform/gpu/gpu.h"
#include "render/gpu_buffers.h"
#include "render/gpu_upload.h"
#include "render/pipeline_report.h"
#include "view/custom_draw.h"

namespace tv::render {

struct DrawListResources {
    gpu::BindGroupLayout buffer_layout;  // group 1
    gpu::PipelineLayout pipeline_layout;
    gpu::RenderPipeline pipeline;
    std::optional<GpuByteArray> commands;  // ParamsData
    std::optional<GpuByteArray> vertices;
    gpu::BindGroup bind_group;  // absent until the first upload
};

struct ShapeCanvas {
    gpu::BindGroupLayout uniform_layout;  // group 0: the 80-byte draw-list uniform
    gpu::BindGroupLayout depth_layout;    // group 2 of the scene list
    gpu::BindGroupLayout texture_layout;  // group 2 of the image list: texture and sampler
    DrawListResources scene;
    DrawListResources viewport;
    DrawListResources image;  // `commands` holds the ImageParams
    // Bind groups of the texture layout; image entries name them by index.
    std::vector<gpu::BindGroup> image_textures;

    // Both pipelines, drawing into `format`.
    static ShapeCanvas create(const gpu::Device& device, gpu::TextureFormat format, PipelineReport& report);

    // Uploads the changed lists and clears their flags. `depth_projection`
    // is the scene list's 32-byte projection uniform.
    void upload(const GpuUpload& upload, view::CustomDraw& lists, const gpu::Buffer& depth_projection);

    // Draws the lists: the scene list tested against `depth` (the viewport's
    // depth bind group), then the viewport list and the images on top.
    void draw(gpu::RenderPass& pass, const view::CustomDraw& lists, const gpu::BindGroup& uniforms,
              const gpu::BindGroup& depth) const;
};

// The 80-byte draw-list uniform: where the viewport sits in the window and
// the opacity every output is multiplied by.
struct DrawListUniform {
    std::array<float, 2> window_size;
    std::array<float, 2> inverse_window_size;
    std::array<float, 2> viewport_size;
    std::array<float, 2> inverse_viewport_size;
    std::array<float, 2> viewport_origin;
    std::array<float, 2> padding;
    float opacity_modulate = 1.0f;
    std::array<float, 7> tail{};
};
static_assert(sizeof(DrawListUniform) == 80);

// A viewport covering the whole window of `width` × `height` pixels.
DrawListUniform whole_window_uniform(float width, float height, float opacity);

}  // namespace tv::render
