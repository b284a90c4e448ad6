// Command encoders, what render and compute passes share, and queue
// submission.
//
// Recording checks what can be checked on the CPU and appends a plain
// record (internal/recording.h) that names its objects by index; the
// recording holds one reference per object until the submit is done.
// Submission replays the records in order on the device's context; GL runs
// them in that order, and memory barriers after every dispatch and render
// pass make shader writes visible to whatever reads next, as WebGPU's usage
// scopes do.

#include <epoxy/gl.h>

#include "base/assert.h"
#include "base/log.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {
namespace internal {

// Takes the most recently returned recording from the device's spares, or makes a new one when
// none is waiting, so that a new encoder can reuse storage that an earlier one has already grown.
// The destructor hands it back.
EncoderState::EncoderState(std::shared_ptr<DeviceState> owner, std::string_view name)
    : device(std::move(owner)), label(name) {
    if (device->spare_recordings.empty()) {
        recording = std::make_unique<Recording>();
    } else {
        recording = std::move(device->spare_recordings.back());
        device->spare_recordings.pop_back();
    }
    // The device keeps a single spare format list, not a stack. A second encoder created while the
    // first is alive finds it moved out and starts with an empty list.
    pass_color_formats = std::move(device->spare_pass_color_formats);
}

// Runs when the last holder of the shared state lets go: the encoder, a pass or a command buffer.
// An encoder that is dropped without being submitted therefore still returns its storage.
EncoderState::~EncoderState() {
    // Clearing comes before the hand-back, so a spare recording keeps no object alive and the next
    // encoder starts without old records. After a submit the recording has already been cleared,
    // and this finds nothing to release.
    recording->clear();
    device->spare_recordings.push_back(std::move(recording));
    pass_color_formats.clear();
    // If two encoders were alive at once, the list of the one destroyed last replaces the other's.
    device->spare_pass_color_formats = std::move(pass_color_formats);
}

// The spares are raw memory, so only the storage is freed and no destructors run.
BlockPool::~BlockPool() {
    for (void* block : spares_) ::operator delete(block);
}

// Reuses a spare only on an exact size match. Any other size, or an empty pool, goes to operator
// new, so the caller must pass the same size back to give().
void* BlockPool::take(std::size_t size) {
    if (size == block_size_ && !spares_.empty()) {
        void* block = spares_.back();
        spares_.pop_back();
        return block;
    }
    return ::operator new(size);
}

void BlockPool::give(void* block, std::size_t size) {
    // The first block given back fixes the size this pool keeps. If that is 128 bytes, a later
    // 128-byte block is stored for reuse, while a 256-byte block is freed at once on the next
    // line.
    if (block_size_ == 0) block_size_ = size;
    if (size != block_size_) return ::operator delete(block);
    spares_.push_back(block);
}

// Reports the error at once and marks the encoder invalid, but does not stop recording. Callers
// decide whether to return, and submit() later refuses the whole command buffer.
void EncoderState::fail(std::string message) {
    device->report(ErrorType::Validation, fmt::format("Command encoder \"{}\": {}", label, message));
    is_valid = false;
}

namespace {

bool same_entry(const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) {
    if (a.binding != b.binding || a.visibility != b.visibility || a.type.index() != b.type.index()) return false;
    if (const auto* x = std::get_if<BufferBindingLayout>(&a.type)) {
        // The index comparison above has shown that b holds the same alternative, so this std::get
        // cannot throw.
        const auto& y = std::get<BufferBindingLayout>(b.type);
        // Both fields change how a group is applied: the type decides between the uniform and the
        // storage target, and the dynamic flag decides whether the slot uses up one of the offsets
        // passed with the group.
        return x->type == y.type && x->has_dynamic_offset == y.has_dynamic_offset;
    }
    return true;
}

// Bind group layouts match by content, so that a group made against one copy
// of a layout serves a pipeline built with another.
bool is_compatible(const BindGroupLayoutState& a, const BindGroupLayoutState& b) {
    // The same layout object needs no comparison, which keeps the shared-layout case cheap on a
    // path that runs during replay.
    if (&a == &b) return true;
    // Equal lengths are also what makes indexing b.entries in the loop valid. Entries are compared
    // position by position, so the same bindings in a different order do not match.
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (!same_entry(a.entries[i], b.entries[i])) return false;
    }
    return true;
}

// The result points into the group's own entries and is valid only while the group lives; during
// replay the recording's reference sees to that. Null means that the group has no such binding.
const BindingResource* find_resource(const BindGroupState& group, std::uint32_t binding) {
    for (const auto& entry : group.entries) {
        if (entry.binding == binding) return &entry.resource;
    }
    return nullptr;
}

// Looks up the access declared for a storage texture. A binding that is absent, or is not a
// storage texture, falls through to read-write.
GLenum image_access(const BindGroupLayoutState& layout, std::uint32_t binding) {
    for (const auto& entry : layout.entries) {
        if (entry.binding != binding) continue;
        if (const auto* storage = std::get_if<StorageTextureBindingLayout>(&entry.type)) {
            switch (storage->access) {
                case StorageTextureAccess::WriteOnly: return GL_WRITE_ONLY;
                case StorageTextureAccess::ReadOnly: return GL_READ_ONLY;
                case StorageTextureAccess::ReadWrite: return GL_READ_WRITE;
            }
        }
    }
    return GL_READ_WRITE;
}

}  // namespace

