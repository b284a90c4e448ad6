// Texture-set arrays and the UDIM map. Every size read from a document is
// checked before it is used: the maps' texel counts against their data, the
// tile spread against the map's limit, and the array size against the
// device, so that a damaged or unusual document is drawn with the default
// maps instead of asserting or reading past its texels.

#include "render/texture_set_gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace tv::render {

namespace {

using Texel = std::array<std::uint8_t, 4>;
// Indexed by kind: 0 colour, 1 tangent normal, 2 occlusion. map_of, the labels, kTexelBytes and
// the plan's has_kind use the same order, so a new or moved kind has to change in all of them.
constexpr std::array<Texel, 3> kDefaultTexel = {{{128, 128, 128, 255}, {128, 128, 255, 255}, {255, 255, 255, 255}}};
constexpr std::array<const char*, 3> kArrayLabel = {"texture_set_color_array", "texture_set_normal_array",
                                                    "texture_set_occlusion_array"};
constexpr std::array<const char*, 3> kKindName = {"colour", "tangent-normal", "occlusion"};
// Bytes per texel in the document's data, used to check its length. On the GPU all three arrays
// are Rgba8Unorm with 4 bytes per texel, so occlusion is widened when it is uploaded.
constexpr std::array<std::uint32_t, 3> kTexelBytes = {document::kColorTexelBytes, document::kColorTexelBytes,
                                                      document::kOcclusionTexelBytes};

// The result refers into `udim` and lives no longer than it. Kind 2 is served by the default
// branch.
const std::optional<document::Texture>& map_of(const document::CpuUdim& udim, std::size_t kind) {
    switch (kind) {
        case 0: return udim.color;
        case 1: return udim.tangent_normal;
        default: return udim.occlusion;
    }
}

std::string fallback_text(const document::TextureSet& set, const std::string& reason) {
    return fmt::format("Texture set \"{}\" is shown without its baked maps: {}", set.name, reason);
}

// width × height texels of `texel`, made by doubling a copied prefix.
void fill_default(std::vector<std::uint8_t>& out, std::uint64_t texels, const Texel& texel) {
    // The vector is reused between layers and may still hold an earlier one, so each byte up to
    // the new size has to be overwritten below.
    out.resize(texels * 4);
    if (out.empty()) return;
    std::memcpy(out.data(), texel.data(), 4);
    std::size_t filled = 4;
    // n is at most `filled`, so source and target do not overlap, as memcpy demands. For 3 texels
    // (12 bytes) `filled` goes 4, 8, 12, the last copy being cut to the 4 bytes left.
    while (filled < out.size()) {
        const std::size_t n = std::min(filled, out.size() - filled);
        std::memcpy(out.data() + filled, out.data(), n);
        filled += n;
    }
}

// `rgba` must hold 4 * width * height bytes, rows without padding. The z origin picks the array
// layer, and the depth of 1 leaves the other layers untouched.
void write_layer(const gpu::Device& device, const gpu::Texture& texture, std::uint32_t layer, std::uint32_t width,
                 std::uint32_t height, std::span<const std::uint8_t> rgba) {
    device.queue().write_texture({.texture = texture, .origin = {0, 0, layer}}, std::as_bytes(rgba),
                                 {.bytes_per_row = 4 * width, .rows_per_image = height}, {width, height, 1});
}

}  // namespace

