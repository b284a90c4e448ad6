#pragma once

// The objects behind the GPU interface's handles. Private to this library.

#include <epoxy/gl.h>

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/recording.h"

namespace tv::gpu::internal {

// ---------------------------------------------------------------------------
// GL contexts
// ---------------------------------------------------------------------------

// One GL 4.5 core context: a window's (SDL) or a headless one (EGL
// surfaceless). Destroyed with the last object that uses it.
struct DeviceState;

struct GlContext {
    SDL_Window* window = nullptr;
    // The device that works on this context: GL's debug messages are its
    // errors. Null while no device exists.
    DeviceState* device = nullptr;
    void* sdl_context = nullptr;  // SDL_GLContext
    void* egl_display = nullptr;  // EGLDisplay
    void* egl_context = nullptr;  // EGLContext
    bool has_draw_parameters = false;
    bool has_anisotropic_filtering = false;
    GLuint default_sampler = 0;  // nearest filtering, for textures without a sampler entry

    GlContext() = default;
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;
    ~GlContext();

    // Makes the context current on the calling thread. False when that
    // fails, typically because another thread holds it; then no context of
    // this kind is current here and GL must not be called.
    bool make_current();
    // Lets go of the context on the calling thread so that another thread
    // can make it current. Nothing happens where it is not current.
    void release();
};

std::expected<std::shared_ptr<GlContext>, std::string> create_headless_context();
std::expected<std::shared_ptr<GlContext>, std::string> create_window_context(SDL_Window* window);

AdapterInfo query_adapter_info(GlContext& context);
Features query_features(GlContext& context);
Limits query_limits(GlContext& context);

// ---------------------------------------------------------------------------
// Formats
// ---------------------------------------------------------------------------

struct GlFormat {
    GLenum internal_format;
    GLenum pixel_format;  // for uploads and read-backs
    GLenum pixel_type;
};
GlFormat gl_format(TextureFormat format);

// ---------------------------------------------------------------------------
// Instance, adapter, device
// ---------------------------------------------------------------------------

struct InstanceState {
    std::uint32_t backends = 1;
};

struct AdapterState {
    std::shared_ptr<GlContext> context;
    AdapterInfo info;
    Features features;
    Limits limits;
};

// Memory blocks of one size, kept for reuse: encoder states are allocated
// from here so that a steady frame allocates nothing. Shared by the device
// and the allocators of the blocks it lent, which may outlive it.
class BlockPool {
public:
    BlockPool() = default;
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;
    ~BlockPool();

    void* take(std::size_t size);
    void give(void* block, std::size_t size);

private:
    std::size_t block_size_ = 0;
    std::vector<void*> spares_;
};

// An allocator over a shared BlockPool, for std::allocate_shared.
template <class T>
struct PoolAllocator {
    using value_type = T;

    std::shared_ptr<BlockPool> pool;

    explicit PoolAllocator(std::shared_ptr<BlockPool> p) : pool(std::move(p)) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool) {}  // NOLINT: allocators convert implicitly

