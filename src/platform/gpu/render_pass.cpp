// Render passes: what they record, and their replay at submission (the
// framebuffer of the pass, pipeline state, draws).

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "base/assert.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {
namespace {

using internal::Command;
using internal::Op;
using internal::Recording;
using internal::Replay;

using internal::as_offset;
// Turns RenderPass calls into commands and later replays those commands as GL calls. The
// RenderPass methods check what can be known while recording, add the objects they use to the
// recording and pack numbers into the command's args, so each method and its case in
// replay_render_command must agree on the order of args. During replay, begin_render_pass builds a
// framebuffer, state commands update the shared Replay, and draws go through prepare_draw, which
// checks and binds what they need. end_render_pass deletes the framebuffer and resets that state
// for the next pass.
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

// The colour factors also serve the alpha channel: GL takes the alpha component when such a factor
// is used there, so Src means source alpha in an alpha blend. Constant refers to the colour last
// set with glBlendColor.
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

// GL state outlives a pipeline, so every switch is set explicitly in both directions; leaving out
// a disable would let the previous pipeline's setting leak into this one. It has to run after
// begin_render_pass, which sets has_depth_attachment.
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
    // With restart enabled, the largest index of the type (0xFFFF or 0xFFFFFFFF) ends a strip and
    // begins a new one. For lists it is turned off, so that value stays an ordinary index.
    const bool is_strip =
        primitive.topology == PrimitiveTopology::LineStrip || primitive.topology == PrimitiveTopology::TriangleStrip;
    if (is_strip) {
        glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    } else {
        glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    }
    // Depth clamping keeps geometry beyond the near and far planes and clamps its depth instead of
    // clipping it.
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
        // Offsets are enabled for filled and line polygons alike, since the polygon mode can be
        // either. glPolygonOffset takes the slope factor first and the constant second.
        if (depth.bias.constant != 0 || depth.bias.slope_scale != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glPolygonOffset(depth.bias.slope_scale, static_cast<float>(depth.bias.constant));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
        }
    } else {
        // The depth mask stays off after this, which is why begin_render_pass turns it on again
        // before clearing depth.
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
    }
    for (std::size_t i = 0; i < pipeline.targets.size(); ++i) {
        const auto index = static_cast<GLuint>(i);
        const auto& target = pipeline.targets[i];
        // An empty target keeps its index but writes nothing. Its blend state can stay as it is,
        // because masked output never reaches the attachment.
        if (!target) {
            glColorMaski(index, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            continue;
        }
        const Flags<ColorWrite> mask = target->write_mask;
        glColorMaski(index, mask.has(ColorWrite::Red), mask.has(ColorWrite::Green), mask.has(ColorWrite::Blue),
                     mask.has(ColorWrite::Alpha));
        if (target->blend) {
            const BlendState& blend = *target->blend;
            glEnablei(GL_BLEND, index);
            // Colour and alpha have their own factors and operation. With SrcAlpha,
            // OneMinusSrcAlpha and Add, a source of 0.0 at alpha 0.25 over a destination of 1.0
            // gives 0.0 * 0.25 + 1.0 * 0.75 = 0.75.
            glBlendFuncSeparatei(index, gl_blend_factor(blend.color.src_factor),
                                 gl_blend_factor(blend.color.dst_factor), gl_blend_factor(blend.alpha.src_factor),
                                 gl_blend_factor(blend.alpha.dst_factor));
            glBlendEquationSeparatei(index, gl_blend_operation(blend.color.operation),
                                     gl_blend_operation(blend.alpha.operation));
        } else {
            glDisablei(GL_BLEND, index);
        }
    }
}

