/*
 * Turns the layers' shape lists into one submitted command buffer per frame. render() acquires the
 * window's texture and hands it to draw(), which prepares the shared resources, uploads each
 * layer, lets the draw events' callbacks record their own work, and only then opens the single
 * pass that draws the layers in order. Pipelines and bind groups are made on first need and kept
 * until release(). The shape pipeline comes first, because it also creates the viewport layout
 * that the texture pipelines and the viewport bind group depend on.
 */
#include "toolkit/draw/renderer.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/assert.h"
#include "base/log.h"
#include "toolkit/draw/internal/pipeline_common.h"
#include "toolkit/draw/shaders.h"

namespace tv::toolkit::draw {
namespace {

gpu::Color clear_colour(const Theme& theme) {
    // The panels' first grey level, opaque.
    const Color c = theme.color(SurfaceRole{.kind = 1, .level = 0}, VisualState::Normal).fill;
    // Scales 0 to 255 channels to 0 to 1, so 51 becomes 0.2; the theme colour's own alpha is
    // ignored.
    return {red(c) / 255.0, green(c) / 255.0, blue(c) / 255.0, 1.0};
}

}  // namespace

// A suboptimal texture can still be drawn to. Other statuses skip the frame, but only outdated and
// lost ask for a new configuration; the request stays set until reconfigured() is called.
bool SurfaceRecovery::accept(gpu::SurfaceStatus status) {
    if (status == gpu::SurfaceStatus::Success || status == gpu::SurfaceStatus::Suboptimal) return true;
    std::fprintf(stderr, "Failed to get surface texture: %s\n", std::string(gpu::name(status)).c_str());
    if (status == gpu::SurfaceStatus::Outdated || status == gpu::SurfaceStatus::Lost) reconfigure_ = true;
    return false;
}

void ToolkitRenderer::render(const gpu::Device& device, const gpu::Buffer& viewport_buffer, const gpu::Surface& surface,
                             const gpu::SurfaceConfiguration& configuration,
                             std::span<const std::unique_ptr<Layer>> layers, ToolkitResources& resources,
                             const Theme& theme, GlobalState& state) {
    // Has to come before the texture is acquired, since it is the configuration that the earlier
    // frame found unusable.
    if (surface_.reconfigure_pending()) {
        surface.configure(device, configuration);
        surface_.reconfigured();
    }
    const gpu::SurfaceTexture texture = surface.get_current_texture();
    // Nothing was acquired to draw into, so the frame ends without a present.
    if (!surface_.accept(texture.status)) return;
    format_ = configuration.format;
    draw(device, viewport_buffer, texture.texture, layers, resources, theme, state);
    surface.present();
}

void ToolkitRenderer::report(const std::string& error) {
    // Once per distinct error: the same refusal would repeat every frame.
    if (error == last_error_) return;
    // Only the latest message is remembered: errors A, A, B, A are logged three times.
    last_error_ = error;
    base::log_error("[toolkit] {}", error);
}

void ToolkitRenderer::draw(const gpu::Device& device, const gpu::Buffer& viewport_buffer, const gpu::Texture& target,
                           std::span<const std::unique_ptr<Layer>> layers, ToolkitResources& resources,
                           const Theme& theme, GlobalState& state) {
    format_ = target.format();
    gpu::CommandEncoder encoder = device.create_command_encoder("toolkit::core::application::frame_encoder");
    // Holds a pointer to the local encoder, so callbacks must not keep the frame beyond this call.
    const GpuFrame frame{device, device.queue(), &encoder, viewport_buffer, format_};

    // A failure here is logged and the frame goes on; at the least, the pass below still clears
    // the target.
    if (auto prepared = resources.prepare(frame); !prepared) report(prepared.error());

    // Upload every layer; forget the buffers of layers that closed.
    std::unordered_map<std::uint64_t, ShapeBuffer> kept;
    std::vector<Listed> listed;
    for (const auto& layer : layers) {
        // Creates an empty buffer for a new layer; a known layer's buffer is moved in on the next
        // line, so its GPU storage is reused. Layer keys must be unique, or two layers would
        // upload into one buffer.
        ShapeBuffer& buffer = kept[layer->key];
        if (auto it = buffers_.find(layer->key); it != buffers_.end()) buffer = std::move(it->second);
        auto& resolved = layer->shapes;
        const auto uploaded = buffer.upload(frame, {resolved.shapes(), layer->overlay, &resolved.dirty(),
                                                    &layer->overlay_changed, &layer->banks});
        // The failed layer is left out of this frame only: its buffer stays in kept and is tried
        // again next time.
        if (!uploaded) {
            report(uploaded.error());
            continue;
        }
        if (buffer.count() > 0) listed.push_back({layer.get(), &buffer});
    }
    // Destroys the old map, and with it the buffers that no current layer claimed.
    buffers_ = std::move(kept);
    // The pointers were taken while kept owned the buffers, so they are fetched again from the map
    // that owns them now.
    for (Listed& l : listed) l.buffer = &buffers_.at(l.layer->key);

    // Waits for a layer with shapes because the pipeline layout needs the bind group layout of an
    // uploaded buffer.
    if (!listed.empty() && !shape_pipeline_) {
        if (!resources.glyph_layout) {
            std::fprintf(stderr, "Cannot create shape pipeline: glyph bind group layout is None.\n");
        } else {
            make_shape_pipeline(device, listed.front().buffer->layout(), resources);
        }
    }
    // Made once, so it keeps referring to the viewport buffer of the frame that made it until
    // release() drops it.
    if (viewport_layout_ && !viewport_bind_group_) {
        viewport_bind_group_ = device.create_bind_group({.label = "toolkit::draw::renderer::shape::bind_group",
                                                         .layout = viewport_layout_,
                                                         .entries = {{0, gpu::BufferBinding{viewport_buffer}}}});
    }
    // Runs before the pass opens, because callbacks may record passes of their own and an encoder
    // can have only one open at a time.
    for (const Listed& l : listed) {
        for (const DrawEvent& event : l.layer->shapes.events()) {
            auto* callback = dynamic_cast<GpuDrawCallback*>(event.callback.get());
            if (!callback) continue;
            TV_ASSERT_MSG(event.shape_index < l.buffer->main_count(), "draw event shape index out of range");
            if (event.kind != kCustomDrawEvent) {
                // Called for its side effect: draw_layer() only reads texture_pipelines_ and
                // creates nothing.
                texture_pipeline(device, callback->texture_pipeline(resources), l.buffer->layout());
            }
            callback->prepare(state, resources, frame, l.layer->shapes.shapes()[event.shape_index]);
        }
    }

    {
        gpu::RenderPass pass = encoder.begin_render_pass(
            {.label = "toolkit::draw::renderer::shape::render_pass",
             .color_attachments = {gpu::RenderPassColorAttachment{.view = target.create_view(),
                                                                  .ops = {gpu::LoadOp::Clear, gpu::StoreOp::Store},
                                                                  .clear_value = clear_colour(theme)}}});
        // Without these groups the pass still runs and leaves the target in the clear colour.
        if (viewport_bind_group_ && resources.glyph_bind_group) {
            for (const Listed& l : listed) draw_layer(pass, l, resources, state);
        }
        pass.end();
    }
    device.queue().submit(encoder.finish());
}

void ToolkitRenderer::make_shape_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layer_layout,
                                          const ToolkitResources& resources) {
    const gpu::ShaderModule module =
        device.create_shader_module({.label = "toolkit::draw::renderer::shape::shader", .glsl = shape_shader()});
    viewport_layout_ = device.create_bind_group_layout(
        {.label = "toolkit::draw::renderer::shape::viewport_uniform_layout",
         .entries = {{0, gpu::ShaderStage::Vertex | gpu::ShaderStage::Fragment,
                      gpu::BufferBindingLayout{.type = gpu::BufferBindingType::Uniform, .min_binding_size = 48}}}});
    // The order fixes the group numbers: 0 viewport, 1 layer, 2 glyphs. draw_run() binds by the
    // same numbers.
    const gpu::PipelineLayout layout =
        device.create_pipeline_layout({.label = "toolkit::draw::renderer::shape::pipeline_layout",
                                       .bind_group_layouts = {viewport_layout_, layer_layout, resources.glyph_layout}});
    // The target format is baked into the pipeline, which is then kept until release().
    shape_pipeline_ = internal::quad_pipeline(device, "toolkit::draw::renderer::shape::pipeline", layout, module,
                                              "toolkit_shape_vs", "toolkit_shape_fs", format_, {});
}

