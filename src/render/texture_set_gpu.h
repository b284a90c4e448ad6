#pragma once

// A texture set's baked maps on the GPU: colour, tangent-normal and
// occlusion arrays with one layer per UDIM tile, the UDIM map that tells
// the shader which layer a UV coordinate falls into, a sampler and one bind
// group.
//
// UDIM map format (i32 array): origin u, origin v, grid width, grid height,
// then one entry per grid cell, row by row: the layer of the tile, −1 for
// none. Four zeros are the empty map (every lookup misses).
//
// A set that cannot be shown as baked (maps of different sizes, texel
// arrays shorter than their size says, tiles spread wider than
// kMaxUdimMapCells, arrays beyond the device's texture limits or larger
// than its allocation limit, maxBufferSize) is drawn with the default maps
// and an empty UDIM map, and the user is told why, once per state of its
// maps.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/vec.h"
#include "document/texture_set.h"
#include "render/gpu_upload.h"

namespace tv::render {

// The most grid cells a UDIM map holds (a 100 x 100 block of tiles).
inline constexpr std::int64_t kMaxUdimMapCells = 10'000;

struct UdimMap {
    std::vector<std::int32_t> entries{0, 0, 0, 0};

    // Layer i is tiles[i]; a later duplicate of a tile wins. Fails when the
    // tiles span more than kMaxUdimMapCells cells.
    static std::expected<UdimMap, std::string> from_coords(std::span<const std::array<std::int32_t, 2>> tiles);
    static std::expected<UdimMap, std::string> from_udims(std::span<const document::CpuUdim> udims);

    // The layer of the tile under uv, or −1.
    std::int32_t lookup(base::Vec2 uv) const;
};

// The used-tile table of a texture set's tiles (entry ≥ 0: used); the empty
// map when there are none or they spread too wide.
UdimMap used_udim_table(std::span<const editmesh::UdimTile> tiles);

// The upload a texture set needs: common size, layer count, which arrays
// have a map anywhere, and the UDIM map.
struct TextureArrayPlan {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t layers = 1;
    std::array<bool, 3> has_kind{};  // colour, tangent normal, occlusion
    UdimMap udim_map;
};

// Checks the set's maps against each other and the device limits; the
// error is the text shown to the user.
std::expected<TextureArrayPlan, std::string> plan_texture_arrays(const document::TextureSet& set,
                                                                 const gpu::Limits& limits);

struct TextureSetGpu {
    std::array<gpu::Texture, 3> arrays;  // colour, tangent normal, occlusion
    std::array<gpu::TextureView, 3> views;
    gpu::Buffer udim_map;
    gpu::Sampler sampler;
    gpu::BindGroupLayout layout;
    gpu::BindGroup bind_group;
    bool is_fallback = false;  // shown without its baked maps
    // The maps it was built from: the set's id and maps revision.
    std::uint64_t set_id = 0;
    std::uint64_t maps_revision = 0;
};

// The layout of a texture set's bind group (the bake surface's group 2).
gpu::BindGroupLayout create_texture_set_layout(const gpu::Device& device);

// Builds the set's GPU state (the fallback when the plan fails, after
// reporting the reason through `upload`).
TextureSetGpu build_texture_set_gpu(const document::TextureSet& set, const GpuUpload& upload);

}  // namespace tv::render