// Binds everything a draw needs; false when the draw must be skipped.
bool prepare_draw(Replay& replay, std::uint32_t first_instance) {
    // Silent, because begin_render_pass has already reported the incomplete framebuffer; otherwise
    // each draw of the pass would repeat the error.
    if (replay.is_pass_skipped) return false;
    const internal::RenderPipelineState* pipeline = replay.render_pipeline;
    if (pipeline == nullptr) {
        replay.device->report(ErrorType::Validation, "Draw without a pipeline");
        return false;
    }
    if (!pipeline->is_valid) return false;  // its failure was reported when it was created
    if (!internal::apply_bind_groups(replay, *pipeline->layout, "Draw", pipeline->label)) {
        return false;
    }
    // Vertex buffers are bound here and not when they are set: the stride belongs to the pipeline,
    // and a pass may set buffers before or after its pipeline. Slots the pipeline does not declare
    // are ignored.
    for (std::size_t slot = 0; slot < pipeline->vertex_strides.size(); ++slot) {
        const internal::BoundBuffer& bound = replay.vertex_buffers[slot];
        if (bound.buffer == nullptr) {
            replay.device->report(ErrorType::Validation,
                                  fmt::format("Draw with \"{}\": no vertex buffer in slot {}", pipeline->label, slot));
            return false;
        }
        // This changes the pipeline's own vertex array, which keeps the binding after the draw.
        // Doing it for every draw replaces whatever an earlier draw with the same pipeline left
        // there.
        glVertexArrayVertexBuffer(pipeline->vertex_array, static_cast<GLuint>(slot), bound.buffer->name,
                                  static_cast<GLintptr>(bound.offset),
                                  static_cast<GLsizei>(pipeline->vertex_strides[slot]));
    }
    // The location is negative when the program has no such uniform, for instance when the shader
    // reads the base instance through the extension.
    if (pipeline->first_instance_location >= 0) {
        glProgramUniform1i(pipeline->program, pipeline->first_instance_location, static_cast<GLint>(first_instance));
    }
    return true;
}

// Call it only after prepare_draw has returned true, as it uses replay.render_pipeline without
// testing it.
bool prepare_indexed(Replay& replay) {
    if (replay.index_buffer.buffer == nullptr) {
        replay.device->report(ErrorType::Validation, "Indexed draw without an index buffer");
        return false;
    }
    // The element buffer is part of the vertex array's state. It takes no offset, so the offset of
    // the index buffer has to go into the draw call.
    glVertexArrayElementBuffer(replay.render_pipeline->vertex_array, replay.index_buffer.buffer->name);
    return true;
}

GLenum index_type(IndexFormat format) { return format == IndexFormat::Uint16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT; }
// In bytes. Replay scales the first index with it, and set_index_buffer requires offsets to be a
// multiple of it.
std::uint64_t index_size(IndexFormat format) { return format == IndexFormat::Uint16 ? 2 : 4; }


void attach(GLuint framebuffer, GLenum attachment, const internal::TextureViewState& view) {
    // A view that owns a GL view texture starts at its own level and layer 0.
    const GLint level = view.owns_name ? 0 : static_cast<GLint>(view.base_mip_level);
    const std::uint32_t layers = view.texture->descriptor.size.depth_or_array_layers;
    // Without a GL view of its own, the view's name stands for a texture with all its layers, so
    // one layer has to be picked: base level 2 and base layer 3 attach level 2, layer 3. Attaching
    // the whole array would make a layered framebuffer.
    if (!view.owns_name && layers > 1) {
        glNamedFramebufferTextureLayer(framebuffer, attachment, view.name, level,
                                       static_cast<GLint>(view.base_array_layer));
    } else {
        glNamedFramebufferTexture(framebuffer, attachment, view.name, level);
    }
}

// Integer attachments must be cleared with the call of their own type; GL leaves the result
// undefined when a float clear meets an integer buffer.
bool is_unsigned_integer(TextureFormat format) {
    return format == TextureFormat::R32Uint || format == TextureFormat::Rg32Uint || format == TextureFormat::Rgba32Uint;
}

