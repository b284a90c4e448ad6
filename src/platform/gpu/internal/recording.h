#pragma once

// What a command encoder records: plain command records in arrays that keep
// their capacity from frame to frame. Private to this library.
//
// A command names the objects it uses by their index in `objects`, which
// holds one reference per distinct object of the encoder (a bind group set
// for 10,000 draws is referenced once). Variable-length parts (labels,
// dynamic offsets, pass attachments, texel copies) live in side arrays and
// are named by first index and count. Recordings are pooled by the device:
// one is taken when an encoder is created and returned, cleared, after the
// submit, so steady-state recording allocates nothing.

#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/gpu/gpu.h"

namespace tv::gpu::internal {

enum class Op : std::uint8_t {
    BeginRenderPass,    // args[0] pass record
    EndRenderPass,      // args[0] 1 when the pass label opened a debug group
    BeginComputePass,   // text: label
    EndComputePass,     // as EndRenderPass
    SetRenderPipeline,  // object
    SetComputePipeline,
    SetBindGroup,      // object, args[0] group index, args[1..2] dynamic offsets first/count
    SetVertexBuffer,   // object, args[0] slot, offset
    SetIndexBuffer,    // object, args[0] IndexFormat, offset
    SetViewport,       // args[0..5] x, y, width, height, min depth, max depth (float bits)
    SetScissorRect,    // args[0..3]
    SetBlendConstant,  // args[0..3] (float bits)
    Draw,              // args[0..3] vertex count, instance count, first vertex, first instance
    DrawIndexed,       // args[0..4] index count, instance count, first index, base vertex, first instance
    DrawIndirect,      // object, offset
    DrawIndexedIndirect,
    MultiDrawIndexedIndirect,  // object, offset, args[0] draw count, args[1] stride
    Dispatch,                  // args[0..2]
    DispatchIndirect,          // object, offset
    CopyBufferToBuffer,        // object source, object2 destination, offset, offset2, size
    CopyBufferToTexture,       // args[0] copy record
    CopyTextureToBuffer,
    CopyTextureToTexture,
    ClearBuffer,     // object, offset, size
    PushDebugGroup,  // text
    PopDebugGroup,
    InsertDebugMarker,  // text
};

inline constexpr std::uint32_t kNoObject = ~0u;

// One command; what each field means depends on `op` (see Op).
struct Command {
    Op op;
    std::uint32_t object = kNoObject;
    std::uint32_t object2 = kNoObject;
    std::uint32_t args[6] = {};
    std::uint32_t text_offset = 0;  // into Recording::text
    std::uint32_t text_size = 0;
    std::uint64_t offset = 0;
    std::uint64_t offset2 = 0;
    std::uint64_t size = 0;
};
static_assert(std::is_trivially_copyable_v<Command>);
static_assert(sizeof(Command) == 72);

struct ColorAttachmentRecord {
    std::uint32_t view = kNoObject;  // kNoObject: an unused slot
    LoadOp load = LoadOp::Clear;
    Color clear_value;
};

struct RenderPassRecord {
    std::uint32_t first_color = 0;  // into Recording::color_attachments
    std::uint32_t color_count = 0;
    std::uint32_t depth_view = kNoObject;
    bool clears_depth = false;
    bool clears_stencil = false;
    float depth_clear_value = 0.0f;
    std::uint32_t stencil_clear_value = 0;
    Extent3d size;
};

// A texel copy between a texture (object) and a buffer or second texture.
struct CopyRecord {
    std::uint32_t texture = kNoObject;
    std::uint32_t mip_level = 0;
    Origin3d origin;
    std::uint32_t other = kNoObject;  // the buffer, or the destination texture
    std::uint32_t other_mip_level = 0;
    Origin3d other_origin;
    TexelCopyBufferLayout layout;
    Extent3d size;
};

class Recording {
public:
    std::vector<Command> commands;
    std::vector<std::shared_ptr<void>> objects;
    std::vector<std::uint32_t> dynamic_offsets;
    std::string text;
    std::vector<ColorAttachmentRecord> color_attachments;
    std::vector<RenderPassRecord> passes;
    std::vector<CopyRecord> copies;

    // The index of `object` in `objects`, adding it the first time.
    template <class T>
    std::uint32_t add(const std::shared_ptr<T>& object) {
        return add_object(object.get(), [&] { return std::shared_ptr<void>(object); });
    }

    template <class T>
    T& get(std::uint32_t index) const {
        return *static_cast<T*>(objects[index].get());
    }

    void add_text(Command& command, std::string_view label);
    std::string_view text_of(const Command& command) const {
        return std::string_view(text).substr(command.text_offset, command.text_size);
    }

    // Drops every command and reference and keeps the capacity.
    void clear();

private:
    template <class MakeReference>
    std::uint32_t add_object(const void* key, MakeReference&& make_reference);
    std::pair<const void*, std::uint32_t>& find_entry(const void* key);
    void grow_index();

    // Open addressing over object addresses: entries are (key, index + 1),
    // 0 marks a free entry. The size is a power of two kept at most half
    // full.
    std::vector<std::pair<const void*, std::uint32_t>> index_;
};

template <class MakeReference>
std::uint32_t Recording::add_object(const void* key, MakeReference&& make_reference) {
    if (index_.size() < 2 * (objects.size() + 1)) grow_index();
    auto& entry = find_entry(key);
    if (entry.second == 0) {
        objects.push_back(make_reference());
        entry = {key, static_cast<std::uint32_t>(objects.size())};
    }
    return entry.second - 1;
}

inline float float_of(std::uint32_t bits) { return std::bit_cast<float>(bits); }
inline std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

}  // namespace tv::gpu::internal
