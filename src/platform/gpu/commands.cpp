// Command encoders, render passes and queue submission.
//
// Recording checks what can be checked on the CPU and stores each command as
// a closure over the handles it uses (which keeps them alive until the
// command buffer is gone). Submission replays the closures in order on the
// device's context; GL runs them in that order, and memory barriers after
// every dispatch and render pass make shader writes visible to whatever
// reads next, as WebGPU's usage scopes do.

#include <epoxy/gl.h>

#include "base/assert.h"
#include "base/log.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {
namespace internal {

void EncoderState::fail(std::string message) {
    device->report(ErrorType::Validation, fmt::format("Command encoder \"{}\": {}", label, message));
    is_valid = false;
}

namespace {

bool same_entry(const BindGroupLayoutEntry& a, const BindGroupLayoutEntry& b) {
    if (a.binding != b.binding || a.visibility != b.visibility || a.type.index() != b.type.index()) return false;
    if (const auto* x = std::get_if<BufferBindingLayout>(&a.type)) {
        const auto& y = std::get<BufferBindingLayout>(b.type);
        return x->type == y.type && x->has_dynamic_offset == y.has_dynamic_offset;
    }
    return true;
}

// Bind group layouts match by content, so that a group made against one copy
// of a layout serves a pipeline built with another.
bool is_compatible(const BindGroupLayoutState& a, const BindGroupLayoutState& b) {
    if (&a == &b) return true;
    if (a.entries.size() != b.entries.size()) return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (!same_entry(a.entries[i], b.entries[i])) return false;
    }
    return true;
}

const BindingResource* find_resource(const BindGroupState& group, std::uint32_t binding) {
    for (const auto& entry : group.entries) {
        if (entry.binding == binding) return &entry.resource;
    }
    return nullptr;
}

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

bool apply_bind_groups(Replay& replay, const PipelineLayoutState& layout, std::string_view what) {
    for (std::size_t group_index = 0; group_index < layout.slots.size(); ++group_index) {
        const auto& group = replay.groups[group_index];
        if (!group || !is_compatible(*group->layout, *layout.groups[group_index])) {
            replay.device->report(ErrorType::Validation,
                                  fmt::format("{}: bind group {} is {} the pipeline layout", what, group_index,
                                              group ? "incompatible with" : "missing for"));
            return false;
        }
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
                        const auto& offsets = replay.dynamic_offsets[group_index];
                        if (dynamic_index < offsets.size()) offset += offsets[dynamic_index];
                        ++dynamic_index;
                    }
                    const std::uint64_t buffer_size = binding->buffer.size();
                    const std::uint64_t size = binding->size.value_or(buffer_size - binding->offset);
                    glBindBufferRange(slot.kind == SlotKind::UniformBuffer ? GL_UNIFORM_BUFFER : GL_SHADER_STORAGE_BUFFER,
                                      slot.slot, binding->buffer.state()->name, static_cast<GLintptr>(offset),
                                      static_cast<GLsizeiptr>(size));
                    break;
                }
                case SlotKind::Texture: {
                    const auto* view = std::get_if<TextureView>(resource);
                    if (view == nullptr || !*view) return false;
                    glBindTextureUnit(slot.slot, view->state()->name);
                    GLuint sampler = replay.device->context->default_sampler;
                    if (slot.sampler) {
                        if (const BindingResource* s = find_resource(*group, *slot.sampler)) {
                            if (const auto* sampler_handle = std::get_if<Sampler>(s)) sampler = sampler_handle->state()->name;
                        }
                    }
                    glBindSampler(slot.slot, sampler);
                    break;
                }
                case SlotKind::StorageTexture: {
                    const auto* view = std::get_if<TextureView>(resource);
                    if (view == nullptr || !*view) return false;
                    const TextureViewState& v = *view->state();
                    const bool is_layered = v.array_layer_count > 1 || v.dimension == TextureViewDimension::D3;
                    glBindImageTexture(slot.slot, v.name, 0, is_layered ? GL_TRUE : GL_FALSE, 0,
                                       image_access(*group->layout, slot.binding), gl_format(v.format).internal_format);
                    break;
                }
                case SlotKind::Sampler: break;
            }
        }
    }
    return true;
}

