// The GPU interface on a headless (EGL surfaceless) device.

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_test_support.h"
#include "platform/gpu/staging_belt.h"

namespace tv::gpu {
namespace {

using test_support::bytes_of;
using test_support::read_texels;
using test_support::read_values;
using test_support::rgba;

// Takes the GPU interface through its main paths: adapter choice, usage flags, buffer mapping, the
// staging belt, recording, compute, shader errors, textures and rasterisation. The tests that need
// a device make their own and share nothing with one another. Most follow one path: record into an
// encoder, close the pass, finish, submit, then read the buffer or texture back and compare. The
// raster tests share make_draw(), which builds device, target and pipeline, and run(), which draws
// once and returns the texels.
TEST(GpuAdapter, RendererNamesSoftwareAdapters) {
    struct Row {
        const char* renderer;
        DeviceType expected;
    };
    // Only software renderers count as Cpu; hardware names stay Other. The capitals in SoftPipe
    // must not keep it from being recognised.
    const Row rows[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", DeviceType::Cpu},
        {"Mesa lavapipe", DeviceType::Cpu},
        {"Gallium 0.4 on SoftPipe", DeviceType::Cpu},
        {"AMD Radeon RX 6600 (radeonsi, navi23)", DeviceType::Other},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", DeviceType::Other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.renderer);
        EXPECT_EQ(device_type_of_renderer(row.renderer), row.expected);
    }
}

TEST(GpuAdapter, HeadlessAdapterOffersTheProgramsFeaturesAndRefusesBetterLimits) {
    Instance instance(InstanceDescriptor{});
    auto adapter = instance.request_adapter({.power_preference = PowerPreference::HighPerformance});
    ASSERT_TRUE(adapter) << adapter.error();
    EXPECT_EQ(adapter->info().backend, Backend::Gl);
    // Compared with the function tested above rather than a fixed type, so the test holds on
    // software and hardware renderers alike.
    EXPECT_EQ(adapter->info().device_type, device_type_of_renderer(adapter->info().name));
    EXPECT_NE(adapter->features().native & kFeaturePolygonModeLine, 0u);
    EXPECT_NE(adapter->features().webgpu & kFeaturePrimitiveIndex, 0u);

    // One more than the adapter has is already too much. The request must fail and name the limit
    // in its WebGPU spelling, not quietly lower it.
    Limits too_much = adapter->limits();
    too_much.max_texture_dimension_2d += 1;
    auto refused = adapter->request_device({.required_limits = too_much});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("maxTextureDimension2D"), std::string::npos) << refused.error();

    // For alignments a smaller number is the stronger demand: where the adapter offers 256, this
    // asks for 128, which it cannot promise.
    Limits loose_alignment = adapter->limits();
    loose_alignment.min_uniform_buffer_offset_alignment /= 2;
    EXPECT_FALSE(adapter->request_device({.required_limits = loose_alignment}));

