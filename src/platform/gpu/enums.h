#pragma once

// Enumerations and flag sets of the GPU interface. Names and numeric flag
// values follow WebGPU, so that code written against WebGPU reads the same.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/gpu_features.h"

namespace tv::gpu {

using Features = base::GpuFeatureSet;
using Limits = base::GpuLimits;

// Feature bits: the two masks of base::GpuFeatureSet.
inline constexpr std::uint64_t kFeaturePolygonModeLine = base::kNativeFeaturePolygonModeLine;  // native mask
inline constexpr std::uint64_t kFeatureIndirectFirstInstance =
    base::kWebGpuFeatureIndirectFirstInstance;                                               // WebGPU mask
inline constexpr std::uint64_t kFeaturePrimitiveIndex = base::kWebGpuFeaturePrimitiveIndex;  // WebGPU mask

// "POLYGON_MODE_LINE | INDIRECT_FIRST_INSTANCE"; "(none)" for an empty set.
std::string feature_names(const Features& features);

enum class Backend : std::uint8_t { Gl };
std::string_view name(Backend backend);  // "Gl"

enum class DeviceType : std::uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
std::string_view name(DeviceType type);  // "Cpu", "DiscreteGpu", ...

enum class PowerPreference : std::uint8_t { None, LowPower, HighPerformance };

// A set of bits of one flag enumeration. Each enumeration has its own set
// type, so a texture usage cannot pass where a buffer usage is wanted.
template <class Bit>
class Flags {
public:
    constexpr Flags() = default;
    constexpr Flags(Bit bit) : bits_(static_cast<std::uint32_t>(bit)) {}  // NOLINT: a bit is a set of one

    // True when every bit of `wanted` is set.
    constexpr bool has(Flags wanted) const { return (bits_ & wanted.bits_) == wanted.bits_; }
    constexpr bool has_any(Flags wanted) const { return (bits_ & wanted.bits_) != 0; }
    // True when no bit outside `allowed` is set.
    constexpr bool is_within(Flags allowed) const { return (bits_ & ~allowed.bits_) == 0; }
    constexpr bool is_empty() const { return bits_ == 0; }
    constexpr std::uint32_t bits() const { return bits_; }

    constexpr Flags operator|(Flags other) const { return from_bits(bits_ | other.bits_); }
    constexpr Flags& operator|=(Flags other) {
        bits_ |= other.bits_;
        return *this;
    }
    constexpr bool operator==(const Flags&) const = default;

private:
    static constexpr Flags from_bits(std::uint32_t bits) {
        Flags flags;
        flags.bits_ = bits;
        return flags;
    }
    std::uint32_t bits_ = 0;
};

enum class BufferUsage : std::uint32_t {
    MapRead = 1u << 0,
    MapWrite = 1u << 1,
    CopySrc = 1u << 2,
    CopyDst = 1u << 3,
    Index = 1u << 4,
    Vertex = 1u << 5,
    Uniform = 1u << 6,
    Storage = 1u << 7,
    Indirect = 1u << 8,
};

enum class TextureUsage : std::uint32_t {
    CopySrc = 1u << 0,
    CopyDst = 1u << 1,
    TextureBinding = 1u << 2,
    StorageBinding = 1u << 3,
    RenderAttachment = 1u << 4,
};

enum class ShaderStage : std::uint32_t {
    None = 0,
    Vertex = 1u << 0,
    Fragment = 1u << 1,
    Compute = 1u << 2,
};

enum class ColorWrite : std::uint32_t {
    Red = 1u << 0,
    Green = 1u << 1,
    Blue = 1u << 2,
    Alpha = 1u << 3,
    All = 0xF,
};

template <class Bit>
concept FlagBit = std::is_same_v<Bit, BufferUsage> || std::is_same_v<Bit, TextureUsage> ||
    std::is_same_v<Bit, ShaderStage> || std::is_same_v<Bit, ColorWrite>;

template <FlagBit Bit>
constexpr Flags<Bit> operator|(Bit a, Bit b) {
    return Flags<Bit>(a) | b;
}

enum class MapMode : std::uint8_t { Read = 1, Write = 2 };
enum class MapState : std::uint8_t { Unmapped, Pending, Mapped };
enum class MapAsyncStatus : std::uint8_t { Success, Aborted, Error };

enum class TextureFormat : std::uint8_t {
    R8Unorm,
    Rg8Unorm,
    Rgba8Unorm,
    Rgba8UnormSrgb,
    Bgra8Unorm,
    Bgra8UnormSrgb,
    R16Float,
    Rg16Float,
    Rgba16Float,
    R32Float,
    Rg32Float,
    Rgba32Float,
    R32Uint,
    Rg32Uint,
    Rgba32Uint,
    R32Sint,
    Depth32Float,
    Depth24Plus,
    Depth24PlusStencil8,
};
std::string_view name(TextureFormat format);
std::uint32_t texel_size(TextureFormat format);  // bytes per texel as copies lay them out
bool is_depth(TextureFormat format);
bool is_srgb(TextureFormat format);

enum class TextureDimension : std::uint8_t { D1, D2, D3 };
enum class TextureViewDimension : std::uint8_t { D1, D2, D2Array, Cube, CubeArray, D3 };
enum class TextureAspect : std::uint8_t { All, StencilOnly, DepthOnly };

enum class AddressMode : std::uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class CompareFunction : std::uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };

enum class BufferBindingType : std::uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class TextureSampleType : std::uint8_t { Float, UnfilterableFloat, Depth, Sint, Uint };
enum class SamplerBindingType : std::uint8_t { Filtering, NonFiltering, Comparison };
enum class StorageTextureAccess : std::uint8_t { WriteOnly, ReadOnly, ReadWrite };

enum class PrimitiveTopology : std::uint8_t { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class IndexFormat : std::uint8_t { Uint16, Uint32 };
enum class FrontFace : std::uint8_t { Ccw, Cw };
enum class CullMode : std::uint8_t { None, Front, Back };
enum class PolygonMode : std::uint8_t { Fill, Line, Point };

enum class VertexFormat : std::uint8_t {
    Float32,
    Float32x2,
    Float32x3,
    Float32x4,
    Uint32,
    Uint32x2,
    Uint32x3,
    Uint32x4,
    Sint32,
    Sint32x2,
    Sint32x3,
    Sint32x4,
    Unorm8x4,
    Uint8x4,
    Unorm16x2,
    Unorm16x4,
};
enum class VertexStepMode : std::uint8_t { Vertex, Instance };

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    Src,
    OneMinusSrc,
    SrcAlpha,
    OneMinusSrcAlpha,
    Dst,
    OneMinusDst,
    DstAlpha,
    OneMinusDstAlpha,
    SrcAlphaSaturated,
    Constant,
    OneMinusConstant,
};
enum class BlendOperation : std::uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

enum class LoadOp : std::uint8_t { Clear, Load };
enum class StoreOp : std::uint8_t { Store, Discard };

enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode : std::uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

// State of SurfaceTexture, as get_current_texture reports it.
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Occluded, Outdated, Lost, Validation };
std::string_view name(SurfaceStatus status);

enum class ErrorType : std::uint8_t { Validation, OutOfMemory, Internal };
enum class ErrorFilter : std::uint8_t { Validation, OutOfMemory, Internal };

}  // namespace tv::gpu

namespace tv::gpu {

// What an OpenGL renderer string says about the adapter: Cpu for Mesa's
// software rasterisers (llvmpipe, lavapipe, softpipe), else Other (GL does
// not say whether a GPU is integrated or discrete).
DeviceType device_type_of_renderer(std::string_view gl_renderer);

}  // namespace tv::gpu