void push_debug_group(std::string_view label) {
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(label.size()), label.data());
}

void insert_debug_marker(std::string_view label) {
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0, GL_DEBUG_SEVERITY_NOTIFICATION,
                         static_cast<GLsizei>(label.size()), label.data());
}

}  // namespace internal

namespace {

using internal::Replay;

bool has(std::uint32_t usage, std::uint32_t bit) { return (usage & bit) != 0; }

GLenum gl_mode(PrimitiveTopology topology) {
    switch (topology) {
        case PrimitiveTopology::PointList: return GL_POINTS;
        case PrimitiveTopology::LineList: return GL_LINES;
        case PrimitiveTopology::LineStrip: return GL_LINE_STRIP;
        case PrimitiveTopology::TriangleList: return GL_TRIANGLES;
        case PrimitiveTopology::TriangleStrip: return GL_TRIANGLE_STRIP;
    }
    return GL_TRIANGLES;
}

GLenum gl_blend_factor(BlendFactor factor) {
    switch (factor) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::Src: return GL_SRC_COLOR;
        case BlendFactor::OneMinusSrc: return GL_ONE_MINUS_SRC_COLOR;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::Dst: return GL_DST_COLOR;
        case BlendFactor::OneMinusDst: return GL_ONE_MINUS_DST_COLOR;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        case BlendFactor::OneMinusDstAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case BlendFactor::SrcAlphaSaturated: return GL_SRC_ALPHA_SATURATE;
        case BlendFactor::Constant: return GL_CONSTANT_COLOR;
        case BlendFactor::OneMinusConstant: return GL_ONE_MINUS_CONSTANT_COLOR;
    }
    return GL_ONE;
}

GLenum gl_blend_operation(BlendOperation operation) {
    switch (operation) {
        case BlendOperation::Add: return GL_FUNC_ADD;
        case BlendOperation::Subtract: return GL_FUNC_SUBTRACT;
        case BlendOperation::ReverseSubtract: return GL_FUNC_REVERSE_SUBTRACT;
        case BlendOperation::Min: return GL_MIN;
        case BlendOperation::Max: return GL_MAX;
    }
    return GL_FUNC_ADD;
}

