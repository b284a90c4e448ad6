#pragma once

// A WebGPU-shaped GPU interface on OpenGL 4.5 core.
//
// Call flow, as in WebGPU: Instance -> (Surface) -> Adapter -> Device + Queue;
// the device creates buffers, textures, samplers, layouts, bind groups and
// pipelines; a CommandEncoder records copies and render/compute passes into a
// CommandBuffer that Queue::submit executes. Objects are reference-counted
// handles: copying one shares the object, and the GL object is released with
// the last handle.
//
// How this maps onto GL:
// - Every device owns one GL context: the window's context (made from an
//   SDL_Window* created with SDL_WINDOW_OPENGL) when the adapter was requested
//   with a compatible surface, else a headless EGL surfaceless context. All
//   calls on one device must come from one thread at a time; the context is
//   made current on that thread by every call that reaches GL.
// - Commands are recorded as plain records and executed in order at submit,
//   so submitted work is complete, from the CPU's point of view, when submit
//   returns. Queue::write_buffer and write_texture execute at once, which keeps
//   WebGPU's ordering (before every later submit).
// - Clip space, framebuffer and texture coordinates follow WebGPU: clip depth
//   0..1, clip y up, framebuffer and texture row 0 at the top. See
//   internal/gl_context.cpp for the glClipControl choice. Window surfaces render
//   into an offscreen texture that present() copies to the window flipped.
// - Shaders are GLSL 4.50 texts (without a #version line). One module may hold
//   several entry points; the text is compiled once per stage with these
//   definitions in front of it:
//     TV_STAGE_VERTEX / TV_STAGE_FRAGMENT / TV_STAGE_COMPUTE   (1 for its stage)
//     <entry point name> defined as main (unless the entry point is "main")
//     TV_BINDING(group, binding)  the GL binding slot of a bind group entry
//     TV_VERTEX_INDEX, TV_INSTANCE_INDEX  WebGPU's vertex_index and
//         instance_index (the instance index includes the first instance)
//     TV_PRIMITIVE_INDEX  gl_PrimitiveID (fragment stage)
//     every override constant of the pipeline, as #define NAME value
//   Slots are numbered per kind (uniform blocks, storage blocks, texture units,
//   image units) in order of group, then binding. A texture entry is sampled
//   with the first sampler entry of its bind group (texture units carry their
//   sampler); without one it gets nearest filtering, for texelFetch.
// - Errors that WebGPU reports through the device (validation, shader
//   compilation) go to the innermost matching error scope, else to the
//   uncaptured-error callback (by default a line on standard error). GL's
//   own error reports join them, inside the GL call that caused them: out of
//   memory as OutOfMemory, the rest as Validation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/gpu/enums.h"

struct SDL_Window;

namespace tv::gpu {

namespace internal {
struct InstanceState;
struct AdapterState;
struct DeviceState;
struct BufferState;
struct TextureState;
struct TextureViewState;
struct SamplerState;
struct BindGroupLayoutState;
struct BindGroupState;
struct PipelineLayoutState;
struct ShaderModuleState;
struct RenderPipelineState;
struct ComputePipelineState;
struct EncoderState;
struct SurfaceState;
}  // namespace internal

// A shared handle; empty when default-constructed. The object classes take
// these constructors over with `using Handle::Handle`.
template <class State>
class Handle {
public:
    Handle() = default;
    explicit Handle(std::shared_ptr<State> state) : state_(std::move(state)) {}

    explicit operator bool() const { return state_ != nullptr; }
    bool operator==(const Handle& other) const { return state_ == other.state_; }
    const std::shared_ptr<State>& state() const { return state_; }

protected:
    std::shared_ptr<State> state_;
};

struct Extent3d {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t z = 0;
};

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
};

struct AdapterInfo {
    std::string name;  // GL_RENDERER
    DeviceType device_type = DeviceType::Other;
    std::string driver;       // GL_VENDOR
    std::string driver_info;  // GL_VERSION
    Backend backend = Backend::Gl;
};

struct Error {
    ErrorType type = ErrorType::Validation;
    std::string message;
};