// Binds the resources of each group the pipeline layout uses to the GL slots that layout assigned.
// It works from what SetBindGroup left in the replay state, and it is here, not at recording, that
// group and pipeline are matched. On a false return, slots bound before the failure stay bound.
bool apply_bind_groups(Replay& replay, const PipelineLayoutState& layout, std::string_view action,
                       const std::string& pipeline_label) {
    for (std::size_t group_index = 0; group_index < layout.slots.size(); ++group_index) {
        const BindGroupState* group = replay.groups[group_index];
        // The null test must come first, because the compatibility test dereferences the group.
        // Groups set beyond the layout's own count are not looked at.
        if (group == nullptr || !is_compatible(*group->layout, *layout.groups[group_index])) {
            replay.device->report(ErrorType::Validation,
                                  fmt::format("{} with \"{}\": bind group {} is {} the pipeline layout", action,
                                              pipeline_label, group_index,
                                              group != nullptr ? "incompatible with" : "missing for"));
            return false;
        }
        // Dynamic offsets are counted afresh for each group and handed out in slot order, to the
        // dynamic slots only. With three buffer slots of which the first and third are dynamic,
        // offsets {256, 512} add 256 to the first and 512 to the third.
        std::size_t dynamic_index = 0;
        for (const Slot& slot : layout.slots[group_index]) {
            const BindingResource* resource = find_resource(*group, slot.binding);
            if (resource == nullptr) return false;
            switch (slot.kind) {
                case SlotKind::UniformBuffer:
                case SlotKind::StorageBuffer: {
                    const auto* binding = std::get_if<BufferBinding>(resource);
                    if (binding == nullptr || !binding->buffer) return false;
                    std::uint64_t offset = binding->offset;
                    if (slot.has_dynamic_offset) {
                        const std::span<const std::uint32_t> offsets = replay.dynamic_offsets[group_index];
                        if (dynamic_index < offsets.size()) offset += offsets[dynamic_index];
                        // Advances even when no offset was supplied for this slot; the slot then
                        // keeps its static offset.
                        ++dynamic_index;
                    }
                    const std::uint64_t buffer_size = binding->buffer.size();
                    // Without an explicit size, the length is measured from the static offset to
                    // the end of the buffer: a 4096-byte buffer bound at 1024 gives 3072.
                    const std::uint64_t size = binding->size.value_or(buffer_size - binding->offset);
                    glBindBufferRange(slot.kind == SlotKind::UniformBuffer ? GL_UNIFORM_BUFFER
                                                                           : GL_SHADER_STORAGE_BUFFER,
                                      slot.slot, binding->buffer.state()->name, static_cast<GLintptr>(offset),
                                      static_cast<GLsizeiptr>(size));
                    break;
                }
                case SlotKind::Texture: {
                    const auto* view = std::get_if<TextureView>(resource);
                    if (view == nullptr || !*view) return false;
                    glBindTextureUnit(slot.slot, view->state()->name);
                    // GL pairs a sampler with a texture unit, so the sampler is bound together
                    // with the texture, on the same slot number. The default one serves textures
                    // for which the layout names no sampler or the group holds none, and replaces
                    // whatever an earlier binding left on the unit.
                    GLuint sampler = replay.device->context->default_sampler;
                    if (slot.sampler) {
                        if (const BindingResource* s = find_resource(*group, *slot.sampler)) {
                            if (const auto* sampler_handle = std::get_if<Sampler>(s))
                                sampler = sampler_handle->state()->name;
                        }
                    }
                    glBindSampler(slot.slot, sampler);
                    break;
                }
                case SlotKind::StorageTexture: {
                    const auto* view = std::get_if<TextureView>(resource);
                    if (view == nullptr || !*view) return false;
                    const TextureViewState& v = *view->state();
                    // Array views with several layers and 3D views are bound whole, in which case
                    // GL ignores the layer argument. Other views expose just layer 0.
                    const bool is_layered = v.array_layer_count > 1 || v.dimension == TextureViewDimension::D3;
                    // The access comes from the group's own layout, while the format comes from
                    // the view.
                    glBindImageTexture(slot.slot, v.name, 0, is_layered ? GL_TRUE : GL_FALSE, 0,
                                       image_access(*group->layout, slot.binding), gl_format(v.format).internal_format);
                    break;
                }
                // Nothing to do: samplers were bound in the Texture case, through the slot that
                // refers to them.
                case SlotKind::Sampler: break;
            }
        }
    }
    return true;
}

