// Buffers with mapping, textures and views, samplers, bind group layouts and
// bind groups, pipeline layouts, and the queue's direct writes.
//
// Mapping keeps WebGPU's contract on top of GL buffers that are never
// mapped: a mapped range points into a CPU copy of the buffer; a read
// mapping fills the copy when the map request completes (at the next poll or
// submit, after all submitted work, which has run by then), and unmapping a
// write mapping uploads the copy's range.

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include "base/assert.h"
#include "base/log.h"
#include "platform/gpu/gpu.h"
#include "platform/gpu/internal/state.h"

namespace tv::gpu {
namespace internal {

// GL calls act on whichever context is current, and the last handle to a buffer can be dropped
// anywhere, so the destructor makes its device's context current before deleting. The name is 0
// when creation was refused or destroy() has already deleted the GL object; in both cases there is
// nothing left to free.
BufferState::~BufferState() {
    if (name != 0) {
        device->make_current();
        glDeleteBuffers(1, &name);
    }
}

TextureState::~TextureState() {
    if (name != 0) {
        device->make_current();
        glDeleteTextures(1, &name);
    }
}

// A view deletes its name only when create_view made one for it. A view of the whole texture
// borrows the texture's own name, and deleting that here would take the texture away from the
// handles that still use it.
TextureViewState::~TextureViewState() {
    if (owns_name && name != 0) {
        texture->device->make_current();
        glDeleteTextures(1, &name);
    }
}

SamplerState::~SamplerState() {
    if (name != 0) {
        device->make_current();
        glDeleteSamplers(1, &name);
    }
}

}  // namespace internal

namespace {

// Sorting pointers, not the entries themselves: g++ 12 sees a false
// maybe-uninitialized use when it moves the variants inside std::sort.
template <class Entry>
std::vector<Entry> sorted_by_binding(const std::vector<Entry>& entries) {
    // The pointers stay valid because the input vector is not touched while they are in use. The
    // caller's descriptor keeps its own order, and the returned copy is ordered by binding number:
    // bindings 3, 0, 1 come back as 0, 1, 3. Duplicates are kept and end up next to each other.
    std::vector<const Entry*> order;
    for (const Entry& entry : entries) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->binding < b->binding; });
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (const Entry* entry : order) sorted.push_back(*entry);
    return sorted;
}

// Each enumerator has its case and the switch has no default label, so a compiler that warns about
// unhandled enumerators can point here when one is added. The return after the switch only covers
// a value outside the enumeration.
GLenum texture_target(TextureViewDimension dimension) {
    switch (dimension) {
        case TextureViewDimension::D1: return GL_TEXTURE_1D;
        case TextureViewDimension::D2: return GL_TEXTURE_2D;
        case TextureViewDimension::D2Array: return GL_TEXTURE_2D_ARRAY;
        case TextureViewDimension::Cube: return GL_TEXTURE_CUBE_MAP;
        case TextureViewDimension::CubeArray: return GL_TEXTURE_CUBE_MAP_ARRAY;
        case TextureViewDimension::D3: return GL_TEXTURE_3D;
    }
    return GL_TEXTURE_2D;
}

// This is the dimension a view gets when its descriptor names none. A 2D texture with one layer
// gives D2, and one with 6 layers gives D2Array, not Cube: a cube view has to be requested
// explicitly, since the texture alone does not say how its layers are meant.
TextureViewDimension default_view_dimension(const TextureDescriptor& descriptor) {
    switch (descriptor.dimension) {
        case TextureDimension::D1: return TextureViewDimension::D1;
        case TextureDimension::D2:
            return descriptor.size.depth_or_array_layers == 1 ? TextureViewDimension::D2
                                                              : TextureViewDimension::D2Array;
        case TextureDimension::D3: return TextureViewDimension::D3;
    }
    return TextureViewDimension::D2;
}

GLenum wrap(AddressMode mode) {
    switch (mode) {
        case AddressMode::ClampToEdge: return GL_CLAMP_TO_EDGE;
        case AddressMode::Repeat: return GL_REPEAT;
        case AddressMode::MirrorRepeat: return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
}

}  // namespace