// ---------------------------------------------------------------------------
// Descriptors that hold no handles
// ---------------------------------------------------------------------------

struct BufferDescriptor {
    std::string label;
    std::uint64_t size = 0;
    Flags<BufferUsage> usage;
    bool mapped_at_creation = false;
};

struct TextureDescriptor {
    std::string label;
    Extent3d size;
    std::uint32_t mip_level_count = 1;
    std::uint32_t sample_count = 1;
    TextureDimension dimension = TextureDimension::D2;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    Flags<TextureUsage> usage;
};

struct TextureViewDescriptor {
    std::string label;
    std::optional<TextureFormat> format;            // the texture's when absent
    std::optional<TextureViewDimension> dimension;  // derived from the texture when absent
    TextureAspect aspect = TextureAspect::All;
    std::uint32_t base_mip_level = 0;
    std::optional<std::uint32_t> mip_level_count;  // the remaining levels when absent
    std::uint32_t base_array_layer = 0;
    std::optional<std::uint32_t> array_layer_count;  // the remaining layers when absent
};

struct SamplerDescriptor {
    std::string label;
    AddressMode address_mode_u = AddressMode::ClampToEdge;
    AddressMode address_mode_v = AddressMode::ClampToEdge;
    AddressMode address_mode_w = AddressMode::ClampToEdge;
    FilterMode mag_filter = FilterMode::Nearest;
    FilterMode min_filter = FilterMode::Nearest;
    FilterMode mipmap_filter = FilterMode::Nearest;
    float lod_min_clamp = 0.0f;
    float lod_max_clamp = 32.0f;
    std::optional<CompareFunction> compare;
    std::uint16_t anisotropy_clamp = 1;
};

struct BufferBindingLayout {
    BufferBindingType type = BufferBindingType::Uniform;
    bool has_dynamic_offset = false;
    std::uint64_t min_binding_size = 0;  // 0: no minimum
};
struct SamplerBindingLayout {
    SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {
    TextureSampleType sample_type = TextureSampleType::Float;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
    bool multisampled = false;
};
struct StorageTextureBindingLayout {
    StorageTextureAccess access = StorageTextureAccess::WriteOnly;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    TextureViewDimension view_dimension = TextureViewDimension::D2;
};
using BindingType =
    std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout, StorageTextureBindingLayout>;

struct BindGroupLayoutEntry {
    std::uint32_t binding = 0;
    Flags<ShaderStage> visibility;
    BindingType type;
};

struct BindGroupLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayoutEntry> entries;
};

struct ShaderModuleDescriptor {
    std::string label;
    std::string glsl;  // GLSL 4.50 text without #version (see the top of this file)
};

struct VertexAttribute {
    VertexFormat format = VertexFormat::Float32;
    std::uint64_t offset = 0;
    std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
    std::uint64_t array_stride = 0;
    VertexStepMode step_mode = VertexStepMode::Vertex;
    std::vector<VertexAttribute> attributes;
};

struct BlendComponent {
    BlendFactor src_factor = BlendFactor::One;
    BlendFactor dst_factor = BlendFactor::Zero;
    BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
    // One, OneMinusSrcAlpha, Add for colour and alpha.
    static BlendState premultiplied_alpha_blending();
    // Colour SrcAlpha, OneMinusSrcAlpha; alpha One, OneMinusSrcAlpha.
    static BlendState alpha_blending();
};

struct ColorTargetState {
    TextureFormat format = TextureFormat::Rgba8Unorm;
    std::optional<BlendState> blend;
    Flags<ColorWrite> write_mask = ColorWrite::All;
};

struct PrimitiveState {
    PrimitiveTopology topology = PrimitiveTopology::TriangleList;
    std::optional<IndexFormat> strip_index_format;
    FrontFace front_face = FrontFace::Ccw;
    CullMode cull_mode = CullMode::None;
    PolygonMode polygon_mode = PolygonMode::Fill;  // Line needs kFeaturePolygonModeLine
    bool unclipped_depth = false;
};

struct DepthBiasState {
    std::int32_t constant = 0;
    float slope_scale = 0.0f;
    float clamp = 0.0f;
};

