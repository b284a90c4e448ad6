// Shader modules and render and compute pipelines: GLSL texts compiled per
// stage with the definitions described in gpu.h, linked into GL programs;
// vertex layouts become vertex array objects.

#include <epoxy/gl.h>

#include <string>

#include "base/assert.h"
#include "base/log.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {
namespace internal {

// Builds the GL programs and vertex array objects behind render and compute pipelines. A shader
// module holds source text alone; creating a pipeline puts a generated preamble before that text,
// compiles each stage and links the results. The preamble turns the pipeline layout, entry point
// and constants into macros, so one module can serve several pipelines. A pipeline that cannot be
// built is reported on the device and still returned, with is_valid not set, and replay then skips
// its draws. GL names belong to the pipeline states, whose destructors make the device current
// before deleting them.
RenderPipelineState::~RenderPipelineState() {
    device->make_current();
    if (program != 0) glDeleteProgram(program);
    if (vertex_array != 0) glDeleteVertexArrays(1, &vertex_array);
}

// The context is made current only when there is a program to delete, so dropping a pipeline that
// failed to build makes no GL call.
ComputePipelineState::~ComputePipelineState() {
    if (program != 0) {
        device->make_current();
        glDeleteProgram(program);
    }
}

}  // namespace internal

namespace {

enum class Stage { Vertex, Fragment, Compute };

// Order matters in this text: #version has to come first, and #extension has to precede any
// declaration, such as the uniform added further down for vertex stages.
std::string preamble(const internal::DeviceState& device, const internal::PipelineLayoutState* layout, Stage stage,
                     const std::string& entry_point, const PipelineConstants& constants) {
    std::string text = "#version 450 core\n";
    const bool has_draw_parameters = device.context->has_draw_parameters;
    if (stage == Stage::Vertex && has_draw_parameters) text += "#extension GL_ARB_shader_draw_parameters : require\n";
    switch (stage) {
        case Stage::Vertex: text += "#define TV_STAGE_VERTEX 1\n"; break;
        case Stage::Fragment: text += "#define TV_STAGE_FRAGMENT 1\n"; break;
        case Stage::Compute: text += "#define TV_STAGE_COMPUTE 1\n"; break;
    }
    // GLSL knows main as the only entry point, so the chosen function is renamed by macro: an
    // entry point vs_main yields "#define vs_main main". Functions for other entry points in the
    // same source keep their own names.
    if (entry_point != "main") text += fmt::format("#define {} main\n", entry_point);
    // The macro pastes its arguments unexpanded, so shaders must pass literal numbers.
    // TV_BINDING(0, 2) becomes TV_BINDING_0_2, which the loop below defines as the GL slot of
    // binding 2 in group 0.
    text += "#define TV_BINDING(group, binding) TV_BINDING_##group##_##binding\n";
    if (layout != nullptr) {
        for (std::size_t group = 0; group < layout->slots.size(); ++group) {
            for (const internal::Slot& slot : layout->slots[group]) {
                // Samplers get no macro, so naming a sampler's binding in TV_BINDING leaves an
                // undefined identifier and the stage fails to compile.
                if (slot.kind == internal::SlotKind::Sampler) continue;
                text += fmt::format("#define TV_BINDING_{}_{} {}\n", group, slot.binding, slot.slot);
            }
        }
    }
    if (stage == Stage::Vertex) {
        text += "#define TV_VERTEX_INDEX gl_VertexID\n";
        // gl_InstanceID starts at 0 whatever the first instance of the draw is, so the base is
        // added here. Without the extension it comes from a uniform that prepare_draw in
        // render_pass.cpp sets before each draw.
        if (has_draw_parameters) {
            text += "#define TV_INSTANCE_INDEX (gl_InstanceID + gl_BaseInstanceARB)\n";
        } else {
            text += "uniform int tv_first_instance;\n#define TV_INSTANCE_INDEX (gl_InstanceID + tv_first_instance)\n";
        }
    }
    if (stage == Stage::Fragment && (device.features.webgpu & kFeaturePrimitiveIndex) != 0) {
        text += "#define TV_PRIMITIVE_INDEX gl_PrimitiveID\n";
    }
    for (const auto& [name, value] : constants) text += fmt::format("#define {} {}\n", name, value);
    // Restarts line numbering, so that line numbers in compile errors refer to the module's own
    // source and not to the preamble plus source.
    text += "#line 1\n";
    return text;
}

// Compiles one stage; 0 with `log` filled on failure.
GLuint compile(GLenum type, const std::string& preamble_text, const std::string& source, std::string* log) {
    const GLuint shader = glCreateShader(type);
    // GL joins the two strings as one source. The null length array means both are read up to
    // their terminating zero.
    const char* parts[] = {preamble_text.c_str(), source.c_str()};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The length GL reports includes the terminating zero and can be 0 when there is no log. At
    // least one character is allocated, and the loop below strips trailing zeros and newlines, so
    // an absent log ends up empty.
    log->assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log->data());
    while (!log->empty() && (log->back() == '\0' || log->back() == '\n')) log->pop_back();
    glDeleteShader(shader);
    return 0;
}