void apply_render_pipeline(const internal::RenderPipelineState& pipeline, const Replay& replay) {
    glUseProgram(pipeline.program);
    glBindVertexArray(pipeline.vertex_array);
    const PrimitiveState& primitive = pipeline.primitive;
    if (primitive.cull_mode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    // See internal/gl_context.cpp: the clip control keeps clip-space winding.
    glFrontFace(primitive.front_face == FrontFace::Ccw ? GL_CCW : GL_CW);
    glPolygonMode(GL_FRONT_AND_BACK, primitive.polygon_mode == PolygonMode::Fill   ? GL_FILL
                                     : primitive.polygon_mode == PolygonMode::Line ? GL_LINE
                                                                                   : GL_POINT);
    const bool is_strip = primitive.topology == PrimitiveTopology::LineStrip ||
                          primitive.topology == PrimitiveTopology::TriangleStrip;
    if (is_strip) {
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    } else {
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    }
    if (primitive.unclipped_depth) {
        glEnable(GL_DEPTH_CLAMP);
    } else {
        glDisable(GL_DEPTH_CLAMP);
    }
    if (pipeline.depth_stencil && replay.has_depth_attachment) {
        const DepthStencilState& depth = *pipeline.depth_stencil;
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(internal::gl_compare(depth.depth_compare));
        glDepthMask(depth.depth_write_enabled ? GL_TRUE : GL_FALSE);
        if (depth.bias.constant != 0 || depth.bias.slope_scale != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glPolygonOffset(depth.bias.slope_scale, static_cast<float>(depth.bias.constant));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
    } else {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    for (std::size_t i = 0; i < pipeline.targets.size(); ++i) {
        const auto index = static_cast<GLuint>(i);
        const auto& target = pipeline.targets[i];
        if (!target) {
            glColorMaski(index, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            continue;
        }
        const std::uint32_t mask = target->write_mask;
        glColorMaski(index, has(mask, ColorWrite::Red), has(mask, ColorWrite::Green), has(mask, ColorWrite::Blue),
                     has(mask, ColorWrite::Alpha));
        if (target->blend) {
            const BlendState& blend = *target->blend;
            glEnablei(GL_BLEND, index);
            glBlendFuncSeparatei(index, gl_blend_factor(blend.color.src_factor), gl_blend_factor(blend.color.dst_factor),
                                 gl_blend_factor(blend.alpha.src_factor), gl_blend_factor(blend.alpha.dst_factor));
            glBlendEquationSeparatei(index, gl_blend_operation(blend.color.operation),
                                     gl_blend_operation(blend.alpha.operation));
        } else {
            glDisablei(GL_BLEND, index);
        }
    }
}

// Binds everything a draw needs; false when the draw must be skipped.
bool prepare_draw(Replay& replay, std::uint32_t first_instance) {
    if (replay.is_pass_skipped) return false;
    const auto& pipeline = replay.render_pipeline;
    if (!pipeline) {
        replay.device->report(ErrorType::Validation, "Draw without a pipeline");
        return false;
    }
    if (!pipeline->is_valid) return false;  // its failure was reported when it was created
    if (!internal::apply_bind_groups(replay, *pipeline->layout, fmt::format("Draw with \"{}\"", pipeline->label))) {
        return false;
    }
    for (std::size_t slot = 0; slot < pipeline->vertex_strides.size(); ++slot) {
        const internal::BoundBuffer& bound = replay.vertex_buffers[slot];
        if (!bound.buffer) {
            replay.device->report(ErrorType::Validation,
                                  fmt::format("Draw with \"{}\": no vertex buffer in slot {}", pipeline->label, slot));
            return false;
        }
        glVertexArrayVertexBuffer(pipeline->vertex_array, static_cast<GLuint>(slot), bound.buffer->name,
                                  static_cast<GLintptr>(bound.offset), static_cast<GLsizei>(pipeline->vertex_strides[slot]));
    }
    if (pipeline->first_instance_location >= 0) {
        glProgramUniform1i(pipeline->program, pipeline->first_instance_location, static_cast<GLint>(first_instance));
    }
    return true;
}

bool prepare_indexed(Replay& replay) {
    if (!replay.index_buffer.buffer) {
        replay.device->report(ErrorType::Validation, "Indexed draw without an index buffer");
        return false;
    }
    glVertexArrayElementBuffer(replay.render_pipeline->vertex_array, replay.index_buffer.buffer->name);
    return true;
}

GLenum index_type(IndexFormat format) { return format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT; }
std::uint64_t index_size(IndexFormat format) { return format == IndexFormat::Uint16 ? 2 : 4; }

const void* as_offset(std::uint64_t offset) { return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset)); }

// Size of one mip level of the texture behind a view.
Extent3d view_extent(const internal::TextureViewState& view) {
    const Extent3d size = view.texture->descriptor.size;
    return {std::max(1u, size.width >> view.base_mip_level), std::max(1u, size.height >> view.base_mip_level), 1};
}

void attach(GLuint framebuffer, GLenum attachment, const internal::TextureViewState& view) {
    // A view that owns a GL view texture starts at its own level and layer 0.
    const GLint level = view.owns_name ? 0 : static_cast<GLint>(view.base_mip_level);
    const std::uint32_t layers = view.texture->descriptor.size.depth_or_array_layers;
    if (!view.owns_name && layers > 1) {
        glNamedFramebufferTextureLayer(framebuffer, attachment, view.name, level,
                                       static_cast<GLint>(view.base_array_layer));
    } else {
        glNamedFramebufferTexture(framebuffer, attachment, view.name, level);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Command encoder
// ---------------------------------------------------------------------------

namespace {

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

}  // namespace

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "begin_render_pass")) return RenderPass(nullptr);
    std::optional<Extent3d> extent;
    bool has_depth = false;
    for (const auto& attachment : descriptor.color_attachments) {
        if (!attachment) continue;
        TV_ASSERT(attachment->view);
        const auto& view = *attachment->view.state();
        if (!has(view.texture->descriptor.usage, TextureUsage::RenderAttachment)) {
            encoder.fail(fmt::format("render pass \"{}\": texture \"{}\" lacks RENDER_ATTACHMENT usage",
                                     descriptor.label, view.texture->descriptor.label));
        }
        if (!extent) extent = view_extent(view);
    }
    if (descriptor.depth_stencil_attachment) {
        TV_ASSERT(descriptor.depth_stencil_attachment->view);
        has_depth = true;
        if (!extent) extent = view_extent(*descriptor.depth_stencil_attachment->view.state());
    }
    if (!extent) encoder.fail(fmt::format("render pass \"{}\" has no attachment", descriptor.label));
    encoder.is_pass_open = true;
    const Extent3d size = extent.value_or(Extent3d{});
    encoder.commands.push_back([descriptor, size, has_depth](Replay& replay) {
        if (!descriptor.label.empty()) internal::push_debug_group(descriptor.label);
        GLuint framebuffer = 0;
        glCreateFramebuffers(1, &framebuffer);
        std::vector<GLenum> draw_buffers;
        for (std::size_t i = 0; i < descriptor.color_attachments.size(); ++i) {
            const auto& attachment = descriptor.color_attachments[i];
            if (!attachment) {
                draw_buffers.push_back(GL_NONE);
                continue;
            }
            attach(framebuffer, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), *attachment->view.state());
            draw_buffers.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
        }
        if (draw_buffers.empty()) {
            glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
        } else {
            glNamedFramebufferDrawBuffers(framebuffer, static_cast<GLsizei>(draw_buffers.size()), draw_buffers.data());
        }
        if (descriptor.depth_stencil_attachment) {
            const auto& view = *descriptor.depth_stencil_attachment->view.state();
            const bool has_stencil = view.texture->descriptor.format == TextureFormat::Depth24PlusStencil8;
            attach(framebuffer, has_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, view);
        }
        replay.framebuffer = framebuffer;
        replay.target_width = size.width;
        replay.target_height = size.height;
        replay.has_depth_attachment = has_depth;
        replay.is_pass_skipped = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
        if (replay.is_pass_skipped) {
            replay.device->report(ErrorType::Validation,
                                  fmt::format("Render pass \"{}\": the attachments do not form a complete framebuffer",
                                              descriptor.label));
            return;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height));
        glDepthRangef(0.0f, 1.0f);
        glDisable(GL_SCISSOR_TEST);
        glBlendColor(0, 0, 0, 0);
        for (std::size_t i = 0; i < descriptor.color_attachments.size(); ++i) {
            const auto& attachment = descriptor.color_attachments[i];
            if (!attachment || attachment->ops.load != LoadOp::Clear) continue;
            const auto index = static_cast<GLuint>(i);
            glColorMaski(index, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            const Color& c = attachment->clear_value;
            const TextureFormat format = attachment->view.state()->format;
            if (format == TextureFormat::R32Uint || format == TextureFormat::Rg32Uint ||
                format == TextureFormat::Rgba32Uint) {
                const GLuint value[4] = {static_cast<GLuint>(c.r), static_cast<GLuint>(c.g), static_cast<GLuint>(c.b),
                                         static_cast<GLuint>(c.a)};
                glClearNamedFramebufferuiv(framebuffer, GL_COLOR, static_cast<GLint>(i), value);
            } else if (format == TextureFormat::R32Sint) {
                const GLint value[4] = {static_cast<GLint>(c.r), static_cast<GLint>(c.g), static_cast<GLint>(c.b),
                                        static_cast<GLint>(c.a)};
                glClearNamedFramebufferiv(framebuffer, GL_COLOR, static_cast<GLint>(i), value);
            } else {
                const GLfloat value[4] = {static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g),
                                          static_cast<GLfloat>(c.b), static_cast<GLfloat>(c.a)};
                glClearNamedFramebufferfv(framebuffer, GL_COLOR, static_cast<GLint>(i), value);
            }
        }
        if (descriptor.depth_stencil_attachment) {
            const auto& depth = *descriptor.depth_stencil_attachment;
            if (depth.depth_ops && depth.depth_ops->load == LoadOp::Clear) {
                glDepthMask(GL_TRUE);
                const GLfloat value = depth.depth_clear_value;
                glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &value);
            }
            if (depth.stencil_ops && depth.stencil_ops->load == LoadOp::Clear) {
                glStencilMask(0xFF);
                const auto value = static_cast<GLint>(depth.stencil_clear_value);
                glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &value);
            }
        }
    });
    return RenderPass(state_, !descriptor.label.empty());
}

