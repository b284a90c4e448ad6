// Compute passes: recorded like render passes (see render_pass.cpp),
// replayed at submission with a memory barrier after every dispatch so that
// storage writes are visible to whatever reads next.

#include <epoxy/gl.h>
#include <fmt/format.h>

#include "base/assert.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {
namespace {

using internal::Command;
using internal::Op;
using internal::Replay;

// Gate that both dispatch commands pass before any GL dispatch call. A missing pipeline is
// reported as a validation error, while an invalid one is skipped without a further report.
// Otherwise the result is that of applying the bind groups against the pipeline's layout.
bool prepare_dispatch(Replay& replay) {
    const internal::ComputePipelineState* pipeline = replay.compute_pipeline;
    if (pipeline == nullptr) {
        replay.device->report(ErrorType::Validation, "Dispatch without a pipeline");
        return false;
    }
    if (!pipeline->is_valid) return false;
    return internal::apply_bind_groups(replay, *pipeline->layout, "Dispatch", pipeline->label);
}

}  // namespace

namespace internal {

void replay_compute_command(Replay& replay, const Command& command) {
    switch (command.op) {
        case Op::BeginComputePass: {
            // Starts the pass with no pipeline, so a dispatch recorded before set_pipeline is
            // reported rather than run with leftover state.
            replay.compute_pipeline = nullptr;
            const std::string_view label = replay.recording->text_of(command);
            if (!label.empty()) push_debug_group(label);
            break;
        }
        case Op::EndComputePass:
            replay.compute_pipeline = nullptr;
            replay.groups = {};
            // Pops only if the flag is set: a pass with an empty label pushed nothing at its
            // begin, and an unmatched pop is a GL stack underflow error.
            if (command.args[0] != 0) glPopDebugGroup();
            break;
        case Op::SetComputePipeline: {
            const auto& pipeline = replay.recording->get<ComputePipelineState>(command.object);
            // Stored even when invalid, so that later dispatches are dropped quietly instead of
            // being reported as having no pipeline.
            replay.compute_pipeline = &pipeline;
            if (pipeline.is_valid) glUseProgram(pipeline.program);
            break;
        }
        case Op::Dispatch:
            // The zero test comes second, so an empty dispatch still has its pipeline and bind
            // groups checked, then issues no GL work.
            if (!prepare_dispatch(replay) || command.args[0] == 0 || command.args[1] == 0 || command.args[2] == 0) {
                break;
            }
            glDispatchCompute(command.args[0], command.args[1], command.args[2]);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            break;
        case Op::DispatchIndirect:
            if (!prepare_dispatch(replay)) break;
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, replay.recording->get<BufferState>(command.object).name);
            glDispatchComputeIndirect(static_cast<GLintptr>(command.offset));
            glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
            glMemoryBarrier(GL_ALL_BARRIER_BITS);
            break;
        default: TV_ASSERT(false && "not a compute pass command");
    }
}

}  // namespace internal

void ComputePass::set_pipeline(const ComputePipeline& pipeline) {
    // The encoder is null once the pass has ended; recording calls made after that do nothing.
    if (!encoder_) return;
    TV_ASSERT(pipeline);
    encoder_->record(Op::SetComputePipeline).object = encoder_->recording->add(pipeline.state());
}

void ComputePass::dispatch_workgroups(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if (!encoder_) return;
    const std::uint32_t limit = encoder_->device->limits.max_compute_workgroups_per_dimension;
    // Each dimension is checked on its own and may equal the limit. A failing dispatch is not
    // recorded; zero counts are recorded and skipped at replay.
    if (x > limit || y > limit || z > limit) {
        return encoder_->fail(fmt::format("dispatch of {}x{}x{} exceeds maxComputeWorkgroupsPerDimension", x, y, z));
    }
    Command& command = encoder_->record(Op::Dispatch);
    command.args[0] = x;
    command.args[1] = y;
    command.args[2] = z;
}

void ComputePass::dispatch_workgroups_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    // Testing offset against size first keeps the unsigned subtraction from wrapping. With a
    // 16-byte buffer, offset 4 leaves 12 bytes and passes, while offset 8 leaves 8 and fails.
    if (!buffer.usage().has(BufferUsage::Indirect) || offset % 4 != 0 || offset > buffer.size() ||
        buffer.size() - offset < sizeof(DispatchIndirectArgs)) {
        return encoder_->fail(
            fmt::format("indirect buffer \"{}\": needs INDIRECT usage and 12 bytes at an aligned offset",
                        buffer.label()));
    }
    Command& command = encoder_->record(Op::DispatchIndirect);
    command.object = encoder_->recording->add(buffer.state());
    command.offset = offset;
}

}  // namespace tv::gpu
