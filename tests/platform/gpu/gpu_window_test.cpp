// The GPU interface on an SDL window (run under Xvfb when there is no display).

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_test_support.h"

namespace tv::gpu {
namespace {

using test_support::bytes_of;
using test_support::rgba;

// Gives each test a window of its own with a surface, an adapter and a device. Each is obtained
// from the one before, so SetUp stops at the first failure and leaves the later members empty.
class GpuWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs, which is why it has to
        // cope with a null window and empty GPU objects.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video: " << SDL_GetError();
        window_ = SDL_CreateWindow("gpu test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kWidth, kHeight,
                                   SDL_WINDOW_OPENGL);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        auto surface = instance_.create_surface(window_);
        ASSERT_TRUE(surface) << surface.error();
        surface_ = *surface;
        // Naming the surface asks for an adapter that can present to it, so the surface has to
        // exist first.
        auto adapter = instance_.request_adapter({.compatible_surface = &surface_});
        ASSERT_TRUE(adapter) << adapter.error();
        adapter_ = *adapter;
        // Requests everything the adapter offers, so a test can check the device's features for
        // what it needs instead of creating a second device.
        auto device = adapter_.request_device({.label = "window device", .required_features = adapter_.features()});
        ASSERT_TRUE(device) << device.error();
        device_ = *device;
    }

    void TearDown() override {
        // GPU objects go before the window that their context belongs to.
        device_ = {};
        adapter_ = {};
        surface_ = {};
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        // SDL video stays up: quitting it unloads the GL driver, and leak
        // reports from an unloaded driver can no longer be told apart.
    }

    // Has to be called before get_current_texture(). CopySrc is there for read_texels, which
    // copies the frame's texture into a buffer. The size matches the window, so texel and window
    // coordinates agree.
    void configure(TextureFormat format) {
        surface_.configure(device_, {.usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc,
                                     .format = format,
                                     .width = kWidth,
                                     .height = kHeight});
    }

    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;
    SDL_Window* window_ = nullptr;
    Instance instance_{InstanceDescriptor{}};
    Surface surface_;
    Adapter adapter_;
    Device device_;
};

