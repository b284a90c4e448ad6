// GPU device set-up for the window: adapter and feature checks, device
// limits, surface configuration and the context's shared resources.

#include "render/device_setup.h"

#include <SDL.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/log.h"
#include "platform/gpu/limits.h"

namespace tv::render {

// Turns a window into a ready GPU context and keeps that context matched to the window's pixel
// size. init_gpu goes from instance to surface, adapter, device and configured surface, each step
// using the handles made before it and returning an error text when one of them cannot be had. In
// between, plan_device settles features and limits from plain descriptions, without touching a
// device, and choose_surface_format picks the pixel format. Set-up and resize both fill the
// viewport uniform through window_viewport_definition, which divides by both sizes, so both
// callers keep zero away from it.
ViewportDefinition window_viewport_definition(std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // For 800 by 400 the inverses are 0.00125 and 0.0025. The order follows the fields of
    // ViewportDefinition, with origin and padding last.
    return {{w, h}, {1.0f / w, 1.0f / h}, {w, h}, {1.0f / w, 1.0f / h}, {0.0f, 0.0f}, {0.0f, 0.0f}};
}

std::expected<DevicePlan, std::string> plan_device(const base::MainGpuFeatures& wanted,
                                                   const AdapterDescription& adapter) {
    const gpu::AdapterInfo& info = adapter.info;
    const std::string driver = fmt::format("{} {}", info.driver, info.driver_info);
    // Only a missing required feature fails the plan; the check comes first, so a failing adapter
    // yields the report and no partial plan.
    const gpu::Features missing = wanted.required_features.minus(adapter.features);
    if (!missing.is_empty()) {
        return std::unexpected(fmt::format(
            "Required GPU features not supported.\n\nMissing features: {}\n\nGPU: {} ({})\nDriver: {}\n\nBackend: {}",
            gpu::feature_names(missing), info.name, gpu::name(info.device_type), driver, gpu::name(info.backend)));
    }
    DevicePlan plan;
    const base::DeviceFeatureChoice choice = base::choose_device_features(wanted, adapter.features);
    plan.features = choice.features;
    // Requested features the adapter lacks are merely logged, and the plan goes on without them.
    const gpu::Features unavailable = wanted.requested_features.minus(adapter.features);
    plan.log_lines.push_back(fmt::format("GPU: {} ({})", info.name, gpu::name(info.device_type)));
    plan.log_lines.push_back(fmt::format("Driver: {}", driver));
    plan.log_lines.push_back(fmt::format("Backend: {}", gpu::name(info.backend)));
    if (!plan.features.is_empty()) {
        plan.log_lines.push_back(fmt::format("Enabled features: {}", gpu::feature_names(plan.features)));
    }
    if (!unavailable.is_empty()) {
        plan.log_lines.push_back(fmt::format("Unavailable requested features: {}", gpu::feature_names(unavailable)));
    }

    plan.limits = wanted.requested_limits;
    // Lowers each wanted limit to what the adapter offers, since a device request beyond the
    // adapter's limits is refused. For a maximum the smaller value is the weaker demand: 16 wanted
    // and 8 offered gives 8. For the other kind the larger one is: 64 wanted and 256 offered gives
    // 256.
    gpu::visit_limits(plan.limits, adapter.limits,
                      [](std::string_view, gpu::LimitKind kind, auto& value, auto offered) {
                          value = kind == gpu::LimitKind::Maximum ? std::min(value, offered) : std::max(value, offered);
                      });
    // Buffers may use the adapter's whole capacity, not just the default.
    plan.limits.max_buffer_size = adapter.limits.max_buffer_size;
    // Runs after the merge above, which would otherwise overwrite it. A binding cannot span more
    // than one buffer, so an adapter offering 4 GiB bindings but 2 GiB buffers gets 2 GiB.
    plan.limits.max_storage_buffer_binding_size =
        std::min(adapter.limits.max_storage_buffer_binding_size, adapter.limits.max_buffer_size);
    // The shift by 20 turns bytes into whole MiB, rounding down: 134217728 is logged as 128.
    plan.log_lines.push_back(fmt::format("GPU buffer limits: allocation {} MiB, storage binding {} MiB",
                                         plan.limits.max_buffer_size >> 20,
                                         plan.limits.max_storage_buffer_binding_size >> 20));
    return plan;
}

std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats) {
    // The outer loop runs over the preferences, so the order of the surface's list does not matter
    // here: Rgba8Unorm followed by Bgra8Unorm still gives Bgra8Unorm.
    for (gpu::TextureFormat preferred : {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8Unorm}) {
        if (std::find(formats.begin(), formats.end(), preferred) != formats.end()) return preferred;
    }
    // Must precede front(), which is undefined on an empty span.
    if (formats.empty()) return std::nullopt;
    return formats.front();
}