void push_debug_group(std::string_view label) {
    // The length is passed explicitly because a string_view need not end in a null character.
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(label.size()), label.data());
}

void insert_debug_marker(std::string_view label) {
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION,
                         static_cast<GLsizei>(label.size()), label.data());
}

}  // namespace internal

namespace {

using internal::Command;
using internal::Op;
using internal::Recording;
using internal::Replay;

using internal::as_offset;

// Guards the calls made on the encoder itself. A violation also invalidates the encoder, so
// callers simply return. The finished state is tested first, so an encoder finished with a pass
// still open reports "after finish()".
bool check_open(internal::EncoderState& encoder, std::string_view what) {
    if (encoder.is_finished) {
        encoder.fail(fmt::format("{} after finish()", what));
        return false;
    }
    if (encoder.is_pass_open) {
        encoder.fail(fmt::format("{} while a pass is open", what));
        return false;
    }
    return true;
}

// Size of one mip level of the texture behind a view.
Extent3d view_extent(const internal::TextureViewState& view) {
    const Extent3d size = view.texture->descriptor.size;
    // Each level halves the size, but never below one texel: a 1024x256 texture is 128x32 at level
    // 3 and 2x1 at level 9, where 256 >> 9 would give 0.
    return {std::max(1u, size.width >> view.base_mip_level), std::max(1u, size.height >> view.base_mip_level), 1};
}

// The record's main side is a texture: the destination when copying from a buffer, the source in
// the other two copies. The opposite side is passed as an object index the caller has already
// added. The caller gets an index, not a reference, and uses it to fill in the layout or the
// second origin.
std::uint32_t record_copy(Recording& recording, const TexelCopyTextureInfo& texture, std::uint32_t other,
                          const Extent3d& size) {
    internal::CopyRecord copy;
    copy.texture = recording.add(texture.texture.state());
    copy.mip_level = texture.mip_level;
    copy.origin = texture.origin;
    copy.other = other;
    copy.size = size;
    recording.copies.push_back(copy);
    return static_cast<std::uint32_t>(recording.copies.size() - 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Command encoder
// ---------------------------------------------------------------------------

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
    internal::EncoderState& encoder = *state_;
    // The pass returned here has no encoder, so its recording calls return without effect and the
    // caller need not test for failure.
    if (!check_open(encoder, "begin_render_pass")) return RenderPass(nullptr);
    Recording& recording = *encoder.recording;
    internal::RenderPassRecord pass;
    // Attachments of all passes share one list, and each pass stores its start and count. If the
    // first pass has two colour attachments and the next has one, they store (0, 2) and (2, 1).
    pass.first_color = static_cast<std::uint32_t>(recording.color_attachments.size());
    pass.color_count = static_cast<std::uint32_t>(descriptor.color_attachments.size());
    encoder.pass_color_formats.clear();
    encoder.pass_depth_format.reset();
    std::optional<Extent3d> extent;
    for (const auto& attachment : descriptor.color_attachments) {
        internal::ColorAttachmentRecord record;
        // An empty attachment still takes a place here and in the recording's list, so that later
        // attachments keep their slot numbers.
        encoder.pass_color_formats.emplace_back();
        if (attachment) {
            encoder.pass_color_formats.back() = attachment->view.state()->format;
            TV_ASSERT(attachment->view);
            const auto& view = *attachment->view.state();
            if (!view.texture->descriptor.usage.has(TextureUsage::RenderAttachment)) {
                // Recording goes on after this failure, so the pass and its end still pair up; the
                // encoder is already marked invalid and will not be replayed.
                encoder.fail(fmt::format("render pass \"{}\": texture \"{}\" lacks RENDER_ATTACHMENT usage",
                                         descriptor.label, view.texture->descriptor.label));
            }
            // The first colour attachment that has a view sets the size of the pass. The depth
            // attachment is consulted only when no colour attachment did, as in a depth-only pass.
            if (!extent) extent = view_extent(view);
            record.view = recording.add(attachment->view.state());
            record.load = attachment->ops.load;
            record.clear_value = attachment->clear_value;
        }
        recording.color_attachments.push_back(record);
    }
    if (const auto& depth = descriptor.depth_stencil_attachment) {
        TV_ASSERT(depth->view);
        if (!extent) extent = view_extent(*depth->view.state());
        pass.depth_view = recording.add(depth->view.state());
        encoder.pass_depth_format = depth->view.state()->format;
        // True only if depth operations are given and they ask for a clear. Absent operations
        // count as no clear, and the same holds for stencil on the next line.
        pass.clears_depth = depth->depth_ops && depth->depth_ops->load == LoadOp::Clear;
        pass.clears_stencil = depth->stencil_ops && depth->stencil_ops->load == LoadOp::Clear;
        pass.depth_clear_value = depth->depth_clear_value;
        pass.stencil_clear_value = depth->stencil_clear_value;
    }
    if (!extent) encoder.fail(fmt::format("render pass \"{}\" has no attachment", descriptor.label));
    // With no attachment the size falls back to a default extent. That pass is not replayed, since
    // the failure above has invalidated the encoder.
    pass.size = extent.value_or(Extent3d{});
    // From here the encoder refuses its own commands, a second pass included, until end_pass()
    // clears the flag.
    encoder.is_pass_open = true;
    recording.passes.push_back(pass);
    Command& command = encoder.record(Op::BeginRenderPass);
    command.args[0] = static_cast<std::uint32_t>(recording.passes.size() - 1);
    recording.add_text(command, descriptor.label);
    // The flag says whether the pass has a label. It travels with the pass and ends up in the
    // first argument of the end record.
    return RenderPass(state_, !descriptor.label.empty());
}

ComputePass CommandEncoder::begin_compute_pass(const ComputePassDescriptor& descriptor) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "begin_compute_pass")) return ComputePass(nullptr);
    encoder.is_pass_open = true;
    encoder.recording->add_text(encoder.record(Op::BeginComputePass), descriptor.label);
    return ComputePass(state_, !descriptor.label.empty());
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset, const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_buffer_to_buffer")) return;
    TV_ASSERT(source && destination);
    if (!source.usage().has(BufferUsage::CopySrc) || !destination.usage().has(BufferUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage", source.label(),
                                        destination.label()));
    }
    // Each offset is tested against the buffer size before it is subtracted; the values are
    // unsigned, so an offset of 260 in a 256-byte buffer would otherwise wrap to a huge remainder.
    // For a 256-byte source at offset 128, a size of 192 fails because only 128 bytes remain.
    if (source_offset % 4 != 0 || destination_offset % 4 != 0 || size % 4 != 0 || source_offset > source.size() ||
        size > source.size() - source_offset || destination_offset > destination.size() ||
        size > destination.size() - destination_offset) {
        return encoder.fail(fmt::format("copy of {} bytes from \"{}\"+{} to \"{}\"+{} is misaligned or out of range",
                                        size, source.label(), source_offset, destination.label(), destination_offset));
    }
    // Comes after the checks, so an empty copy with a bad offset or usage is still reported. A
    // valid empty copy records nothing and takes no references.
    if (size == 0) return;
    Command& command = encoder.record(Op::CopyBufferToBuffer);
    command.object = encoder.recording->add(source.state());
    command.object2 = encoder.recording->add(destination.state());
    command.offset = source_offset;
    command.offset2 = destination_offset;
    command.size = size;
}