ComputePass CommandEncoder::begin_compute_pass(const ComputePassDescriptor& descriptor) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "begin_compute_pass")) return ComputePass(nullptr);
    encoder.is_pass_open = true;
    encoder.commands.push_back([label = descriptor.label](Replay& replay) {
        replay.compute_pipeline.reset();
        if (!label.empty()) internal::push_debug_group(label);
    });
    return ComputePass(state_, !descriptor.label.empty());
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                                           const Buffer& destination, std::uint64_t destination_offset,
                                           std::uint64_t size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_buffer_to_buffer")) return;
    TV_ASSERT(source && destination);
    if (!has(source.usage(), BufferUsage::CopySrc) || !has(destination.usage(), BufferUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage", source.label(),
                                        destination.label()));
    }
    if (source_offset % 4 != 0 || destination_offset % 4 != 0 || size % 4 != 0 || source_offset > source.size() ||
        size > source.size() - source_offset || destination_offset > destination.size() ||
        size > destination.size() - destination_offset) {
        return encoder.fail(fmt::format("copy of {} bytes from \"{}\"+{} to \"{}\"+{} is misaligned or out of range",
                                        size, source.label(), source_offset, destination.label(), destination_offset));
    }
    if (size == 0) return;
    encoder.commands.push_back([source, destination, source_offset, destination_offset, size](Replay&) {
        glCopyNamedBufferSubData(source.state()->name, destination.state()->name, static_cast<GLintptr>(source_offset),
                                 static_cast<GLintptr>(destination_offset), static_cast<GLsizeiptr>(size));
    });
}

