// Instance, adapters, devices and window surfaces.

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>

#include "base/assert.h"
#include "base/log.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"
#include "platform/gpu/limits.h"

namespace tv::gpu {
namespace internal {

// Walks the scope stack from the innermost outwards and gives the error to the first scope whose
// filter matches. With scopes [Validation, OutOfMemory], a validation error skips the top one and
// lands in the outer one. A scope keeps its first error; later matches are swallowed without
// reaching the handler. What no scope takes goes to the uncaptured handler, or to the log if none
// is set.
void DeviceState::report(ErrorType type, std::string message) {
    // Comparing by integer relies on ErrorFilter and ErrorType giving the same kind the same
    // value, so the two enums must change together.
    const auto matches = [type](ErrorFilter filter) { return static_cast<int>(filter) == static_cast<int>(type); };
    for (auto scope = error_scopes.rbegin(); scope != error_scopes.rend(); ++scope) {
        if (!matches(scope->filter)) continue;
        if (!scope->error) scope->error = Error{type, std::move(message)};
        return;
    }
    const Error error{type, std::move(message)};
    if (uncaptured_error) {
        uncaptured_error(error);
    } else {
        base::log_error("GPU error on device {}: {}", label, error.message);
    }
}

// The context can outlive the device, and on_gl_message follows this raw pointer. It is cleared
// only while it still names this device, because a later request_device on the same context may
// have put its own device there.
DeviceState::~DeviceState() {
    if (context && context->device == this) context->device = nullptr;
}

void DeviceState::run_pending_callbacks() {
    // A callback may queue more work (a belt that maps its chunks again).
    std::vector<std::function<void()>> callbacks;
    // Swapping empties the queue before anything runs, so a callback that adds work doesn't grow
    // the vector being iterated. The added work waits for the next call.
    callbacks.swap(pending_callbacks);
    for (auto& callback : callbacks) callback();
}

// A new surface has just its context and window; a configure call that passes its checks fills in
// device, configuration and texture. The window is borrowed and never destroyed here.
struct SurfaceState {
    std::shared_ptr<GlContext> context;
    SDL_Window* window = nullptr;
    std::shared_ptr<DeviceState> device;
    std::optional<SurfaceConfiguration> configuration;
    Texture texture;  // what get_current_texture hands out
    // Stays 0 until the first present creates it.
    GLuint read_framebuffer = 0;

