// Draw state on a headless device: depth testing, texture arrays, indexed
// indirect draws with a first instance, blending, viewports and scissors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_test_support.h"

namespace tv::gpu {
namespace {

using test_support::bytes_of;
using test_support::read_texels;
using test_support::rgba;

// Renders tiny scenes and checks single texels of the result. Each test builds a pipeline with
// pipeline(), mostly from the GLSL that rectangle_vertex() puts together, and passes a recording
// callback to draw(), which clears the target, submits one pass and returns the texels for at() to
// index. The target is shared by all draws of a test, but every draw() starts from a clear, so
// table rows do not see each other's pixels. Validation errors turn into test failures where they
// arise.
constexpr std::uint32_t kSize = 8;
// What the default clear colour of draw(), alpha 1, reads back as; texels equal to it were not
// touched by the draw.
constexpr std::uint32_t kClear = rgba(0, 0, 0, 255);

// One device and an 8x8 RGBA8 target; pipelines draw with vertices made
// from the vertex index, so no draw here needs a vertex buffer.
class GpuDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The indirect test needs the first-instance feature, because its records start at
        // instances 10, 13 and 11 rather than 0.
        device_ = test_support::headless_device({kFeaturePolygonModeLine, kFeatureIndirectFirstInstance});
        ASSERT_TRUE(device_);
        target_ = device_.create_texture({.label = "target",
                                          .size = {kSize, kSize, 1},
                                          .format = TextureFormat::Rgba8Unorm,
                                          .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    }

    // Empty members mean the plain case: no bind groups, no depth test, and a source colour that
    // overwrites the target.
    struct PipelineOptions {
        std::vector<BindGroupLayout> groups;
        std::optional<DepthStencilState> depth;
        std::optional<BlendState> blend;
    };

    // `vertex` and `fragment` are the bodies of vs_main and fs_main; the
    // fragment writes `colour`, and `v_value` carries one float between them.
    RenderPipeline pipeline(const std::string& vertex, const std::string& fragment,
                            const PipelineOptions& options = {}) {
        // Both stages share one source text and the TV_STAGE macros select the half to compile.
        // v_value is flat and all vertices of an instance write the same number, so the fragment
        // stage gets it uninterpolated and may compare it exactly, as the depth test does with
        // 0.0.
        ShaderModule module = device_.create_shader_module(
            {.label = "draw",
             .glsl = "#ifdef TV_STAGE_VERTEX\nlayout(location = 0) flat out float v_value;\n" + vertex +
                     "\n#endif\n"
                     "#ifdef TV_STAGE_FRAGMENT\nlayout(location = 0) flat in float v_value;\nlayout(location = 0) out "
                     "vec4 colour;\n" +
                     fragment + "\n#endif\n"});
        PipelineLayout layout = device_.create_pipeline_layout({.label = "draw", .bind_group_layouts = options.groups});
        device_.push_error_scope(ErrorFilter::Validation);
        RenderPipeline result = device_.create_render_pipeline(
            {.label = "draw",
             .layout = layout,
             .vertex = {.module = module, .entry_point = "vs_main"},
             .depth_stencil = options.depth,
             .fragment = FragmentState{.module = module,
                                       .entry_point = "fs_main",
                                       .targets = {ColorTargetState{.blend = options.blend}}}});
        // A non-fatal failure, since ASSERT macros cannot be used in a function that returns a
        // value. It reports the shader or state error itself, ahead of the texel mismatches that
        // would follow from it.
        if (auto error = device_.pop_error_scope()) ADD_FAILURE() << error->message;
        return result;
    }

    // Records one pass into the target (cleared to `clear`), submits it and
    // reads the target back.
    template <class Record>
    std::vector<std::uint32_t> draw(Record&& record, Color clear = {0, 0, 0, 1},
                                    std::optional<RenderPassDepthStencilAttachment> depth = {}) {
        CommandEncoder encoder = device_.create_command_encoder("draw");
        {
            // The pass has a block of its own so that it has ended before encoder.finish() is
            // called.
            RenderPass pass = encoder.begin_render_pass(
                {.label = "draw",
                 .color_attachments = {RenderPassColorAttachment{.view = target_.create_view(), .clear_value = clear}},
                 .depth_stencil_attachment = depth});
            record(pass);
        }
        // The scope opens after recording, yet a command refused while recording still shows up
        // here, because submit refuses the whole command buffer.
        device_.push_error_scope(ErrorFilter::Validation);
        device_.queue().submit(encoder.finish());
        if (auto error = device_.pop_error_scope()) ADD_FAILURE() << error->message;
        return read_texels(device_, target_);
    }

    // Texels lie row by row with row 0 at the top, so (6, 4) is index 4 * 8 + 6 = 38. Nothing
    // checks the range: x and y must stay below kSize.
    static std::uint32_t at(const std::vector<std::uint32_t>& texels, std::uint32_t x, std::uint32_t y) {
        return texels[y * kSize + x];
    }

    // Declared before the target so that it is destroyed after it.
    Device device_;
    Texture target_;
};

// A rectangle from (x0, y0) to (x1, y1) in clip space, as two triangles over
// vertex indices 0..5; z from the `depth` expression.
std::string rectangle_vertex(const std::string& corners, const std::string& depth) {
    // `corners` is a GLSL expression for vec4(x0, y0, x1, y1). Both expressions are pasted into
    // vs_main, so they may use TV_INSTANCE_INDEX to move the rectangle per instance. The six
    // points form two triangles, bottom-left, bottom-right, top-left and bottom-right, top-right,
    // top-left, both counter-clockwise when x0 < x1 and y0 < y1. The instance index also goes to
    // the fragment stage as v_value.
    return "void vs_main() {\n"
           "    vec4 r = " +
           corners +
           ";\n"
           "    vec2 p[6] = vec2[6](r.xy, r.zy, r.xw, r.zy, r.zw, r.xw);\n"
           "    v_value = float(TV_INSTANCE_INDEX);\n"
           "    gl_Position = vec4(p[TV_VERTEX_INDEX % 6], " +
           depth +
           ", 1.0);\n"
           "}";
}

const std::string kFullScreen = rectangle_vertex("vec4(-1.0, -1.0, 1.0, 1.0)", "0.5");

TEST_F(GpuDrawTest, DepthTestKeepsTheNearerSurfaceWhateverTheDrawOrder) {
    Texture depth = device_.create_texture({.label = "depth",
                                            .size = {kSize, kSize, 1},
                                            .format = TextureFormat::Depth32Float,
                                            .usage = TextureUsage::RenderAttachment});
    // Instance 0 is near (z 0.25) over the left half, instance 1 far
    // (z 0.75) over the whole target; drawn far first or near first.
    const std::string vertex = rectangle_vertex("TV_INSTANCE_INDEX == 0 ? vec4(-1, -1, 0, 1) : vec4(-1, -1, 1, 1)",
                                                "TV_INSTANCE_INDEX == 0 ? 0.25 : 0.75");
    // With Less and depth writes on, both orders must give one image. Far first: 0.75 passes
    // against the cleared 1.0, then 0.25 replaces it on the left. Near first: 0.25 is stored on
    // the left, where 0.75 then fails, and the right half still holds 1.0, so 0.75 passes there.
    RenderPipeline draw_pipeline =
        pipeline(vertex, "void fs_main() { colour = v_value == 0.0 ? vec4(1, 0, 0, 1) : vec4(0, 1, 0, 1); }",
                 {.depth = DepthStencilState{.depth_write_enabled = true, .depth_compare = CompareFunction::Less}});
    for (bool is_far_first : {true, false}) {
        SCOPED_TRACE(is_far_first ? "far first" : "near first");
        const auto texels = draw(
            [&](RenderPass& pass) {
                pass.set_pipeline(draw_pipeline);
                // The fourth argument is the first instance, which picks the near or the far
                // rectangle. Both draws must share one pass, as the second is tested against the
                // depths the first wrote.
                pass.draw(6, 1, 0, is_far_first ? 1 : 0);
                pass.draw(6, 1, 0, is_far_first ? 0 : 1);
            },
            {0, 0, 0, 1},
            RenderPassDepthStencilAttachment{.view = depth.create_view(),
                                             .depth_ops = Operations{},
                                             .depth_clear_value = 1.0f});
        // Clip x = 0 falls on texel column 4, so columns 1 and 6 lie well inside the two halves.
        EXPECT_EQ(at(texels, 1, 4), rgba(255, 0, 0, 255)) << "near wins on the left";
        EXPECT_EQ(at(texels, 6, 4), rgba(0, 255, 0, 255)) << "far alone on the right";
    }
}

TEST_F(GpuDrawTest, TextureArrayLayersAreSampledByIndex) {
    constexpr std::uint32_t kLayers = 3;
    Texture layers = device_.create_texture({.label = "layers",
                                             .size = {1, 1, kLayers},
                                             .format = TextureFormat::Rgba8Unorm,
                                             .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
    // Each layer has its own channel and value, so a wrong layer cannot pass for the right one.
    const std::vector<std::uint32_t> colours = {rgba(200, 0, 0, 255), rgba(0, 150, 0, 255), rgba(0, 0, 100, 255)};
    for (std::uint32_t layer = 0; layer < kLayers; ++layer) {
        device_.queue().write_texture({.texture = layers, .origin = {0, 0, layer}},
                                      bytes_of(std::vector<std::uint32_t>{colours[layer]}), {}, {1, 1, 1});
    }
    // The array dimension has to agree in three places: this layout entry, the view in the bind
    // group and the sampler2DArray in the shader.
    BindGroupLayout layout = device_.create_bind_group_layout(
        {.label = "layers",
         .entries = {{.binding = 0,
                      .visibility = ShaderStage::Fragment,
                      .type = TextureBindingLayout{.view_dimension = TextureViewDimension::D2Array}}}});
    BindGroup group =
        device_.create_bind_group({.label = "layers",
                                   .layout = layout,
                                   .entries = {{0, layers.create_view({.dimension = TextureViewDimension::D2Array})}}});
    // One column of the target per layer: instance i covers x in [i, i + 1).
    const std::string vertex = rectangle_vertex(
        "vec4(-1.0 + float(TV_INSTANCE_INDEX) * 0.25, -1.0, -0.75 + float(TV_INSTANCE_INDEX) * 0.25, 1.0)", "0.5");
    // A texel is 2 / 8 = 0.25 wide in clip space, so instance 2 spans x from -0.5 to -0.25, which
    // is column 2. texelFetch reads the layer numbered by the instance without filtering, so the
    // colours can be compared exactly.
    RenderPipeline sample = pipeline(vertex,
                                     "layout(binding = TV_BINDING(0, 0)) uniform sampler2DArray layers;\n"
                                     "void fs_main() { colour = texelFetch(layers, ivec3(0, 0, int(v_value)), 0); }",
                                     {.groups = {layout}});
    const auto texels = draw([&](RenderPass& pass) {
        pass.set_pipeline(sample);
        pass.set_bind_group(0, group);
        pass.draw(6, kLayers);
    });
    for (std::uint32_t layer = 0; layer < kLayers; ++layer) EXPECT_EQ(at(texels, layer, 3), colours[layer]) << layer;
    // The column just past the last instance must stay clear, which catches a rectangle drawn too
    // wide or an instance too many.
    EXPECT_EQ(at(texels, kLayers, 3), kClear);
}

TEST_F(GpuDrawTest, IndexedIndirectDrawsCarryTheirFirstInstance) {
    // Each record draws one quarter of the target, chosen by its first
    // instance (quarter = instance - 10: 0 bottom-left, 1 bottom-right,
    // 2 top-left, 3 top-right), coloured with the instance index.
    const std::string vertex = rectangle_vertex(
        "vec4(-1.0 + float((TV_INSTANCE_INDEX - 10) % 2), -1.0 + float((TV_INSTANCE_INDEX - 10) / 2),"
        " float((TV_INSTANCE_INDEX - 10) % 2), float((TV_INSTANCE_INDEX - 10) / 2))",
        "0.5");
    // Dividing by 255 makes the 8-bit red channel read back as the instance index itself, 10 to
    // 13.
    RenderPipeline quarters = pipeline(vertex, "void fs_main() { colour = vec4(v_value / 255.0, 0, 0, 1); }");
    const std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 5};
    Buffer index_buffer = device_.create_buffer_init("indices", BufferUsage::Index, bytes_of(indices));
    // index count, instance count, first index, base vertex, first instance;
    // a padding word after each record gives a 24-byte stride.
    const std::vector<std::uint32_t> records = {6, 1, 0, 0, 10, 0xffff,   // bottom-left
                                                6, 1, 0, 0, 13, 0xffff,   // top-right
                                                6, 1, 0, 0, 11, 0xffff};  // bottom-right
    Buffer indirect = device_.create_buffer_init("records", BufferUsage::Indirect, bytes_of(records));

    struct Row {
        const char* name;
        std::function<void(RenderPass&)> record;
        std::vector<std::uint32_t> lit_quarters;
    };
    // Offset 24 is the second record, instance 13 and so quarter 3; one stride on, at 48, is
    // instance 11, quarter 1. No record names quarter 2, so it has to stay clear in every row.
    const Row rows[] = {
        {"one record", [&](RenderPass& pass) { pass.draw_indexed_indirect(indirect, 24); }, {3}},
        {"two records from the second",
         [&](RenderPass& pass) { pass.multi_draw_indexed_indirect(indirect, 24, 2, 24); },
         {3, 1}},
        {"three records", [&](RenderPass& pass) { pass.multi_draw_indexed_indirect(indirect, 0, 3, 24); }, {0, 3, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto texels = draw([&](RenderPass& pass) {
            pass.set_pipeline(quarters);
            pass.set_index_buffer(index_buffer, IndexFormat::Uint32);
            row.record(pass);
        });
        for (std::uint32_t quarter = 0; quarter < 4; ++quarter) {
            const bool is_lit =
                std::find(row.lit_quarters.begin(), row.lit_quarters.end(), quarter) != row.lit_quarters.end();
            // Samples near the middle of each quarter. Quarters count from the bottom but rows
            // from the top, hence the subtraction: quarter 0 is read at (2, 6) and quarter 3 at
            // (6, 2).
            EXPECT_EQ(at(texels, 2 + 4 * (quarter % 2), 6 - 4 * (quarter / 2)),
                      is_lit ? rgba(10 + quarter, 0, 0, 255) : kClear)
                << "quarter " << quarter;
        }
    }

    device_.push_error_scope(ErrorFilter::Validation);
    CommandEncoder encoder = device_.create_command_encoder("past the end");
    {
        RenderPass pass = encoder.begin_render_pass(
            {.color_attachments = {RenderPassColorAttachment{.view = target_.create_view()}}});
        // The records take 18 words, 72 bytes, and a third one from offset 24 would start at 24 +
        // 2 * 24 = 72. This encoder is never finished or submitted, so the error has to come from
        // the recording call, and its message has to name the buffer by its label.
        pass.multi_draw_indexed_indirect(indirect, 24, 3, 24);
    }
    auto error = device_.pop_error_scope();
    ASSERT_TRUE(error) << "a third record from offset 24 would end past the buffer";
    EXPECT_NE(error->message.find("\"records\""), std::string::npos) << error->message;
}

TEST_F(GpuDrawTest, BlendStatesMixTheSourceIntoTheTarget) {
    // Source colour (0.5, 0, 0) with alpha 0.5 over a blue target.
    struct Row {
        const char* name;
        std::optional<BlendState> blend;
        std::uint32_t expected;
    };
    // Halves land on 127.5 and are written here as 128; the quarter red of the alpha row is 63.75,
    // written as 64. Without blending the source alpha is stored too, which is why only that row
    // expects alpha 128.
    const Row rows[] = {
        {"no blending", std::nullopt, rgba(128, 0, 0, 128)},
        // 0.5 + 0.5 * dst
        {"premultiplied", BlendState::premultiplied_alpha_blending(), rgba(128, 0, 128, 255)},
        // colour 0.5 * 0.5 + 0.5 * dst; alpha 0.5 + 0.5 * 1
        {"alpha", BlendState::alpha_blending(), rgba(64, 0, 128, 255)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Blending is part of the pipeline, so each row needs a new one.
        RenderPipeline blend =
            pipeline(kFullScreen, "void fs_main() { colour = vec4(0.5, 0.0, 0.0, 0.5); }", {.blend = row.blend});
        const auto texels = draw(
            [&](RenderPass& pass) {
                pass.set_pipeline(blend);
                pass.draw(6);
            },
            {0, 0, 1, 1});
        const std::uint32_t texel = at(texels, 3, 3);
        // GPUs may round the halves either way: allow one step per channel.
        for (int shift = 0; shift < 32; shift += 8) {
            // Signed, so that a channel one step too dark gives -1 and does not wrap around.
            const int got = static_cast<int>((texel >> shift) & 0xff);
            const int want = static_cast<int>((row.expected >> shift) & 0xff);
            EXPECT_LE(std::abs(got - want), 1) << "channel " << shift / 8 << " of " << std::hex << texel;
        }
    }
}

TEST_F(GpuDrawTest, ViewportsAndScissorsAtAnOffsetCountFromTheTopLeft) {
    RenderPipeline fill = pipeline(kFullScreen, "void fs_main() { colour = vec4(1.0); }");
    struct Row {
        const char* name;
        std::function<void(RenderPass&)> state;
        std::uint32_t x0, y0, x1, y1;  // the lit rectangle, end exclusive
    };
    // Viewport and scissor take x, y, width and height, while the rows hold end-exclusive corners:
    // (4, 2, 3, 5) lights columns 4 to 6 and rows 2 to 6. The offsets are lopsided on purpose of
    // the check: counted from the bottom, the same viewport would light rows 1 to 5. In the last
    // row the viewport starts at 2 and the scissor ends at column 4 and row 3, leaving two texels.
    const Row rows[] = {
        {"viewport", [](RenderPass& pass) { pass.set_viewport(4, 2, 3, 5, 0, 1); }, 4, 2, 7, 7},
        {"scissor", [](RenderPass& pass) { pass.set_scissor_rect(1, 5, 2, 3); }, 1, 5, 3, 8},
        {"both, intersected",
         [](RenderPass& pass) {
             pass.set_viewport(2, 2, 6, 6, 0, 1);
             pass.set_scissor_rect(0, 0, 4, 3);
         },
         2, 2, 4, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto texels = draw([&](RenderPass& pass) {
            // Set before the pipeline, so the state must survive set_pipeline. Each row draws in a
            // new pass and must not inherit the viewport or scissor of the row before.
            row.state(pass);
            pass.set_pipeline(fill);
            pass.draw(6);
        });
        for (std::uint32_t y = 0; y < kSize; ++y) {
            for (std::uint32_t x = 0; x < kSize; ++x) {
                const bool is_inside = x >= row.x0 && x < row.x1 && y >= row.y0 && y < row.y1;
                ASSERT_EQ(at(texels, x, y), is_inside ? rgba(255, 255, 255, 255) : kClear) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace tv::gpu