void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                            const Extent3d& size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_buffer_to_texture")) return;
    TV_ASSERT(source.buffer && destination.texture);
    if (!source.buffer.usage().has(BufferUsage::CopySrc) || !destination.texture.usage().has(TextureUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage",
                                        source.buffer.label(), destination.texture.label()));
    }
    Recording& recording = *encoder.recording;
    const std::uint32_t copy = record_copy(recording, destination, recording.add(source.buffer.state()), size);
    // The buffer layout is filled in afterwards because record_copy() handles only what the three
    // texture copies have in common.
    recording.copies[copy].layout = source.layout;
    encoder.record(Op::CopyBufferToTexture).args[0] = copy;
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                            const Extent3d& size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_texture_to_buffer")) return;
    TV_ASSERT(source.texture && destination.buffer);
    if (!source.texture.usage().has(TextureUsage::CopySrc) || !destination.buffer.usage().has(BufferUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage",
                                        source.texture.label(), destination.buffer.label()));
    }
    // Replay subtracts this offset from the buffer size to get the room left, and this check keeps
    // that unsigned subtraction from wrapping. An offset equal to the size passes and leaves a
    // room of 0.
    if (destination.layout.offset > destination.buffer.size()) {
        return encoder.fail(fmt::format("copy to \"{}\" starts past its end", destination.buffer.label()));
    }
    Recording& recording = *encoder.recording;
    const std::uint32_t copy = record_copy(recording, source, recording.add(destination.buffer.state()), size);
    recording.copies[copy].layout = destination.layout;
    encoder.record(Op::CopyTextureToBuffer).args[0] = copy;
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& source,
                                             const TexelCopyTextureInfo& destination, const Extent3d& size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_texture_to_texture")) return;
    TV_ASSERT(source.texture && destination.texture);
    if (!source.texture.usage().has(TextureUsage::CopySrc) || !destination.texture.usage().has(TextureUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage",
                                        source.texture.label(), destination.texture.label()));
    }
    Recording& recording = *encoder.recording;
    const std::uint32_t copy = record_copy(recording, source, recording.add(destination.texture.state()), size);
    recording.copies[copy].other_mip_level = destination.mip_level;
    recording.copies[copy].other_origin = destination.origin;
    encoder.record(Op::CopyTextureToTexture).args[0] = copy;
}

