// Errors reach the device that caused them: GL's own error reports, texture
// view formats, and pipelines set in a pass whose attachments they do not
// fit.

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_test_support.h"

namespace tv::gpu {
namespace {

// The error that `action` raises, caught by a scope of `filter`.
std::optional<Error> caught(const Device& device, ErrorFilter filter, const std::function<void()>& action) {
    // Scopes nest, and an error that does not match `filter` passes to the scope outside, so calls
    // to caught() may be placed inside one another. The result is empty when nothing matching was
    // raised.
    device.push_error_scope(filter);
    action();
    return device.pop_error_scope();
}

TEST(GpuErrors, GlErrorsReachTheDevicesScopesAndHandler) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    // Any call that reaches GL makes the device's context current.
    Buffer buffer = device.create_buffer({.label = "any", .size = 4, .usage = BufferUsage::CopyDst});
    // A bare GL name with no wrapper around it, so that GL can be called directly below without
    // the checks of the device interface. glCreateBuffers makes the object at once, which
    // glNamedBufferData requires.
    GLuint raw = 0;
    glCreateBuffers(1, &raw);

    // GL itself rejects this enum; the error has to come back through the device as a validation
    // error with the GL prefix.
    auto invalid = caught(device, ErrorFilter::Validation, [] { glEnable(0xFFFF); });
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->type, ErrorType::Validation);
    EXPECT_TRUE(invalid->message.starts_with("GL error: ")) << invalid->message;

    // An allocation no machine can make: out of memory, not validation.
    std::optional<Error> validation;
    auto out_of_memory = caught(device, ErrorFilter::OutOfMemory, [&] {
        // The inner scope takes only validation errors. If the failed allocation were reported as
        // one, it would stop here; instead it must pass through to the outer scope.
        validation = caught(device, ErrorFilter::Validation,
                            [&] { glNamedBufferData(raw, GLsizeiptr{1} << 60, nullptr, GL_STATIC_DRAW); });
    });
    // The message is evaluated only when the expectation fails, that is when there is an error to
    // dereference.
    EXPECT_FALSE(validation) << validation->message;
    ASSERT_TRUE(out_of_memory);
    EXPECT_EQ(out_of_memory->type, ErrorType::OutOfMemory);

    std::vector<Error> uncaptured;
    device.on_uncaptured_error([&](const Error& error) { uncaptured.push_back(error); });
    glEnable(0xFFFF);
    // No scope is open now, so the handler gets the error. Nothing polls in between: it must have
    // run by the time glEnable returns.
    ASSERT_EQ(uncaptured.size(), 1u);
    EXPECT_EQ(uncaptured[0].type, ErrorType::Validation);
    glDeleteBuffers(1, &raw);
}

TEST(GpuErrors, TextureViewsKeepTheFormatOrSwitchOnlySrgb) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    struct Row {
        TextureFormat texture;
        TextureFormat view;
        bool is_valid;
    };
    // A view may repeat the format or change only its sRGB half. Equal texel size is not enough:
    // Bgra8Unorm and R32Float are 4 bytes wide like Rgba8Unorm and are still refused.
    const Row rows[] = {
        {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8Unorm, true},
        {TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb, true},
        {TextureFormat::Bgra8UnormSrgb, TextureFormat::Bgra8Unorm, true},
        {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm, false},
        {TextureFormat::Rgba8Unorm, TextureFormat::R32Float, false},
        {TextureFormat::Depth32Float, TextureFormat::R32Float, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(name(row.texture)) + " as " + std::string(name(row.view)));
        Texture texture =
            device.create_texture({.label = "texture", .format = row.texture, .usage = TextureUsage::TextureBinding});
        // The view itself is dropped; only the error counts, and it must quote the view's label,
        // not the texture's.
        auto error = caught(device, ErrorFilter::Validation,
                            [&] { texture.create_view({.label = "view", .format = row.view}); });
        EXPECT_EQ(error.has_value(), !row.is_valid);
        if (error) {
            EXPECT_NE(error->message.find("\"view\""), std::string::npos) << error->message;
        }
    }
}

