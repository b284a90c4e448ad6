#pragma once

// What the program requires and requests of the GPU device. Set once at
// start-up; the GPU set-up reads it when it creates the device.

#include <cstdint>

namespace tv::base {

// Device limits, in the GPU interface's widths.
struct GpuLimits {
    std::uint32_t max_texture_dimension_1d = 8192;
    std::uint32_t max_texture_dimension_2d = 8192;
    std::uint32_t max_texture_dimension_3d = 2048;
    std::uint32_t max_texture_array_layers = 256;
    std::uint32_t max_bind_groups = 4;
    std::uint32_t max_bind_groups_plus_vertex_buffers = 24;
    std::uint32_t max_bindings_per_bind_group = 1000;
    std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
    std::uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
    std::uint32_t max_sampled_textures_per_shader_stage = 16;
    std::uint32_t max_samplers_per_shader_stage = 16;
    std::uint32_t max_storage_buffers_per_shader_stage = 8;
    std::uint32_t max_storage_textures_per_shader_stage = 4;
    std::uint32_t max_uniform_buffers_per_shader_stage = 12;
    std::uint64_t max_uniform_buffer_binding_size = 65536;
    std::uint64_t max_storage_buffer_binding_size = 134217728;
    std::uint32_t max_vertex_buffers = 8;
    std::uint64_t max_buffer_size = 268435456;
    std::uint32_t max_vertex_attributes = 16;
    std::uint32_t max_vertex_buffer_array_stride = 2048;
    std::uint32_t max_inter_stage_shader_variables = 16;
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint32_t min_storage_buffer_offset_alignment = 256;
    std::uint32_t max_color_attachments = 8;
    std::uint32_t max_color_attachment_bytes_per_sample = 32;
    std::uint32_t max_compute_workgroup_storage_size = 16384;
    std::uint32_t max_compute_invocations_per_workgroup = 256;
    std::uint32_t max_compute_workgroup_size_x = 256;
    std::uint32_t max_compute_workgroup_size_y = 256;
    std::uint32_t max_compute_workgroup_size_z = 64;
    std::uint32_t max_compute_workgroups_per_dimension = 65535;
    // Native limits beyond the WebGPU set.
    std::uint32_t max_binding_array_elements_per_shader_stage = 0;
    std::uint32_t max_binding_array_acceleration_structure_elements_per_shader_stage = 0;
    std::uint32_t max_binding_array_sampler_elements_per_shader_stage = 0;
    std::uint32_t max_immediate_size = 0;
    std::uint32_t max_non_sampler_bindings = 1000000;
    std::uint32_t max_buffers_plus_acceleration_structures_per_shader_stage = 28;
    std::uint32_t max_task_workgroup_total_count = 0;
    std::uint32_t max_task_workgroups_per_dimension = 0;
    std::uint32_t max_task_invocations_per_workgroup = 0;
    std::uint32_t max_task_invocations_per_dimension = 0;
    std::uint32_t max_mesh_invocations_per_workgroup = 0;
    std::uint32_t max_mesh_invocations_per_dimension = 0;
    std::uint32_t max_task_payload_size = 0;
    std::uint32_t max_mesh_output_vertices = 0;
    std::uint32_t max_mesh_output_primitives = 0;
    std::uint32_t max_mesh_output_layers = 0;
    std::uint32_t max_mesh_multiview_view_count = 0;
    std::uint32_t max_multiview_view_count = 0;
    std::uint32_t max_blas_primitive_count = 0;
    std::uint32_t max_blas_geometry_count = 0;
    std::uint32_t max_tlas_instance_count = 0;
    std::uint32_t max_acceleration_structures_per_shader_stage = 0;
};

// Feature bits of the two feature sets.
inline constexpr std::uint64_t kNativeFeaturePolygonModeLine = 1ULL << 0;
inline constexpr std::uint64_t kWebGpuFeatureIndirectFirstInstance = 1ULL << 0;
inline constexpr std::uint64_t kWebGpuFeaturePrimitiveIndex = 1ULL << 1;

struct GpuFeatureSet {
    std::uint64_t native = 0;
    std::uint64_t webgpu = 0;

    bool operator==(const GpuFeatureSet&) const = default;
    GpuFeatureSet operator&(const GpuFeatureSet& other) const { return {native & other.native, webgpu & other.webgpu}; }
    GpuFeatureSet operator|(const GpuFeatureSet& other) const { return {native | other.native, webgpu | other.webgpu}; }
    // The features of this set that `other` lacks.
    GpuFeatureSet minus(const GpuFeatureSet& other) const { return {native & ~other.native, webgpu & ~other.webgpu}; }
    bool is_empty() const { return native == 0 && webgpu == 0; }
};

struct MainGpuFeatures {
    GpuLimits requested_limits;
    GpuFeatureSet required_features;
    GpuFeatureSet requested_features;
};

// The record the program starts with: line polygon mode and
// indirect-first-instance required, primitive-index requested.
MainGpuFeatures tavrilo_gpu_features();

// Sets the process-wide record; a second call stops the program with
// "GPU Features already initialized".
void set_main_gpu_features(const MainGpuFeatures& features);

// The process-wide record. Read before anyone set it, it is first set to the
// defaults: no required or requested features and the standard limits.
const MainGpuFeatures& main_gpu_features();

// The feature set to create a device with on an adapter that offers
// `adapter`: (requested ∩ adapter) ∪ required. Nothing when the adapter lacks
// a required feature.
struct DeviceFeatureChoice {
    bool is_supported;
    GpuFeatureSet features;  // valid when is_supported
};
DeviceFeatureChoice choose_device_features(const MainGpuFeatures& features, const GpuFeatureSet& adapter);

}  // namespace tv::base