void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset, std::optional<std::uint64_t> size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "clear_buffer")) return;
    TV_ASSERT(buffer);
    // Without a size, the clear runs to the end: offset 16 in a 64-byte buffer gives 48. An offset
    // past the end gives 0 here instead of a wrapped difference, and is then rejected by the range
    // check below.
    const std::uint64_t length = size.value_or(offset <= buffer.size() ? buffer.size() - offset : 0);
    if (!buffer.usage().has(BufferUsage::CopyDst) || offset % 4 != 0 || length % 4 != 0 || offset > buffer.size() ||
        length > buffer.size() - offset) {
        return encoder.fail(fmt::format("clear of \"{}\" needs COPY_DST usage and an aligned range", buffer.label()));
    }
    if (length == 0) return;
    Command& command = encoder.record(Op::ClearBuffer);
    command.object = encoder.recording->add(buffer.state());
    command.offset = offset;
    command.size = length;
}

void CommandEncoder::push_debug_group(std::string_view label) {
    // Refused while a pass is open; a pass has its own debug calls, which record the same
    // operations.
    if (!check_open(*state_, "push_debug_group")) return;
    state_->recording->add_text(state_->record(Op::PushDebugGroup), label);
}

void CommandEncoder::pop_debug_group() {
    if (!check_open(*state_, "pop_debug_group")) return;
    state_->record(Op::PopDebugGroup);
}