    // A feature bit the adapter does not have must fail the request instead of being dropped.
    auto missing = adapter->request_device({.required_features = {1ULL << 40, 0}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Unsupported features"), std::string::npos);
}

TEST(GpuFlags, SetsOfOneKindOnly) {
    // All checks here are made at compile time, so a mistake in the flag type breaks the build
    // rather than the run. Neither a flag of another kind nor a plain integer may turn into buffer
    // usages.
    static_assert(!std::is_convertible_v<TextureUsage, Flags<BufferUsage>>, "a texture usage is no buffer usage");
    static_assert(!std::is_convertible_v<Flags<TextureUsage>, Flags<BufferUsage>>);
    static_assert(!std::is_convertible_v<std::uint32_t, Flags<BufferUsage>>);
    constexpr Flags<BufferUsage> usage = BufferUsage::MapRead | BufferUsage::CopyDst;
    // With MapRead and CopyDst set, has() wants all the bits asked for, has_any() at least one,
    // and is_within() wants the set itself to lie inside the argument.
    static_assert(usage.has(BufferUsage::MapRead) && usage.has(BufferUsage::MapRead | BufferUsage::CopyDst));
    static_assert(!usage.has(BufferUsage::MapRead | BufferUsage::Storage), "has() wants every bit");
    static_assert(usage.has_any(BufferUsage::MapRead | BufferUsage::Storage));
    static_assert(usage.is_within(BufferUsage::MapRead | BufferUsage::CopyDst | BufferUsage::Index));
    static_assert(!usage.is_within(BufferUsage::MapRead));
    // The bits follow WebGPU, where MAP_READ is 1 and COPY_DST is 8: together 9, or 0b1001.
    static_assert(Flags<BufferUsage>().is_empty() && usage.bits() == 0b1001);
    static_assert(Flags<ColorWrite>(ColorWrite::All).has(ColorWrite::Red | ColorWrite::Alpha));
}

// ---------------------------------------------------------------------------
// Buffers and mapping
// ---------------------------------------------------------------------------

TEST(GpuBuffer, MappedWritesReachTheGpuAndReadMappingsSeeCopies) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    Buffer upload =
        device.create_buffer({.label = "upload", .size = 64, .usage = BufferUsage::MapWrite | BufferUsage::CopySrc});
    bool called = false;
    // Maps bytes 16 to 47 only. The callback writes to a local by reference, so it has to run
    // before the test returns; poll() below sees to that.
    upload.map_async(MapMode::Write, 16, 32, [&](MapAsyncStatus status) {
        called = true;
        EXPECT_EQ(status, MapAsyncStatus::Success);
    });
    EXPECT_FALSE(called) << "map callbacks never run inside map_async";
    EXPECT_EQ(upload.map_state(), MapState::Pending);
    device.poll();
    ASSERT_TRUE(called);
    auto range = upload.get_mapped_range(16, 32);
    // Bytes count from 1, so none of the written ones can be mistaken for an untouched zero.
    for (std::size_t i = 0; i < range.size(); ++i) range[i] = std::byte(i + 1);
    // The buffer must be unmapped before the submit below, since the queue may not use a mapped
    // buffer.
    upload.unmap();

    Buffer middle = device.create_buffer(
        {.label = "middle", .size = 64, .usage = BufferUsage::Storage | BufferUsage::CopyDst | BufferUsage::CopySrc});
    CommandEncoder encoder = device.create_command_encoder("copy");
    encoder.copy_buffer_to_buffer(upload, 0, middle, 0, 64);
    device.queue().submit(encoder.finish());
    const auto bytes = test_support::read_buffer(device, middle, 64);
    for (std::size_t i = 0; i < 64; ++i) {
        // Byte 16 holds 1 and byte 47 holds 32. The bytes outside the mapped range were never
        // written and must read as zero, as in any new WebGPU buffer.
        const std::byte expected = i >= 16 && i < 48 ? std::byte(i - 16 + 1) : std::byte{0};
        ASSERT_EQ(bytes[i], expected) << "byte " << i;
    }
}

TEST(GpuBuffer, MappedAtCreationHoldsItsContents) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    const std::vector<std::uint32_t> values = {7, 8, 9};
    Buffer buffer = device.create_buffer_init("init", BufferUsage::Storage | BufferUsage::CopySrc, bytes_of(values));
    // The contents are in and the mapping is closed on return, so the buffer can be copied from
    // without another call.
    EXPECT_EQ(buffer.map_state(), MapState::Unmapped);
    EXPECT_EQ(read_values<std::uint32_t>(device, buffer, 3), values);
}

TEST(GpuBuffer, MappingMisuseIsReportedAndAbortedMapsSaySo) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    Buffer storage = device.create_buffer({.label = "storage", .size = 16, .usage = BufferUsage::Storage});
    device.push_error_scope(ErrorFilter::Validation);
    // Starts as Success so that the Error expected below can only have come from the callback.
    MapAsyncStatus status = MapAsyncStatus::Success;
    // The buffer lacks the MapRead usage. A refused map still answers twice: the callback gets
    // Error when the device is polled, and the scope gets a message that names the missing usage.
    // No size means up to the end of the buffer.
    storage.map_async(MapMode::Read, 0, std::nullopt, [&](MapAsyncStatus s) { status = s; });
    device.poll();
    EXPECT_EQ(status, MapAsyncStatus::Error);
    auto error = device.pop_error_scope();
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("MAP_READ"), std::string::npos) << error->message;

    Buffer readable =
        device.create_buffer({.label = "readable", .size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
    readable.map_async(MapMode::Read, 0, std::nullopt, [&](MapAsyncStatus s) { status = s; });
    // Unmapping before the poll cancels the pending map. Its callback is not dropped but runs with
    // Aborted, which differs from the Error left over from the first half.
    readable.unmap();
    device.poll();
    EXPECT_EQ(status, MapAsyncStatus::Aborted);
    EXPECT_EQ(readable.map_state(), MapState::Unmapped);

    device.push_error_scope(ErrorFilter::Validation);
    // MapRead may be combined with CopyDst alone, so creating a buffer that adds Storage is itself
    // an error.
    Buffer bad =
        device.create_buffer({.label = "bad", .size = 16, .usage = BufferUsage::MapRead | BufferUsage::Storage});
    EXPECT_TRUE(device.pop_error_scope());
}

TEST(GpuStagingBelt, ChunksReturnAfterRecallAndAreReused) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    StagingBelt belt(1024);
    Buffer target =
        device.create_buffer({.label = "target", .size = 16, .usage = BufferUsage::CopyDst | BufferUsage::CopySrc});
    for (std::uint32_t frame = 0; frame < 4; ++frame) {
        CommandEncoder encoder = device.create_command_encoder("frame");
        // Records the copy into the encoder and returns the staging memory to fill. The bytes may
        // be written after the copy is recorded, because it runs only once the encoder is
        // submitted.
        auto view = belt.write_buffer(encoder, target, 0, 16, device);
        const std::uint32_t values[4] = {frame, frame + 1, frame + 2, frame + 3};
        std::memcpy(view.data(), values, 16);
        // The order matters: finish() closes the chunks before the submit that reads them, and
        // recall() after it asks for them back for later writes.
        belt.finish();
        device.queue().submit(encoder.finish());
        belt.recall();
        // The values change with each frame, so a reused chunk that still held the last frame's
        // bytes would show.
        EXPECT_EQ(read_values<std::uint32_t>(device, target, 4),
                  (std::vector<std::uint32_t>{frame, frame + 1, frame + 2, frame + 3}));
    }
    EXPECT_EQ(belt.allocated_chunk_count(), 1u) << "a 16-byte write per frame needs one chunk, reused every frame";
}