void clear_color_attachment(GLuint framebuffer, GLint index, TextureFormat format, const Color& c) {
    // Clears obey the colour mask, and an earlier pipeline may have switched channels off for this
    // index.
    glColorMaski(static_cast<GLuint>(index), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (is_unsigned_integer(format)) {
        // The clear colour is converted by truncation, so 3.7 clears to 3.
        const GLuint value[4] = {static_cast<GLuint>(c.r), static_cast<GLuint>(c.g), static_cast<GLuint>(c.b),
                                 static_cast<GLuint>(c.a)};
        glClearNamedFramebufferuiv(framebuffer, GL_COLOR, index, value);
    } else if (format == TextureFormat::R32Sint) {
        const GLint value[4] = {static_cast<GLint>(c.r), static_cast<GLint>(c.g), static_cast<GLint>(c.b),
                                static_cast<GLint>(c.a)};
        glClearNamedFramebufferiv(framebuffer, GL_COLOR, index, value);
    } else {
        const GLfloat value[4] = {static_cast<GLfloat>(c.r), static_cast<GLfloat>(c.g), static_cast<GLfloat>(c.b),
                                  static_cast<GLfloat>(c.a)};
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, index, value);
    }
}

void begin_render_pass(Replay& replay, const Command& command) {
    const Recording& recording = *replay.recording;
    // args[0] is the index of the pass record, which in turn names a run of colour attachments
    // starting at first_color.
    const internal::RenderPassRecord& pass = recording.passes[command.args[0]];
    const std::string_view label = recording.text_of(command);
    // A group is pushed only for a labelled pass. end_render_pass pops according to its own
    // args[0], so the two commands have to agree or the group stack goes out of balance.
    if (!label.empty()) internal::push_debug_group(label);
    GLuint framebuffer = 0;
    glCreateFramebuffers(1, &framebuffer);
    std::array<GLenum, 8> draw_buffers{};
    const std::uint32_t color_count = std::min<std::uint32_t>(pass.color_count, 8);
    for (std::uint32_t i = 0; i < color_count; ++i) {
        const internal::ColorAttachmentRecord& attachment = recording.color_attachments[pass.first_color + i];
        draw_buffers[i] = GL_NONE;
        // An attachment without a view keeps its place as GL_NONE, so fragment output i still goes
        // to attachment i. Views at 0 and 2 give colour 0, none, colour 2.
        if (attachment.view == internal::kNoObject) continue;
        draw_buffers[i] = GL_COLOR_ATTACHMENT0 + i;
        attach(framebuffer, draw_buffers[i], recording.get<internal::TextureViewState>(attachment.view));
    }
    // A pass with depth alone has no colour buffer to draw to, and this says so explicitly.
    if (color_count == 0) {
        glNamedFramebufferDrawBuffer(framebuffer, GL_NONE);
    } else {
        glNamedFramebufferDrawBuffers(framebuffer, static_cast<GLsizei>(color_count), draw_buffers.data());
    }
    if (pass.depth_view != internal::kNoObject) {
        const auto& view = recording.get<internal::TextureViewState>(pass.depth_view);
        // A combined depth and stencil format is attached at both points at once; a depth-only
        // format may not be attached as stencil.
        const bool has_stencil = view.texture->descriptor.format == TextureFormat::Depth24PlusStencil8;
        attach(framebuffer, has_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, view);
    }
    // Stored before the completeness check, so that end_render_pass also deletes the framebuffer
    // of a skipped pass.
    replay.framebuffer = framebuffer;
    replay.target_width = pass.size.width;
    replay.target_height = pass.size.height;
    replay.has_depth_attachment = pass.depth_view != internal::kNoObject;
    replay.is_pass_skipped = glCheckNamedFramebufferStatus(framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
    if (replay.is_pass_skipped) {
        replay.device->report(ErrorType::Validation,
                              fmt::format("Render pass \"{}\": the attachments do not form a complete framebuffer",
                                          label));
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Each pass starts from the same defaults, whatever the last one left: viewport over the whole
    // target, depth range 0 to 1, no scissor and a zero blend constant.
    glViewport(0, 0, static_cast<GLsizei>(pass.size.width), static_cast<GLsizei>(pass.size.height));
    glDepthRangef(0.0f, 1.0f);
    // This must come before the clears below, because a scissor rectangle left over from an
    // earlier pass would limit them to its area.
    glDisable(GL_SCISSOR_TEST);
    glBlendColor(0, 0, 0, 0);
    for (std::uint32_t i = 0; i < color_count; ++i) {
        const internal::ColorAttachmentRecord& attachment = recording.color_attachments[pass.first_color + i];
        // Only attachments loaded with Clear are touched; with another load operation the contents
        // stay as they are.
        if (attachment.view == internal::kNoObject || attachment.load != LoadOp::Clear) continue;
        clear_color_attachment(framebuffer, static_cast<GLint>(i),
                               recording.get<internal::TextureViewState>(attachment.view).format,
                               attachment.clear_value);
    }
    if (pass.clears_depth) {
        // A depth clear has no effect while depth writes are masked, as they are after a pipeline
        // without depth.
        glDepthMask(GL_TRUE);
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &pass.depth_clear_value);
    }
    if (pass.clears_stencil) {
        // The stencil mask limits clears as well; 0xFF opens all eight bits.
        glStencilMask(0xFF);
        const auto value = static_cast<GLint>(pass.stencil_clear_value);
        glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &value);
    }
}