namespace internal {

GLenum gl_compare(CompareFunction function) {
    switch (function) {
        case CompareFunction::Never: return GL_NEVER;
        case CompareFunction::Less: return GL_LESS;
        case CompareFunction::Equal: return GL_EQUAL;
        case CompareFunction::LessEqual: return GL_LEQUAL;
        case CompareFunction::Greater: return GL_GREATER;
        case CompareFunction::NotEqual: return GL_NOTEQUAL;
        case CompareFunction::GreaterEqual: return GL_GEQUAL;
        case CompareFunction::Always: return GL_ALWAYS;
    }
    return GL_ALWAYS;
}

// Moves texels between a texture and client memory or the bound pixel
// buffer. `data` is a pointer, or an offset when a pixel buffer is bound.
void transfer_texels(const TextureState& texture, std::uint32_t mip_level, const Origin3d& origin, const Extent3d& size,
                     const TexelCopyBufferLayout& layout, const void* data, bool is_upload, GLsizei read_capacity) {
    const GlFormat format = gl_format(texture.descriptor.format);
    const std::uint32_t texel = texel_size(texture.descriptor.format);
    // GL counts row length in texels while the layout counts bytes: 256 bytes per row at 4 bytes
    // per texel gives 64. Zero tells GL to take the width of the region itself, which means
    // tightly packed rows; a zero image height likewise means the region's height.
    const GLint row_length = layout.bytes_per_row ? static_cast<GLint>(*layout.bytes_per_row / texel) : 0;
    const GLint image_height = layout.rows_per_image ? static_cast<GLint>(*layout.rows_per_image) : 0;
    const auto x = static_cast<GLint>(origin.x), y = static_cast<GLint>(origin.y), z = static_cast<GLint>(origin.z);
    const auto w = static_cast<GLsizei>(size.width), h = static_cast<GLsizei>(size.height),
               d = static_cast<GLsizei>(size.depth_or_array_layers);
    const auto level = static_cast<GLint>(mip_level);
    if (is_upload) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, image_height);
        // The direct-access upload calls must match the dimensionality of the texture's target, or
        // GL rejects them. The default branch serves array and 3D textures, where z and d select
        // layers or depth slices. For a plain 2D texture z and d are not passed on.
        switch (texture.target) {
            case GL_TEXTURE_1D:
                glTextureSubImage1D(texture.name, level, x, w, format.pixel_format, format.pixel_type, data);
                break;
            case GL_TEXTURE_2D:
            case GL_TEXTURE_1D_ARRAY:
                glTextureSubImage2D(texture.name, level, x, y, w, h, format.pixel_format, format.pixel_type, data);
                break;
            default:
                glTextureSubImage3D(texture.name, level, x, y, z, w, h, d, format.pixel_format, format.pixel_type,
                                    data);
                break;
        }
        // Pixel store settings belong to the context, not to this call. Left in place, they would
        // skew the next upload that expects tightly packed rows, so both are put back to GL's
        // default of 0.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    } else {
        glPixelStorei(GL_PACK_ROW_LENGTH, row_length);
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, image_height);
        // Reading back needs no switch, since this one call takes a 3D region for the targets used
        // here. GL raises an error instead of writing more than read_capacity bytes. The
        // const_cast exists because uploads and downloads share one parameter: for a download,
        // `data` must refer to memory that may be written, or be an offset into the bound pack
        // buffer.
        glGetTextureSubImage(texture.name, level, x, y, z, w, h, d, format.pixel_format, format.pixel_type,
                             read_capacity, const_cast<void*>(data));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    }
}

}  // namespace internal

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

