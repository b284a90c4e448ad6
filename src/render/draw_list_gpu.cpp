/*
 * Builds the pipelines and storage buffers of three draw lists (scene, viewport, image) and
 * records their draws. ShapeCanvas::create passes each list through create_list; upload copies the
 * lists marked changed into storage buffers and rebuilds a bind group when a buffer under it was
 * replaced; draw then issues one draw call per command. The CPU lists stay in use after upload:
 * draw takes triangle counts and texture indices from them while the shaders read the uploaded
 * records, so the two must still match when draw runs. A list without a bind group or a valid
 * pipeline draws nothing.
 */
#include "render/draw_list_gpu.h"

#include <cstdio>

#include "render/shaders/internal/shader_sources.h"

namespace tv::render {
namespace {

using gpu::BufferUsage;
using gpu::ShaderStage;

// Keeps the first entries_count of three fixed bindings, so a list can drop only trailing ones: 1
// leaves binding 0 alone, 2 adds the vertex array, 3 adds the fragment-stage uniform. The count
// must lie between 1 and 3, since resize would pad a larger one with default entries.
gpu::BindGroupLayout buffer_layout(const gpu::Device& device, const std::string& name, int entries_count) {
    const gpu::BufferBindingLayout storage{.type = gpu::BufferBindingType::ReadOnlyStorage};
    std::vector<gpu::BindGroupLayoutEntry> entries = {
        {.binding = 0, .visibility = ShaderStage::Vertex | ShaderStage::Fragment, .type = storage},
        {.binding = 1, .visibility = ShaderStage::Vertex, .type = storage},
        {.binding = 2, .visibility = ShaderStage::Fragment, .type = gpu::BufferBindingLayout{}}};
    entries.resize(entries_count);
    return device.create_bind_group_layout(
        {.label = "draw::" + name + "::buffer_bindings_layout", .entries = std::move(entries)});
}

// Filled by position in ShapeCanvas::create, so the order of the fields matters. third_group is
// borrowed and is read only during create_list.
struct ListDesc {
    std::string name;
    int buffer_entries;                       // scene 3, viewport 2, images 1
    const gpu::BindGroupLayout* third_group;  // depth or texture; none for the viewport list
    const char* text;
    gpu::PipelineConstants constants;
};

DrawListResources create_list(const gpu::Device& device, const ListDesc& desc, const gpu::BindGroupLayout& uniforms,
                              gpu::TextureFormat format, PipelineReport& report) {
    DrawListResources list;
    list.buffer_layout = buffer_layout(device, desc.name, desc.buffer_entries);
    // A layout's position here is its group number in the shader and in set_bind_group: 0
    // uniforms, 1 the list's buffers, 2 depth or texture. Reordering them means changing the draw
    // code as well.
    std::vector<gpu::BindGroupLayout> groups = {uniforms, list.buffer_layout};
    if (desc.third_group != nullptr) groups.push_back(*desc.third_group);
    list.pipeline_layout = device.create_pipeline_layout(
        {.label = "draw::" + desc.name + "::pipeline_layout", .bind_group_layouts = groups});
    // The shared uniform declarations go in front of the list's own text, and the one module
    // serves both stages through its two entry points.
    const gpu::ShaderModule module = device.create_shader_module(
        {.label = "draw::" + desc.name + "::shader", .glsl = std::string(shaders::kDrawListUniforms) + desc.text});
    list.pipeline = create_reported_pipeline(
        device,
        {.label = "draw::" + desc.name + "::pipeline",
         .layout = list.pipeline_layout,
         .vertex = {.module = module, .entry_point = "main_vs", .constants = desc.constants},
         .fragment = gpu::FragmentState{.module = module,
                                        .entry_point = "main_fs",
                                        .constants = desc.constants,
                                        .targets = {gpu::ColorTargetState{
                                            .format = format,
                                            .blend = gpu::BlendState::premultiplied_alpha_blending()}}}},
        report);
    return list;
}

// Writes `bytes` into the array (creating it on first use); true when the
// buffer was (re-)created, so that bind groups over it must be rebuilt.
bool write_array(std::optional<GpuByteArray>& array, const GpuUpload& upload, const char* label,
                 std::uint64_t element_size, std::span<const std::byte> bytes) {
    // A failed creation also returns false and leaves the optional empty, which is why callers
    // test the array itself and not just this result.
    if (!array) {
        auto created =
            GpuByteArray::with_data(upload.device, label, BufferUsage::Storage | kReadBack, element_size, bytes);
        if (!created) return false;
        array = std::move(*created);
        return true;
    }
    auto written = array->write(upload.device, upload.belt, upload.encoder, bytes);
    return written && *written == GpuArrayWrite::Recreated;
}

// Handles the scene and viewport lists. depth_projection must be given exactly when the list's
// layout was made with three entries, because the bind group has to supply every binding of its
// layout.
void upload_list(DrawListResources& list, const GpuUpload& upload, const std::string& name,
                 std::span<const view::ParamsData> commands, std::uint64_t vertex_size,
                 std::span<const std::byte> vertices, const gpu::Buffer* depth_projection) {
    // Both results are stored before either is tested; joining the two calls with || would skip
    // the vertex write whenever the command buffer was recreated.
    const bool commands_new = write_array(list.commands, upload, "ShapeDrawList_ParamsBuffer", sizeof(view::ParamsData),
                                          std::as_bytes(commands));
    const bool vertices_new = write_array(list.vertices, upload, "ShapeDrawList_VertexBuffer", vertex_size, vertices);
    if (!list.commands || !list.vertices) return;
    // A bind group refers to particular buffers, so data written in place shows through the
    // existing one. It is rebuilt only after a buffer was replaced, or when there is none yet.
    if (!commands_new && !vertices_new && list.bind_group) return;
    std::vector<gpu::BindGroupEntry> entries = {{0, gpu::BufferBinding{.buffer = list.commands->buffer()}},
                                                {1, gpu::BufferBinding{.buffer = list.vertices->buffer()}}};
    if (depth_projection != nullptr) entries.push_back({2, gpu::BufferBinding{.buffer = *depth_projection}});
    list.bind_group = upload.device.create_bind_group(
        {.label = "draw::" + name + "::bind_group", .layout = list.buffer_layout, .entries = std::move(entries)});
}

void draw_list(gpu::RenderPass& pass, const DrawListResources& list, std::span<const view::ParamsData> commands) {
    if (commands.empty() || !list.bind_group || !list.pipeline.is_valid()) return;
    pass.set_pipeline(list.pipeline);
    pass.set_bind_group(1, list.bind_group);
    for (std::uint32_t i = 0; i < commands.size(); ++i) {
        if (commands[i].triangle_count == 0) continue;
        // The first instance is the command's index, which lets the shader find its record.
        // Skipped commands keep their number: triangle counts 2, 0, 5 give 6 vertices at instance
        // 0 and 15 at instance 2.
        pass.draw(3 * commands[i].triangle_count, 1, 0, i);
    }
}

// An entry whose texture index lies outside the canvas's image textures is
// skipped: it names no texture, and reading past the list is undefined.
void draw_images(gpu::RenderPass& pass, const DrawListResources& list, const view::CustomDraw& lists,
                 std::span<const gpu::BindGroup> textures) {
    if (lists.image_entries.empty() || !list.bind_group || !list.pipeline.is_valid()) return;
    pass.set_pipeline(list.pipeline);
    pass.set_bind_group(1, list.bind_group);
    for (std::uint32_t i = 0; i < lists.image_entries.size(); ++i) {
        const std::uint64_t texture = lists.image_entries[i].texture;
        if (texture >= textures.size()) continue;
        pass.set_bind_group(2, textures[texture]);
        // As in draw_list, i stays the entry's position even after a skip, because upload writes
        // the params of all entries, including those whose texture is out of range here.
        pass.draw(6, 1, 0, i);
    }
}

}  // namespace

// The shared layouts come first because create_list copies them into each pipeline layout.
// image_textures is left empty, so no image draws until the caller fills it.
ShapeCanvas ShapeCanvas::create(const gpu::Device& device, gpu::TextureFormat format, PipelineReport& report) {
    ShapeCanvas canvas;
    const auto both = ShaderStage::Vertex | ShaderStage::Fragment;
    canvas.uniform_layout = device.create_bind_group_layout(
        {.label = "draw::viewport_bindings_layout",
         .entries = {{.binding = 0, .visibility = both, .type = gpu::BufferBindingLayout{}}}});
    canvas.depth_layout = device.create_bind_group_layout(
        {.label = "draw::shape_draw_list::depth_bindings_layout",
         .entries = {{.binding = 0,
                      .visibility = both,
                      .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Depth}},
                     {.binding = 1, .visibility = both, .type = gpu::SamplerBindingLayout{}}}});
    canvas.texture_layout = device.create_bind_group_layout(
        {.label = "draw::Image Draw List Resources::texture_bindings_layout",
         .entries = {{.binding = 0, .visibility = both, .type = gpu::TextureBindingLayout{}},
                     {.binding = 1, .visibility = ShaderStage::Fragment, .type = gpu::SamplerBindingLayout{}}}});
    // The scene and viewport lists compile the same shader text; the SCENE_LIST constant, set only
    // here, tells them apart, along with the extra buffer binding and the depth group.
    canvas.scene = create_list(
        device, {"Scene Draw List Resources", 3, &canvas.depth_layout, shaders::kDrawListShapes, {{"SCENE_LIST", 1.0}}},
        canvas.uniform_layout, format, report);
    canvas.viewport = create_list(device, {"Viewport Draw List Resources", 2, nullptr, shaders::kDrawListShapes, {}},
                                  canvas.uniform_layout, format, report);
    canvas.image =
        create_list(device, {"Image Draw List Resources", 1, &canvas.texture_layout, shaders::kDrawListImages, {}},
                    canvas.uniform_layout, format, report);
    return canvas;
}