void end_render_pass(Replay& replay, const Command& command) {
    if (replay.framebuffer != 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &replay.framebuffer);
        replay.framebuffer = 0;
    }
    // Makes buffer and image writes by this pass's shaders visible to any later use, whatever kind
    // of access that is.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
    // Pipeline, groups and buffers do not carry over, so the next pass has to set its own; a draw
    // before that is reported rather than run with old state. The pointers also stop referring to
    // objects of the finished pass.
    replay.render_pipeline = nullptr;
    replay.groups = {};
    replay.vertex_buffers = {};
    replay.index_buffer = {};
    replay.is_pass_skipped = false;
    if (command.args[0] != 0) glPopDebugGroup();
}

void draw_indirect(Replay& replay, const Command& command) {
    // Both remaining operations, single and multi, read indices.
    const bool is_indexed = command.op != Op::DrawIndirect;
    // The order is needed: prepare_indexed relies on the pipeline that prepare_draw has checked,
    // and the short circuit keeps it from running otherwise.
    if (!prepare_draw(replay, 0) || (is_indexed && !prepare_indexed(replay))) return;
    // GL's indirect indexed draws read indices from the start of the element
    // buffer; an index buffer bound at an offset cannot be used.
    if (is_indexed && replay.index_buffer.offset != 0) {
        replay.device->report(ErrorType::Validation,
                              "Indirect indexed draws need their index buffer bound at offset 0");
        return;
    }
    const GLenum mode = gl_mode(replay.render_pipeline->primitive.topology);
    // Bound only around the draw. While a buffer is bound here, GL reads the pointer argument as a
    // byte offset into it.
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, replay.recording->get<internal::BufferState>(command.object).name);
    switch (command.op) {
        case Op::DrawIndirect: glDrawArraysIndirect(mode, as_offset(command.offset)); break;
        case Op::DrawIndexedIndirect:
            glDrawElementsIndirect(mode, index_type(replay.index_format), as_offset(command.offset));
            break;
        default:
            // args[0] is the number of draws and args[1] the stride in bytes, where GL takes 0 to
            // mean tightly packed records.
            glMultiDrawElementsIndirect(mode, index_type(replay.index_format), as_offset(command.offset),
                                        static_cast<GLsizei>(command.args[0]), static_cast<GLsizei>(command.args[1]));
            break;
    }
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
}

}  // namespace