Buffer Device::create_buffer(const BufferDescriptor& descriptor) const {
    // The descriptive fields are filled in before validation, so size(), usage() and label()
    // answer even on a buffer whose creation is refused.
    auto buffer = std::make_shared<internal::BufferState>();
    buffer->device = state_;
    buffer->size = descriptor.size;
    buffer->usage = descriptor.usage;
    buffer->label = descriptor.label;
    const Flags<BufferUsage> usage = descriptor.usage;
    std::string problem;
    // The first failing test decides the message. Together the two mapping rules also exclude a
    // buffer with both MAP_READ and MAP_WRITE, and they keep a MAP_WRITE buffer from being a copy
    // destination; map_async relies on that when it skips the read-back for write mappings.
    if (descriptor.size > state_->limits.max_buffer_size) {
        problem = fmt::format("size {} exceeds maxBufferSize {}", descriptor.size, state_->limits.max_buffer_size);
    } else if (usage.has(BufferUsage::MapRead) && !usage.is_within(BufferUsage::MapRead | BufferUsage::CopyDst)) {
        problem = "MAP_READ may only be combined with COPY_DST";
    } else if (usage.has(BufferUsage::MapWrite) && !usage.is_within(BufferUsage::MapWrite | BufferUsage::CopySrc)) {
        problem = "MAP_WRITE may only be combined with COPY_SRC";
    } else if (descriptor.mapped_at_creation && descriptor.size % 4 != 0) {
        problem = "a buffer mapped at creation needs a size that is a multiple of 4";
    } else if (usage.is_empty()) {
        problem = "no usage";
    }
    // A refused buffer is still returned as a usable handle, but it has no GL name and is marked
    // destroyed. Later calls such as map_async and write_buffer then report an error of their own
    // instead of reaching GL with name 0.
    if (!problem.empty()) {
        state_->report(ErrorType::Validation, fmt::format("Buffer \"{}\": {}", descriptor.label, problem));
        buffer->is_destroyed = true;
        return Buffer(buffer);
    }
    state_->make_current();
    glCreateBuffers(1, &buffer->name);
    // GL refuses empty stores; WebGPU buffers start zeroed.
    const auto bytes = static_cast<GLsizeiptr>(std::max<std::uint64_t>(descriptor.size, 4));
    // The store is immutable: its size is fixed from here on. GL_DYNAMIC_STORAGE_BIT is what
    // permits glNamedBufferSubData on it, and both unmap and Queue::write_buffer upload that way.
    // A buffer of size 0 gets 4 bytes of storage, while size() still reports 0.
    glNamedBufferStorage(buffer->name, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    // Storage created from a null pointer has undefined contents. Clearing with a null value
    // writes zeros, and the one-byte format fits a store of any length.
    glClearNamedBufferData(buffer->name, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    internal::set_label(GL_BUFFER, buffer->name, descriptor.label);
    // Mapping at creation needs neither MAP_WRITE usage nor a poll: the buffer starts out Mapped
    // over its full size. The zeroed CPU copy matches the cleared GL store, so bytes the caller
    // leaves alone are uploaded as zeros by unmap.
    if (descriptor.mapped_at_creation) {
        buffer->shadow.assign(descriptor.size, std::byte{0});
        buffer->map_state = MapState::Mapped;
        buffer->map_mode = MapMode::Write;
        buffer->mapped_for_creation = true;
        buffer->map_offset = 0;
        buffer->map_size = descriptor.size;
    }
    return Buffer(buffer);
}

// Creates the buffer mapped, copies the contents into its CPU copy and lets unmap upload them, so
// the buffer needs no COPY_DST usage for its first contents.
Buffer Device::create_buffer_init(std::string_view label, Flags<BufferUsage> usage,
                                  std::span<const std::byte> contents) const {
    // Rounds up to the multiple of 4 that mapping at creation requires: 5 bytes give (5 + 3) / 4 *
    // 4 = 8, and 8 bytes stay 8. The padding bytes stay zero, because the CPU copy starts zeroed
    // and only contents.size() bytes are copied into it.
    const std::uint64_t size = (contents.size() + 3) / 4 * 4;
    Buffer buffer =
        create_buffer({.label = std::string(label), .size = size, .usage = usage, .mapped_at_creation = true});
    // When create_buffer refuses the request, the buffer comes back unmapped and get_mapped_range
    // would assert, so both steps check the state first. Empty contents skip the copy but still go
    // through unmap, which leaves the buffer ready for use.
    if (buffer.map_state() == MapState::Mapped && !contents.empty()) {
        std::memcpy(buffer.get_mapped_range().data(), contents.data(), contents.size());
    }
    if (buffer.map_state() == MapState::Mapped) buffer.unmap();
    return buffer;
}

std::uint64_t Buffer::size() const { return state_->size; }
Flags<BufferUsage> Buffer::usage() const { return state_->usage; }
const std::string& Buffer::label() const { return state_->label; }
MapState Buffer::map_state() const { return state_->map_state; }

void Buffer::map_async(MapMode mode, std::uint64_t offset, std::optional<std::uint64_t> size,
                       std::function<void(MapAsyncStatus)> callback) {
    internal::BufferState& buffer = *state_;
    internal::DeviceState& device = *buffer.device;
    // Without a size, the mapping runs to the end of the buffer: offset 64 in a buffer of 256
    // bytes gives 192. An offset past the end gives 0 instead of letting the unsigned subtraction
    // wrap; such a request is rejected below.
    const std::uint64_t length = size.value_or(offset <= buffer.size ? buffer.size - offset : 0);
    std::string problem;
    if (buffer.is_destroyed) {
        problem = "the buffer is destroyed";
    } else if (buffer.map_state != MapState::Unmapped) {
        problem = "the buffer is already mapped or has a map pending";
    } else if (mode == MapMode::Read && !buffer.usage.has(BufferUsage::MapRead)) {
        problem = "mapping for reading needs MAP_READ usage";
    } else if (mode == MapMode::Write && !buffer.usage.has(BufferUsage::MapWrite)) {
        problem = "mapping for writing needs MAP_WRITE usage";
    } else if (offset % 8 != 0 || length % 4 != 0) {
        problem = "the offset must be a multiple of 8 and the size a multiple of 4";
    } else if (offset > buffer.size || length > buffer.size - offset) {
        problem = fmt::format("range {}+{} is outside the buffer of {} bytes", offset, length, buffer.size);
    }
    if (!problem.empty()) {
        device.report(ErrorType::Validation, fmt::format("Buffer \"{}\" map_async: {}", buffer.label, problem));
        // A rejected request also answers through the device's callback list, so the caller's
        // function does not run inside map_async itself. The test before the call allows an empty
        // std::function, which would throw if invoked.
        device.pending_callbacks.push_back([callback = std::move(callback)] {
            if (callback) callback(MapAsyncStatus::Error);
        });
        return;
    }
    // The range is recorded now, but no data moves until the queued callback runs. While the state
    // is Pending, further map_async calls and Queue::write_buffer are refused.
    buffer.map_state = MapState::Pending;
    buffer.map_mode = mode;
    buffer.map_offset = offset;
    buffer.map_size = length;
    // The device's callback list must not own the buffer (the buffer owns
    // the device): a buffer dropped before the poll aborts its request.
    device.pending_callbacks.push_back([weak = std::weak_ptr(state_), callback = std::move(callback)] {
        // The lock turns the weak reference into an owning one for the rest of the callback, so
        // the state survives even if the user's function drops the last Buffer handle.
        const std::shared_ptr<internal::BufferState> state = weak.lock();
        if (!state || state->map_state != MapState::Pending) {  // dropped, unmapped or destroyed meanwhile
            if (callback) callback(MapAsyncStatus::Aborted);
            return;
        }
        // The CPU copy spans the entire buffer even when a small range is mapped, so that buffer
        // offsets index it directly. On the first mapping it grows with zeros; on later ones it
        // keeps its earlier contents.
        state->shadow.resize(state->size);
        // Only a read mapping fetches data from GL. A write mapping shows the CPU copy as it
        // stands: a MAP_WRITE buffer cannot have COPY_DST or storage usage, so its contents come
        // from earlier mappings, which went through this same copy.
        if (state->map_mode == MapMode::Read && state->map_size > 0) {
            state->device->make_current();
            glGetNamedBufferSubData(state->name, static_cast<GLintptr>(state->map_offset),
                                    static_cast<GLsizeiptr>(state->map_size), state->shadow.data() + state->map_offset);
        }
        // The state changes before the user's function is called, so that function may call
        // get_mapped_range and unmap directly.
        state->map_state = MapState::Mapped;
        if (callback) callback(MapAsyncStatus::Success);
    });
}

// Offsets count from the start of the buffer, not from the start of the mapped range. After
// mapping 128 bytes at offset 64, the end is 192: offset 64 without a size yields 128 bytes,
// offset 128 yields 64, and offset 0 fails the assertion. Misuse asserts here instead of being
// reported through the device. The span points into the CPU copy, so it must not be used after
// unmap, which may free that memory.
std::span<std::byte> Buffer::get_mapped_range(std::uint64_t offset, std::optional<std::uint64_t> size) {
    internal::BufferState& buffer = *state_;
    TV_ASSERT(buffer.map_state == MapState::Mapped);  // wait for map_async's callback (Device::poll)
    const std::uint64_t end = buffer.map_offset + buffer.map_size;
    const std::uint64_t length = size.value_or(offset <= end ? end - offset : 0);
    TV_ASSERT(offset >= buffer.map_offset && offset <= end && length <= end - offset);
    return {buffer.shadow.data() + offset, static_cast<std::size_t>(length)};
}

void Buffer::unmap() {
    internal::BufferState& buffer = *state_;
    // Nothing has been handed out yet while a request is pending, so there is no data to upload
    // and only the state is reset.
    if (buffer.map_state == MapState::Pending) {
        buffer.map_state = MapState::Unmapped;
        return;
    }
    if (buffer.map_state != MapState::Mapped) return;
    // Only the mapped range goes back to GL; the rest of the CPU copy is left out. A read mapping
    // uploads nothing, so changes made through its span never reach the buffer.
    if (buffer.map_mode == MapMode::Write && buffer.map_size > 0 && buffer.name != 0) {
        buffer.device->make_current();
        glNamedBufferSubData(buffer.name, static_cast<GLintptr>(buffer.map_offset),
                             static_cast<GLsizeiptr>(buffer.map_size), buffer.shadow.data() + buffer.map_offset);
    }
    buffer.map_state = MapState::Unmapped;
    // A buffer without map usage was mapped only to receive its first contents, and map_async will
    // refuse it from now on. Swapping with an empty vector releases the memory, where clear()
    // would keep the capacity. Buffers with map usage keep their copy for the next mapping.
    if (buffer.mapped_for_creation && !buffer.usage.has_any(BufferUsage::MapRead | BufferUsage::MapWrite)) {
        std::vector<std::byte>().swap(buffer.shadow);  // never mapped again
    }
    buffer.mapped_for_creation = false;
}

void Buffer::destroy() {
    internal::BufferState& buffer = *state_;
    if (buffer.map_state == MapState::Pending) buffer.map_state = MapState::Unmapped;
    buffer.map_state = MapState::Unmapped;
    // Setting the name to 0 makes a second destroy() harmless and keeps the destructor from
    // deleting the name again, when GL might already have given it to another buffer. The state
    // object itself lives on while handles remain, so size() and label() still answer.
    if (buffer.name != 0) {
        buffer.device->make_current();
        glDeleteBuffers(1, &buffer.name);
        buffer.name = 0;
    }
    buffer.is_destroyed = true;
}

// ---------------------------------------------------------------------------
// Textures, views, samplers
// ---------------------------------------------------------------------------

Texture Device::create_texture(const TextureDescriptor& descriptor) const {
    auto texture = std::make_shared<internal::TextureState>();
    texture->device = state_;
    texture->descriptor = descriptor;
    const Extent3d& size = descriptor.size;
    const Limits& limits = state_->limits;
    std::string problem;
    if (size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0 || descriptor.mip_level_count == 0) {
        problem = "empty size or no mip level";
    } else if (descriptor.sample_count != 1) {
        problem = "only one sample per texel is offered";
    } else if (descriptor.usage.is_empty()) {
        problem = "no usage";
    } else if (descriptor.dimension == TextureDimension::D2 &&
               (size.width > limits.max_texture_dimension_2d || size.height > limits.max_texture_dimension_2d ||
                size.depth_or_array_layers > limits.max_texture_array_layers)) {
        problem =
            fmt::format("size {}x{}x{} exceeds the device limits", size.width, size.height, size.depth_or_array_layers);
    }
    // As with buffers, a refused texture is returned without a GL name and marked destroyed. Its
    // descriptor was stored beforehand, so the accessors still work and create_view can compute a
    // view's fields from it.
    if (!problem.empty()) {
        state_->report(ErrorType::Validation, fmt::format("Texture \"{}\": {}", descriptor.label, problem));
        texture->is_destroyed = true;
        return Texture(texture);
    }
    state_->make_current();
    const internal::GlFormat format = internal::gl_format(descriptor.format);
    const auto levels = static_cast<GLsizei>(descriptor.mip_level_count);
    const auto w = static_cast<GLsizei>(size.width), h = static_cast<GLsizei>(size.height),
               d = static_cast<GLsizei>(size.depth_or_array_layers);
    // The number of layers picks the GL target: 256x256 with one layer becomes GL_TEXTURE_2D, with
    // 6 layers GL_TEXTURE_2D_ARRAY. This matches default_view_dimension, so a default view of a 2D
    // texture can borrow the texture's name. The glTextureStorage calls allocate all levels at
    // once as immutable storage, which glTextureView later requires of its source.
    switch (descriptor.dimension) {
        case TextureDimension::D1:
            texture->target = d == 1 ? GL_TEXTURE_1D : GL_TEXTURE_1D_ARRAY;
            glCreateTextures(texture->target, 1, &texture->name);
            if (d == 1) {
                glTextureStorage1D(texture->name, levels, format.internal_format, w);
            } else {
                glTextureStorage2D(texture->name, levels, format.internal_format, w, d);
            }
            break;
        case TextureDimension::D2:
            texture->target = d == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
            glCreateTextures(texture->target, 1, &texture->name);
            if (d == 1) {
                glTextureStorage2D(texture->name, levels, format.internal_format, w, h);
            } else {
                glTextureStorage3D(texture->name, levels, format.internal_format, w, h, d);
            }
            break;
        case TextureDimension::D3:
            texture->target = GL_TEXTURE_3D;
            glCreateTextures(texture->target, 1, &texture->name);
            glTextureStorage3D(texture->name, levels, format.internal_format, w, h, d);
            break;
    }
    glTextureParameteri(texture->name, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // WebGPU textures start zeroed.
    for (GLint level = 0; level < levels; ++level) {
        // Each call clears one mip level with all its layers or slices, hence the loop over
        // levels. A null data pointer stands for zeros.
        glClearTexImage(texture->name, level, format.pixel_format, format.pixel_type, nullptr);
    }
    internal::set_label(GL_TEXTURE, texture->name, descriptor.label);
    return Texture(texture);
}

namespace {

// A view keeps its texture's format or switches only its sRGB encoding.
bool is_view_format_of(TextureFormat texture, TextureFormat view) {
    using F = TextureFormat;
    const auto linear = [](F format) {
        if (format == F::Rgba8UnormSrgb) return F::Rgba8Unorm;
        if (format == F::Bgra8UnormSrgb) return F::Bgra8Unorm;
        return format;
    };
    return linear(texture) == linear(view);
}

}  // namespace

TextureView Texture::create_view(const TextureViewDescriptor& descriptor) const {
    const TextureDescriptor& texture = state_->descriptor;
    auto view = std::make_shared<internal::TextureViewState>();
    view->texture = state_;
    view->label = descriptor.label;
    view->format = descriptor.format.value_or(texture.format);
    view->dimension = descriptor.dimension.value_or(default_view_dimension(texture));
    view->base_mip_level = descriptor.base_mip_level;
    // The default takes the remaining levels: base level 2 of 5 gives 3. The min keeps the
    // unsigned subtraction from wrapping, so a base level of 9 gives 0, which the range check
    // below rejects.
    view->mip_level_count = descriptor.mip_level_count.value_or(
        texture.mip_level_count - std::min(descriptor.base_mip_level, texture.mip_level_count));
    // A 3D texture's depth is not a layer count; its views cover one layer and the whole depth.
    // For the others, a D1, D2 or D3 view defaults to a single layer, and array and cube views
    // take the layers from the base onward.
    const std::uint32_t layers = texture.dimension == TextureDimension::D3 ? 1 : texture.size.depth_or_array_layers;
    view->base_array_layer = descriptor.base_array_layer;
    view->array_layer_count = descriptor.array_layer_count.value_or(
        view->dimension == TextureViewDimension::D2 || view->dimension == TextureViewDimension::D1 ||
                view->dimension == TextureViewDimension::D3
            ? 1
            : layers - std::min(descriptor.base_array_layer, layers));
    view->target = texture_target(view->dimension);
    // A destroyed texture yields a view without a GL name and without another report. That
    // includes textures whose creation was refused, for which the error has already been reported.
    if (state_->is_destroyed) return TextureView(view);
    if (!is_view_format_of(texture.format, view->format)) {
        state_->device->report(ErrorType::Validation,
                               fmt::format("Texture view \"{}\" of \"{}\": format {} cannot view a {} texture",
                                           descriptor.label, texture.label, name(view->format), name(texture.format)));
        return TextureView(view);
    }
    if (view->base_mip_level + view->mip_level_count > texture.mip_level_count ||
        view->base_array_layer + view->array_layer_count > layers || view->mip_level_count == 0) {
        state_->device->report(ErrorType::Validation,
                               fmt::format("Texture view \"{}\" of \"{}\": range outside the texture", descriptor.label,
                                           texture.label));
        return TextureView(view);
    }
    // A view that changes nothing needs no GL object. Comparing the target matters as well: a
    // D2Array view of a one-layer texture covers the same texels, but GL_TEXTURE_2D_ARRAY differs
    // from GL_TEXTURE_2D, so it gets its own name. The same goes for a view that switches the sRGB
    // encoding, through its internal format.
    const bool is_whole =
        view->target == state_->target && view->base_mip_level == 0 &&
        view->mip_level_count == texture.mip_level_count && view->base_array_layer == 0 &&
        view->array_layer_count == layers &&
        internal::gl_format(view->format).internal_format == internal::gl_format(texture.format).internal_format;
    if (is_whole) {
        view->name = state_->name;
        return TextureView(view);
    }
    state_->device->make_current();
    // glTextureView wants a name that has been reserved but never given a target, so this must be
    // glGenTextures; a name from glCreateTextures already has a target and would be rejected.
    glGenTextures(1, &view->name);
    glTextureView(view->name, view->target, state_->name, internal::gl_format(view->format).internal_format,
                  view->base_mip_level, view->mip_level_count, view->base_array_layer, view->array_layer_count);
    view->owns_name = true;
    internal::set_label(GL_TEXTURE, view->name, descriptor.label);
    return TextureView(view);
}

Extent3d Texture::size() const { return state_->descriptor.size; }
std::uint32_t Texture::mip_level_count() const { return state_->descriptor.mip_level_count; }
TextureFormat Texture::format() const { return state_->descriptor.format; }
TextureDimension Texture::dimension() const { return state_->descriptor.dimension; }
Flags<TextureUsage> Texture::usage() const { return state_->descriptor.usage; }
const std::string& Texture::label() const { return state_->descriptor.label; }

void Texture::destroy() {
    if (state_->name != 0) {
        state_->device->make_current();
        glDeleteTextures(1, &state_->name);
        state_->name = 0;
    }
    state_->is_destroyed = true;
}

Texture TextureView::texture() const { return Texture(state_->texture); }
const std::string& TextureView::label() const { return state_->label; }

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) const {
    auto sampler = std::make_shared<internal::SamplerState>();
    sampler->device = state_;
    sampler->label = descriptor.label;
    state_->make_current();
    glCreateSamplers(1, &sampler->name);
    const GLuint s = sampler->name;
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap(descriptor.address_mode_u)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap(descriptor.address_mode_v)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(wrap(descriptor.address_mode_w)));
    // GL packs the minification filter and the filter between mip levels into one value: a linear
    // min filter with a nearest mipmap filter becomes GL_LINEAR_MIPMAP_NEAREST. A mipmap variant
    // is chosen even for textures with one level; create_texture limits their GL_TEXTURE_MAX_LEVEL
    // to the levels that exist.
    const bool linear_min = descriptor.min_filter == FilterMode::Linear;
    const bool linear_mip = descriptor.mipmap_filter == FilterMode::Linear;
    const GLenum min_filter = linear_min ? (linear_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                         : (linear_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min_filter));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, descriptor.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, descriptor.lod_min_clamp);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, descriptor.lod_max_clamp);
    // Without a compare function the sampler keeps GL's default compare mode, GL_NONE, and returns
    // the texel value itself instead of a comparison result.
    if (descriptor.compare) {
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, static_cast<GLint>(internal::gl_compare(*descriptor.compare)));
    }
    // Anisotropy is a hint here: where the context lacks the feature the clamp is ignored without
    // a report, since setting an unknown parameter would raise a GL error.
    if (descriptor.anisotropy_clamp > 1 && state_->context->has_anisotropic_filtering) {
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(descriptor.anisotropy_clamp));
    }
    internal::set_label(GL_SAMPLER, s, descriptor.label);
    return Sampler(sampler);
}