void CommandEncoder::copy_buffer_to_texture(const TexelCopyBufferInfo& source, const TexelCopyTextureInfo& destination,
                                            const Extent3d& size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_buffer_to_texture")) return;
    TV_ASSERT(source.buffer && destination.texture);
    if (!has(source.buffer.usage(), BufferUsage::CopySrc) ||
        !has(destination.texture.usage(), TextureUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage",
                                        source.buffer.label(), destination.texture.label()));
    }
    encoder.commands.push_back([source, destination, size](Replay&) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, source.buffer.state()->name);
        internal::transfer_texels(*destination.texture.state(), destination.mip_level, destination.origin, size,
                                  source.layout, as_offset(source.layout.offset), true, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    });
}

void CommandEncoder::copy_texture_to_buffer(const TexelCopyTextureInfo& source, const TexelCopyBufferInfo& destination,
                                            const Extent3d& size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_texture_to_buffer")) return;
    TV_ASSERT(source.texture && destination.buffer);
    if (!has(source.texture.usage(), TextureUsage::CopySrc) ||
        !has(destination.buffer.usage(), BufferUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage",
                                        source.texture.label(), destination.buffer.label()));
    }
    if (destination.layout.offset > destination.buffer.size()) {
        return encoder.fail(fmt::format("copy to \"{}\" starts past its end", destination.buffer.label()));
    }
    encoder.commands.push_back([source, destination, size](Replay&) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, destination.buffer.state()->name);
        const auto capacity = static_cast<GLsizei>(
            std::min<std::uint64_t>(destination.buffer.size() - destination.layout.offset, 0x7fffffff));
        internal::transfer_texels(*source.texture.state(), source.mip_level, source.origin, size, destination.layout,
                                  as_offset(destination.layout.offset), false, capacity);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    });
}

