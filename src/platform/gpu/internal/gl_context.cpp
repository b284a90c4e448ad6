// GL contexts for devices: a window's context through SDL, or a headless one
// through EGL's surfaceless platform (Mesa), plus what an adapter reports
// about the context (name, type, features, limits).
//
// Every context is set up to follow WebGPU's coordinate conventions:
// glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE). ZERO_TO_ONE gives WebGPU's
// clip depth range 0..1 (needed for reversed depth to keep its precision).
// UPPER_LEFT flips clip y onto window rows, so that clip y = +1 lands on row 0
// of the render target. Since row 0 of a GL texture is the first row in
// memory, which WebGPU calls the top row, a picture rendered into a texture
// has WebGPU's layout: top row first, texture coordinate (0, 0) at the
// top-left, gl_FragCoord.y counting rows down from the top, and viewports and
// scissors measured from the top. The polygon facing rule of the clip
// control extension keeps counter-clockwise-in-clip-space triangles front
// facing. Only the window's own framebuffer has row 0 at the bottom, which is
// why surfaces draw into a texture and present() copies it flipped.

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/log.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu::internal {
namespace {

thread_local GlContext* t_current = nullptr;

// GL's own error reports reach the device that works on the context, as
// WebGPU errors: out of memory as such, everything else as validation.
// Debug output is synchronous, so the report arrives inside the GL call that
// caused it, while that device's error scopes are the current ones.
void GLAPIENTRY on_gl_message(GLenum source, GLenum type, GLuint, GLenum, GLsizei length, const GLchar* message,
                              const void* user) {
    // Shader compiler messages reach the device's error channel through the
    // pipeline that failed instead.
    if (type != GL_DEBUG_TYPE_ERROR || source == GL_DEBUG_SOURCE_SHADER_COMPILER) return;
    const std::string_view text(message, static_cast<std::size_t>(length));
    DeviceState* device = static_cast<const GlContext*>(user)->device;
    if (device == nullptr) {
        base::log_error("GL error: {}", text);
        return;
    }
    const bool is_out_of_memory = text.find("GL_OUT_OF_MEMORY") != std::string_view::npos;
    device->report(is_out_of_memory ? ErrorType::OutOfMemory : ErrorType::Validation,
                   fmt::format("GL error: {}", text));
}

// Set up once per context, the first time it is current.
void initialise_context(GlContext& context) {
    if (epoxy_has_gl_extension("GL_KHR_debug") || epoxy_gl_version() >= 43) {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(on_gl_message, &context);
    }
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    context.has_draw_parameters = epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_ARB_shader_draw_parameters");
    context.has_anisotropic_filtering = epoxy_gl_version() >= 46 ||
                                        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic") ||
                                        epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic");
    glCreateSamplers(1, &context.default_sampler);
    glSamplerParameteri(context.default_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(context.default_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(context.default_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(context.default_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(context.default_sampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

EGLDisplay surfaceless_display(std::string* error) {
    static EGLDisplay display = [] {
        const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (extensions == nullptr ||
            std::string_view(extensions).find("EGL_MESA_platform_surfaceless") == std::string_view::npos) {
            return EGLDisplay(EGL_NO_DISPLAY);
        }
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (d == EGL_NO_DISPLAY || eglInitialize(d, &major, &minor) != EGL_TRUE) return EGLDisplay(EGL_NO_DISPLAY);
        return d;
    }();
    if (display == EGL_NO_DISPLAY) *error = "EGL surfaceless platform (EGL_MESA_platform_surfaceless) is not available";
    return display;
}

}  // namespace

GlContext::~GlContext() {
    // A context held by another thread cannot be made current; its objects
    // go with it when it is destroyed.
    if (default_sampler != 0 && make_current()) glDeleteSamplers(1, &default_sampler);
    if (t_current == this) t_current = nullptr;
    if (sdl_context != nullptr) {
        if (SDL_GL_GetCurrentContext() == sdl_context) SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(sdl_context);
    }
    if (egl_context != nullptr) {
        if (eglGetCurrentContext() == egl_context) {
            eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        eglDestroyContext(egl_display, egl_context);
    }
}

bool GlContext::make_current() {
    if (t_current == this) return true;
    // A thread has one current GL context across GLX and EGL: release the
    // other kind first so that the two libraries agree.
    if (t_current != nullptr) {
        if (t_current->sdl_context != nullptr && sdl_context == nullptr) SDL_GL_MakeCurrent(t_current->window, nullptr);
        if (t_current->egl_context != nullptr && egl_context == nullptr) {
            eglMakeCurrent(t_current->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
    }
    // Until the switch succeeds nothing is known to be current here.
    t_current = nullptr;
    if (sdl_context != nullptr) {
        if (SDL_GL_MakeCurrent(window, sdl_context) != 0) {
            base::log_error("SDL_GL_MakeCurrent failed: {}", SDL_GetError());
            return false;
        }
    } else if (eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_context) != EGL_TRUE) {
        // EGL_BAD_ACCESS: the context is current on another thread.
        base::log_error("eglMakeCurrent failed: 0x{:x}", eglGetError());
        return false;
    }
    t_current = this;
    return true;
}

void GlContext::release() {
    if (t_current != this) return;
    // Finish the queued commands so that the next thread sees their results.
    glFinish();
    if (sdl_context != nullptr) {
        SDL_GL_MakeCurrent(window, nullptr);
    } else {
        eglMakeCurrent(egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    t_current = nullptr;
}

std::expected<std::shared_ptr<GlContext>, std::string> create_headless_context() {
    std::string error;
    EGLDisplay display = surfaceless_display(&error);
    if (display == EGL_NO_DISPLAY) return std::unexpected(error);
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) return std::unexpected("EGL cannot bind the OpenGL API");
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext egl = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (egl == EGL_NO_CONTEXT) {
        return std::unexpected(fmt::format("EGL could not create an OpenGL 4.5 core context (0x{:x})", eglGetError()));
    }
    auto context = std::make_shared<GlContext>();
    context->egl_display = display;
    context->egl_context = egl;
    if (!context->make_current()) return std::unexpected("EGL could not make the new context current");
    initialise_context(*context);
    return context;
}

std::expected<std::shared_ptr<GlContext>, std::string> create_window_context(SDL_Window* window) {
    if (window == nullptr) return std::unexpected("No window to create a surface for");
    if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) {
        return std::unexpected("The window was not created with SDL_WINDOW_OPENGL");
    }
    if (t_current != nullptr && t_current->egl_context != nullptr) {
        eglMakeCurrent(t_current->egl_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        t_current = nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GLContext sdl = SDL_GL_CreateContext(window);
    if (sdl == nullptr) {
        return std::unexpected(fmt::format("Could not create an OpenGL 4.5 core context: {}", SDL_GetError()));
    }
    auto context = std::make_shared<GlContext>();
    context->window = window;
    context->sdl_context = sdl;
    t_current = nullptr;
    if (!context->make_current()) return std::unexpected("Could not make the new OpenGL context current");
    initialise_context(*context);
    return context;
}

AdapterInfo query_adapter_info(GlContext& context) {
    context.make_current();
    auto text = [](GLenum name) {
        const auto* value = reinterpret_cast<const char*>(glGetString(name));
        return std::string(value != nullptr ? value : "");
    };
    AdapterInfo info;
    info.name = text(GL_RENDERER);
    info.driver = text(GL_VENDOR);
    info.driver_info = text(GL_VERSION);
    info.device_type = device_type_of_renderer(info.name);
    info.backend = Backend::Gl;
    return info;
}

Features query_features(GlContext& context) {
    context.make_current();
    Features features;
    // Polygon mode and gl_PrimitiveID in fragment shaders are core GL 4.5.
    features.native |= kFeaturePolygonModeLine;
    features.webgpu |= kFeaturePrimitiveIndex;
    // instance_index must include the first instance: gl_BaseInstance.
    if (context.has_draw_parameters) features.webgpu |= kFeatureIndirectFirstInstance;
    return features;
}

Limits query_limits(GlContext& context) {
    context.make_current();
    auto get = [](GLenum name) {
        GLint64 value = 0;
        glGetInteger64v(name, &value);
        return std::max<GLint64>(value, 0);
    };
    auto get32 = [&](GLenum name) { return static_cast<std::uint32_t>(std::min<GLint64>(get(name), 0x7fffffff)); };
    auto indexed = [](GLenum name, GLuint index) {
        GLint value = 0;
        glGetIntegeri_v(name, index, &value);
        return static_cast<std::uint32_t>(std::max(value, 0));
    };
    auto min3 = [&](GLenum a, GLenum b, GLenum c) { return std::min({get32(a), get32(b), get32(c)}); };

    Limits limits;
    limits.max_texture_dimension_1d = get32(GL_MAX_TEXTURE_SIZE);
    limits.max_texture_dimension_2d = get32(GL_MAX_TEXTURE_SIZE);
    limits.max_texture_dimension_3d = get32(GL_MAX_3D_TEXTURE_SIZE);
    limits.max_texture_array_layers = get32(GL_MAX_ARRAY_TEXTURE_LAYERS);
    const std::uint32_t texture_units =
        min3(GL_MAX_TEXTURE_IMAGE_UNITS, GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS, GL_MAX_COMPUTE_TEXTURE_IMAGE_UNITS);
    limits.max_sampled_textures_per_shader_stage = texture_units;
    limits.max_samplers_per_shader_stage = texture_units;
    limits.max_storage_buffers_per_shader_stage =
        min3(GL_MAX_VERTEX_SHADER_STORAGE_BLOCKS, GL_MAX_FRAGMENT_SHADER_STORAGE_BLOCKS,
             GL_MAX_COMPUTE_SHADER_STORAGE_BLOCKS);
    limits.max_storage_textures_per_shader_stage =
        std::min(get32(GL_MAX_FRAGMENT_IMAGE_UNIFORMS), get32(GL_MAX_COMPUTE_IMAGE_UNIFORMS));
    limits.max_uniform_buffers_per_shader_stage =
        min3(GL_MAX_VERTEX_UNIFORM_BLOCKS, GL_MAX_FRAGMENT_UNIFORM_BLOCKS, GL_MAX_COMPUTE_UNIFORM_BLOCKS);
    limits.max_uniform_buffer_binding_size = static_cast<std::uint64_t>(get(GL_MAX_UNIFORM_BLOCK_SIZE));
    // GL sets no allocation limit of its own; 1 GiB keeps single buffers
    // within what every driver of this class accepts.
    limits.max_buffer_size = 1ULL << 30;
    limits.max_storage_buffer_binding_size =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(get(GL_MAX_SHADER_STORAGE_BLOCK_SIZE)),
                                limits.max_buffer_size);
    limits.max_vertex_buffers = std::min<std::uint32_t>(get32(GL_MAX_VERTEX_ATTRIB_BINDINGS), 16);
    limits.max_vertex_attributes = get32(GL_MAX_VERTEX_ATTRIBS);
    limits.max_vertex_buffer_array_stride = get32(GL_MAX_VERTEX_ATTRIB_STRIDE);
    limits.max_inter_stage_shader_variables = get32(GL_MAX_VERTEX_OUTPUT_COMPONENTS) / 4;
    limits.min_uniform_buffer_offset_alignment = get32(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
    limits.min_storage_buffer_offset_alignment = get32(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT);
    limits.max_color_attachments = std::min(get32(GL_MAX_COLOR_ATTACHMENTS), get32(GL_MAX_DRAW_BUFFERS));
    limits.max_compute_workgroup_storage_size = get32(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE);
    limits.max_compute_invocations_per_workgroup = get32(GL_MAX_COMPUTE_WORK_GROUP_INVOCATIONS);
    limits.max_compute_workgroup_size_x = indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 0);
    limits.max_compute_workgroup_size_y = indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 1);
    limits.max_compute_workgroup_size_z = indexed(GL_MAX_COMPUTE_WORK_GROUP_SIZE, 2);
    limits.max_compute_workgroups_per_dimension =
        std::min({indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 0), indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 1),
                  indexed(GL_MAX_COMPUTE_WORK_GROUP_COUNT, 2)});
    limits.max_buffers_plus_acceleration_structures_per_shader_stage =
        limits.max_storage_buffers_per_shader_stage + limits.max_uniform_buffers_per_shader_stage;
    return limits;
}

void set_label(GLenum identifier, GLuint name, const std::string& label) {
    if (label.empty() || name == 0) return;
    glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
}

}  // namespace tv::gpu::internal

namespace tv::gpu {

DeviceType device_type_of_renderer(std::string_view gl_renderer) {
    std::string lower(gl_renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (std::string_view software : {"llvmpipe", "lavapipe", "softpipe"}) {
        if (lower.find(software) != std::string::npos) return DeviceType::Cpu;
    }
    return DeviceType::Other;
}

}  // namespace tv::gpu