const std::string& Sampler::label() const { return state_->label; }

// ---------------------------------------------------------------------------
// Layouts and bind groups
// ---------------------------------------------------------------------------

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
    auto layout = std::make_shared<internal::BindGroupLayoutState>();
    layout->label = descriptor.label;
    // Sorting serves two purposes: equal binding numbers become neighbours, so comparing each
    // entry with the previous one finds duplicates (3, 1, 3 becomes 1, 3, 3), and
    // create_bind_group can walk layout and group in step.
    layout->entries = sorted_by_binding(descriptor.entries);
    for (std::size_t i = 1; i < layout->entries.size(); ++i) {
        if (layout->entries[i].binding == layout->entries[i - 1].binding) {
            state_->report(ErrorType::Validation, fmt::format("Bind group layout \"{}\": binding {} appears twice",
                                                              descriptor.label, layout->entries[i].binding));
        }
    }
    return BindGroupLayout(layout);
}

const std::string& BindGroupLayout::label() const { return state_->label; }

BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
    TV_ASSERT(descriptor.layout);
    auto group = std::make_shared<internal::BindGroupState>();
    group->label = descriptor.label;
    group->layout = descriptor.layout.state();
    // The layout's entries were sorted the same way, so once both lists have the same length,
    // entry i of one must belong to entry i of the other.
    group->entries = sorted_by_binding(descriptor.entries);
    const auto& layout_entries = group->layout->entries;
    // Reports through the device but does not leave the function; the code that calls it decides
    // whether to return or go on to the next entry. One call can therefore report problems for
    // several bindings.
    auto fail = [&](const std::string& problem) {
        state_->report(ErrorType::Validation, fmt::format("Bind group \"{}\": {}", descriptor.label, problem));
    };
    if (group->entries.size() != layout_entries.size()) {
        fail(fmt::format("{} entries for a layout of {}", group->entries.size(), layout_entries.size()));
        return BindGroup(group);
    }
    for (std::size_t i = 0; i < layout_entries.size(); ++i) {
        const BindGroupLayoutEntry& expected = layout_entries[i];
        const BindGroupEntry& entry = group->entries[i];
        if (entry.binding != expected.binding) {
            fail(fmt::format("binding {} is not in the layout", entry.binding));
            continue;
        }
        if (const auto* buffer_layout = std::get_if<BufferBindingLayout>(&expected.type)) {
            const auto* binding = std::get_if<BufferBinding>(&entry.resource);
            if (binding == nullptr || !binding->buffer) {
                fail(fmt::format("binding {} needs a buffer", entry.binding));
                continue;
            }
            const bool is_uniform = buffer_layout->type == BufferBindingType::Uniform;
            const BufferUsage needed = is_uniform ? BufferUsage::Uniform : BufferUsage::Storage;
            const std::uint64_t alignment = is_uniform ? state_->limits.min_uniform_buffer_offset_alignment
                                                       : state_->limits.min_storage_buffer_offset_alignment;
            const std::uint64_t buffer_size = binding->buffer.size();
            // Without a size the binding covers the rest of the buffer: offset 256 in 1024 bytes
            // gives 768. An offset past the end gives 0 instead of a wrapped value, and the range
            // check below rejects it.
            const std::uint64_t size =
                binding->size.value_or(binding->offset <= buffer_size ? buffer_size - binding->offset : 0);
            if (!binding->buffer.usage().has(needed)) {
                fail(fmt::format("buffer \"{}\" at binding {} lacks {} usage", binding->buffer.label(), entry.binding,
                                 is_uniform ? "UNIFORM" : "STORAGE"));
            } else if (alignment != 0 && binding->offset % alignment != 0) {
                fail(fmt::format("offset {} at binding {} is not aligned to {}", binding->offset, entry.binding,
                                 alignment));
            } else if (binding->offset > buffer_size || size > buffer_size - binding->offset || size == 0) {
                fail(fmt::format("range at binding {} is outside buffer \"{}\"", entry.binding,
                                 binding->buffer.label()));
            } else if (size < buffer_layout->min_binding_size) {
                fail(fmt::format("binding {} is smaller than its minimum size {}", entry.binding,
                                 buffer_layout->min_binding_size));
            }
        } else if (std::holds_alternative<SamplerBindingLayout>(expected.type)) {
            if (!std::holds_alternative<Sampler>(entry.resource))
                fail(fmt::format("binding {} needs a sampler", entry.binding));
        } else if (!std::holds_alternative<TextureView>(entry.resource)) {
            fail(fmt::format("binding {} needs a texture view", entry.binding));
        }
    }
    return BindGroup(group);
}