    ~SurfaceState() {
        if (read_framebuffer != 0) {
            // Framebuffer names belong to one context, so that context must be current for the
            // delete to hit the right object.
            context->make_current();
            glDeleteFramebuffers(1, &read_framebuffer);
        }
    }
};

}  // namespace internal

// ---------------------------------------------------------------------------
// Instance and adapter
// ---------------------------------------------------------------------------

Instance::Instance(const InstanceDescriptor& descriptor)
    : Handle(std::make_shared<internal::InstanceState>(internal::InstanceState{descriptor.backends})) {}

std::expected<Surface, std::string> Instance::create_surface(SDL_Window* window) const {
    TV_ASSERT(state_ != nullptr);
    auto context = internal::create_window_context(window);
    if (!context) return std::unexpected(context.error());
    auto surface = std::make_shared<internal::SurfaceState>();
    surface->context = *context;
    surface->window = window;
    return Surface(surface);
}

std::expected<Adapter, std::string> Instance::request_adapter(const RequestAdapterOptions& options) const {
    TV_ASSERT(state_ != nullptr);
    // Bit 0 of the mask is GL: a mask of 2 fails here, a mask of 3 passes.
    if ((state_->backends & 1u) == 0) return std::unexpected("No backend of the instance is available (only GL is)");
    std::shared_ptr<internal::GlContext> context;
    if (options.compatible_surface != nullptr && *options.compatible_surface) {
        // Sharing the surface's own context is what makes the adapter compatible: get_capabilities
        // and configure compare context pointers.
        context = options.compatible_surface->state()->context;
    } else {
        auto headless = internal::create_headless_context();
        if (!headless) return std::unexpected(headless.error());
        context = *headless;
    }
    auto adapter = std::make_shared<internal::AdapterState>();
    adapter->context = context;
    adapter->info = internal::query_adapter_info(*context);
    adapter->features = internal::query_features(*context);
    adapter->limits = internal::query_limits(*context);
    // This has to follow the query, since the device type is derived from the renderer name; a
    // name containing "llvmpipe" counts as Cpu.
    if (options.force_fallback_adapter && adapter->info.device_type != DeviceType::Cpu) {
        return std::unexpected(fmt::format("No fallback (CPU) adapter: the GL renderer is {}", adapter->info.name));
    }
    return Adapter(adapter);
}

const AdapterInfo& Adapter::info() const { return state_->info; }
const Features& Adapter::features() const { return state_->features; }
const Limits& Adapter::limits() const { return state_->limits; }

std::expected<Device, std::string> Adapter::request_device(const DeviceDescriptor& descriptor) const {
    TV_ASSERT(state_ != nullptr);
    const Features missing = descriptor.required_features.minus(state_->features);
    if (!missing.is_empty()) return std::unexpected("Unsupported features were requested: " + feature_names(missing));
    std::string failure;
    visit_limits(descriptor.required_limits, state_->limits,
                 [&](std::string_view name, LimitKind kind, auto required, auto allowed) {
                     // Once one limit has failed the rest are skipped, so the message names the
                     // first offender.
                     if (!failure.empty()) return;
                     // For a maximum, asking for more than allowed fails; for the other kind,
                     // asking for less does. If the adapter's minimum alignment is 256, requiring
                     // 64 fails and 512 passes.
                     const bool is_better = kind == LimitKind::Maximum ? required > allowed : required < allowed;
                     if (is_better) {
                         failure =
                             fmt::format("Limit '{}' value {} is better than allowed {}", name, required, allowed);
                     }
                 });
    if (!failure.empty()) return std::unexpected(failure);
    auto device = std::make_shared<internal::DeviceState>();
    device->context = state_->context;
    // The context has a single device slot, used to route GL error messages, so the newest device
    // on a context receives them.
    device->context->device = device.get();
    device->label = descriptor.label;
    device->info = state_->info;
    // The device reports what was requested, not everything the adapter could offer.
    device->features = descriptor.required_features;
    device->limits = descriptor.required_limits;
    return Device(device);
}

// ---------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------

const Features& Device::features() const { return state_->features; }
const Limits& Device::limits() const { return state_->limits; }
const AdapterInfo& Device::adapter_info() const { return state_->info; }

void Device::poll() const { state_->run_pending_callbacks(); }

// Returns false if the context can't be bound, for instance while another thread holds it; that
// thread has to call release_context first.
bool Device::take_context() const { return state_->context->make_current(); }
void Device::release_context() const { state_->context->release(); }

void Device::push_error_scope(ErrorFilter filter) const { state_->error_scopes.push_back({filter, std::nullopt}); }

// Closes the innermost scope, so pushes and pops must pair up. The result is empty if no matching
// error arrived while it was open.
std::optional<Error> Device::pop_error_scope() const {
    TV_ASSERT(!state_->error_scopes.empty());
    auto error = std::move(state_->error_scopes.back().error);
    state_->error_scopes.pop_back();
    return error;
}

void Device::on_uncaptured_error(std::function<void(const Error&)> handler) const {
    state_->uncaptured_error = std::move(handler);
}

CommandEncoder Device::create_command_encoder(std::string_view label) const {
    // From the device's pool: recording a frame allocates nothing once the
    // first frames have sized every store.
    const internal::PoolAllocator<internal::EncoderState> allocator(state_->encoder_blocks);
    return CommandEncoder(std::allocate_shared<internal::EncoderState>(allocator, state_, label));
}

// ---------------------------------------------------------------------------
// Surface
// ---------------------------------------------------------------------------

namespace {

void drawable_size(SDL_Window* window, int* width, int* height) { SDL_GL_GetDrawableSize(window, width, height); }

}  // namespace

SDL_Window* Surface::window() const { return state_->window; }

// An adapter on another context gets empty lists, which is how a caller recognises
// incompatibility.
SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
    SurfaceCapabilities capabilities;
    if (!adapter || adapter.state()->context != state_->context) return capabilities;  // not compatible
    capabilities.formats = {TextureFormat::Bgra8Unorm, TextureFormat::Rgba8Unorm};
    capabilities.present_modes = {PresentMode::Fifo, PresentMode::Immediate};
    capabilities.alpha_modes = {CompositeAlphaMode::Opaque};
    capabilities.usages =
        TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding;
    return capabilities;
}