// A write larger than a chunk gets a chunk of its own, which goes once it
// has returned: the small writes after it take the belt's own chunks, and
// the belt holds no more than those.
TEST(GpuStagingBelt, AChunkForOneLargeWriteIsLetGoOnceItReturns) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    StagingBelt belt(1024);
    Buffer target =
        device.create_buffer({.label = "target", .size = 8192, .usage = BufferUsage::CopyDst | BufferUsage::CopySrc});
    for (std::uint32_t frame = 0; frame < 6; ++frame) {
        CommandEncoder encoder = device.create_command_encoder("frame");
        // Only the first write, 8192 bytes, exceeds the 1024-byte chunk; the five after it fit
        // easily.
        const std::uint64_t size = frame == 0 ? 8192 : 16;
        auto view = belt.write_buffer(encoder, target, 0, size, device);
        std::fill(view.begin(), view.end(), std::byte{static_cast<std::uint8_t>(frame)});
        belt.finish();
        device.queue().submit(encoder.finish());
        belt.recall();
        // Four equal bytes make one word: frame 3 gives 3 * 0x01010101 = 0x03030303.
        EXPECT_EQ(read_values<std::uint32_t>(device, target, 1).front(), frame * 0x01010101u);
    }
    EXPECT_EQ(belt.allocated_chunk_count(), 2u) << "the large write's chunk and one for the small ones";
    // The count above includes the large chunk although it is gone; the bytes held cover only the
    // one ordinary chunk. Had the large one been kept, this would be 9216.
    EXPECT_EQ(belt.held_bytes(), 1024u);
}

TEST(GpuRecording, AnEncoderHoldsOneReferencePerObjectUntilSubmitted) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    BindGroupLayout layout = device.create_bind_group_layout(
        {.label = "empty",
         .entries = {{.binding = 0, .visibility = ShaderStage::Compute, .type = BufferBindingLayout{}}}});
    Buffer uniform = device.create_buffer({.label = "uniform", .size = 16, .usage = BufferUsage::Uniform});
    BindGroup group = device.create_bind_group(
        {.label = "group", .layout = layout, .entries = {{0, BufferBinding{.buffer = uniform}}}});
    // The count before recording is taken as the base, so the test does not depend on how many
    // references the group starts with.
    const long held_by_test = group.state().use_count();
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        CommandEncoder encoder = device.create_command_encoder("many uses");
        {
            ComputePass pass = encoder.begin_compute_pass();
            // The same group a thousand times: every call is recorded as a command, but the
            // encoder may keep just one reference.
            for (int i = 0; i < 1000; ++i) pass.set_bind_group(0, group);
        }
        EXPECT_EQ(group.state().use_count(), held_by_test + 1);
        EXPECT_EQ(encoder.recorded_command_count(), 1002u) << "begin, 1000 bind groups, end";
        device.queue().submit(encoder.finish());
        // The encoder is still alive here, so the reference must have been dropped by the submit
        // and not by the encoder's destructor.
        EXPECT_EQ(group.state().use_count(), held_by_test) << "released once submitted";
    }
}