const std::string& BindGroup::label() const { return state_->label; }

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
    auto layout = std::make_shared<internal::PipelineLayoutState>();
    layout->label = descriptor.label;
    if (descriptor.bind_group_layouts.size() > state_->limits.max_bind_groups) {
        state_->report(ErrorType::Validation, fmt::format("Pipeline layout \"{}\": {} bind groups exceed maxBindGroups",
                                                          descriptor.label, descriptor.bind_group_layouts.size()));
    }
    // GL has no bind groups, only flat numbered binding points for each kind of resource. The
    // counters live outside the loop so that numbering continues from group to group: two uniform
    // buffers in group 0 and one in group 1 get slots 0, 1 and 2. Storage buffers, textures and
    // images count separately, so each kind starts at 0.
    GLuint uniform = 0, storage = 0, texture = 0, image = 0;
    for (const BindGroupLayout& group : descriptor.bind_group_layouts) {
        TV_ASSERT(group);
        layout->groups.push_back(group.state());
        // GL attaches a sampler to a texture unit, so each texture slot notes the sampler it is
        // paired with: the one with the lowest binding in its group. A separate pass finds it
        // first, because a texture may come before the sampler: with a texture at 0 and samplers
        // at 1 and 2, the texture records 1. A group without samplers leaves this empty.
        std::optional<std::uint32_t> first_sampler;
        for (const auto& entry : group.state()->entries) {
            if (std::holds_alternative<SamplerBindingLayout>(entry.type) && !first_sampler)
                first_sampler = entry.binding;
        }
        std::vector<internal::Slot> slots;
        for (const auto& entry : group.state()->entries) {
            internal::Slot slot;
            slot.binding = entry.binding;
            if (const auto* buffer = std::get_if<BufferBindingLayout>(&entry.type)) {
                const bool is_uniform = buffer->type == BufferBindingType::Uniform;
                slot.kind = is_uniform ? internal::SlotKind::UniformBuffer : internal::SlotKind::StorageBuffer;
                slot.slot = is_uniform ? uniform++ : storage++;
                slot.has_dynamic_offset = buffer->has_dynamic_offset;
            } else if (std::holds_alternative<SamplerBindingLayout>(entry.type)) {
                slot.kind = internal::SlotKind::Sampler;
            } else if (std::holds_alternative<TextureBindingLayout>(entry.type)) {
                slot.kind = internal::SlotKind::Texture;
                slot.slot = texture++;
                slot.sampler = first_sampler;
            } else {
                slot.kind = internal::SlotKind::StorageTexture;
                slot.slot = image++;
            }
            slots.push_back(slot);
        }
        // One list of slots is added per group, in the order of the descriptor, so slots and
        // groups share the same index.
        layout->slots.push_back(std::move(slots));
    }
    return PipelineLayout(layout);
}