struct DepthStencilState {
    TextureFormat format = TextureFormat::Depth32Float;
    bool depth_write_enabled = false;
    CompareFunction depth_compare = CompareFunction::Always;
    DepthBiasState bias;
};

struct MultisampleState {
    std::uint32_t count = 1;  // only 1 is offered
    std::uint64_t mask = ~0ULL;
    bool alpha_to_coverage_enabled = false;
};

using PipelineConstants = std::vector<std::pair<std::string, double>>;

struct Operations {
    LoadOp load = LoadOp::Clear;
    StoreOp store = StoreOp::Store;
};

struct TexelCopyBufferLayout {
    std::uint64_t offset = 0;
    std::optional<std::uint32_t> bytes_per_row;   // needed when more than one row is copied
    std::optional<std::uint32_t> rows_per_image;  // needed when more than one image is copied
};

struct SurfaceConfiguration {
    Flags<TextureUsage> usage = TextureUsage::RenderAttachment;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    PresentMode present_mode = PresentMode::Fifo;
    CompositeAlphaMode alpha_mode = CompositeAlphaMode::Opaque;
    std::uint32_t desired_maximum_frame_latency = 2;
};

struct SurfaceCapabilities {
    std::vector<TextureFormat> formats;
    std::vector<PresentMode> present_modes;
    std::vector<CompositeAlphaMode> alpha_modes;
    Flags<TextureUsage> usages;
};

// Draw and dispatch argument records read from indirect buffers (WebGPU's
// layouts, which are GL's as well).
struct DrawIndirectArgs {
    std::uint32_t vertex_count;
    std::uint32_t instance_count;
    std::uint32_t first_vertex;
    std::uint32_t first_instance;
};
struct DrawIndexedIndirectArgs {
    std::uint32_t index_count;
    std::uint32_t instance_count;
    std::uint32_t first_index;
    std::int32_t base_vertex;
    std::uint32_t first_instance;
};
struct DispatchIndirectArgs {
    std::uint32_t x, y, z;
};
static_assert(sizeof(DrawIndirectArgs) == 16);
static_assert(sizeof(DrawIndexedIndirectArgs) == 20);
static_assert(sizeof(DispatchIndirectArgs) == 12);

// ---------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------

class Device;
class Queue;
class Adapter;
class Surface;
class TextureView;
struct RenderPipelineDescriptor;
struct ComputePipelineDescriptor;
struct BindGroupDescriptor;
struct PipelineLayoutDescriptor;
struct RenderPassDescriptor;
struct ComputePassDescriptor;
struct TexelCopyBufferInfo;
struct TexelCopyTextureInfo;

class Buffer : public Handle<internal::BufferState> {
public:
    using Handle::Handle;

    std::uint64_t size() const;
    Flags<BufferUsage> usage() const;
    const std::string& label() const;
    MapState map_state() const;

    // Maps [offset, offset + size) for reading or writing (the buffer needs
    // MapRead or MapWrite usage; size absent means to the end). The callback
    // runs from a later Device::poll or Queue::submit, never inside this call.
    void map_async(MapMode mode, std::uint64_t offset, std::optional<std::uint64_t> size,
                   std::function<void(MapAsyncStatus)> callback);
    // The bytes of a mapped range (a range inside the mapped one). Stays valid
    // until unmap(). Asserts when the buffer is not mapped over that range.
    std::span<std::byte> get_mapped_range(std::uint64_t offset = 0, std::optional<std::uint64_t> size = {});
    // Ends a mapping; data written through a write mapping reaches the GPU.
    void unmap();
    void destroy();
};

class Texture : public Handle<internal::TextureState> {
public:
    using Handle::Handle;

    TextureView create_view(const TextureViewDescriptor& descriptor = {}) const;
    Extent3d size() const;
    std::uint32_t width() const { return size().width; }
    std::uint32_t height() const { return size().height; }
    std::uint32_t mip_level_count() const;
    TextureFormat format() const;
    TextureDimension dimension() const;
    Flags<TextureUsage> usage() const;
    const std::string& label() const;
    void destroy();
};