void ShapeCanvas::upload(const GpuUpload& upload, view::CustomDraw& lists, const gpu::Buffer& depth_projection) {
    if (lists.scene_changed) {
        upload_list(scene, upload, "Scene Draw List Resources", lists.scene_commands(), 16,
                    std::as_bytes(std::span(lists.scene_vertices())), &depth_projection);
        lists.scene_changed = false;
    }
    if (lists.viewport_changed) {
        upload_list(viewport, upload, "Viewport Draw List Resources", lists.viewport_commands(), 8,
                    std::as_bytes(std::span(lists.viewport_vertices())), nullptr);
        lists.viewport_changed = false;
    }
    if (lists.image_changed) {
        // Only the params are packed for the GPU. The texture index beside them stays on the CPU,
        // where draw_images uses it to choose the bind group.
        std::vector<view::ImageParams> params;
        params.reserve(lists.image_entries.size());
        for (const view::ImageEntry& entry : lists.image_entries) params.push_back(entry.params);
        const bool recreated = write_array(image.commands, upload, "ImageDrawList_ParamsBuffer",
                                           sizeof(view::ImageParams), std::as_bytes(std::span(params)));
        // The same rebuild rule as in upload_list, with a single buffer to watch.
        if (image.commands && (recreated || !image.bind_group)) {
            image.bind_group = upload.device.create_bind_group(
                {.label = "draw::Image Draw List Resources::bind_group",
                 .layout = image.buffer_layout,
                 .entries = {{0, gpu::BufferBinding{.buffer = image.commands->buffer()}}}});
        }
        lists.image_changed = false;
    }
}