gpu::RenderPipeline& ToolkitRenderer::texture_pipeline(const gpu::Device& device, std::uint8_t slot,
                                                       const gpu::BindGroupLayout& layer_layout) {
    // viewport_layout_ is set by make_shape_pipeline(), so that must have run first.
    if (!viewport_layout_) base::panic("Shape pipeline must be created before texture pipeline");
    // Any slot other than 0 selects the inverting pipeline; draw_layer() maps the callback's
    // answer the same way.
    gpu::RenderPipeline& pipeline = texture_pipelines_[slot ? 1 : 0];
    if (pipeline) return pipeline;
    const gpu::ShaderModule module =
        device.create_shader_module({.label = "toolkit::draw::renderer::texture::shader", .glsl = texture_shader()});
    if (!texture_layout_) {
        texture_layout_ = device.create_bind_group_layout(
            {.label = "toolkit::draw::renderer::texture::bind_group_layout",
             .entries = {{0, gpu::ShaderStage::Fragment, gpu::TextureBindingLayout{}},
                         {1, gpu::ShaderStage::Fragment, gpu::SamplerBindingLayout{}}}});
    }
    const gpu::PipelineLayout layout =
        device.create_pipeline_layout({.label = "toolkit::draw::renderer::texture::pipeline_layout",
                                       .bind_group_layouts = {viewport_layout_, layer_layout, texture_layout_}});
    // Both slots share one shader and differ only in the invert_texture constant.
    pipeline = internal::quad_pipeline(device, "toolkit::draw::renderer::texture::pipeline", layout, module,
                                       "vs_toolkit_texture", "fs_toolkit_texture", format_,
                                       {{"surface_srgb", gpu::is_srgb(format_) ? 1.0 : 0.0},
                                        {"invert_texture", slot ? 1.0 : 0.0}});
    return pipeline;
}