class TextureView : public Handle<internal::TextureViewState> {
public:
    using Handle::Handle;
    Texture texture() const;
    const std::string& label() const;
};

class Sampler : public Handle<internal::SamplerState> {
public:
    using Handle::Handle;
    const std::string& label() const;
};

class BindGroupLayout : public Handle<internal::BindGroupLayoutState> {
public:
    using Handle::Handle;
    const std::string& label() const;
};

class BindGroup : public Handle<internal::BindGroupState> {
public:
    using Handle::Handle;
    const std::string& label() const;
};

class PipelineLayout : public Handle<internal::PipelineLayoutState> {
public:
    using Handle::Handle;
    const std::string& label() const;
};

class ShaderModule : public Handle<internal::ShaderModuleState> {
public:
    using Handle::Handle;
    const std::string& label() const;
};

class RenderPipeline : public Handle<internal::RenderPipelineState> {
public:
    using Handle::Handle;
    const std::string& label() const;
    // False when its shaders failed to compile or link (reported as an error).
    bool is_valid() const;
};

class ComputePipeline : public Handle<internal::ComputePipelineState> {
public:
    using Handle::Handle;
    const std::string& label() const;
    bool is_valid() const;
};

struct BufferBinding {
    Buffer buffer;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;  // to the end of the buffer when absent
};
using BindingResource = std::variant<BufferBinding, Sampler, TextureView>;

struct BindGroupEntry {
    std::uint32_t binding = 0;
    BindingResource resource;
};

struct BindGroupDescriptor {
    std::string label;
    BindGroupLayout layout;
    std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
    std::string label;
    std::vector<BindGroupLayout> bind_group_layouts;
};

struct VertexState {
    ShaderModule module;
    std::string entry_point;
    PipelineConstants constants;
    std::vector<VertexBufferLayout> buffers;
};

struct FragmentState {
    ShaderModule module;
    std::string entry_point;
    PipelineConstants constants;
    std::vector<std::optional<ColorTargetState>> targets;
};

struct RenderPipelineDescriptor {
    std::string label;
    PipelineLayout layout;  // required: layouts are never derived from shaders here
    VertexState vertex;
    PrimitiveState primitive;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
    std::optional<FragmentState> fragment;
};

struct ComputePipelineDescriptor {
    std::string label;
    PipelineLayout layout;
    ShaderModule module;
    std::string entry_point;
    PipelineConstants constants;
};

struct RenderPassColorAttachment {
    TextureView view;
    Operations ops;
    Color clear_value;
};

struct RenderPassDepthStencilAttachment {
    TextureView view;
    std::optional<Operations> depth_ops;
    float depth_clear_value = 0.0f;
    std::optional<Operations> stencil_ops;
    std::uint32_t stencil_clear_value = 0;
};

struct RenderPassDescriptor {
    std::string label;
    std::vector<std::optional<RenderPassColorAttachment>> color_attachments;
    std::optional<RenderPassDepthStencilAttachment> depth_stencil_attachment;
};

struct ComputePassDescriptor {
    std::string label;
};

struct TexelCopyBufferInfo {
    Buffer buffer;
    TexelCopyBufferLayout layout;
};

struct TexelCopyTextureInfo {
    Texture texture;
    std::uint32_t mip_level = 0;
    Origin3d origin;
    TextureAspect aspect = TextureAspect::All;
};

class CommandBuffer {
public:
    CommandBuffer() = default;
    explicit CommandBuffer(std::shared_ptr<internal::EncoderState> state) : state_(std::move(state)) {}
    const std::shared_ptr<internal::EncoderState>& state() const { return state_; }

private:
    std::shared_ptr<internal::EncoderState> state_;
};

// What render and compute passes record alike. A pass records into its
// encoder until end() (or destruction); the encoder takes no other command
// while a pass is open.
class PassEncoder {
public:
    PassEncoder(const PassEncoder&) = delete;
    PassEncoder& operator=(const PassEncoder&) = delete;