void CommandEncoder::copy_texture_to_texture(const TexelCopyTextureInfo& source,
                                             const TexelCopyTextureInfo& destination, const Extent3d& size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "copy_texture_to_texture")) return;
    TV_ASSERT(source.texture && destination.texture);
    if (!has(source.texture.usage(), TextureUsage::CopySrc) ||
        !has(destination.texture.usage(), TextureUsage::CopyDst)) {
        return encoder.fail(fmt::format("copy from \"{}\" to \"{}\" needs COPY_SRC and COPY_DST usage",
                                        source.texture.label(), destination.texture.label()));
    }
    encoder.commands.push_back([source, destination, size](Replay&) {
        const auto& s = *source.texture.state();
        const auto& d = *destination.texture.state();
        glCopyImageSubData(s.name, s.target, static_cast<GLint>(source.mip_level), static_cast<GLint>(source.origin.x),
                           static_cast<GLint>(source.origin.y), static_cast<GLint>(source.origin.z), d.name, d.target,
                           static_cast<GLint>(destination.mip_level), static_cast<GLint>(destination.origin.x),
                           static_cast<GLint>(destination.origin.y), static_cast<GLint>(destination.origin.z),
                           static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height),
                           static_cast<GLsizei>(size.depth_or_array_layers));
    });
}

void CommandEncoder::clear_buffer(const Buffer& buffer, std::uint64_t offset, std::optional<std::uint64_t> size) {
    internal::EncoderState& encoder = *state_;
    if (!check_open(encoder, "clear_buffer")) return;
    TV_ASSERT(buffer);
    const std::uint64_t length = size.value_or(offset <= buffer.size() ? buffer.size() - offset : 0);
    if (!has(buffer.usage(), BufferUsage::CopyDst) || offset % 4 != 0 || length % 4 != 0 || offset > buffer.size() ||
        length > buffer.size() - offset) {
        return encoder.fail(fmt::format("clear of \"{}\" needs COPY_DST usage and an aligned range", buffer.label()));
    }
    if (length == 0) return;
    encoder.commands.push_back([buffer, offset, length](Replay&) {
        glClearNamedBufferSubData(buffer.state()->name, GL_R8, static_cast<GLintptr>(offset),
                                  static_cast<GLsizeiptr>(length), GL_RED, GL_UNSIGNED_BYTE, nullptr);
    });
}

void CommandEncoder::push_debug_group(std::string_view label) {
    if (!check_open(*state_, "push_debug_group")) return;
    state_->commands.push_back([label = std::string(label)](Replay&) { internal::push_debug_group(label); });
}

void CommandEncoder::pop_debug_group() {
    if (!check_open(*state_, "pop_debug_group")) return;
    state_->commands.push_back([](Replay&) { glPopDebugGroup(); });
}

void CommandEncoder::insert_debug_marker(std::string_view label) {
    if (!check_open(*state_, "insert_debug_marker")) return;
    state_->commands.push_back([label = std::string(label)](Replay&) { internal::insert_debug_marker(label); });
}

std::size_t CommandEncoder::recorded_command_count() const { return state_->commands.size(); }