// Both checks come before any state changes, so a rejected call reports a validation error and
// leaves the previous configuration in force.
void Surface::configure(const Device& device, const SurfaceConfiguration& configuration) const {
    TV_ASSERT(device);
    if (device.state()->context != state_->context) {
        device.state()->report(ErrorType::Validation, "Surface configured with a device of another adapter");
        return;
    }
    if (configuration.width == 0 || configuration.height == 0 ||
        (configuration.format != TextureFormat::Bgra8Unorm && configuration.format != TextureFormat::Rgba8Unorm)) {
        device.state()->report(ErrorType::Validation,
                               fmt::format("Invalid surface configuration: {}x{} {}", configuration.width,
                                           configuration.height, name(configuration.format)));
        return;
    }
    state_->device = device.state();
    state_->configuration = configuration;
    // Frames are drawn into this texture rather than the window. RenderAttachment is added
    // whatever usage the caller asked for.
    state_->texture = device.create_texture({.label = "surface texture",
                                             .size = {configuration.width, configuration.height, 1},
                                             .format = configuration.format,
                                             .usage = configuration.usage | TextureUsage::RenderAttachment});
    // The swap interval applies to the current context, so the surface's own must be bound first.
    state_->context->make_current();
    const bool is_vsync =
        configuration.present_mode != PresentMode::Immediate && configuration.present_mode != PresentMode::AutoNoVsync;
    SDL_GL_SetSwapInterval(is_vsync ? 1 : 0);
}

SurfaceTexture Surface::get_current_texture() const {
    if (!state_->configuration) return {SurfaceStatus::Validation, {}};
    int width = 0, height = 0;
    drawable_size(state_->window, &width, &height);
    if (width <= 0 || height <= 0) return {SurfaceStatus::Occluded, {}};
    // A mismatch still returns a usable texture: configured at 1280x720 with a 1920x1080 drawable,
    // the status is Suboptimal and present scales the picture.
    const bool matches = static_cast<std::uint32_t>(width) == state_->configuration->width &&
                         static_cast<std::uint32_t>(height) == state_->configuration->height;
    return {matches ? SurfaceStatus::Success : SurfaceStatus::Suboptimal, state_->texture};
}

void Surface::present() const {
    if (!state_->configuration || !state_->texture) return;
    state_->context->make_current();
    if (state_->read_framebuffer == 0) glCreateFramebuffers(1, &state_->read_framebuffer);
    // Attached anew for each present, because configure may have replaced the texture since the
    // last one.
    glNamedFramebufferTexture(state_->read_framebuffer, GL_COLOR_ATTACHMENT0, state_->texture.state()->name, 0);
    int width = 0, height = 0;
    drawable_size(state_->window, &width, &height);
    const auto source_width = static_cast<GLint>(state_->configuration->width);
    const auto source_height = static_cast<GLint>(state_->configuration->height);
    // Texture row 0 is the top row; the window's row 0 is its bottom row.
    glDisable(GL_SCISSOR_TEST);
    // With sRGB conversion off, the blit doesn't re-encode colours for the window. It is switched
    // back on afterwards because initialise_context enables it for all other rendering.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // The destination's y runs from height down to 0, which flips the picture: in a window 600
    // pixels high, texture row 0 lands on window row 599, the top.
    glBlitNamedFramebuffer(state_->read_framebuffer, 0, 0, 0, source_width, source_height, 0, height, width, 0,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    SDL_GL_SwapWindow(state_->window);
}

}  // namespace tv::gpu