    void set_bind_group(std::uint32_t index, const BindGroup& group,
                        std::span<const std::uint32_t> dynamic_offsets = {});
    void push_debug_group(std::string_view label);
    void pop_debug_group();
    void insert_debug_marker(std::string_view label);

protected:
    PassEncoder(std::shared_ptr<internal::EncoderState> encoder, bool has_debug_group);
    PassEncoder(PassEncoder&& other) noexcept;
    ~PassEncoder() = default;
    // Closes the pass; `is_render` tells which kind.
    void end_pass(bool is_render);

    std::shared_ptr<internal::EncoderState> encoder_;  // null once ended
    bool has_debug_group_ = false;                     // the pass's label opened a debug group
};

class RenderPass : public PassEncoder {
public:
    explicit RenderPass(std::shared_ptr<internal::EncoderState> encoder, bool has_debug_group = false)
        : PassEncoder(std::move(encoder), has_debug_group) {}
    RenderPass(RenderPass&&) noexcept = default;
    ~RenderPass() { end(); }

    void set_pipeline(const RenderPipeline& pipeline);
    void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0);
    void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0);
    // Pixels from the top-left corner of the attachments.
    void set_viewport(float x, float y, float width, float height, float min_depth, float max_depth);
    void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    void set_blend_constant(const Color& color);
    void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
              std::uint32_t first_instance = 0);
    void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                      std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
    // A DrawIndirectArgs at `offset` of a buffer with Indirect usage.
    void draw_indirect(const Buffer& buffer, std::uint64_t offset);
    void draw_indexed_indirect(const Buffer& buffer, std::uint64_t offset);
    // `count` DrawIndexedIndirectArgs records, the first at `offset` and each
    // next `stride` bytes further (0: tightly packed, 20 bytes). One GL
    // call; the index buffer must be bound at offset 0.
    void multi_draw_indexed_indirect(const Buffer& buffer, std::uint64_t offset, std::uint32_t count,
                                     std::uint32_t stride = 0);
    void end() { end_pass(true); }
};

class ComputePass : public PassEncoder {
public:
    explicit ComputePass(std::shared_ptr<internal::EncoderState> encoder, bool has_debug_group = false)
        : PassEncoder(std::move(encoder), has_debug_group) {}
    ComputePass(ComputePass&&) noexcept = default;
    ~ComputePass() { end(); }

    void set_pipeline(const ComputePipeline& pipeline);
    void dispatch_workgroups(std::uint32_t x, std::uint32_t y = 1, std::uint32_t z = 1);
    // A DispatchIndirectArgs at `offset` of a buffer with Indirect usage.
    void dispatch_workgroups_indirect(const Buffer& buffer, std::uint64_t offset);
    void end() { end_pass(false); }
};

class CommandEncoder {
public:
    CommandEncoder() = default;
    explicit CommandEncoder(std::shared_ptr<internal::EncoderState> state) : state_(std::move(state)) {}

    RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
    ComputePass begin_compute_pass(const ComputePassDescriptor& descriptor = {});
    // Offsets and size must be multiples of 4.
    void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                               std::uint64_t destination_offset, std::uint64_t size);
    void copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                const Extent3d& size);
    void copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                const Extent3d& size);
    void copy_texture_to_texture(const TexelCopyTextureInfo& source, const TexelCopyTextureInfo& destination,
                                 const Extent3d& size);
    void clear_buffer(const Buffer& buffer, std::uint64_t offset = 0, std::optional<std::uint64_t> size = {});
    void push_debug_group(std::string_view label);
    void pop_debug_group();
    void insert_debug_marker(std::string_view label);
    // Number of commands recorded so far (passes count their own commands).
    std::size_t recorded_command_count() const;
    CommandBuffer finish();

    const std::shared_ptr<internal::EncoderState>& state() const { return state_; }

private:
    std::shared_ptr<internal::EncoderState> state_;
};

class Queue {
public:
    Queue() = default;
    explicit Queue(std::shared_ptr<internal::DeviceState> device) : device_(std::move(device)) {}