std::expected<UdimMap, std::string> UdimMap::from_coords(std::span<const std::array<std::int32_t, 2>> tiles) {
    UdimMap map;
    // No tiles is not an error: the four-zero map is returned, and tiles[0] below needs at least
    // one element.
    if (tiles.empty()) return map;
    std::int64_t min_u = tiles[0][0], max_u = min_u, min_v = tiles[0][1], max_v = min_v;
    for (const auto& tile : tiles) {
        min_u = std::min<std::int64_t>(min_u, tile[0]);
        max_u = std::max<std::int64_t>(max_u, tile[0]);
        min_v = std::min<std::int64_t>(min_v, tile[1]);
        max_v = std::max<std::int64_t>(max_v, tile[1]);
    }
    // In 64 bits: tiles at both ends of the i32 range would overflow a
    // 32-bit width.
    const std::int64_t width = max_u - min_u + 1, height = max_v - min_v + 1;
    // The sides are tested before their product. Each can reach 2^32, whose product would overflow
    // 64 bits; once both are at most 10,000 the product is at most 10^8.
    if (width > kMaxUdimMapCells || height > kMaxUdimMapCells || width * height > kMaxUdimMapCells) {
        return std::unexpected(
            fmt::format("its UDIM tiles span {} x {} tiles, more than the {} tiles the viewport can "
                        "map",
                        width, height, kMaxUdimMapCells));
    }
    // Four header values, then one cell per grid tile, preset to -1. Tiles (0,0), (1,0), (0,1)
    // give a 2 x 2 grid with the cells 0, 1, 2, -1: the missing tile (1,1) stays -1.
    map.entries.assign(static_cast<std::size_t>(4 + width * height), -1);
    map.entries[0] = static_cast<std::int32_t>(min_u);
    map.entries[1] = static_cast<std::int32_t>(min_v);
    map.entries[2] = static_cast<std::int32_t>(width);
    map.entries[3] = static_cast<std::int32_t>(height);
    for (std::size_t layer = 0; layer < tiles.size(); ++layer) {
        const std::int64_t cell = (tiles[layer][1] - min_v) * width + (tiles[layer][0] - min_u);
        map.entries[static_cast<std::size_t>(4 + cell)] = static_cast<std::int32_t>(layer);
    }
    return map;
}

// Keeps the order of `udims`, so that layer i in the map is udims[i]. build_texture_set_gpu fills
// layer i from the same index.
std::expected<UdimMap, std::string> UdimMap::from_udims(std::span<const document::CpuUdim> udims) {
    std::vector<std::array<std::int32_t, 2>> tiles;
    tiles.reserve(udims.size());
    for (const document::CpuUdim& udim : udims) tiles.push_back(udim.tile);
    return from_coords(tiles);
}

// Needs the four header values in `entries`. A UV below zero floors away from zero: u = -0.25 lies
// in tile -1, not tile 0.
std::int32_t UdimMap::lookup(base::Vec2 uv) const {
    const std::int64_t width = entries[2], height = entries[3];
    if (width <= 0 || height <= 0 || !std::isfinite(uv.x) || !std::isfinite(uv.y)) return -1;
    // The subtraction and the range tests are done in double because a huge finite UV does not fit
    // an integer; the casts below run only once u and v are known to lie inside the grid.
    const double u = std::floor(static_cast<double>(uv.x)) - entries[0];
    const double v = std::floor(static_cast<double>(uv.y)) - entries[1];
    if (u < 0 || v < 0 || u >= static_cast<double>(width) || v >= static_cast<double>(height)) return -1;
    return entries[static_cast<std::size_t>(4 + static_cast<std::int64_t>(v) * width + static_cast<std::int64_t>(u))];
}

// The values are positions in `tiles`, of use here just for being 0 or more. The error text of a
// too wide spread is dropped, so callers can't tell that case from no tiles.
UdimMap used_udim_table(std::span<const editmesh::UdimTile> tiles) {
    std::vector<std::array<std::int32_t, 2>> coords;
    coords.reserve(tiles.size());
    for (const editmesh::UdimTile& tile : tiles) coords.push_back({tile.u, tile.v});
    return UdimMap::from_coords(coords).value_or(UdimMap{});
}