// Draws shapes a up to but not including b, one instance each: a = 3, b = 7 draws four instances
// starting at 3, so the instance index equals the shape index. All state is set again each time
// because an event in between may have changed it.
void ToolkitRenderer::draw_run(gpu::RenderPass& pass, const Listed& l, const ToolkitResources& resources,
                               std::uint32_t a, std::uint32_t b) {
    if (a >= b) return;
    pass.set_pipeline(shape_pipeline_);
    pass.set_bind_group(0, viewport_bind_group_);
    pass.set_bind_group(1, l.buffer->bind_group());
    pass.set_bind_group(2, resources.glyph_bind_group);
    pass.draw(6, b - a, 0, a);
}

// Each event takes the place of its own shape. With 10 shapes and events at 3 and 6, the runs are
// 0 to 2, 4 to 5 and 7 to 9. Events must be in ascending shape order: 6 before 3 would set the
// cursor back to 4 and draw later shapes twice.
void ToolkitRenderer::draw_layer(gpu::RenderPass& pass, const Listed& l, ToolkitResources& resources,
                                 GlobalState& state) {
    if (!shape_pipeline_ || !l.buffer->bind_group()) return;
    std::uint32_t cursor = 0;
    for (const DrawEvent& event : l.layer->shapes.events()) {
        const std::uint32_t k = event.shape_index;
        draw_run(pass, l, resources, cursor, k);
        // Skips shape k even when the event's callback turns out to draw nothing.
        cursor = k + 1;
        auto* callback = dynamic_cast<GpuDrawCallback*>(event.callback.get());
        if (!callback) continue;
        if (event.kind == kCustomDrawEvent) {
            callback->paint(state, resources, pass, k);
            continue;
        }
        const std::optional<gpu::BindGroup> group = callback->texture_bind_group(state, resources, format_);
        if (!group) continue;
        // The callback must choose the same slot as it did before the pass, since only that
        // pipeline is sure to exist; a missing one ends the layer here.
        const gpu::RenderPipeline& pipeline = texture_pipelines_[callback->texture_pipeline(resources) ? 1 : 0];
        if (!pipeline) return;
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, viewport_bind_group_);
        pass.set_bind_group(1, l.buffer->bind_group());
        pass.set_bind_group(2, *group);
        pass.draw(6, 1, 0, k);
    }
    // Goes up to count(), not main_count(), which is the limit for event indices.
    draw_run(pass, l, resources, cursor, l.buffer->count());
}

void ToolkitRenderer::release(std::span<const std::unique_ptr<Layer>> layers, ToolkitResources& resources) {
    resources.release();
    shape_pipeline_ = {};
    texture_pipelines_ = {};
    texture_layout_ = {};
    viewport_bind_group_ = {};
    viewport_layout_ = {};
    buffers_.clear();
    // The layers still hold their shapes and clip banks on the CPU. Marking everything changed
    // makes the next upload fill the new, empty buffers completely instead of sending only recent
    // edits.
    for (const auto& layer : layers) {
        layer->shapes.dirty().set_all();
        layer->overlay_changed = true;
        for (ClipBank& bank : layer->banks) bank.dirty = true;
    }
}

// Null for a layer that the last draw() did not see. The pointer must not be kept across draw() or
// release(), which replace or clear the map.
const ShapeBuffer* ToolkitRenderer::buffer_of(std::uint64_t key) const {
    const auto it = buffers_.find(key);
    return it == buffers_.end() ? nullptr : &it->second;
}

}  // namespace tv::toolkit::draw