// Takes over the shaders: they are deleted whether or not linking succeeds, so callers must not
// delete them afterwards. Returns 0 with the log filled on failure.
GLuint link(std::initializer_list<GLuint> shaders, std::string* log) {
    const GLuint program = glCreateProgram();
    for (GLuint shader : shaders) glAttachShader(program, shader);
    glLinkProgram(program);
    for (GLuint shader : shaders) {
        // A shader marked for deletion lives on while it is attached, so detaching first lets GL
        // free it now instead of together with the program.
        glDetachShader(program, shader);
        glDeleteShader(shader);
    }
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == GL_TRUE) return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    log->assign(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log->data());
    while (!log->empty() && (log->back() == '\0' || log->back() == '\n')) log->pop_back();
    glDeleteProgram(program);
    return 0;
}

// The two flags decide how the shader sees the data: integers arrive unconverted, normalized
// values are scaled to 0..1, and the rest are plain floats. Unorm8x4 and Uint8x4 share their type
// and component count and differ only here: a byte of 255 reads as 1.0 in the first and as 255 in
// the second.
struct AttributeFormat {
    GLint components;
    GLenum type;
    bool is_integer;
    bool is_normalized;
};

AttributeFormat attribute_format(VertexFormat format) {
    switch (format) {
        case VertexFormat::Float32: return {1, GL_FLOAT, false, false};
        case VertexFormat::Float32x2: return {2, GL_FLOAT, false, false};
        case VertexFormat::Float32x3: return {3, GL_FLOAT, false, false};
        case VertexFormat::Float32x4: return {4, GL_FLOAT, false, false};
        case VertexFormat::Uint32: return {1, GL_UNSIGNED_INT, true, false};
        case VertexFormat::Uint32x2: return {2, GL_UNSIGNED_INT, true, false};
        case VertexFormat::Uint32x3: return {3, GL_UNSIGNED_INT, true, false};
        case VertexFormat::Uint32x4: return {4, GL_UNSIGNED_INT, true, false};
        case VertexFormat::Sint32: return {1, GL_INT, true, false};
        case VertexFormat::Sint32x2: return {2, GL_INT, true, false};
        case VertexFormat::Sint32x3: return {3, GL_INT, true, false};
        case VertexFormat::Sint32x4: return {4, GL_INT, true, false};
        case VertexFormat::Unorm8x4: return {4, GL_UNSIGNED_BYTE, false, true};
        case VertexFormat::Uint8x4: return {4, GL_UNSIGNED_BYTE, true, false};
        case VertexFormat::Unorm16x2: return {2, GL_UNSIGNED_SHORT, false, true};
        case VertexFormat::Unorm16x4: return {4, GL_UNSIGNED_SHORT, false, true};
    }
    // Reached only by a value outside the listed enumerators.
    return {1, GL_FLOAT, false, false};
}

}  // namespace

// Makes no GL call and cannot detect bad GLSL: the text depends on layout, stage, entry point and
// constants, which are known only when a pipeline is created. Syntax errors therefore surface
// there.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
    auto module = std::make_shared<internal::ShaderModuleState>();
    module->label = descriptor.label;
    module->source = descriptor.glsl;
    return ShaderModule(module);
}

const std::string& ShaderModule::label() const { return state_->label; }

RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
    TV_ASSERT(descriptor.layout && descriptor.vertex.module);
    auto pipeline = std::make_shared<internal::RenderPipelineState>();
    // The description is copied before anything can fail, so even an invalid pipeline has a label,
    // targets and depth state for RenderPass::set_pipeline to check.
    pipeline->device = state_;
    pipeline->label = descriptor.label;
    pipeline->layout = descriptor.layout.state();
    pipeline->primitive = descriptor.primitive;
    pipeline->depth_stencil = descriptor.depth_stencil;
    if (descriptor.fragment) pipeline->targets = descriptor.fragment->targets;
    // Indexed by vertex buffer slot. The strides are kept because GL takes them when a buffer is
    // bound, which happens at draw time, and not with the attribute formats below.
    for (const auto& buffer : descriptor.vertex.buffers) pipeline->vertex_strides.push_back(buffer.array_stride);

    // Reports the problem and hands back the pipeline without is_valid set, so callers get a
    // usable handle rather than an exception or a null.
    auto fail = [&](const std::string& problem) {
        state_->report(ErrorType::Validation, fmt::format("Render pipeline \"{}\": {}", descriptor.label, problem));
        return RenderPipeline(pipeline);
    };
    if (descriptor.primitive.polygon_mode == PolygonMode::Line &&
        (state_->features.native & kFeaturePolygonModeLine) == 0) {
        return fail("polygon mode Line needs the POLYGON_MODE_LINE feature");
    }
    if (descriptor.multisample.count != 1) return fail("only one sample is offered");
    if (descriptor.vertex.buffers.size() > state_->limits.max_vertex_buffers) return fail("too many vertex buffers");

    state_->make_current();
    const internal::PipelineLayoutState* layout = pipeline->layout.get();
    std::string log;
    const GLuint vertex =
        compile(GL_VERTEX_SHADER,
                preamble(*state_, layout, Stage::Vertex, descriptor.vertex.entry_point, descriptor.vertex.constants),
                descriptor.vertex.module.state()->source, &log);
    if (vertex == 0) {
        return fail(fmt::format("vertex entry point {} of \"{}\" does not compile:\n{}", descriptor.vertex.entry_point,
                                descriptor.vertex.module.label(), log));
    }
    GLuint fragment = 0;
    if (descriptor.fragment) {
        const FragmentState& stage = *descriptor.fragment;
        fragment =
            compile(GL_FRAGMENT_SHADER, preamble(*state_, layout, Stage::Fragment, stage.entry_point, stage.constants),
                    stage.module.state()->source, &log);
        if (fragment == 0) {
            // link() never runs on this path, so the vertex shader has to be deleted here.
            glDeleteShader(vertex);
            return fail(fmt::format("fragment entry point {} of \"{}\" does not compile:\n{}", stage.entry_point,
                                    stage.module.label(), log));
        }
    }
    // Without a fragment stage the program holds the vertex shader alone, as for passes that write
    // only depth.
    pipeline->program = fragment != 0 ? link({vertex, fragment}, &log) : link({vertex}, &log);
    if (pipeline->program == 0) return fail(fmt::format("shaders do not link:\n{}", log));
    internal::set_label(GL_PROGRAM, pipeline->program, descriptor.label);
    // Gives -1 when the preamble did not declare the uniform or the linker dropped it as unused;
    // prepare_draw then leaves it alone.
    pipeline->first_instance_location = glGetUniformLocation(pipeline->program, "tv_first_instance");

    // The vertex array records formats and the slot of each attribute but no buffers; those are
    // attached for each draw, so one pipeline can be used with different buffers.
    glCreateVertexArrays(1, &pipeline->vertex_array);
    const GLuint vao = pipeline->vertex_array;
    for (std::size_t slot = 0; slot < descriptor.vertex.buffers.size(); ++slot) {
        const VertexBufferLayout& buffer = descriptor.vertex.buffers[slot];
        for (const VertexAttribute& attribute : buffer.attributes) {
            const AttributeFormat format = attribute_format(attribute.format);
            const GLuint location = attribute.shader_location;
            glEnableVertexArrayAttrib(vao, location);
            if (format.is_integer) {
                glVertexArrayAttribIFormat(vao, location, format.components, format.type,
                                           static_cast<GLuint>(attribute.offset));
            } else {
                glVertexArrayAttribFormat(vao, location, format.components, format.type,
                                          format.is_normalized ? GL_TRUE : GL_FALSE,
                                          static_cast<GLuint>(attribute.offset));
            }
            glVertexArrayAttribBinding(vao, location, static_cast<GLuint>(slot));
        }
        // Divisor 1 advances the slot once per instance, 0 once per vertex. It applies to the
        // slot, so all attributes of one buffer step together.
        glVertexArrayBindingDivisor(vao, static_cast<GLuint>(slot),
                                    buffer.step_mode == VertexStepMode::Instance ? 1 : 0);
    }
    internal::set_label(GL_VERTEX_ARRAY, vao, descriptor.label);
    // Set last, after the program and vertex array exist, because replay relies on this flag
    // before using either.
    pipeline->is_valid = true;
    return RenderPipeline(pipeline);
}

const std::string& RenderPipeline::label() const { return state_->label; }
// An empty handle counts as invalid too, so callers need not test for it first.
bool RenderPipeline::is_valid() const { return state_ != nullptr && state_->is_valid; }

ComputePipeline Device::create_compute_pipeline(const ComputePipelineDescriptor& descriptor) const {
    TV_ASSERT(descriptor.layout && descriptor.module);
    auto pipeline = std::make_shared<internal::ComputePipelineState>();
    pipeline->device = state_;
    pipeline->label = descriptor.label;
    pipeline->layout = descriptor.layout.state();
    state_->make_current();
    std::string log;
    const GLuint shader =
        compile(GL_COMPUTE_SHADER,
                preamble(*state_, pipeline->layout.get(), Stage::Compute, descriptor.entry_point, descriptor.constants),
                descriptor.module.state()->source, &log);
    // Compiling and linking share one log and one report: when compile() fails, link() is skipped
    // and the program stays 0, so the log holds the message of whichever step failed.
    if (shader != 0) pipeline->program = link({shader}, &log);
    if (pipeline->program == 0) {
        state_->report(ErrorType::Validation,
                       fmt::format("Compute pipeline \"{}\": entry point {} of \"{}\" does not build:\n{}",
                                   descriptor.label, descriptor.entry_point, descriptor.module.label(), log));
        return ComputePipeline(pipeline);
    }
    internal::set_label(GL_PROGRAM, pipeline->program, descriptor.label);
    pipeline->is_valid = true;
    return ComputePipeline(pipeline);
}

const std::string& ComputePipeline::label() const { return state_->label; }
bool ComputePipeline::is_valid() const { return state_ != nullptr && state_->is_valid; }

}  // namespace tv::gpu
