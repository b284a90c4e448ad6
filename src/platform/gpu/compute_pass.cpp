// Compute passes: recorded like render passes (see commands.cpp), replayed
// at submission with a memory barrier after every dispatch so that storage
// writes are visible to whatever reads next.

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/assert.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {

using internal::Replay;

ComputePass::ComputePass(std::shared_ptr<internal::EncoderState> encoder, bool has_debug_group)
    : encoder_(std::move(encoder)), has_debug_group_(has_debug_group) {}
ComputePass::ComputePass(ComputePass&& other) noexcept
    : encoder_(std::move(other.encoder_)), has_debug_group_(other.has_debug_group_) {}
ComputePass::~ComputePass() { end(); }

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    if (!encoder_) return;
    TV_ASSERT(pipeline);
    encoder_->commands.push_back([pipeline = pipeline.state()](Replay& replay) {
        replay.compute_pipeline = pipeline;
        if (pipeline->is_valid) glUseProgram(pipeline->program);
    });
}

void ComputePass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                 std::span<const std::uint32_t> dynamic_offsets) {
    if (!encoder_) return;
    if (index >= encoder_->device->limits.max_bind_groups || index >= 8) {
        return encoder_->fail(fmt::format("bind group index {} exceeds maxBindGroups", index));
    }
    encoder_->commands.push_back([index, group = group.state(),
                                  offsets = std::vector<std::uint32_t>(dynamic_offsets.begin(), dynamic_offsets.end())](
                                     Replay& replay) {
        replay.groups[index] = group;
        replay.dynamic_offsets[index] = offsets;
    });
}

namespace {

bool prepare_dispatch(Replay& replay) {
    const auto& pipeline = replay.compute_pipeline;
    if (!pipeline) {
        replay.device->report(ErrorType::Validation, "Dispatch without a pipeline");
        return false;
    }
    if (!pipeline->is_valid) return false;
    return internal::apply_bind_groups(replay, *pipeline->layout, fmt::format("Dispatch of \"{}\"", pipeline->label));
}

}  // namespace

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!encoder_) return;
    const std::uint32_t limit = encoder_->device->limits.max_compute_workgroups_per_dimension;
    if (x > limit || y > limit || z > limit) {
        return encoder_->fail(fmt::format("dispatch of {}x{}x{} exceeds maxComputeWorkgroupsPerDimension", x, y, z));
    }
    encoder_->commands.push_back([x, y, z](Replay& replay) {
        if (!prepare_dispatch(replay) || x == 0 || y == 0 || z == 0) return;
        glDispatchCompute(x, y, z);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    });
}

void ComputePass::dispatch_workgroups_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    if ((buffer.usage() & BufferUsage::Indirect) == 0 || offset % 4 != 0 || offset > buffer.size() ||
        buffer.size() - offset < sizeof(DispatchIndirectArgs)) {
        return encoder_->fail(fmt::format("indirect buffer \"{}\": needs INDIRECT usage and 12 bytes at an aligned offset",
                                          buffer.label()));
    }
    encoder_->commands.push_back([buffer = buffer.state(), offset](Replay& replay) {
        if (!prepare_dispatch(replay)) return;
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffer->name);
        glDispatchComputeIndirect(static_cast<GLintptr>(offset));
        glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
    });
}

void ComputePass::push_debug_group(std::string_view label) {
    if (!encoder_) return;
    encoder_->commands.push_back([label = std::string(label)](Replay&) { internal::push_debug_group(label); });
}

void ComputePass::pop_debug_group() {
    if (!encoder_) return;
    encoder_->commands.push_back([](Replay&) { glPopDebugGroup(); });
}

void ComputePass::insert_debug_marker(std::string_view label) {
    if (!encoder_) return;
    encoder_->commands.push_back([label = std::string(label)](Replay&) { internal::insert_debug_marker(label); });
}

void ComputePass::end() {
    if (!encoder_) return;
    encoder_->is_pass_open = false;
    encoder_->commands.push_back([has_group = has_debug_group_](Replay& replay) {
        replay.compute_pipeline.reset();
        replay.groups = {};
        if (has_group) glPopDebugGroup();
    });
    encoder_.reset();
}

}  // namespace tv::gpu
