#pragma once

// The toolkit's frame render: uploads every layer's shapes, prepares the
// atlases and chart pipelines, and draws the layers bottom to top in one
// render pass, interleaved with the layers' draw events (the viewport image
// is composited through one).

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "toolkit/draw/shape_buffer.h"
#include "toolkit/draw/toolkit_resources.h"
#include "toolkit/layer.h"
#include "toolkit/theme.h"

namespace tv::toolkit::draw {

// What a draw event's owner does on the GPU. Events whose callback is not
// one of these draw nothing.
class GpuDrawCallback : public DrawCallback {
public:
    // Before the pass: record own GPU work (uploads, offscreen passes).
    virtual void prepare(GlobalState& state, ToolkitResources& resources, const GpuFrame& frame,
                         const Shape& shape) = 0;
    // Texture events: 0 the plain texture pipeline, 1 the colour-inverting one.
    virtual std::uint8_t texture_pipeline(ToolkitResources&) { return 0; }
    // Texture events: the texture and sampler to composite (group 2); none
    // draws nothing.
    virtual std::optional<gpu::BindGroup> texture_bind_group(GlobalState&, ToolkitResources&, gpu::TextureFormat) {
        return std::nullopt;
    }
    // Custom events: draw into the toolkit's pass.
    virtual void paint(GlobalState&, ToolkitResources&, gpu::RenderPass&, std::uint32_t /*shape_index*/) {}
};

inline constexpr std::uint8_t kCustomDrawEvent = 2;

// A surface that reported itself outdated or lost is configured again on
// the next frame, instead of the window staying blank until it is resized.
class SurfaceRecovery {
public:
    // Whether a frame can be drawn with a texture of this status; the
    // others print "Failed to get surface texture: {status}".
    bool accept(gpu::SurfaceStatus status);
    bool reconfigure_pending() const { return reconfigure_; }
    void reconfigured() { reconfigure_ = false; }

private:
    bool reconfigure_ = false;
};

class ToolkitRenderer {
public:
    // One frame into the window: reconfigures the surface when an earlier
    // frame found it outdated or lost, draws and presents.
    void render(const gpu::Device& device, const gpu::Buffer& viewport_buffer, const gpu::Surface& surface,
                const gpu::SurfaceConfiguration& configuration, std::span<const std::unique_ptr<Layer>> layers,
                ToolkitResources& resources, const Theme& theme, GlobalState& state);

    // The frame's work into `target` (render attachment usage), submitted
    // but not presented.
    void draw(const gpu::Device& device, const gpu::Buffer& viewport_buffer, const gpu::Texture& target,
              std::span<const std::unique_ptr<Layer>> layers, ToolkitResources& resources, const Theme& theme,
              GlobalState& state);

    // Drops every GPU object (the toolkit's and the layers'); everything is
    // made and uploaded again by the next frame.
    void release(std::span<const std::unique_ptr<Layer>> layers, ToolkitResources& resources);

    const ShapeBuffer* buffer_of(std::uint64_t layer_key) const;
    bool has_shape_pipeline() const { return static_cast<bool>(shape_pipeline_); }
    SurfaceRecovery& surface_recovery() { return surface_; }

private:
    struct Listed {
        Layer* layer;
        ShapeBuffer* buffer;
    };

    void make_shape_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layer_layout,
                             const ToolkitResources& resources);
    gpu::RenderPipeline& texture_pipeline(const gpu::Device& device, std::uint8_t slot,
                                          const gpu::BindGroupLayout& layer_layout);
    void draw_layer(gpu::RenderPass& pass, const Listed& listed, ToolkitResources& resources, GlobalState& state);
    void draw_run(gpu::RenderPass& pass, const Listed& listed, const ToolkitResources& resources, std::uint32_t a,
                  std::uint32_t b);
    void report(const std::string& error);

    gpu::TextureFormat format_ = gpu::TextureFormat::Bgra8Unorm;
    std::unordered_map<std::uint64_t, ShapeBuffer> buffers_;
    gpu::RenderPipeline shape_pipeline_;
    std::array<gpu::RenderPipeline, 2> texture_pipelines_;
    gpu::BindGroupLayout viewport_layout_;
    gpu::BindGroupLayout texture_layout_;
    gpu::BindGroup viewport_bind_group_;
    SurfaceRecovery surface_;
    std::string last_error_;
};

}  // namespace tv::toolkit::draw
