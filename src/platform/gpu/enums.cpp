/*
 * Turns the interface's enumerations and feature masks into display text, and texture formats into
 * their copy size and GL equivalents. Format queries for name, size and GL triple all read one
 * table function, so these three cannot drift apart, whereas the depth and sRGB tests keep their
 * own short lists. The two blend presets are built here as well. Nothing holds state or calls GL,
 * so the functions can be called in any order.
 */
#include "platform/gpu/enums.h"

#include <fmt/format.h>

#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {

// Joins the names of the set bits with " | ", in the fixed order of the add calls rather than by
// bit value. Bits without a name are gathered into one UNKNOWN entry at the end, so a nonempty set
// never prints as "(none)".
std::string feature_names(const Features& features) {
    std::string text;
    auto add = [&](bool present, std::string_view name) {
        if (!present) return;
        if (!text.empty()) text += " | ";
        text += name;
    };
    add((features.native & kFeaturePolygonModeLine) != 0, "POLYGON_MODE_LINE");
    add((features.webgpu & kFeatureIndirectFirstInstance) != 0, "INDIRECT_FIRST_INSTANCE");
    add((features.webgpu & kFeaturePrimitiveIndex) != 0, "PRIMITIVE_INDEX");
    // Must list the same bits as the add calls above: a bit missing here would be printed by name
    // and again as unknown, and a bit only listed here would vanish from the text.
    const Features known{kFeaturePolygonModeLine, kFeatureIndirectFirstInstance | kFeaturePrimitiveIndex};
    const Features unknown = features.minus(known);
    if (!unknown.is_empty()) {
        if (!text.empty()) text += " | ";
        text += fmt::format("UNKNOWN(native 0x{:x}, webgpu 0x{:x})", unknown.native, unknown.webgpu);
    }
    return text.empty() ? std::string("(none)") : text;
}

std::string_view name(Backend) { return "Gl"; }

// Tests bit 0 alone: 3 gives "GL" and 2 gives "(none)".
std::string backend_names(std::uint32_t backends) { return (backends & 1u) != 0 ? "GL" : "(none)"; }

std::string_view name(DeviceType type) {
    switch (type) {
        case DeviceType::Other: return "Other";
        case DeviceType::IntegratedGpu: return "IntegratedGpu";
        case DeviceType::DiscreteGpu: return "DiscreteGpu";
        case DeviceType::VirtualGpu: return "VirtualGpu";
        case DeviceType::Cpu: return "Cpu";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer. Leaving
    // out a default case lets compilers warn when a new enumerator is not handled.
    return "Other";
}

std::string_view name(SurfaceStatus status) {
    switch (status) {
        case SurfaceStatus::Success: return "Success";
        case SurfaceStatus::Suboptimal: return "Suboptimal";
        case SurfaceStatus::Timeout: return "Timeout";
        case SurfaceStatus::Occluded: return "Occluded";
        case SurfaceStatus::Outdated: return "Outdated";
        case SurfaceStatus::Lost: return "Lost";
        case SurfaceStatus::Validation: return "Validation";
    }
    return "Validation";
}

namespace {

struct FormatInfo {
    std::string_view name;
    // Bytes per texel in copied data, which must agree with the transfer format and type in gl:
    // Rgba16Float has 4 channels of 2 bytes, so 8.
    std::uint32_t texel_size;
    internal::GlFormat gl;
};

FormatInfo info(TextureFormat format) {
    switch (format) {
        case TextureFormat::R8Unorm: return {"R8Unorm", 1, {GL_R8, GL_RED, GL_UNSIGNED_BYTE}};
        case TextureFormat::Rg8Unorm: return {"Rg8Unorm", 2, {GL_RG8, GL_RG, GL_UNSIGNED_BYTE}};
        case TextureFormat::Rgba8Unorm: return {"Rgba8Unorm", 4, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}};
        case TextureFormat::Rgba8UnormSrgb: return {"Rgba8UnormSrgb", 4, {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE}};
        // GL has no BGRA storage: the texels are stored as RGBA and swizzled
        // by every upload and read-back, so memory layouts stay BGRA.
        case TextureFormat::Bgra8Unorm: return {"Bgra8Unorm", 4, {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}};
        case TextureFormat::Bgra8UnormSrgb: return {"Bgra8UnormSrgb", 4, {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE}};
        case TextureFormat::R16Float: return {"R16Float", 2, {GL_R16F, GL_RED, GL_HALF_FLOAT}};
        case TextureFormat::Rg16Float: return {"Rg16Float", 4, {GL_RG16F, GL_RG, GL_HALF_FLOAT}};
        case TextureFormat::Rgba16Float: return {"Rgba16Float", 8, {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}};
        case TextureFormat::R32Float: return {"R32Float", 4, {GL_R32F, GL_RED, GL_FLOAT}};
        case TextureFormat::Rg32Float: return {"Rg32Float", 8, {GL_RG32F, GL_RG, GL_FLOAT}};
        case TextureFormat::Rgba32Float: return {"Rgba32Float", 16, {GL_RGBA32F, GL_RGBA, GL_FLOAT}};
        // Integer textures need the _INTEGER transfer formats; GL rejects a plain GL_RED transfer
        // for them.
        case TextureFormat::R32Uint: return {"R32Uint", 4, {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT}};
        case TextureFormat::Rg32Uint: return {"Rg32Uint", 8, {GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT}};
        case TextureFormat::Rgba32Uint: return {"Rgba32Uint", 16, {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT}};
        case TextureFormat::R32Sint: return {"R32Sint", 4, {GL_R32I, GL_RED_INTEGER, GL_INT}};
        case TextureFormat::Depth32Float:
            return {"Depth32Float", 4, {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT}};
        case TextureFormat::Depth24Plus:
            // Stored with 24 bits of depth but transferred as a 32-bit unsigned integer, hence 4
            // bytes.
            return {"Depth24Plus", 4, {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}};
        case TextureFormat::Depth24PlusStencil8:
            // Depth and stencil share one packed 32-bit word, 24 bits plus 8.
            return {"Depth24PlusStencil8", 4, {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8}};
    }
    return {"Rgba8Unorm", 4, {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}};
}

}  // namespace

std::string_view name(TextureFormat format) { return info(format).name; }
std::uint32_t texel_size(TextureFormat format) { return info(format).texel_size; }
// Kept apart from the table, so a new depth format has to be added here too.
bool is_depth(TextureFormat format) {
    return format == TextureFormat::Depth32Float || format == TextureFormat::Depth24Plus ||
           format == TextureFormat::Depth24PlusStencil8;
}
bool is_srgb(TextureFormat format) {
    return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

BlendState BlendState::premultiplied_alpha_blending() {
    const BlendComponent c{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    return {c, c};
}

// For colours not yet multiplied by alpha: source 1.0 at alpha 0.5 over 0.2 gives 0.5 + 0.1 = 0.6.
// Alpha takes factor One so that it is not multiplied by itself: 0.5 over 1.0 stays 1.0, where
// SrcAlpha would give 0.75.
BlendState BlendState::alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
}

namespace internal {
// Gives code outside this unit the GL triple, since the table function has internal linkage.
GlFormat gl_format(TextureFormat format) { return info(format).gl; }
}  // namespace internal

}  // namespace tv::gpu
