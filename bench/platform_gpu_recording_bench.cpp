// Recording and submitting one frame of 10,000 indexed draws on a headless
// device, with a pipeline change every 1,000 draws and a bind-group change
// every 10, the shape of a viewport frame of many small objects.
//
// Reported per frame: the time (recording plus the GL replay on Mesa's
// llvmpipe, which draws nothing visible: every draw is a single degenerate
// triangle) and `allocations`, the operator new calls of the frame after the
// first one. Recording storage, attachment lists and the encoder states are
// kept from frame to frame, so that count is zero.
//
// Run: build/bench/tv_platform_gpu_recording_bench

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/assert.h"
#include "platform/gpu/gpu.h"

namespace {

std::atomic<std::size_t> g_allocations{0};

}  // namespace

// The replacements below pair malloc with free; GCC cannot see that they
// replace the global pair and warns at every inlined delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tv::gpu {
namespace {

constexpr std::uint32_t kPipelines = 10;
constexpr std::uint32_t kBindGroups = 100;

struct Scene {
    Device device;
    Texture target;
    TextureView target_view;
    std::vector<RenderPipeline> pipelines;
    std::vector<BindGroup> groups;
    Buffer index_buffer;
    RenderPassDescriptor pass;
};

Scene make_scene() {
    Scene scene;
    Instance instance(InstanceDescriptor{});
    auto adapter = instance.request_adapter({});
    TV_ASSERT(adapter.has_value());
    auto device = adapter->request_device({.label = "bench"});
    TV_ASSERT(device.has_value());
    scene.device = *device;
    scene.target =
        scene.device.create_texture({.label = "target", .size = {64, 64, 1}, .usage = TextureUsage::RenderAttachment});
    scene.target_view = scene.target.create_view();
    BindGroupLayout layout = scene.device.create_bind_group_layout(
        {.label = "object",
         .entries = {{.binding = 0, .visibility = ShaderStage::Vertex, .type = BufferBindingLayout{}}}});
    PipelineLayout pipeline_layout =
        scene.device.create_pipeline_layout({.label = "object", .bind_group_layouts = {layout}});
    ShaderModule module = scene.device.create_shader_module({.label = "object", .glsl = R"(
#ifdef TV_STAGE_VERTEX
layout(std140, binding = TV_BINDING(0, 0)) uniform Object { vec4 offset; };
void vs_main() { gl_Position = vec4(offset.xy, 0.5, 1.0); }
#endif
#ifdef TV_STAGE_FRAGMENT
layout(location = 0) out vec4 colour;
void fs_main() { colour = vec4(1.0); }
#endif
)"});
    for (std::uint32_t i = 0; i < kPipelines; ++i) {
        scene.pipelines.push_back(scene.device.create_render_pipeline(
            {.label = "object",
             .layout = pipeline_layout,
             .vertex = {.module = module, .entry_point = "vs_main"},
             .fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {ColorTargetState{}}}}));
    }
    const std::vector<float> offsets(4 * 64 * kBindGroups, 0.0f);  // 256-byte aligned slices
    Buffer uniforms =
        scene.device.create_buffer_init("objects", BufferUsage::Uniform, std::as_bytes(std::span(offsets)));
    for (std::uint32_t i = 0; i < kBindGroups; ++i) {
        scene.groups.push_back(scene.device.create_bind_group(
            {.label = "object",
             .layout = layout,
             .entries = {{0, BufferBinding{.buffer = uniforms, .offset = 256ull * i, .size = 16}}}}));
    }
    const std::vector<std::uint32_t> indices = {0, 1, 2};
    scene.index_buffer =
        scene.device.create_buffer_init("indices", BufferUsage::Index, std::as_bytes(std::span(indices)));
    scene.pass = {.label = "objects", .color_attachments = {RenderPassColorAttachment{.view = scene.target_view}}};
    return scene;
}

void record_and_submit(Scene& scene, std::uint32_t draws) {
    CommandEncoder encoder = scene.device.create_command_encoder("frame");
    {
        RenderPass pass = encoder.begin_render_pass(scene.pass);
        pass.set_index_buffer(scene.index_buffer, IndexFormat::Uint32);
        for (std::uint32_t i = 0; i < draws; ++i) {
            if (i % 1000 == 0) pass.set_pipeline(scene.pipelines[(i / 1000) % kPipelines]);
            if (i % 10 == 0) pass.set_bind_group(0, scene.groups[(i / 10) % kBindGroups]);
            pass.draw_indexed(3);
        }
    }
    scene.device.queue().submit(encoder.finish());
}

void BM_RecordAndSubmitDraws(benchmark::State& state) {
    Scene scene = make_scene();
    const auto draws = static_cast<std::uint32_t>(state.range(0));
    record_and_submit(scene, draws);  // the first frame sizes the storage
    std::size_t allocations = 0;
    std::size_t frames = 0;
    for (auto _ : state) {
        const std::size_t before = g_allocations.load(std::memory_order_relaxed);
        record_and_submit(scene, draws);
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        ++frames;
    }
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(frames);
    state.SetItemsProcessed(static_cast<std::int64_t>(frames) * draws);
}
BENCHMARK(BM_RecordAndSubmitDraws)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tv::gpu