    T* allocate(std::size_t n) { return static_cast<T*>(pool->take(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { pool->give(p, n * sizeof(T)); }

    template <class U>
    friend bool operator==(const PoolAllocator& a, const PoolAllocator<U>& b) {
        return a.pool == b.pool;
    }
};

struct DeviceState {
    std::shared_ptr<GlContext> context;
    std::string label;
    AdapterInfo info;
    Features features;
    Limits limits;

    struct ErrorScope {
        ErrorFilter filter;
        std::optional<Error> error;
    };
    std::vector<ErrorScope> error_scopes;
    std::function<void(const Error&)> uncaptured_error;
    // Callbacks of completed map requests and work-done waits, run by poll().
    std::vector<std::function<void()>> pending_callbacks;
    // Cleared recordings for the next encoders; they keep their capacity.
    std::vector<std::unique_ptr<Recording>> spare_recordings;
    // The same for the encoders' attachment format lists and for the
    // encoder states themselves.
    std::vector<std::optional<TextureFormat>> spare_pass_color_formats;
    std::shared_ptr<BlockPool> encoder_blocks = std::make_shared<BlockPool>();

    DeviceState() = default;
    DeviceState(const DeviceState&) = delete;
    DeviceState& operator=(const DeviceState&) = delete;
    ~DeviceState();

    void make_current() { context->make_current(); }
    void report(ErrorType type, std::string message);
    void run_pending_callbacks();
};

// ---------------------------------------------------------------------------
// Resources
// ---------------------------------------------------------------------------

struct BufferState {
    std::shared_ptr<DeviceState> device;
    GLuint name = 0;
    std::uint64_t size = 0;
    Flags<BufferUsage> usage;
    std::string label;
    MapState map_state = MapState::Unmapped;
    MapMode map_mode = MapMode::Read;
    bool mapped_for_creation = false;
    std::uint64_t map_offset = 0;
    std::uint64_t map_size = 0;
    // The CPU copy that mapped ranges point into (the whole buffer, sized on
    // first mapping).
    std::vector<std::byte> shadow;
    bool is_destroyed = false;

    ~BufferState();
};

struct TextureState {
    std::shared_ptr<DeviceState> device;
    GLuint name = 0;
    GLenum target = 0;
    TextureDescriptor descriptor;
    bool is_destroyed = false;

    ~TextureState();
};

struct TextureViewState {
    std::shared_ptr<TextureState> texture;
    GLuint name = 0;  // the texture's own name when the view covers it as it is
    bool owns_name = false;
    GLenum target = 0;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureViewDimension dimension = TextureViewDimension::D2;
    std::uint32_t base_mip_level = 0;
    std::uint32_t mip_level_count = 1;
    std::uint32_t base_array_layer = 0;
    std::uint32_t array_layer_count = 1;
    std::string label;

    ~TextureViewState();
};

struct SamplerState {
    std::shared_ptr<DeviceState> device;
    GLuint name = 0;
    std::string label;

    ~SamplerState();
};

struct BindGroupLayoutState {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
};

struct BindGroupState {
    std::string label;
    std::shared_ptr<BindGroupLayoutState> layout;
    std::vector<BindGroupEntry> entries;  // sorted by binding
};

enum class SlotKind : std::uint8_t { UniformBuffer, StorageBuffer, Texture, StorageTexture, Sampler };

// Where one bind group entry goes in GL.
struct Slot {
    std::uint32_t binding = 0;
    SlotKind kind = SlotKind::UniformBuffer;
    GLuint slot = 0;                       // binding point or unit; unused for samplers
    std::optional<std::uint32_t> sampler;  // textures: the sampler entry that samples them
    bool has_dynamic_offset = false;
};

struct PipelineLayoutState {
    std::string label;
    std::vector<std::shared_ptr<BindGroupLayoutState>> groups;
    std::vector<std::vector<Slot>> slots;  // per group, in binding order
};

struct ShaderModuleState {
    std::string label;
    std::string source;
};

struct RenderPipelineState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::shared_ptr<PipelineLayoutState> layout;
    GLuint program = 0;
    GLuint vertex_array = 0;
    GLint first_instance_location = -1;  // without gl_BaseInstance: a uniform added to gl_InstanceID
    bool is_valid = false;
    std::vector<std::uint64_t> vertex_strides;  // per vertex buffer slot
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    std::vector<std::optional<ColorTargetState>> targets;

    ~RenderPipelineState();
};

struct ComputePipelineState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::shared_ptr<PipelineLayoutState> layout;
    GLuint program = 0;
    bool is_valid = false;

    ~ComputePipelineState();
};

// ---------------------------------------------------------------------------
// Commands
// ---------------------------------------------------------------------------

struct BoundBuffer {
    const BufferState* buffer = nullptr;
    std::uint64_t offset = 0;
};

// The GL-side state while a command buffer runs. The pointers are into the
// recording's objects, alive until the replay ends.
struct Replay {
    DeviceState* device = nullptr;
    const Recording* recording = nullptr;
    GLuint framebuffer = 0;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
    bool has_depth_attachment = false;
    bool is_pass_skipped = false;  // the pass's attachments could not be used
    const RenderPipelineState* render_pipeline = nullptr;
    const ComputePipelineState* compute_pipeline = nullptr;
    std::array<const BindGroupState*, 8> groups{};
    std::array<std::span<const std::uint32_t>, 8> dynamic_offsets{};
    std::array<BoundBuffer, 16> vertex_buffers{};
    BoundBuffer index_buffer;
    IndexFormat index_format = IndexFormat::Uint32;
};

struct EncoderState {
    std::shared_ptr<DeviceState> device;
    std::string label;
    std::unique_ptr<Recording> recording;  // from the device's spares
    // The attachment formats of the open render pass, which the pipelines
    // set in it must match.
    std::vector<std::optional<TextureFormat>> pass_color_formats;
    std::optional<TextureFormat> pass_depth_format;
    bool is_pass_open = false;
    bool is_finished = false;
    bool is_submitted = false;
    bool is_valid = true;

    EncoderState(std::shared_ptr<DeviceState> device, std::string_view label);
    EncoderState(const EncoderState&) = delete;
    EncoderState& operator=(const EncoderState&) = delete;
    // Gives the recording back to the device, cleared.
    ~EncoderState();

    // Records a validation error: the device hears of it at once, and the
    // command buffer is dropped at submit, as WebGPU does.
    void fail(std::string message);
    Command& record(Op op) { return recording->commands.emplace_back(Command{.op = op}); }
};

// Replays one command of each kind (render_pass.cpp, compute_pass.cpp,
// commands.cpp).
void replay_render_command(Replay& replay, const Command& command);
void replay_compute_command(Replay& replay, const Command& command);

// A byte offset into a bound buffer, as GL's pointer arguments take it.
inline const void* as_offset(std::uint64_t offset) {
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
}

GLenum gl_compare(CompareFunction function);

void transfer_texels(const TextureState& texture, std::uint32_t mip_level, const Origin3d& origin, const Extent3d& size,
                     const TexelCopyBufferLayout& layout, const void* data, bool is_upload, GLsizei read_capacity);

// Binds the resources of the bound groups that the current pipeline's layout
// declares. False (and nothing drawn) when a group is missing; the error
// names the action ("Draw", "Dispatch") and the pipeline.
bool apply_bind_groups(Replay& replay, const PipelineLayoutState& layout, std::string_view action,
                       const std::string& pipeline_label);

// Debug groups and markers in the GL debug output, seen by GPU debuggers.
void push_debug_group(std::string_view label);
void insert_debug_marker(std::string_view label);

void set_label(GLenum identifier, GLuint name, const std::string& label);

}  // namespace tv::gpu::internal