void CommandEncoder::insert_debug_marker(std::string_view label) {
    if (!check_open(*state_, "insert_debug_marker")) return;
    state_->recording->add_text(state_->record(Op::InsertDebugMarker), label);
}

std::size_t CommandEncoder::recorded_command_count() const { return state_->recording->commands.size(); }

// Returns a command buffer even after an error, and submit() is where an invalid one is turned
// away. Buffers from two calls share one state, so a second call also invalidates a first buffer
// that has not yet been submitted.
CommandBuffer CommandEncoder::finish() {
    internal::EncoderState& encoder = *state_;
    if (encoder.is_pass_open) encoder.fail("finish() while a pass is open");
    if (encoder.is_finished) encoder.fail("finish() called twice");
    encoder.is_finished = true;
    return CommandBuffer(state_);
}

// ---------------------------------------------------------------------------
// What both kinds of pass record
// ---------------------------------------------------------------------------

PassEncoder::PassEncoder(std::shared_ptr<internal::EncoderState> encoder, bool has_debug_group)
    : encoder_(std::move(encoder)), has_debug_group_(has_debug_group) {}

// Moving empties the source's encoder pointer, so the moved-from pass records nothing and cannot
// end the pass a second time.
PassEncoder::PassEncoder(PassEncoder&& other) noexcept
    : encoder_(std::move(other.encoder_)), has_debug_group_(other.has_debug_group_) {}

void PassEncoder::set_bind_group(std::uint32_t index, const BindGroup& group,
                                 std::span<const std::uint32_t> dynamic_offsets) {
    // A null encoder means that the pass was refused at the start, has ended or was moved from.
    // The other recording calls of a pass make the same test.
    if (!encoder_) return;
    TV_ASSERT(group);
    // The fixed bound of 8 holds even if the device allows more: with a device limit of 16, index
    // 9 is still refused. Replay uses the index directly, without checking it again.
    if (index >= encoder_->device->limits.max_bind_groups || index >= 8) {
        return encoder_->fail(fmt::format("bind group index {} exceeds maxBindGroups", index));
    }
    Recording& recording = *encoder_->recording;
    Command& command = encoder_->record(Op::SetBindGroup);
    command.object = recording.add(group.state());
    command.args[0] = index;
    // The caller's offsets are copied into a list shared by the whole recording, and the command
    // keeps start and count, since a span could dangle when the list grows. With three offsets
    // already stored, two new ones give start 3 and count 2. The start must be read before the
    // insert below.
    command.args[1] = static_cast<std::uint32_t>(recording.dynamic_offsets.size());
    command.args[2] = static_cast<std::uint32_t>(dynamic_offsets.size());
    recording.dynamic_offsets.insert(recording.dynamic_offsets.end(), dynamic_offsets.begin(), dynamic_offsets.end());
}