// The first check that fails ends the planning with its text, and no partial plan gets out. The
// checks on map data come first, since the later ones compute with the common size they establish.
std::expected<TextureArrayPlan, std::string> plan_texture_arrays(const document::TextureSet& set,
                                                                 const gpu::Limits& limits) {
    TextureArrayPlan plan;
    // One size for all kinds and tiles, taken from the first map found. A colour map of 1024x1024
    // beside an occlusion map of 512x512 is therefore refused, even within one tile.
    std::optional<std::array<std::uint32_t, 2>> common;
    for (const document::CpuUdim& udim : set.baked_udims) {
        for (std::size_t kind = 0; kind < 3; ++kind) {
            const std::optional<document::Texture>& map = map_of(udim, kind);
            if (!map) continue;
            plan.has_kind[kind] = true;
            // Width is widened before the multiplication: in 32 bits, 65536 x 65536 would wrap to
            // 0 and any data would seem long enough. Data longer than needed is accepted.
            const std::uint64_t needed = std::uint64_t{map->width} * map->height * kTexelBytes[kind];
            // A zero side needs its own test, as it makes `needed` 0, which even empty data meets.
            // It would also make layer_bytes 0, the divisor in the allocation check.
            if (map->data.size() < needed || map->width == 0 || map->height == 0) {
                return std::unexpected(
                    fallback_text(set, fmt::format("the {} map of tile ({}, {}) holds {} bytes for {}x{} texels",
                                                   kKindName[kind], udim.tile[0], udim.tile[1], map->data.size(),
                                                   map->width, map->height)));
            }
            if (!common) {
                common = {map->width, map->height};
            } else if ((*common)[0] != map->width || (*common)[1] != map->height) {
                return std::unexpected(
                    fallback_text(set, fmt::format("its maps differ in size, found {}x{} vs {}x{}", map->width,
                                                   map->height, (*common)[0], (*common)[1])));
            }
        }
    }
    // Without any map the plan keeps its default size of 1 x 1.
    if (common) {
        plan.width = (*common)[0];
        plan.height = (*common)[1];
    }
    // Counts tiles, not maps, so that a tile lacking some map still owns its layer number. The
    // count is capped before the cast, which would otherwise wrap, and is at least 1 for a set
    // without tiles.
    plan.layers =
        std::max<std::uint32_t>(static_cast<std::uint32_t>(std::min<std::size_t>(set.baked_udims.size(), UINT32_MAX)),
                                1);
    if (plan.width > limits.max_texture_dimension_2d || plan.height > limits.max_texture_dimension_2d ||
        plan.layers > limits.max_texture_array_layers) {
        return std::unexpected(fallback_text(
            set, fmt::format("{} tiles of {}x{} texels exceed the GPU's limits of {} layers and {} texels per side",
                             plan.layers, plan.width, plan.height, limits.max_texture_array_layers,
                             limits.max_texture_dimension_2d)));
    }
    // Each array is one allocation of width x height x layers texels of 4
    // bytes. The limits per side and on layers alone let through arrays of
    // tens of GiB, which the driver then fails to allocate and every layer
    // write after it fails too.
    const std::uint64_t layer_bytes = std::uint64_t{plan.width} * plan.height * 4;
    const std::uint64_t limit = limits.max_buffer_size;
    const bool has_maps = plan.has_kind[0] || plan.has_kind[1] || plan.has_kind[2];
    // Dividing the limit avoids a product that could overflow. 4096x4096 texels take 67,108,864
    // bytes per layer, so a limit of 268,435,456 allows 4 layers and refuses a fifth. Without maps
    // the arrays are built as single texels and the check is skipped.
    if (has_maps && plan.layers > limit / layer_bytes) {
        return std::unexpected(fallback_text(
            set, fmt::format("{} tiles of {}x{} texels need more than the GPU's allocation limit of {} bytes per map",
                             plan.layers, plan.width, plan.height, limit)));
    }
    auto map = UdimMap::from_udims(set.baked_udims);
    if (!map) return std::unexpected(fallback_text(set, map.error()));
    plan.udim_map = std::move(*map);
    return plan;
}

// Bindings 0 to 2 are the arrays in kind order. The numbers and types must agree with the bind
// group in build_texture_set_gpu and with the shader.
gpu::BindGroupLayout create_texture_set_layout(const gpu::Device& device) {
    const auto array_entry = [](std::uint32_t binding) {
        return gpu::BindGroupLayoutEntry{.binding = binding,
                                         .visibility = gpu::ShaderStage::Fragment,
                                         .type = gpu::TextureBindingLayout{.view_dimension =
                                                                               gpu::TextureViewDimension::D2Array}};
    };
    return device.create_bind_group_layout(
        {.label = "texture_set_bind_group_layout",
         .entries = {array_entry(0),
                     array_entry(1),
                     array_entry(2),
                     {.binding = 3, .visibility = gpu::ShaderStage::Fragment, .type = gpu::SamplerBindingLayout{}},
                     {.binding = 4,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage}}}});
}