// ---------------------------------------------------------------------------
// Compute
// ---------------------------------------------------------------------------

TEST(GpuCompute, IndirectDispatchRunsTheGroupsTheBufferNames) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    // Four workgroups of 64, one more than the dispatch below will run.
    constexpr std::uint32_t kCount = 256;
    ShaderModule module = device.create_shader_module({.label = "squares", .glsl = R"(
layout(local_size_x = 64) in;
layout(std140, binding = TV_BINDING(0, 0)) uniform Params { uint add; };
layout(std430, binding = TV_BINDING(0, 1)) buffer Data { uint values[]; };
void cs_square() {
    uint i = gl_GlobalInvocationID.x;
    values[i] = i * i + add;
}
)"});
    // The entries mirror the shader's TV_BINDING(0, 0) and (0, 1); an entry without a type of its
    // own is the uniform buffer.
    BindGroupLayout layout = device.create_bind_group_layout(
        {.label = "squares layout",
         .entries = {{.binding = 0, .visibility = ShaderStage::Compute, .type = BufferBindingLayout{}},
                     {.binding = 1,
                      .visibility = ShaderStage::Compute,
                      .type = BufferBindingLayout{.type = BufferBindingType::Storage}}}});
    PipelineLayout pipeline_layout =
        device.create_pipeline_layout({.label = "squares", .bind_group_layouts = {layout}});
    device.push_error_scope(ErrorFilter::Validation);
    ComputePipeline pipeline = device.create_compute_pipeline(
        {.label = "squares", .layout = pipeline_layout, .module = module, .entry_point = "cs_square"});
    auto error = device.pop_error_scope();
    ASSERT_FALSE(error) << error->message;

    // The shader reads only the first word, `add`; the other three fill the block up to 16 bytes.
    const std::vector<std::uint32_t> params = {1000, 0, 0, 0};
    Buffer uniform = device.create_buffer_init("params", BufferUsage::Uniform, bytes_of(params));
    Buffer data = device.create_buffer(
        {.label = "data", .size = kCount * 4, .usage = BufferUsage::Storage | BufferUsage::CopySrc});
    // Three of the four groups of 64: the last 64 values must stay zero.
    const std::vector<std::uint32_t> args = {0xdead, 3, 1, 1};
    Buffer indirect = device.create_buffer_init("dispatch args", BufferUsage::Indirect, bytes_of(args));
    BindGroup group = device.create_bind_group(
        {.label = "squares",
         .layout = layout,
         .entries = {{0, BufferBinding{.buffer = uniform}}, {1, BufferBinding{.buffer = data}}}});

    CommandEncoder encoder = device.create_command_encoder("dispatch");
    {
        ComputePass pass = encoder.begin_compute_pass({.label = "squares pass"});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        // The offset of 4 bytes skips the first word, so the group counts are 3, 1, 1. An offset
        // that was ignored would take 0xdead as the count.
        pass.dispatch_workgroups_indirect(indirect, 4);
    }
    device.queue().submit(encoder.finish());
    const auto values = read_values<std::uint32_t>(device, data, kCount);
    for (std::uint32_t i = 0; i < kCount; ++i) {
        // 3 * 64 = 192 values are written: value 191 is 36481 + 1000 = 37481, and value 192
        // onwards stays 0.
        ASSERT_EQ(values[i], i < 192 ? i * i + 1000 : 0u) << "value " << i;
    }
}

TEST(GpuShaders, CompileFailuresReachTheErrorScopeAndLeaveAnInvalidPipeline) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    ShaderModule module = device.create_shader_module(
        {.label = "broken", .glsl = "void cs_broken() { undefined_call(); }\nlayout(local_size_x = 1) in;\n"});
    PipelineLayout layout = device.create_pipeline_layout({.label = "empty"});
    // Opened after the module was made, so the compile failure has to surface when the pipeline is
    // created.
    device.push_error_scope(ErrorFilter::Validation);
    ComputePipeline pipeline = device.create_compute_pipeline(
        {.label = "broken", .layout = layout, .module = module, .entry_point = "cs_broken"});
    auto error = device.pop_error_scope();
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("\"broken\""), std::string::npos) << error->message;
    // A failed creation still returns an object; callers tell it apart with is_valid().
    EXPECT_FALSE(pipeline.is_valid());
}