namespace internal {

void replay_render_command(Replay& replay, const Command& command) {
    const Recording& recording = *replay.recording;
    const std::uint32_t* args = command.args;
    switch (command.op) {
        case Op::BeginRenderPass: begin_render_pass(replay, command); break;
        case Op::EndRenderPass: end_render_pass(replay, command); break;
        case Op::SetRenderPipeline: {
            const auto& pipeline = recording.get<RenderPipelineState>(command.object);
            // Remembered even when nothing is applied, so that prepare_draw can tell an invalid
            // pipeline, which it skips quietly, from a missing one, which it reports.
            replay.render_pipeline = &pipeline;
            if (!replay.is_pass_skipped && pipeline.is_valid) apply_render_pipeline(pipeline, replay);
            break;
        }
        case Op::SetVertexBuffer:
            // Only noted here; prepare_draw does the binding. The index stays in range because
            // RenderPass::set_vertex_buffer refuses slots of 16 and above.
            replay.vertex_buffers[args[0]] = {&recording.get<BufferState>(command.object), command.offset};
            break;
        case Op::SetIndexBuffer:
            replay.index_buffer = {&recording.get<BufferState>(command.object), command.offset};
            replay.index_format = static_cast<IndexFormat>(args[0]);
            break;
        case Op::SetViewport:
            if (replay.is_pass_skipped) break;
            // The indexed call accepts fractional positions and sizes, whereas glViewport takes
            // integers.
            glViewportIndexedf(0, float_of(args[0]), float_of(args[1]), float_of(args[2]), float_of(args[3]));
            glDepthRangef(float_of(args[4]), float_of(args[5]));
            break;
        case Op::SetScissorRect:
            if (replay.is_pass_skipped) break;
            // The scissor test stays on for the rest of the pass, until the next begin_render_pass
            // disables it.
            glEnable(GL_SCISSOR_TEST);
            glScissor(static_cast<GLint>(args[0]), static_cast<GLint>(args[1]), static_cast<GLsizei>(args[2]),
                      static_cast<GLsizei>(args[3]));
            break;
        case Op::SetBlendConstant:
            glBlendColor(float_of(args[0]), float_of(args[1]), float_of(args[2]), float_of(args[3]));
            break;
        case Op::Draw:
            if (!prepare_draw(replay, args[3])) break;
            // Recording keeps the counts first and the start values after them, while GL wants the
            // first vertex before the count; hence args[2] ahead of args[0].
            glDrawArraysInstancedBaseInstance(gl_mode(replay.render_pipeline->primitive.topology),
                                              static_cast<GLint>(args[2]), static_cast<GLsizei>(args[0]),
                                              static_cast<GLsizei>(args[1]), args[3]);
            break;
        case Op::DrawIndexed: {
            if (!prepare_draw(replay, args[4]) || !prepare_indexed(replay)) break;
            // GL takes a byte offset here, so the buffer's offset and the first index are
            // combined. With offset 256, first index 6 and Uint16 indices this is 256 + 6 * 2 =
            // 268. Widening before the multiplication keeps large indices from wrapping at 32
            // bits.
            const std::uint64_t offset =
                replay.index_buffer.offset + std::uint64_t{args[2]} * index_size(replay.index_format);
            glDrawElementsInstancedBaseVertexBaseInstance(gl_mode(replay.render_pipeline->primitive.topology),
                                                          static_cast<GLsizei>(args[0]),
                                                          index_type(replay.index_format), as_offset(offset),
                                                          static_cast<GLsizei>(args[1]), static_cast<GLint>(args[3]),
                                                          args[4]);
            break;
        }
        case Op::DrawIndirect:
        case Op::DrawIndexedIndirect:
        case Op::MultiDrawIndexedIndirect: draw_indirect(replay, command); break;
        default: TV_ASSERT(false && "not a render pass command");
    }
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------

namespace {

std::string format_name(const std::optional<TextureFormat>& format) {
    return format ? std::string(name(*format)) : std::string("none");
}

// Why a pipeline cannot draw into the open pass; empty when it can.
std::string attachment_mismatch(const internal::EncoderState& encoder, const internal::RenderPipelineState& pipeline) {
    // Runs to the longer of the two lists and treats a missing entry as none. A pass with one
    // colour therefore accepts a pipeline whose second target is empty, but not one whose second
    // target has a format.
    const std::size_t count = std::max(encoder.pass_color_formats.size(), pipeline.targets.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::optional<TextureFormat> pass =
            i < encoder.pass_color_formats.size() ? encoder.pass_color_formats[i] : std::nullopt;
        std::optional<TextureFormat> target;
        if (i < pipeline.targets.size() && pipeline.targets[i]) target = pipeline.targets[i]->format;
        if (pass != target) {
            return fmt::format("colour attachment {} is {}, the pipeline's target {}", i, format_name(pass),
                               format_name(target));
        }
    }
    // Depth has to agree in both directions: a pipeline without depth state is refused in a pass
    // with a depth attachment, and the reverse.
    std::optional<TextureFormat> depth;
    if (pipeline.depth_stencil) depth = pipeline.depth_stencil->format;
    if (encoder.pass_depth_format != depth) {
        return fmt::format("depth attachment is {}, the pipeline's {}", format_name(encoder.pass_depth_format),
                           format_name(depth));
    }
    return {};
}

}  // namespace

// Without an encoder the call does nothing, as in the other methods of this class. A mismatch
// fails the encoder and records no command. An invalid pipeline is not refused here; replay skips
// its draws.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
    if (!encoder_) return;
    TV_ASSERT(pipeline);
    if (const std::string mismatch = attachment_mismatch(*encoder_, *pipeline.state()); !mismatch.empty()) {
        return encoder_->fail(fmt::format("pipeline \"{}\" does not fit the pass: {}", pipeline.label(), mismatch));
    }
    encoder_->record(Op::SetRenderPipeline).object = encoder_->recording->add(pipeline.state());
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    // The limit keeps the slot usable as an index into the replay's vertex buffer table. The
    // offset is passed on unchecked by this method.
    if (slot >= 16 || !buffer.usage().has(BufferUsage::Vertex)) {
        return encoder_->fail(fmt::format("vertex buffer \"{}\" in slot {}: needs VERTEX usage and a slot below 16",
                                          buffer.label(), slot));
    }
    Command& command = encoder_->record(Op::SetVertexBuffer);
    command.object = encoder_->recording->add(buffer.state());
    command.args[0] = slot;
    command.offset = offset;
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset) {
    if (!encoder_) return;
    TV_ASSERT(buffer);
    // The offset has to be a multiple of the index size: 6 is accepted for Uint16 but not for
    // Uint32. Replay adds it to the byte offset of each indexed draw.
    if (!buffer.usage().has(BufferUsage::Index) || offset % index_size(format) != 0) {
        return encoder_->fail(
            fmt::format("index buffer \"{}\": needs INDEX usage and an aligned offset", buffer.label()));
    }
    Command& command = encoder_->record(Op::SetIndexBuffer);
    command.object = encoder_->recording->add(buffer.state());
    command.args[0] = static_cast<std::uint32_t>(format);
    command.offset = offset;
}

void RenderPass::set_viewport(float x, float y, float width, float height, float min_depth, float max_depth) {
    if (!encoder_) return;
    Command& command = encoder_->record(Op::SetViewport);
    const float values[6] = {x, y, width, height, min_depth, max_depth};
    // Args are 32-bit integers, so the floats travel as bit patterns and replay turns them back
    // with float_of. A numeric cast would lose fractions and negative positions.
    for (int i = 0; i < 6; ++i) command.args[i] = internal::bits_of(values[i]);
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    if (!encoder_) return;
    Command& command = encoder_->record(Op::SetScissorRect);
    command.args[0] = x;
    command.args[1] = y;
    command.args[2] = width;
    command.args[3] = height;
}

void RenderPass::set_blend_constant(const Color& color) {
    if (!encoder_) return;
    Command& command = encoder_->record(Op::SetBlendConstant);
    const double values[4] = {color.r, color.g, color.b, color.a};
    // Colours are held as doubles and narrowed to float first, since one arg has room for 32 bits.
    for (int i = 0; i < 4; ++i) command.args[i] = internal::bits_of(static_cast<float>(values[i]));
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
    if (!encoder_) return;
    // Nothing about the pipeline or buffers is checked at this point; replay does that in
    // prepare_draw, when the state in force at this draw is known.
    Command& command = encoder_->record(Op::Draw);
    command.args[0] = vertex_count;
    command.args[1] = instance_count;
    command.args[2] = first_vertex;
    command.args[3] = first_instance;
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
    if (!encoder_) return;
    Command& command = encoder_->record(Op::DrawIndexed);
    command.args[0] = index_count;
    command.args[1] = instance_count;
    command.args[2] = first_index;
    // The base vertex may be negative. The cast keeps its bits and replay casts back: -4 is stored
    // as 4294967292 and becomes -4 again.
    command.args[3] = static_cast<std::uint32_t>(base_vertex);
    command.args[4] = first_instance;
}

namespace {

// Records an indirect draw of `count` records of `record_size` bytes, each
// `stride` bytes after the previous one.
void record_indirect(internal::EncoderState& encoder, Op op, const Buffer& buffer, std::uint64_t offset,
                     std::uint32_t count, std::uint32_t stride, std::uint32_t record_size) {
    TV_ASSERT(buffer);
    // The last record needs only its own bytes, not a full stride. Three records of 20 bytes take
    // 2 * 20 + 20 = 60 bytes with stride 0, and 2 * 32 + 20 = 84 with stride 32. The test for 0
    // keeps count - 1 from wrapping.
    const std::uint64_t span = count == 0 ? 0 : std::uint64_t{count - 1} * std::max(stride, record_size) + record_size;
    // The offset is compared with the size before it is subtracted, so the remaining size cannot
    // wrap below zero. A stride of 0 means packed records; any other has to hold a whole record
    // and be a multiple of 4.
    if (!buffer.usage().has(BufferUsage::Indirect) || offset % 4 != 0 || stride % 4 != 0 ||
        (stride != 0 && stride < record_size) || offset > buffer.size() || buffer.size() - offset < span) {
        return encoder.fail(fmt::format(
            "indirect buffer \"{}\": needs INDIRECT usage and {} records of {} bytes from an aligned offset {}",
            buffer.label(), count, record_size, offset));
    }
    // Placed after the checks, so a bad buffer or offset fails the encoder even when there is
    // nothing to draw.
    if (count == 0) return;
    Command& command = encoder.record(op);
    command.object = encoder.recording->add(buffer.state());
    command.offset = offset;
    // Only the multi-draw reads these two args during replay; the single draws use just the object
    // and the offset.
    command.args[0] = count;
    command.args[1] = stride;
}

}  // namespace

void RenderPass::draw_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    // One record with stride 0, so the range check covers exactly one argument structure at the
    // offset.
    record_indirect(*encoder_, Op::DrawIndirect, buffer, offset, 1, 0, sizeof(DrawIndirectArgs));
}

void RenderPass::draw_indexed_indirect(const Buffer& buffer, std::uint64_t offset) {
    if (!encoder_) return;
    record_indirect(*encoder_, Op::DrawIndexedIndirect, buffer, offset, 1, 0, sizeof(DrawIndexedIndirectArgs));
}

// The records may be spread out, with other data between them, as long as the stride is at least
// the size of one record; 0 stands for records without gaps.
void RenderPass::multi_draw_indexed_indirect(const Buffer& buffer, std::uint64_t offset, std::uint32_t count,
                                             std::uint32_t stride) {
    if (!encoder_) return;
    record_indirect(*encoder_, Op::MultiDrawIndexedIndirect, buffer, offset, count, stride,
                    sizeof(DrawIndexedIndirectArgs));
}

}  // namespace tv::gpu
