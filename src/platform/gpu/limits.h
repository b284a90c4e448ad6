/*
 * One template passes two limits records through a single fixed list of fields, handing the
 * callback the matching pair from each along with its name and kind. It compares and changes
 * nothing itself, so the meaning of a difference is left to the callback. The two record types are
 * deduced separately, so one may be const while the other is written to, as a merge needs. The
 * callback's result is discarded and the walk runs to the end unless it throws, so a check has to
 * keep its findings in its own state.
 */
#pragma once

// Walks the fields of a limits record by name, for checks and merges that
// treat every limit alike.

#include <cstdint>
#include <string_view>

#include "platform/gpu/enums.h"

namespace tv::gpu {

// How a limit compares: for a maximum a larger value is better, for an
// alignment a smaller one.
enum class LimitKind : std::uint8_t { Maximum, Alignment };

// Calls f(name, kind, a.field, b.field) for every field, in declaration order;
// `name` is the WebGPU camelCase name ("maxBufferSize"). The field references
// keep their own width (std::uint32_t or std::uint64_t).
template <class LimitsA, class LimitsB, class F>
void visit_limits(LimitsA& a, LimitsB& b, F&& f) {
// One field token selects the member in both records, so a pair cannot mix two different limits.
// The name is a separate literal because case conversion alone would not produce it:
// max_texture_dimension_1d would end in "1d", not "1D". The callback is called as an lvalue each
// time, so state it gathers carries over from one limit to the next.
#define TV_GPU_LIMIT(field, text, kind) f(std::string_view(text), LimitKind::kind, a.field, b.field)
    TV_GPU_LIMIT(max_texture_dimension_1d, "maxTextureDimension1D", Maximum);
    TV_GPU_LIMIT(max_texture_dimension_2d, "maxTextureDimension2D", Maximum);
    TV_GPU_LIMIT(max_texture_dimension_3d, "maxTextureDimension3D", Maximum);
    TV_GPU_LIMIT(max_texture_array_layers, "maxTextureArrayLayers", Maximum);
    TV_GPU_LIMIT(max_bind_groups, "maxBindGroups", Maximum);
    // A limit on a sum, yet visited as a number of its own: nothing here derives it from
    // maxBindGroups and maxVertexBuffers or keeps the three consistent after a merge.
    TV_GPU_LIMIT(max_bind_groups_plus_vertex_buffers, "maxBindGroupsPlusVertexBuffers", Maximum);
    TV_GPU_LIMIT(max_bindings_per_bind_group, "maxBindingsPerBindGroup", Maximum);
    TV_GPU_LIMIT(max_dynamic_uniform_buffers_per_pipeline_layout, "maxDynamicUniformBuffersPerPipelineLayout", Maximum);
    TV_GPU_LIMIT(max_dynamic_storage_buffers_per_pipeline_layout, "maxDynamicStorageBuffersPerPipelineLayout", Maximum);
    TV_GPU_LIMIT(max_sampled_textures_per_shader_stage, "maxSampledTexturesPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_samplers_per_shader_stage, "maxSamplersPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_storage_buffers_per_shader_stage, "maxStorageBuffersPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_storage_textures_per_shader_stage, "maxStorageTexturesPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_uniform_buffers_per_shader_stage, "maxUniformBuffersPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_uniform_buffer_binding_size, "maxUniformBufferBindingSize", Maximum);
    TV_GPU_LIMIT(max_storage_buffer_binding_size, "maxStorageBufferBindingSize", Maximum);
    TV_GPU_LIMIT(max_vertex_buffers, "maxVertexBuffers", Maximum);
    // Callbacks should take the values by a deduced type. A 4 GiB limit in a 64-bit field is
    // 4294967296, which would become 0 if converted to std::uint32_t.
    TV_GPU_LIMIT(max_buffer_size, "maxBufferSize", Maximum);
    TV_GPU_LIMIT(max_vertex_attributes, "maxVertexAttributes", Maximum);
    TV_GPU_LIMIT(max_vertex_buffer_array_stride, "maxVertexBufferArrayStride", Maximum);
    TV_GPU_LIMIT(max_inter_stage_shader_variables, "maxInterStageShaderVariables", Maximum);
    // Here smaller is better: an alignment of 64 satisfies a request for 256, since multiples of
    // 256 are also multiples of 64, but 256 does not satisfy 64, because offset 64 would be
    // refused. Comparing these two as maxima would reverse both answers.
    TV_GPU_LIMIT(min_uniform_buffer_offset_alignment, "minUniformBufferOffsetAlignment", Alignment);
    TV_GPU_LIMIT(min_storage_buffer_offset_alignment, "minStorageBufferOffsetAlignment", Alignment);
    TV_GPU_LIMIT(max_color_attachments, "maxColorAttachments", Maximum);
    TV_GPU_LIMIT(max_color_attachment_bytes_per_sample, "maxColorAttachmentBytesPerSample", Maximum);
    TV_GPU_LIMIT(max_compute_workgroup_storage_size, "maxComputeWorkgroupStorageSize", Maximum);
    TV_GPU_LIMIT(max_compute_invocations_per_workgroup, "maxComputeInvocationsPerWorkgroup", Maximum);
    TV_GPU_LIMIT(max_compute_workgroup_size_x, "maxComputeWorkgroupSizeX", Maximum);
    TV_GPU_LIMIT(max_compute_workgroup_size_y, "maxComputeWorkgroupSizeY", Maximum);
    TV_GPU_LIMIT(max_compute_workgroup_size_z, "maxComputeWorkgroupSizeZ", Maximum);
    TV_GPU_LIMIT(max_compute_workgroups_per_dimension, "maxComputeWorkgroupsPerDimension", Maximum);
    TV_GPU_LIMIT(max_binding_array_elements_per_shader_stage, "maxBindingArrayElementsPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_binding_array_acceleration_structure_elements_per_shader_stage,
                 "maxBindingArrayAccelerationStructureElementsPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_binding_array_sampler_elements_per_shader_stage, "maxBindingArraySamplerElementsPerShaderStage",
                 Maximum);
    TV_GPU_LIMIT(max_immediate_size, "maxImmediateSize", Maximum);
    TV_GPU_LIMIT(max_non_sampler_bindings, "maxNonSamplerBindings", Maximum);
    TV_GPU_LIMIT(max_buffers_plus_acceleration_structures_per_shader_stage,
                 "maxBuffersPlusAccelerationStructuresPerShaderStage", Maximum);
    TV_GPU_LIMIT(max_task_workgroup_total_count, "maxTaskWorkgroupTotalCount", Maximum);
    TV_GPU_LIMIT(max_task_workgroups_per_dimension, "maxTaskWorkgroupsPerDimension", Maximum);
    TV_GPU_LIMIT(max_task_invocations_per_workgroup, "maxTaskInvocationsPerWorkgroup", Maximum);
    TV_GPU_LIMIT(max_task_invocations_per_dimension, "maxTaskInvocationsPerDimension", Maximum);
    TV_GPU_LIMIT(max_mesh_invocations_per_workgroup, "maxMeshInvocationsPerWorkgroup", Maximum);
    TV_GPU_LIMIT(max_mesh_invocations_per_dimension, "maxMeshInvocationsPerDimension", Maximum);
    TV_GPU_LIMIT(max_task_payload_size, "maxTaskPayloadSize", Maximum);
    TV_GPU_LIMIT(max_mesh_output_vertices, "maxMeshOutputVertices", Maximum);
    TV_GPU_LIMIT(max_mesh_output_primitives, "maxMeshOutputPrimitives", Maximum);
    TV_GPU_LIMIT(max_mesh_output_layers, "maxMeshOutputLayers", Maximum);
    TV_GPU_LIMIT(max_mesh_multiview_view_count, "maxMeshMultiviewViewCount", Maximum);
    TV_GPU_LIMIT(max_multiview_view_count, "maxMultiviewViewCount", Maximum);
    TV_GPU_LIMIT(max_blas_primitive_count, "maxBlasPrimitiveCount", Maximum);
    TV_GPU_LIMIT(max_blas_geometry_count, "maxBlasGeometryCount", Maximum);
    TV_GPU_LIMIT(max_tlas_instance_count, "maxTlasInstanceCount", Maximum);
    // A field added to a limits record takes part in checks and merges only once it has a line in
    // this list. The compiler rejects a line whose field either record lacks, but does not notice
    // a record field without a line.
    TV_GPU_LIMIT(max_acceleration_structures_per_shader_stage, "maxAccelerationStructuresPerShaderStage", Maximum);
#undef TV_GPU_LIMIT
}

}  // namespace tv::gpu