    // Executes the command buffers in order. Each buffer runs once; a buffer
    // recorded with a validation error is dropped as a whole.
    void submit(std::span<const CommandBuffer> buffers);
    void submit(const CommandBuffer& buffer) { submit(std::span<const CommandBuffer>(&buffer, 1)); }
    void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data);
    void write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                       const TexelCopyBufferLayout& layout, const Extent3d& size);
    // Runs `callback` once the work submitted so far has finished (at the next
    // poll or submit).
    void on_submitted_work_done(std::function<void()> callback);

private:
    std::shared_ptr<internal::DeviceState> device_;
};

class Device : public Handle<internal::DeviceState> {
public:
    using Handle::Handle;

    const Features& features() const;
    const Limits& limits() const;
    const AdapterInfo& adapter_info() const;
    Queue queue() const { return Queue(state_); }

    Buffer create_buffer(const BufferDescriptor& descriptor) const;
    // A buffer holding `contents` (size rounded up to 4), created mapped.
    Buffer create_buffer_init(std::string_view label, Flags<BufferUsage> usage,
                              std::span<const std::byte> contents) const;
    Texture create_texture(const TextureDescriptor& descriptor) const;
    Sampler create_sampler(const SamplerDescriptor& descriptor = {}) const;
    BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
    BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
    PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
    ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
    RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
    ComputePipeline create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const;
    CommandEncoder create_command_encoder(std::string_view label = {}) const;

    // Runs the callbacks of finished map requests and submitted-work waits.
    void poll() const;
    void push_error_scope(ErrorFilter filter) const;
    // The first error caught since the matching push, if any.
    std::optional<Error> pop_error_scope() const;
    void on_uncaptured_error(std::function<void(const Error&)> handler) const;

    // Every call above works on the calling thread, and a GL context is
    // current on one thread at a time. A device used by several threads in
    // turn is taken by the thread about to use it and let go afterwards:
    // take_context answers false while another thread still holds it (then
    // nothing may be called on the device), release_context finishes the
    // queued work and frees the context for the next thread.
    bool take_context() const;
    void release_context() const;
};

struct DeviceDescriptor {
    std::string label;
    Features required_features;
    Limits required_limits;  // checked against the adapter's; the device gets exactly these
};

struct RequestAdapterOptions {
    PowerPreference power_preference = PowerPreference::None;
    bool force_fallback_adapter = false;  // only a CPU (software) adapter
    // On GL an adapter is a context: with a surface the adapter is the
    // window's context, without one a headless EGL surfaceless context.
    const Surface* compatible_surface = nullptr;
};

class Adapter : public Handle<internal::AdapterState> {
public:
    using Handle::Handle;

    const AdapterInfo& info() const;
    const Features& features() const;
    const Limits& limits() const;
    // Fails when a required feature is missing or a required limit is better
    // than the adapter's; the text names it.
    std::expected<Device, std::string> request_device(const DeviceDescriptor& descriptor) const;
};

class SurfaceTexture {
public:
    SurfaceStatus status = SurfaceStatus::Success;
    Texture texture;  // empty unless status is Success or Suboptimal
};

class Surface : public Handle<internal::SurfaceState> {
public:
    using Handle::Handle;

    SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
    void configure(const Device& device, const SurfaceConfiguration& configuration) const;
    // The texture to draw this frame into; Suboptimal when the window's pixel
    // size no longer matches the configuration.
    SurfaceTexture get_current_texture() const;
    // Shows the current texture in the window and waits for the swap.
    void present() const;
    SDL_Window* window() const;
};

struct InstanceDescriptor {
    std::uint32_t backends = 1;  // bit 0: GL, the only backend
};

class Instance : public Handle<internal::InstanceState> {
public:
    Instance() = default;
    explicit Instance(const InstanceDescriptor& descriptor);

    // Creates the window's GL 4.5 core context. The window must have been
    // created with SDL_WINDOW_OPENGL.
    std::expected<Surface, std::string> create_surface(SDL_Window* window) const;
    std::expected<Adapter, std::string> request_adapter(const RequestAdapterOptions& options) const;
};

// "GL" for the backend bits of InstanceDescriptor.
std::string backend_names(std::uint32_t backends);

}  // namespace tv::gpu