CommandBuffer CommandEncoder::finish() {
    internal::EncoderState& encoder = *state_;
    if (encoder.is_pass_open) encoder.fail("finish() while a pass is open");
    if (encoder.is_finished) encoder.fail("finish() called twice");
    encoder.is_finished = true;
    return CommandBuffer(state_);
}

// ---------------------------------------------------------------------------
// Render pass
// ---------------------------------------------------------------------------

RenderPass::RenderPass(std::shared_ptr<internal::EncoderState> encoder, bool has_debug_group)
    : encoder_(std::move(encoder)), has_debug_group_(has_debug_group) {}
RenderPass::RenderPass(RenderPass&& other) noexcept
    : encoder_(std::move(other.encoder_)), has_debug_group_(other.has_debug_group_) {}
RenderPass::~RenderPass() { end(); }

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!encoder_) return;
    TV_ASSERT(pipeline);
    encoder_->commands.push_back([pipeline = pipeline.state()](Replay& replay) {
        replay.render_pipeline = pipeline;
        if (!replay.is_pass_skipped && pipeline->is_valid) apply_render_pipeline(*pipeline, replay);
    });
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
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

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    if (slot >= 16 || !has(buffer.usage(), BufferUsage::Vertex)) {
        return encoder_->fail(fmt::format("vertex buffer \"{}\" in slot {}: needs VERTEX usage and a slot below 16",
                                          buffer.label(), slot));
    }
    encoder_->commands.push_back([slot, buffer = buffer.state(), offset](Replay& replay) {
        replay.vertex_buffers[slot] = {buffer, offset};
    });
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    if (!has(buffer.usage(), BufferUsage::Index) || offset % index_size(format) != 0) {
        return encoder_->fail(fmt::format("index buffer \"{}\": needs INDEX usage and an aligned offset", buffer.label()));
    }
    encoder_->commands.push_back([buffer = buffer.state(), format, offset](Replay& replay) {
        replay.index_buffer = {buffer, offset};
        replay.index_format = format;
    });
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    if (!encoder_) return;
    encoder_->commands.push_back([=](Replay& replay) {
        if (replay.is_pass_skipped) return;
        glViewportIndexedf(0, x, y, width, height);
        glDepthRangef(min_depth, max_depth);
    });
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    if (!encoder_) return;
    encoder_->commands.push_back([=](Replay& replay) {
        if (replay.is_pass_skipped) return;
        glEnable(GL_SCISSOR_TEST);
        glScissor(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                  static_cast<GLsizei>(height));
    });
}

void RenderPass::set_blend_constant(const Color& color) {
    if (!encoder_) return;
    encoder_->commands.push_back([color](Replay&) {
        glBlendColor(static_cast<float>(color.r), static_cast<float>(color.g), static_cast<float>(color.b),
                     static_cast<float>(color.a));
    });
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    if (!encoder_) return;
    encoder_->commands.push_back([=](Replay& replay) {
        if (!prepare_draw(replay, first_instance)) return;
        glDrawArraysInstancedBaseInstance(gl_mode(replay.render_pipeline->primitive.topology),
                                          static_cast<GLint>(first_vertex), static_cast<GLsizei>(vertex_count),
                                          static_cast<GLsizei>(instance_count), first_instance);
    });
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    if (!encoder_) return;
    encoder_->commands.push_back([=](Replay& replay) {
        if (!prepare_draw(replay, first_instance) || !prepare_indexed(replay)) return;
        const std::uint64_t offset = replay.index_buffer.offset + std::uint64_t{first_index} * index_size(replay.index_format);
        glDrawElementsInstancedBaseVertexBaseInstance(gl_mode(replay.render_pipeline->primitive.topology),
                                                      static_cast<GLsizei>(index_count), index_type(replay.index_format),
                                                      as_offset(offset), static_cast<GLsizei>(instance_count),
                                                      base_vertex, first_instance);
    });
}

