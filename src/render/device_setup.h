#pragma once

// The window's GPU context: instance, adapter, device and queue, the window
// surface and its configuration, and the shared resources every drawing
// step uses (staging belt, placeholder buffer, window viewport definition).
//
// init_gpu runs on the main thread once the window exists (the shell retries
// it on later frames while it fails); resize follows the window's pixel size.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/gpu_features.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/staging_belt.h"
#include "render/gpu_buffers.h"

struct SDL_Window;

namespace tv::render {

// The 48-byte uniform read by the toolkit and draw-list shaders.
struct ViewportDefinition {
    std::array<float, 2> window_size;
    std::array<float, 2> inverse_window_size;
    std::array<float, 2> viewport_size;
    std::array<float, 2> inverse_viewport_size;
    std::array<float, 2> viewport_origin;  // top-left corner of the drawing area, window pixels
    std::array<float, 2> padding;          // zero
};
static_assert(sizeof(ViewportDefinition) == 48);
static_assert(std::is_trivially_copyable_v<ViewportDefinition>);

// The whole-window definition: viewport = window = (width, height), origin 0.
ViewportDefinition window_viewport_definition(std::uint32_t width, std::uint32_t height);

// What device creation needs to know of an adapter.
struct AdapterDescription {
    gpu::AdapterInfo info;
    gpu::Features features;
    gpu::Limits limits;
};

struct DevicePlan {
    gpu::Features features;  // required ∪ (requested ∩ adapter)
    gpu::Limits limits;
    std::vector<std::string> log_lines;  // for standard error, in order
};

// Chooses the device's features and limits for an adapter. Fails with the
// "Required GPU features not supported." report when the adapter lacks a
// required feature.
std::expected<DevicePlan, std::string> plan_device(const base::MainGpuFeatures& wanted,
                                                   const AdapterDescription& adapter);

// Bgra8Unorm, else Rgba8Unorm, else the first format; nothing for an empty list.
std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats);

struct GpuContext {
    gpu::Instance instance;
    gpu::Adapter adapter;
    gpu::Device device;
    gpu::Queue queue;
    gpu::Surface surface;
    gpu::SurfaceConfiguration surface_configuration;
    gpu::StagingBelt staging_belt{1024};
    GpuArray<std::uint32_t> placeholder;  // "gpu::resources::empty_buffer": one u32, 0x00AEAEAE
    gpu::Buffer viewport_definition;      // "gpu::resources::viewport_definition", a ViewportDefinition
    std::array<std::uint32_t, 2> window_size{};
    std::array<std::uint32_t, 2> viewport_size{};
    std::array<std::uint32_t, 2> viewport_origin{};

    // Follows a new window pixel size; a zero width or height keeps the last
    // configuration (a minimised window).
    void resize(std::uint32_t width, std::uint32_t height);
};

struct GpuSetupOptions {
    // Off for the retries of a failing set-up: the backends line then says
    // nothing new.
    bool announces_backends = true;
};

// Builds the context for a window created with SDL_WINDOW_OPENGL. Every
// failure returns its text and leaves nothing behind.
std::expected<GpuContext, std::string> init_gpu(SDL_Window* window, const GpuSetupOptions& options = {});

// gpu_buffer_write through the context's staging belt.
inline void gpu_buffer_write(GpuContext& context, gpu::CommandEncoder& encoder, const gpu::Buffer& target,
                             std::uint64_t offset, std::span<const std::byte> bytes) {
    gpu_buffer_write(context.staging_belt, context.device, encoder, target, offset, bytes);
}

}  // namespace tv::render