void ShapeCanvas::draw(gpu::RenderPass& pass, const view::CustomDraw& lists, const gpu::BindGroup& uniforms,
                       const gpu::BindGroup& depth) const {
    // Bound once for all three lists: each pipeline layout has uniform_layout as its group 0, so
    // the binding survives the pipeline changes.
    pass.set_bind_group(0, uniforms);
    // Without a framebuffer there is no depth to test the scene list against.
    if (depth) {
        // Group 2 holds depth for the scene list only; draw_images later puts each entry's texture
        // in the same slot.
        pass.set_bind_group(2, depth);
        draw_list(pass, scene, lists.scene_commands());
    }
    draw_list(pass, viewport, lists.viewport_commands());
    draw_images(pass, image, lists, image_textures);
}

// Width and height must be nonzero, or the inverses become infinite. For 800 by 600 the window and
// viewport sizes are both {800, 600} and both inverses about {0.00125, 0.00167}, with the origin
// at zero.
DrawListUniform whole_window_uniform(float width, float height, float opacity) {
    DrawListUniform u{};
    u.window_size = u.viewport_size = {width, height};
    u.inverse_window_size = u.inverse_viewport_size = {1.0f / width, 1.0f / height};
    u.viewport_origin = {0, 0};
    u.padding = {0, 0};
    u.opacity_modulate = opacity;
    return u;
}

}  // namespace tv::render