void RenderPass::draw_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    if (!has(buffer.usage(), BufferUsage::Indirect) || offset % 4 != 0 || offset > buffer.size() ||
        buffer.size() - offset < sizeof(DrawIndirectArgs)) {
        return encoder_->fail(fmt::format("indirect buffer \"{}\": needs INDIRECT usage and 16 bytes at an aligned offset",
                                          buffer.label()));
    }
    encoder_->commands.push_back([buffer = buffer.state(), offset](Replay& replay) {
        if (!prepare_draw(replay, 0)) return;
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer->name);
        glDrawArraysIndirect(gl_mode(replay.render_pipeline->primitive.topology), as_offset(offset));
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    });
}

void RenderPass::draw_indexed_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    if (!has(buffer.usage(), BufferUsage::Indirect) || offset % 4 != 0 || offset > buffer.size() ||
        buffer.size() - offset < sizeof(DrawIndexedIndirectArgs)) {
        return encoder_->fail(fmt::format("indirect buffer \"{}\": needs INDIRECT usage and 20 bytes at an aligned offset",
                                          buffer.label()));
    }
    encoder_->commands.push_back([buffer = buffer.state(), offset](Replay& replay) {
        if (!prepare_draw(replay, 0) || !prepare_indexed(replay)) return;
        // GL's indirect indexed draws read indices from the start of the
        // element buffer; an index buffer bound at an offset cannot be used.
        if (replay.index_buffer.offset != 0) {
            replay.device->report(ErrorType::Validation,
                                  "draw_indexed_indirect needs its index buffer bound at offset 0");
            return;
        }
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer->name);
        glDrawElementsIndirect(gl_mode(replay.render_pipeline->primitive.topology), index_type(replay.index_format),
                               as_offset(offset));
        glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
    });
}

void RenderPass::push_debug_group(std::string_view label) {
    if (!encoder_) return;
    encoder_->commands.push_back([label = std::string(label)](Replay&) { internal::push_debug_group(label); });
}

void RenderPass::pop_debug_group() {
    if (!encoder_) return;
    encoder_->commands.push_back([](Replay&) { glPopDebugGroup(); });
}

void RenderPass::insert_debug_marker(std::string_view label) {
    if (!encoder_) return;
    encoder_->commands.push_back([label = std::string(label)](Replay&) { internal::insert_debug_marker(label); });
}

void RenderPass::end() {
    if (!encoder_) return;
    encoder_->is_pass_open = false;
    encoder_->commands.push_back([has_group = has_debug_group_](Replay& replay) {
        if (replay.framebuffer != 0) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &replay.framebuffer);
            replay.framebuffer = 0;
        }
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        replay.render_pipeline.reset();
        replay.groups = {};
        replay.vertex_buffers = {};
        replay.index_buffer = {};
        replay.is_pass_skipped = false;
        if (has_group) glPopDebugGroup();
    });
    encoder_.reset();
}

// ---------------------------------------------------------------------------
// Queue
// ---------------------------------------------------------------------------

void Queue::submit(std::span<const CommandBuffer> buffers) {
    device_->make_current();
    for (const CommandBuffer& buffer : buffers) {
        internal::EncoderState* encoder = buffer.state().get();
        TV_ASSERT(encoder != nullptr);
        if (encoder->is_submitted || !encoder->is_finished || !encoder->is_valid) {
            device_->report(ErrorType::Validation,
                            fmt::format("Command buffer \"{}\" is {} and was not submitted", encoder->label,
                                        encoder->is_submitted ? "already submitted" : "invalid"));
            continue;
        }
        encoder->is_submitted = true;
        Replay replay;
        replay.device = device_.get();
        for (auto& command : encoder->commands) command(replay);
        glUseProgram(0);
        glBindVertexArray(0);
        // The commands hold the handles they use; release them now.
        std::vector<internal::Command>().swap(encoder->commands);
    }
    device_->run_pending_callbacks();
}

void Queue::on_submitted_work_done(std::function<void()> callback) {
    device_->pending_callbacks.push_back(std::move(callback));
}

}  // namespace tv::gpu