void PassEncoder::push_debug_group(std::string_view label) {
    if (!encoder_) return;
    encoder_->recording->add_text(encoder_->record(Op::PushDebugGroup), label);
}

void PassEncoder::pop_debug_group() {
    if (!encoder_) return;
    encoder_->record(Op::PopDebugGroup);
}

void PassEncoder::insert_debug_marker(std::string_view label) {
    if (!encoder_) return;
    encoder_->recording->add_text(encoder_->record(Op::InsertDebugMarker), label);
}

// Closes the pass and lets the encoder accept commands again.
void PassEncoder::end_pass(bool is_render) {
    if (!encoder_) return;
    encoder_->is_pass_open = false;
    encoder_->record(is_render ? Op::EndRenderPass : Op::EndComputePass).args[0] = has_debug_group_ ? 1 : 0;
    // Dropping the encoder comes last, since the lines above still need it. It turns a second end,
    // or any later recording call on this pass, into a no-op.
    encoder_.reset();
}

// ---------------------------------------------------------------------------
// Queue
// ---------------------------------------------------------------------------

namespace {

void replay_copy(const Recording& recording, const Command& command) {
    const internal::CopyRecord& copy = recording.copies[command.args[0]];
    const auto& texture = recording.get<internal::TextureState>(copy.texture);
    switch (command.op) {
        case Op::CopyBufferToTexture: {
            // While a buffer is bound to this target, GL reads the pixel pointer as an offset into
            // that buffer, which is why the layout offset is passed as a pointer.
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, recording.get<internal::BufferState>(copy.other).name);
            internal::transfer_texels(texture, copy.mip_level, copy.origin, copy.size, copy.layout,
                                      as_offset(copy.layout.offset), true, 0);
            // Without this, a later upload from ordinary memory would have its pointer taken for
            // an offset into this buffer.
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            break;
        }
        case Op::CopyTextureToBuffer: {
            const auto& buffer = recording.get<internal::BufferState>(copy.other);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer.name);
            // The room left in the buffer is a 64-bit number but GLsizei is a signed 32-bit one,
            // so it is capped: 5 GiB of room becomes 2147483647 instead of overflowing.
            const auto capacity =
                static_cast<GLsizei>(std::min<std::uint64_t>(buffer.size - copy.layout.offset, 0x7fffffff));
            internal::transfer_texels(texture, copy.mip_level, copy.origin, copy.size, copy.layout,
                                      as_offset(copy.layout.offset), false, capacity);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            break;
        }
        // Only CopyTextureToTexture reaches this case, because replay() sends just the three
        // texture copies here. The other object is therefore a texture, not a buffer.
        default: {
            const auto& destination = recording.get<internal::TextureState>(copy.other);
            glCopyImageSubData(texture.name, texture.target, static_cast<GLint>(copy.mip_level),
                               static_cast<GLint>(copy.origin.x), static_cast<GLint>(copy.origin.y),
                               static_cast<GLint>(copy.origin.z), destination.name, destination.target,
                               static_cast<GLint>(copy.other_mip_level), static_cast<GLint>(copy.other_origin.x),
                               static_cast<GLint>(copy.other_origin.y), static_cast<GLint>(copy.other_origin.z),
                               static_cast<GLsizei>(copy.size.width), static_cast<GLsizei>(copy.size.height),
                               static_cast<GLsizei>(copy.size.depth_or_array_layers));
            break;
        }
    }
}