const std::string& PipelineLayout::label() const { return state_->label; }

// ---------------------------------------------------------------------------
// Queue writes
// ---------------------------------------------------------------------------

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) {
    TV_ASSERT(buffer);
    const internal::BufferState& target = *buffer.state();
    std::string problem;
    if (target.is_destroyed) {
        problem = "the buffer is destroyed";
    } else if (!target.usage.has(BufferUsage::CopyDst)) {
        problem = "the buffer lacks COPY_DST usage";
    } else if (offset % 4 != 0 || data.size() % 4 != 0) {
        problem = "offset and size must be multiples of 4";
    } else if (offset > target.size || data.size() > target.size - offset) {
        problem = fmt::format("{} bytes at {} do not fit in {} bytes", data.size(), offset, target.size);
    } else if (target.map_state != MapState::Unmapped) {
        problem = "the buffer is mapped";
    }
    if (!problem.empty()) {
        device_->report(ErrorType::Validation, fmt::format("write_buffer to \"{}\": {}", target.label, problem));
        return;
    }
    if (data.empty()) return;
    device_->make_current();
    // GL copies the data before this call returns, so the caller may reuse its memory at once.
    glNamedBufferSubData(target.name, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(data.size()), data.data());
}

void Queue::write_texture(const TexelCopyTextureInfo& destination, std::span<const std::byte> data,
                          const TexelCopyBufferLayout& layout, const Extent3d& size) {
    TV_ASSERT(destination.texture);
    const internal::TextureState& texture = *destination.texture.state();
    if (texture.is_destroyed || !texture.descriptor.usage.has(TextureUsage::CopyDst)) {
        device_->report(ErrorType::Validation, fmt::format("write_texture to \"{}\": destroyed or lacks COPY_DST usage",
                                                           texture.descriptor.label));
        return;
    }
    // Rows in the source may carry padding, but the last row need not. For a region 3 texels wide
    // and 2 high at 4 bytes per texel, with 256 bytes per row, one full row of 256 plus 12 bytes
    // gives 268, not 512. Without a layout value the rows are taken as tightly packed, which
    // agrees with the zeros transfer_texels then passes to GL.
    const std::uint64_t row_bytes = std::uint64_t{size.width} * texel_size(texture.descriptor.format);
    const std::uint64_t bytes_per_row = layout.bytes_per_row.value_or(static_cast<std::uint32_t>(row_bytes));
    const std::uint64_t rows_per_image = layout.rows_per_image.value_or(size.height);
    const std::uint64_t needed = size.width == 0 || size.height == 0 || size.depth_or_array_layers == 0
                                     ? 0
                                     : bytes_per_row * rows_per_image * (size.depth_or_array_layers - 1) +
                                           bytes_per_row * (size.height - 1) + row_bytes;
    if (bytes_per_row < row_bytes || layout.offset > data.size() || needed > data.size() - layout.offset) {
        device_->report(ErrorType::Validation,
                        fmt::format("write_texture to \"{}\": {} bytes do not hold the {}x{}x{} region",
                                    texture.descriptor.label, data.size(), size.width, size.height,
                                    size.depth_or_array_layers));
        return;
    }
    // An empty region is dropped only after validation, so a destroyed texture or an offset beyond
    // the data is still reported.
    if (needed == 0) return;
    device_->make_current();
    // The source is a client pointer, so no pixel unpack buffer may be bound at this point; GL
    // would take the address as an offset into it. The read capacity is unused for uploads.
    internal::transfer_texels(texture, destination.mip_level, destination.origin, size, layout,
                              data.data() + layout.offset, true, 0);
}

}  // namespace tv::gpu