// Reports on each call whose plan fails, so a caller that wants one report per state of the maps
// has to compare set_id and maps_revision before building again.
TextureSetGpu build_texture_set_gpu(const document::TextureSet& set, const GpuUpload& upload) {
    const gpu::Device& device = upload.device;
    // This local has the name of the namespace. `gpu::` still finds the namespace, since a name
    // before `::` is looked up among namespaces and types only, while `gpu.` is the variable.
    TextureSetGpu gpu{.set_id = set.id.value(), .maps_revision = set.maps_revision};
    auto planned = plan_texture_arrays(set, device.limits());
    if (!planned) {
        upload.report(planned.error());
        gpu.is_fallback = true;
    }
    // After a failure this is the default plan: no kinds, 1 x 1 with one layer, and the empty UDIM
    // map. The code below then builds a full set of resources without a separate path.
    const TextureArrayPlan plan = planned.value_or(TextureArrayPlan{});
    std::vector<std::uint8_t> layer;
    for (std::size_t kind = 0; kind < 3; ++kind) {
        // Decided per kind: a set with colour maps alone gets full colour layers, but one default
        // texel each for normal and occlusion. Array sizes can thus differ between kinds.
        const bool has_maps = plan.has_kind[kind] && !gpu.is_fallback;
        const std::uint32_t w = has_maps ? plan.width : 1, h = has_maps ? plan.height : 1;
        const std::uint32_t layers = has_maps ? plan.layers : 1;
        gpu.arrays[kind] = device.create_texture(
            {.label = kArrayLabel[kind],
             .size = {w, h, layers},
             .format = gpu::TextureFormat::Rgba8Unorm,
             .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc});
        const std::uint64_t texels = std::uint64_t{w} * h;
        for (std::uint32_t i = 0; i < layers; ++i) {
            // With maps present, `layers` equals the number of tiles, so i is a valid index. The
            // pointer refers into `set`, and null stands for a kind without maps.
            const std::optional<document::Texture>* map = has_maps ? &map_of(set.baked_udims[i], kind) : nullptr;
            if (map == nullptr || !map->has_value()) {
                // A tile without this map still needs a whole layer of default texels, because the
                // layers of an array share one size.
                fill_default(layer, texels, kDefaultTexel[kind]);
            } else if (kind == 2) {
                layer.resize(texels * 4);
                for (std::uint64_t t = 0; t < texels; ++t) {
                    // Occlusion is read as one byte per texel and spread over the colour channels
                    // with full alpha: 200 becomes (200, 200, 200, 255).
                    const std::uint8_t v = (*map)->data[t];
                    std::memcpy(&layer[t * 4], Texel{v, v, v, 255}.data(), 4);
                }
            } else {
                // Copies just the bytes the size calls for and leaves any surplus. The plan has
                // already checked that the data is long enough.
                layer.assign((*map)->data.begin(), (*map)->data.begin() + static_cast<std::ptrdiff_t>(texels * 4));
            }
            write_layer(device, gpu.arrays[kind], i, w, h, layer);
        }
        // The dimension is given because WebGPU's default for a one-layer texture is a plain 2D
        // view, which the layout's D2Array entries do not accept.
        gpu.views[kind] = gpu.arrays[kind].create_view({.dimension = gpu::TextureViewDimension::D2Array});
    }
    // The entries start with four header values even when the map is empty, so the buffer holds at
    // least 16 bytes.
    gpu.udim_map = device.create_buffer_init("texture_set_udim_map_buffer", gpu::BufferUsage::Storage | kReadBack,
                                             std::as_bytes(std::span(plan.udim_map.entries)));
    gpu.sampler = device.create_sampler(
        {.label = "texture_set_sampler", .mag_filter = gpu::FilterMode::Linear, .min_filter = gpu::FilterMode::Linear});
    gpu.layout = create_texture_set_layout(device);
    gpu.bind_group =
        device.create_bind_group({.label = "texture_set_bind_group",
                                  .layout = gpu.layout,
                                  .entries = {{.binding = 0, .resource = gpu.views[0]},
                                              {.binding = 1, .resource = gpu.views[1]},
                                              {.binding = 2, .resource = gpu.views[2]},
                                              {.binding = 3, .resource = gpu.sampler},
                                              {.binding = 4, .resource = gpu::BufferBinding{gpu.udim_map}}}});
    return gpu;
}

}  // namespace tv::render