TEST(GpuErrors, PipelinesMustFitThePassAttachmentsWhenSet) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    // Nothing is ever drawn with this shader. It is the least that lets a pipeline be created.
    ShaderModule module = device.create_shader_module({.label = "fill", .glsl = R"(
#ifdef TV_STAGE_VERTEX
void vs_main() { gl_Position = vec4(0.0, 0.0, 0.5, 1.0); }
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(1.0); }
#endif
)"});
    PipelineLayout layout = device.create_pipeline_layout({.label = "none"});
    auto make_pipeline = [&](TextureFormat format, std::optional<DepthStencilState> depth) {
        return device.create_render_pipeline(
            {.label = "fill",
             .layout = layout,
             .vertex = {.module = module, .entry_point = "vs_main"},
             .depth_stencil = depth,
             .fragment = FragmentState{.module = module,
                                       .entry_point = "fs_main",
                                       .targets = {ColorTargetState{.format = format}}}});
    };
    auto make_texture = [&](TextureFormat format) {
        return device.create_texture(
            {.label = "attachment", .size = {4, 4, 1}, .format = format, .usage = TextureUsage::RenderAttachment});
    };
    const Texture rgba = make_texture(TextureFormat::Rgba8Unorm);
    const Texture bgra = make_texture(TextureFormat::Bgra8Unorm);
    const Texture depth = make_texture(TextureFormat::Depth32Float);
    const DepthStencilState depth_state{.format = TextureFormat::Depth32Float};

    // The pointers refer to the three textures above, which outlive the rows; a null depth means a
    // pass without a depth attachment.
    struct Row {
        const char* name;
        TextureFormat pipeline_format;
        std::optional<DepthStencilState> pipeline_depth;
        const Texture* colour;
        const Texture* depth;
        const char* error;  // a part of the message; null when it fits
    };
    // The expected texts name the attachment's format first and the pipeline's second, with "none"
    // for a side that has no depth. A mismatch in either direction is an error: a pipeline without
    // depth does not fit a pass that has it.
    const Row rows[] = {
        {"same formats", TextureFormat::Rgba8Unorm, std::nullopt, &rgba, nullptr, nullptr},
        {"with depth", TextureFormat::Rgba8Unorm, depth_state, &rgba, &depth, nullptr},
        {"other colour format", TextureFormat::Rgba8Unorm, std::nullopt, &bgra, nullptr,
         "colour attachment 0 is Bgra8Unorm, the pipeline's target Rgba8Unorm"},
        {"depth pipeline, no depth attachment", TextureFormat::Rgba8Unorm, depth_state, &rgba, nullptr,
         "depth attachment is none, the pipeline's Depth32Float"},
        {"depth attachment, no depth in the pipeline", TextureFormat::Rgba8Unorm, std::nullopt, &rgba, &depth,
         "depth attachment is Depth32Float, the pipeline's none"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RenderPipeline pipeline = make_pipeline(row.pipeline_format, row.pipeline_depth);
        // A new encoder for each row, since one refused command spoils the whole command buffer.
        CommandEncoder encoder = device.create_command_encoder("fit");
        RenderPassDescriptor descriptor{
            .color_attachments = {RenderPassColorAttachment{.view = row.colour->create_view()}}};
        if (row.depth != nullptr) {
            descriptor.depth_stencil_attachment =
                RenderPassDepthStencilAttachment{.view = row.depth->create_view(), .depth_ops = Operations{}};
        }
        RenderPass pass = encoder.begin_render_pass(descriptor);
        // Only set_pipeline is inside the scope, so the mismatch must be reported there and not
        // put off until a draw.
        auto error = caught(device, ErrorFilter::Validation, [&] { pass.set_pipeline(pipeline); });
        // Ended by hand because `pass` is still in scope when encoder.finish() is called below.
        pass.end();
        if (row.error == nullptr) {
            EXPECT_FALSE(error) << error->message;
        } else {
            ASSERT_TRUE(error);
            EXPECT_NE(error->message.find(row.error), std::string::npos) << error->message;
            // The whole command buffer is refused at submit.
            EXPECT_TRUE(caught(device, ErrorFilter::Validation, [&] { device.queue().submit(encoder.finish()); }));
        }
    }
}

}  // namespace
}  // namespace tv::gpu