// Carries out one record. Copies, clears, debug calls and bind group changes are handled here, and
// the rest goes to the compute or the render replay.
void replay(Replay& replay, const Command& command) {
    const Recording& recording = *replay.recording;
    switch (command.op) {
        case Op::SetBindGroup: {
            const std::uint32_t index = command.args[0];
            // Setting a group issues no GL calls; it is only remembered, and a later one at the
            // same index replaces it. apply_bind_groups() does the binding, once the pipeline
            // layout is known. Pointer and span refer to the recording, which must stay unchanged
            // until the replay is over.
            replay.groups[index] = &recording.get<internal::BindGroupState>(command.object);
            replay.dynamic_offsets[index] =
                std::span(recording.dynamic_offsets).subspan(command.args[1], command.args[2]);
            break;
        }
        case Op::CopyBufferToBuffer:
            glCopyNamedBufferSubData(recording.get<internal::BufferState>(command.object).name,
                                     recording.get<internal::BufferState>(command.object2).name,
                                     static_cast<GLintptr>(command.offset), static_cast<GLintptr>(command.offset2),
                                     static_cast<GLsizeiptr>(command.size));
            break;
        case Op::CopyBufferToTexture:
        case Op::CopyTextureToBuffer:
        case Op::CopyTextureToTexture: replay_copy(recording, command); break;
        case Op::ClearBuffer:
            // A null data pointer makes GL fill the range with zeros. The one-byte format lets
            // offset and size be given directly in bytes.
            glClearNamedBufferSubData(recording.get<internal::BufferState>(command.object).name, GL_R8,
                                      static_cast<GLintptr>(command.offset), static_cast<GLsizeiptr>(command.size),
                                      GL_RED, GL_UNSIGNED_BYTE, nullptr);
            break;
        case Op::PushDebugGroup: internal::push_debug_group(recording.text_of(command)); break;
        case Op::PopDebugGroup: glPopDebugGroup(); break;
        case Op::InsertDebugMarker: internal::insert_debug_marker(recording.text_of(command)); break;
        case Op::BeginComputePass:
        case Op::EndComputePass:
        case Op::SetComputePipeline:
        case Op::Dispatch:
        case Op::DispatchIndirect: internal::replay_compute_command(replay, command); break;
        // Whatever is not listed above counts as a render command, so a new compute operation has
        // to be added to the list above to reach the compute replay.
        default: internal::replay_render_command(replay, command); break;
    }
}

}  // namespace

void Queue::submit(std::span<const CommandBuffer> buffers) {
    // The GL calls below act on the current context, so this must come before any replay.
    device_->make_current();
    for (const CommandBuffer& buffer : buffers) {
        internal::EncoderState* encoder = buffer.state().get();
        TV_ASSERT(encoder != nullptr);
        // A command buffer can be submitted once, and only if it was finished without errors. A
        // refused one is reported and skipped, while the others in the same call still run.
        if (encoder->is_submitted || !encoder->is_finished || !encoder->is_valid) {
            device_->report(ErrorType::Validation,
                            fmt::format("Command buffer \"{}\" is {} and was not submitted", encoder->label,
                                        encoder->is_submitted ? "already submitted" : "invalid"));
            continue;
        }
        encoder->is_submitted = true;
        // Each command buffer gets a fresh replay state, so bind groups set in one do not carry
        // over into the next.
        Replay state;
        state.device = device_.get();
        state.recording = encoder->recording.get();
        for (const Command& command : encoder->recording->commands) replay(state, command);
        // Leaves no program or vertex array bound for the GL code that runs next.
        glUseProgram(0);
        glBindVertexArray(0);
        // The recording holds the objects it used; release them now and keep
        // its capacity for the next encoder.
        encoder->recording->clear();
    }
    // Runs once, after all the buffers have been handled, and also when each of them was refused
    // or the list was empty.
    device_->run_pending_callbacks();
}

// Does not call the callback at once, even if no work is outstanding. It joins the device's list,
// which submit() has run at its end.
void Queue::on_submitted_work_done(std::function<void()> callback) {
    device_->pending_callbacks.push_back(std::move(callback));
}

}  // namespace tv::gpu