// ---------------------------------------------------------------------------
// Textures and rasterisation conventions
// ---------------------------------------------------------------------------

TEST(GpuTexture, WritesAndReadsKeepEachFormatsByteOrder) {
    Device device = test_support::headless_device();
    ASSERT_TRUE(device);
    // The words must come back unchanged in both formats. A swap of red and blue on the way would
    // turn 0x11223344 into 0x11443322.
    for (TextureFormat format : {TextureFormat::Rgba8Unorm, TextureFormat::Bgra8Unorm}) {
        SCOPED_TRACE(name(format));
        Texture texture = device.create_texture({.label = "texture",
                                                 .size = {3, 2, 1},
                                                 .format = format,
                                                 .usage = TextureUsage::CopyDst | TextureUsage::CopySrc});
        // Rows of 3 texels written with a padded row pitch of 16 bytes.
        std::vector<std::uint32_t> source = {1, 2, 3, 0xffffffff, 0x11223344, 0x55667788, 0x99aabbcc, 0xffffffff};
        device.queue().write_texture({.texture = texture}, bytes_of(source), {.bytes_per_row = 16}, {3, 2, 1});
        // The fourth word of each row, 0xffffffff, is padding and must not appear in the result,
        // which is tightly packed again.
        EXPECT_EQ(read_texels(device, texture),
                  (std::vector<std::uint32_t>{1, 2, 3, 0x11223344, 0x55667788, 0x99aabbcc}));
    }
}

// Draws with a pipeline whose vertices come from the vertex index.
struct FullscreenDraw {
    // First member, so it is destroyed last, after the target and the pipeline.
    Device device;
    Texture target;
    RenderPipeline pipeline;
};

// The bodies are the statements inside vs_main and fs_main, which are wrapped around them here;
// the fragment body assigns `colour`. Without a device the struct comes back early with nothing
// but empty handles. `size` is the side of the square target in texels.
FullscreenDraw make_draw(const std::string& vertex_body, const std::string& fragment_body, PrimitiveState primitive,
                         std::uint32_t size) {
    FullscreenDraw draw;
    // Every caller gets both features, though only the line mode test and the primitive index test
    // use them.
    draw.device = test_support::headless_device({kFeaturePolygonModeLine, kFeaturePrimitiveIndex});
    if (!draw.device) return draw;
    draw.target = draw.device.create_texture({.label = "target",
                                              .size = {size, size, 1},
                                              .format = TextureFormat::Rgba8Unorm,
                                              .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    ShaderModule module = draw.device.create_shader_module(
        {.label = "draw",
         .glsl = "#ifdef TV_STAGE_VERTEX\nvoid vs_main() {\n" + vertex_body +
                 "\n}\n#endif\n"
                 "#ifdef TV_STAGE_FRAGMENT\nlayout(location = 0) out vec4 colour;\nvoid fs_main() {\n" +
                 fragment_body + "\n}\n#endif\n"});
    PipelineLayout layout = draw.device.create_pipeline_layout({.label = "none"});
    draw.device.push_error_scope(ErrorFilter::Validation);
    draw.pipeline = draw.device.create_render_pipeline(
        {.label = "draw",
         .layout = layout,
         .vertex = {.module = module, .entry_point = "vs_main"},
         .primitive = primitive,
         .fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {ColorTargetState{}}}});
    if (auto error = draw.device.pop_error_scope()) ADD_FAILURE() << error->message;
    return draw;
}

// Clears the target to opaque black and draws a single instance. The result has one word per
// texel, row by row from the top, so texel (x, y) is at y * size + x.
std::vector<std::uint32_t> run(FullscreenDraw& draw, std::uint32_t vertex_count) {
    CommandEncoder encoder = draw.device.create_command_encoder("draw");
    {
        RenderPass pass = encoder.begin_render_pass(
            {.label = "draw",
             .color_attachments = {
                 RenderPassColorAttachment{.view = draw.target.create_view(), .clear_value = {0, 0, 0, 1}}}});
        pass.set_pipeline(draw.pipeline);
        pass.draw(vertex_count);
    }
    draw.device.queue().submit(encoder.finish());
    return read_texels(draw.device, draw.target);
}

TEST(GpuRaster, ClipSpaceYUpLandsOnTheTopRowAndCounterClockwiseIsFront) {
    // A counter-clockwise triangle (in clip space) over the upper half only,
    // drawn with back faces culled.
    FullscreenDraw draw = make_draw(R"(
        const vec2 corners[3] = vec2[3](vec2(-1.0, 0.0), vec2(3.0, 0.0), vec2(-1.0, 2.0));
        gl_Position = vec4(corners[TV_VERTEX_INDEX], 0.5, 1.0);)",
                                    "colour = vec4(1.0, 0.0, 0.0, 1.0);", {.cull_mode = CullMode::Back}, 8);
    ASSERT_TRUE(draw.pipeline.is_valid());
    const auto texels = run(draw, 3);
    // Red here proves two rules at once: clip-space y = 1 is the top row, and the
    // counter-clockwise triangle is a front face, as it would otherwise have been culled and left
    // black.
    EXPECT_EQ(texels[0], rgba(255, 0, 0, 255)) << "row 0 is the top row";
    EXPECT_EQ(texels[7 * 8], rgba(0, 0, 0, 255)) << "the bottom row stays clear";
}