std::expected<GpuContext, std::string> init_gpu(SDL_Window* window, const GpuSetupOptions& options) {
    const gpu::InstanceDescriptor instance_descriptor{};
    if (options.announces_backends) {
        base::log_error("Initializing GPU with backends: {}", gpu::backend_names(instance_descriptor.backends));
    }
    GpuContext context;
    context.instance = gpu::Instance(instance_descriptor);

    auto surface = context.instance.create_surface(window);
    if (!surface) return std::unexpected(surface.error());
    context.surface = *surface;

    // On GL the adapter is the window's own context, so the surface is
    // always given as the compatible one.
    auto adapter = context.instance.request_adapter({.power_preference = gpu::PowerPreference::HighPerformance,
                                                     .force_fallback_adapter = false,
                                                     .compatible_surface = &context.surface});
    if (!adapter) return std::unexpected(fmt::format("Failed to find an appropriate adapter: {}", adapter.error()));
    context.adapter = *adapter;

    auto plan = plan_device(base::main_gpu_features(),
                            {context.adapter.info(), context.adapter.features(), context.adapter.limits()});
    // The plan's log lines exist only on success; on failure the report itself goes back to the
    // caller.
    if (!plan) return std::unexpected(plan.error());
    for (const std::string& line : plan->log_lines) base::log_error("{}", line);

    auto device = context.adapter.request_device(
        {.label = "obx-gpu::device", .required_features = plan->features, .required_limits = plan->limits});
    if (!device) return std::unexpected(fmt::format("Failed to create device: {}", device.error()));
    context.device = *device;
    context.queue = context.device.queue();

    const auto capabilities = context.surface.get_capabilities(context.adapter);
    const auto format = choose_surface_format(capabilities.formats);
    if (!format) return std::unexpected("The window surface offers no texture format");

    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window, &width, &height);
    // A drawable size of zero becomes 1, so 800 by 0 is configured as 800 by 1. A zero would be an
    // invalid surface size and would make the inverse sizes infinite.
    const auto w = static_cast<std::uint32_t>(std::max(width, 1));
    const auto h = static_cast<std::uint32_t>(std::max(height, 1));
    context.surface_configuration = {.usage = gpu::TextureUsage::RenderAttachment,
                                     .format = *format,
                                     .width = w,
                                     .height = h,
                                     .present_mode = gpu::PresentMode::Fifo,
                                     .alpha_mode = gpu::CompositeAlphaMode::Opaque};
    context.surface.configure(context.device, context.surface_configuration);

    const ViewportDefinition definition = window_viewport_definition(w, h);
    // CopyDst is needed because resize later overwrites this buffer in place through an encoder.
    context.viewport_definition =
        context.device.create_buffer_init("gpu::resources::viewport_definition",
                                          gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst |
                                              gpu::BufferUsage::CopySrc,
                                          std::as_bytes(std::span(&definition, 1)));

    const std::uint32_t placeholder_value = 0x00AEAEAE;
    auto placeholder = GpuArray<std::uint32_t>::with_data(context.device, "gpu::resources::empty_buffer",
                                                          gpu::BufferUsage::Storage | gpu::BufferUsage::Uniform |
                                                              gpu::BufferUsage::CopyDst | gpu::BufferUsage::CopySrc,
                                                          std::span(&placeholder_value, 1));
    if (!placeholder) return std::unexpected(message(placeholder.error()));
    context.placeholder = std::move(*placeholder);

    context.window_size = {w, h};
    context.viewport_size = {w, h};
    context.viewport_origin = {0, 0};
    return context;
}

void GpuContext::resize(std::uint32_t width, std::uint32_t height) {
    // Returns before any field changes, so configuration, uniform and sizes still agree with one
    // another.
    if (width == 0 || height == 0) return;
    surface_configuration.width = width;
    surface_configuration.height = height;
    // Reconfigures with the stored format and present mode; only the extent differs from set-up.
    surface.configure(device, surface_configuration);
    const ViewportDefinition definition = window_viewport_definition(width, height);
    gpu::CommandEncoder encoder = device.create_command_encoder("gpu::resources::viewport_update_encoder");
    gpu_buffer_write(*this, encoder, viewport_definition, 0, std::as_bytes(std::span(&definition, 1)));
    // The belt's order is fixed: finish unmaps the staging memory before the submit that copies
    // from it, and recall comes after the submit so that the chunks can be reused once the GPU is
    // done with them.
    staging_belt.finish();
    queue.submit(encoder.finish());
    staging_belt.recall();
    window_size = {width, height};
    // The viewport goes back to the whole window, as in the uniform just written, so a smaller
    // drawing area set earlier does not survive a resize.
    viewport_size = {width, height};
    viewport_origin = {0, 0};
}

}  // namespace tv::render