// Reads one pixel of the default framebuffer with plain GL, so the window's context must be
// current. Asking for GL_RGBA makes GL reorder the channels whatever the surface format is, and on
// a little-endian machine the result compares directly with rgba(). Framebuffer 0 stays bound for
// reading afterwards.
std::uint32_t window_pixel(int x, int y_from_bottom) {
    std::uint32_t pixel = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y_from_bottom, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

// Checks orientation from the shader to the window: the upper half in clip space is blue over an
// orange clear, so a vertical flip would swap the two colours read at the end.
TEST_F(GpuWindowTest, ClearedAndDrawnSurfaceReachesTheWindowUpright) {
    const auto capabilities = surface_.get_capabilities(adapter_);
    ASSERT_FALSE(capabilities.formats.empty());
    EXPECT_EQ(capabilities.formats.front(), TextureFormat::Bgra8Unorm);
    configure(TextureFormat::Bgra8Unorm);
    SurfaceTexture frame = surface_.get_current_texture();
    ASSERT_EQ(frame.status, SurfaceStatus::Success);

    // Clear to a colour, then fill the upper half (clip y > 0) with another.
    ShaderModule module = device_.create_shader_module({.label = "upper half", .glsl = R"(
#ifdef TV_STAGE_VERTEX
void vs_main() {
    const vec2 corners[3] = vec2[3](vec2(-1.0, 0.0), vec2(3.0, 0.0), vec2(-1.0, 2.0));
    gl_Position = vec4(corners[TV_VERTEX_INDEX], 0.0, 1.0);
}
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(0.0, 0.0, 1.0, 1.0); }
#endif
)"});
    // No vertex buffers are declared, because the shader picks its corners from a constant array
    // by vertex index. The triangle (-1, 0), (3, 0), (-1, 2) reaches past the clip volume, and its
    // long edge passes through (1, 1), so what remains after clipping is exactly the upper half.
    RenderPipeline pipeline = device_.create_render_pipeline(
        {.label = "upper half",
         .layout = device_.create_pipeline_layout({}),
         .vertex = {.module = module, .entry_point = "vs_main"},
         .fragment = FragmentState{.module = module,
                                   .entry_point = "fs_main",
                                   .targets = {ColorTargetState{.format = TextureFormat::Bgra8Unorm}}}});
    ASSERT_TRUE(pipeline.is_valid());
    CommandEncoder encoder = device_.create_command_encoder("frame");
    {
        // The inner scope destroys the pass before the encoder is finished.
        RenderPass pass = encoder.begin_render_pass(
            {.label = "clear",
             .color_attachments = {
                 RenderPassColorAttachment{.view = frame.texture.create_view(), .clear_value = {1.0, 0.5, 0.0, 1.0}}}});
        pass.set_pipeline(pipeline);
        pass.draw(3);
    }
    device_.queue().submit(encoder.finish());
    // Let the X server map the window before its pixels are read back.
    for (int i = 0; i < 20; ++i) {
        // Twenty rounds of 5 ms give the server about 100 ms.
        SDL_PumpEvents();
        SDL_Delay(5);
    }
    surface_.present();

    // The window's framebuffer counts rows from the bottom.
    EXPECT_EQ(window_pixel(5, kHeight - 1), rgba(0, 0, 255, 255)) << "top row";
    // The clear value 0.5 scales to 127.5 and is expected as 128.
    EXPECT_EQ(window_pixel(5, 0), rgba(255, 128, 0, 255)) << "bottom row";
}

// Two draws share one pipeline and one bind group, and each instance has its own colour and
// horizontal shift. A texel's colour and place therefore show which instance index the shader saw.
TEST_F(GpuWindowTest, IndexedAndIndirectDrawsUseBindGroupsAndTheFirstInstance) {
    // The indirect record below starts at instance 2, and WebGPU allows a non-zero first instance
    // there only with this feature.
    ASSERT_NE(device_.features().webgpu & kFeatureIndirectFirstInstance, 0u);
    configure(TextureFormat::Rgba8Unorm);
    SurfaceTexture frame = surface_.get_current_texture();
    ASSERT_EQ(frame.status, SurfaceStatus::Success);

    // Under std140, `tint` takes bytes 0 to 15 and `step_x` starts at 16, and the block is rounded
    // up to 32 bytes. That is why min_binding_size is 32 and `params` holds eight floats, the last
    // three as padding.
    ShaderModule module = device_.create_shader_module({.label = "instanced", .glsl = R"(
layout(std140, binding = TV_BINDING(0, 0)) uniform Params { vec4 tint; float step_x; };
#ifdef TV_STAGE_VERTEX
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 instance_colour;
layout(location = 0) out vec4 colour;
void vs_main() {
    gl_Position = vec4(position.x + step_x * float(TV_INSTANCE_INDEX), position.y, 0.0, 1.0);
    colour = instance_colour * tint;
}
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 out_colour;
void fs_main() { out_colour = colour; }
#endif
)"});
    // The uniform block is declared outside the stage guards, so both stages see it and both are
    // listed as visible.
    BindGroupLayout layout =
        device_.create_bind_group_layout({.label = "params",
                                          .entries = {{.binding = 0,
                                                       .visibility = ShaderStage::Vertex | ShaderStage::Fragment,
                                                       .type = BufferBindingLayout{.min_binding_size = 32}}}});
    // Collects validation errors from the pipeline, the buffers and the bind group until the
    // matching pop, which expects none.
    device_.push_error_scope(ErrorFilter::Validation);
    // Slot 0 advances per vertex with two floats (8 bytes), slot 1 per instance with four (16
    // bytes). The last number of each attribute is its shader location. With back faces culled,
    // the vertex order of the geometry below matters.
    RenderPipeline pipeline = device_.create_render_pipeline(
        {.label = "instanced",
         .layout = device_.create_pipeline_layout({.label = "instanced", .bind_group_layouts = {layout}}),
         .vertex = {.module = module,
                    .entry_point = "vs_main",
                    .buffers = {{.array_stride = 8, .attributes = {{VertexFormat::Float32x2, 0, 0}}},
                                {.array_stride = 16,
                                 .step_mode = VertexStepMode::Instance,
                                 .attributes = {{VertexFormat::Float32x4, 0, 1}}}}},
         .primitive = {.cull_mode = CullMode::Back},
         .fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {ColorTargetState{}}}});
    ASSERT_TRUE(pipeline.is_valid());

    // One triangle over the left third of the window (counter-clockwise).
    const std::vector<float> positions = {-1.0f, -1.0f, -0.4f, -1.0f, -1.0f, 1.0f, -0.4f, 1.0f};
    // Both triangles, 0-1-3 and 0-3-2, run counter-clockwise and share the diagonal from 0 to 3.
    // Reversing either one would cull it.
    const std::vector<std::uint32_t> indices = {0, 1, 3, 0, 3, 2};
    const std::vector<float> instance_colours = {1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1};  // red, blue, green
    const std::vector<float> params = {1, 1, 1, 1, 0.625f, 0, 0, 0};
    // Six vertices, one instance, first vertex 0, first instance 2.
    const std::vector<std::uint32_t> indirect = {6, 1, 0, 2};  // pad: a DrawIndirect record follows
    Buffer vertex_buffer = device_.create_buffer_init("positions", BufferUsage::Vertex, bytes_of(positions));
    Buffer index_buffer = device_.create_buffer_init("indices", BufferUsage::Index, bytes_of(indices));
    Buffer instance_buffer = device_.create_buffer_init("instances", BufferUsage::Vertex, bytes_of(instance_colours));
    Buffer uniform = device_.create_buffer_init("params", BufferUsage::Uniform, bytes_of(params));
    // Non-indexed quad for the indirect draw: vertices 0, 1, 3, 0, 3, 2 spelled out.
    const std::vector<float> quad = {-1, -1, -0.4f, -1, -0.4f, 1, -1, -1, -0.4f, 1, -1, 1};
    Buffer quad_buffer = device_.create_buffer_init("quad", BufferUsage::Vertex, bytes_of(quad));
    Buffer indirect_buffer = device_.create_buffer_init("indirect", BufferUsage::Indirect, bytes_of(indirect));
    BindGroup group = device_.create_bind_group(
        {.label = "params", .layout = layout, .entries = {{0, BufferBinding{.buffer = uniform}}}});
    ASSERT_FALSE(device_.pop_error_scope());

    CommandEncoder encoder = device_.create_command_encoder("frame");
    {
        RenderPass pass = encoder.begin_render_pass(
            {.label = "draws",
             .color_attachments = {
                 RenderPassColorAttachment{.view = frame.texture.create_view(), .clear_value = {0, 0, 0, 1}}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.set_vertex_buffer(0, vertex_buffer);
        pass.set_vertex_buffer(1, instance_buffer);
        pass.set_index_buffer(index_buffer, IndexFormat::Uint32);
        pass.draw_indexed(6);  // instance 0: red, left third
        // Only slot 0 changes; the pipeline, bind group and instance colours carry over to the
        // second draw.
        pass.set_vertex_buffer(0, quad_buffer);
        pass.draw_indirect(indirect_buffer, 0);  // instance 2: green, shifted right by 2 x 0.625
    }
    device_.queue().submit(encoder.finish());
    // The texture is read while it is still the current frame, before present() hands it over.
    const auto texels = test_support::read_texels(device_, frame.texture);
    surface_.present();

    // Both rectangles span the full height, so any row would do.
    const int row = kHeight / 2;
    EXPECT_EQ(texels[row * kWidth + 2], rgba(255, 0, 0, 255)) << "indexed draw, instance 0";
    // With a width of 64, the red rectangle covers x from 0 to about 19 and the green one, shifted
    // by 1.25, from 40 to about 59. Instance 1 would have landed on 20 to 39 in blue, so this
    // texel also catches a wrong first instance.
    EXPECT_EQ(texels[row * kWidth + kWidth / 2], rgba(0, 0, 0, 255)) << "the middle stays clear";
    EXPECT_EQ(texels[row * kWidth + 50], rgba(0, 255, 0, 255)) << "indirect draw, first instance 2";
}

}  // namespace
}  // namespace tv::gpu