TEST(GpuRaster, FragCoordCountsRowsFromTheTop) {
    // The triangle reaches past the target to (3, -1) and (-1, 3), so that it covers every texel.
    // Fragment centres lie at half steps: row 2 has y = 2.5, floor makes it 2, and dividing by 255
    // stores exactly 2 in green.
    FullscreenDraw draw = make_draw(R"(
        const vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
        gl_Position = vec4(corners[TV_VERTEX_INDEX], 0.5, 1.0);)",
                                    "colour = vec4(0.0, floor(gl_FragCoord.y) / 255.0, 0.0, 1.0);", {}, 4);
    const auto texels = run(draw, 3);
    for (std::uint32_t row = 0; row < 4; ++row) EXPECT_EQ(texels[row * 4], rgba(0, row, 0, 255)) << "row " << row;
}

TEST(GpuRaster, LinePolygonModeDrawsOnlyTriangleEdges) {
    FullscreenDraw draw = make_draw(R"(
        const vec2 corners[3] = vec2[3](vec2(-0.9, -0.9), vec2(0.9, -0.9), vec2(-0.9, 0.9));
        gl_Position = vec4(corners[TV_VERTEX_INDEX], 0.5, 1.0);)",
                                    "colour = vec4(1.0);", {.polygon_mode = PolygonMode::Line}, 32);
    const auto texels = run(draw, 3);
    // Each leg spans 1.8 of the 2 clip units, about 29 of 32 texels, and the diagonal takes about
    // as many steps, so some 87 texels are lit. The wide bounds leave room for different line
    // rules between GPUs.
    std::uint32_t lit = 0;
    for (std::uint32_t t : texels) lit += t == rgba(255, 255, 255, 255) ? 1 : 0;
    EXPECT_GT(lit, 40u) << "the three edges are drawn";
    EXPECT_LT(lit, 150u) << "a filled triangle would light about 430 pixels";
    // Column 8, row 20 lies several texels away from all three edges.
    EXPECT_EQ(texels[20 * 32 + 8], rgba(0, 0, 0, 255)) << "the inside stays clear";
}

TEST(GpuRaster, PrimitiveIndexNumbersTheTrianglesOfADraw) {
    // One is added to the index so that the first triangle, number 0, can be told from the black
    // background.
    FullscreenDraw draw = make_draw(R"(
        // Two triangles: the left and the right half of the target.
        const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(0, -1), vec2(-1, 1), vec2(0, -1), vec2(1, -1), vec2(1, 1));
        gl_Position = vec4(corners[TV_VERTEX_INDEX], 0.5, 1.0);)",
                                    "colour = vec4(0.0, 0.0, float(TV_PRIMITIVE_INDEX + 1) / 255.0, 1.0);", {}, 8);
    const auto texels = run(draw, 6);
    // Row 6 is near the bottom, where both triangles are wide: column 1 falls in the first and
    // column 7 in the second.
    EXPECT_EQ(texels[6 * 8 + 1], rgba(0, 0, 1, 255));
    EXPECT_EQ(texels[6 * 8 + 7], rgba(0, 0, 2, 255));
}

}  // namespace
}  // namespace tv::gpu
