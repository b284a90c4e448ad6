#include "render/device_setup.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tv::render {
namespace {

constexpr std::uint64_t kMiB = 1ULL << 20;

AdapterDescription adapter_with(gpu::Features features) {
    AdapterDescription adapter;
    adapter.info = {.name = "Test GPU",
                    .device_type = gpu::DeviceType::DiscreteGpu,
                    .driver = "TestDriver",
                    .driver_info = "1.2",
                    .backend = gpu::Backend::Gl};
    adapter.features = features;
    return adapter;
}

bool has_line(const DevicePlan& plan, const std::string& line) {
    return std::find(plan.log_lines.begin(), plan.log_lines.end(), line) != plan.log_lines.end();
}

bool has_line_starting(const DevicePlan& plan, const std::string& prefix) {
    return std::any_of(plan.log_lines.begin(), plan.log_lines.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

TEST(PlanDevice, MissingRequiredFeaturesFailWithTheFullReport) {
    const auto wanted = base::tavrilo_gpu_features();
    struct Row {
        const char* name;
        gpu::Features adapter;
        const char* missing;
    };
    const Row rows[] = {
        {"no line polygon mode",
         {0, gpu::kFeatureIndirectFirstInstance | gpu::kFeaturePrimitiveIndex},
         "POLYGON_MODE_LINE"},
        {"no indirect first instance",
         {gpu::kFeaturePolygonModeLine, gpu::kFeaturePrimitiveIndex},
         "INDIRECT_FIRST_INSTANCE"},
        {"neither", {0, 0}, "POLYGON_MODE_LINE | INDIRECT_FIRST_INSTANCE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto plan = plan_device(wanted, adapter_with(row.adapter));
        ASSERT_FALSE(plan);
        EXPECT_EQ(plan.error(), std::string("Required GPU features not supported.\n\nMissing features: ") +
                                    row.missing +
                                    "\n\nGPU: Test GPU (DiscreteGpu)\nDriver: TestDriver 1.2\n\nBackend: Gl");
    }
}

TEST(PlanDevice, RequestedFeaturesAreEnabledWhereOfferedAndLoggedWhereNot) {
    const auto wanted = base::tavrilo_gpu_features();
    const gpu::Features required{gpu::kFeaturePolygonModeLine, gpu::kFeatureIndirectFirstInstance};

    auto full = plan_device(wanted, adapter_with({gpu::kFeaturePolygonModeLine,
                                                  gpu::kFeatureIndirectFirstInstance | gpu::kFeaturePrimitiveIndex}));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->features, (gpu::Features{gpu::kFeaturePolygonModeLine,
                                             gpu::kFeatureIndirectFirstInstance | gpu::kFeaturePrimitiveIndex}));
    EXPECT_TRUE(has_line(*full, "Enabled features: POLYGON_MODE_LINE | INDIRECT_FIRST_INSTANCE | PRIMITIVE_INDEX"));
    EXPECT_FALSE(has_line_starting(*full, "Unavailable requested features"));
    EXPECT_EQ(full->log_lines.front(), "GPU: Test GPU (DiscreteGpu)");

    auto partial = plan_device(wanted, adapter_with(required));
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->features, required);
    EXPECT_TRUE(has_line(*partial, "Unavailable requested features: PRIMITIVE_INDEX"));

    // Nothing required or requested: no feature line at all.
    auto bare = plan_device(base::MainGpuFeatures{}, adapter_with({}));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(has_line_starting(*bare, "Enabled features"));
}

TEST(PlanDevice, LimitsTakeTheTighterValueAndBuffersTheAdaptersCapacity) {
    const auto wanted = base::tavrilo_gpu_features();
    const gpu::Features all{gpu::kFeaturePolygonModeLine, gpu::kFeatureIndirectFirstInstance};
    struct Row {
        const char* name;
        std::uint64_t adapter_buffer;
        std::uint64_t adapter_storage;
        std::uint64_t buffer;
        std::uint64_t storage;
        const char* line;
    };
    const Row rows[] = {
        {"large adapter", 4096 * kMiB, 2048 * kMiB, 4096 * kMiB, 2048 * kMiB,
         "GPU buffer limits: allocation 4096 MiB, storage binding 2048 MiB"},
        {"storage above allocation", 512 * kMiB, 1024 * kMiB, 512 * kMiB, 512 * kMiB,
         "GPU buffer limits: allocation 512 MiB, storage binding 512 MiB"},
        {"small adapter", 100 * kMiB + 5, 64 * kMiB, 100 * kMiB + 5, 64 * kMiB,
         "GPU buffer limits: allocation 100 MiB, storage binding 64 MiB"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AdapterDescription adapter = adapter_with(all);
        adapter.limits.max_buffer_size = row.adapter_buffer;
        adapter.limits.max_storage_buffer_binding_size = row.adapter_storage;
        adapter.limits.max_texture_dimension_2d = 4096;             // tighter than requested
        adapter.limits.max_compute_workgroup_storage_size = 65536;  // looser than requested
        adapter.limits.min_uniform_buffer_offset_alignment = 512;   // stricter alignment
        adapter.limits.min_storage_buffer_offset_alignment = 16;    // looser alignment
        auto plan = plan_device(wanted, adapter);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->limits.max_buffer_size, row.buffer);
        EXPECT_EQ(plan->limits.max_storage_buffer_binding_size, row.storage);
        EXPECT_EQ(plan->limits.max_texture_dimension_2d, 4096u);
        EXPECT_EQ(plan->limits.max_compute_workgroup_storage_size, 16384u);
        EXPECT_EQ(plan->limits.min_uniform_buffer_offset_alignment, 512u);
        EXPECT_EQ(plan->limits.min_storage_buffer_offset_alignment, 256u);
        EXPECT_EQ(plan->log_lines.back(), row.line);
    }
}

TEST(SurfaceFormat, PrefersBgraThenRgbaThenTheFirstOffered) {
    using F = gpu::TextureFormat;
    struct Row {
        const char* name;
        std::vector<F> offered;
        std::optional<F> expected;
    };
    const Row rows[] = {
        {"both", {F::Rgba8Unorm, F::Bgra8Unorm}, F::Bgra8Unorm},
        {"srgb bgra and rgba", {F::Bgra8UnormSrgb, F::Rgba8Unorm}, F::Rgba8Unorm},
        {"neither", {F::Rgba16Float, F::Bgra8UnormSrgb}, F::Rgba16Float},
        {"none", {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(choose_surface_format(row.offered), row.expected);
    }
}

TEST(ViewportDefinitionTest, WholeWindowDefinition) {
    const ViewportDefinition d = window_viewport_definition(800, 400);
    EXPECT_EQ(d.window_size, (std::array<float, 2>{800, 400}));
    EXPECT_EQ(d.inverse_window_size, (std::array<float, 2>{1.0f / 800, 1.0f / 400}));
    EXPECT_EQ(d.viewport_size, d.window_size);
    EXPECT_EQ(d.inverse_viewport_size, d.inverse_window_size);
    EXPECT_EQ(d.viewport_origin, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(d.padding, (std::array<float, 2>{0, 0}));
}

}  // namespace
}  // namespace tv::render
