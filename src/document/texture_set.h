#pragma once

// Texture sets: what a bake produces (BakeSettings), where the islands are
// packed (pack_rect, PackSettings) and the baked UDIM tiles (CpuUdim with
// their Textures). A default-constructed TextureSet is a new texture set
// (the values of a texture set the user creates).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/edit_mesh.h"
#include "document/enums.h"
#include "document/property.h"
#include "editmesh/used_udims.h"

namespace tv::document {

// Bake options. Each field carries a property id; a default record draws 6
// ids in field order.
struct BakeSettings {
    Property<bool> bake_normal{true};  // tangent-space normal map
    Property<bool> bake_color{true};   // colour map from the target's vertex colours
    Property<bool> bake_occlusion{false};
    Property<std::uint32_t> occlusion_samples{32u};  // rays per texel; stored as a one-element array
    Property<OcclusionDenoise> occlusion_denoise{OcclusionDenoise::Quality};
    Property<float> sharp_edge_threshold{0.5f};  // stored as "sharp_edge_theshold", a one-element array

    friend bool operator==(const BakeSettings&, const BakeSettings&) = default;
};

inline constexpr std::array<std::string_view, 6> kBakeSettingsFieldNames = {"bake_normal",       "bake_color",
                                                                            "bake_occlusion",    "occlusion_samples",
                                                                            "occlusion_denoise", "sharp_edge_theshold"};

// An axis-aligned rectangle in UV units.
struct Rect {
    Vec2 position{0.0f, 0.0f};
    Vec2 size{1.0f, 1.0f};

    friend bool operator==(const Rect&, const Rect&) = default;
};

inline constexpr std::array<std::string_view, 2> kRectFieldNames = {"position", "size"};

// Options of the island packer (no property ids).
struct PackSettings {
    bool keep_scale = false;
    bool keep_rotation = false;
    bool allow_flips = false;
    SearchEffort effort = SearchEffort::Normal;
    bool use_symmetry = true;

    friend bool operator==(const PackSettings&, const PackSettings&) = default;
};

inline constexpr std::array<std::string_view, 5> kPackSettingsFieldNames = {"keep_scale", "keep_rotation",
                                                                            "allow_flips", "effort", "use_symmetry"};

// Bytes per texel of the tile textures: RGBA in `color` and
// `tangent_normal`, one grey byte in `occlusion`.
inline constexpr std::uint32_t kColorTexelBytes = 4;
inline constexpr std::uint32_t kOcclusionTexelBytes = 1;

// A tile image: width x height texels in rows, texel_bytes x width x height
// bytes (texel_bytes depends on the slot that holds it, see above).
struct Texture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> data;

    friend bool operator==(const Texture&, const Texture&) = default;
};

inline constexpr std::array<std::string_view, 3> kTextureFieldNames = {"width", "height", "data"};

// One baked UDIM tile.
struct CpuUdim {
    std::array<std::int32_t, 2> tile = {0, 0};  // integer UV coordinates (u, v)
    std::optional<Texture> color;               // 4-byte texels
    std::optional<Texture> tangent_normal;      // 4-byte texels
    std::optional<Texture> occlusion;           // 1-byte texels

    friend bool operator==(const CpuUdim&, const CpuUdim&) = default;
};

inline constexpr std::array<std::string_view, 4> kCpuUdimFieldNames = {"tile", "color", "tangent_normal", "occlusion"};

struct TextureSet {
    // Run-time id of the set, drawn before the bake settings' ids.
    Identity id;

    // --- Stored fields, in file order -------------------------------------------
    std::string name = "Texture Set";
    BakeSettings bake_settings;
    Rect pack_rect;                                             // packing area, UV units
    std::array<std::int32_t, 2> resolution = {1024, 1024};      // texels of every tile (width, height)
    std::array<std::uint8_t, 2> uv_pattern_divisions = {4, 4};  // along u, along v
    MultiObjectMode multi_object_mode = MultiObjectMode::SingleObject;
    std::vector<CpuUdim> baked_udims;  // one per baked tile
    std::uint32_t padding = 1;         // texels
    PackSettings pack_settings;

    // Run-time values a copy carries over; never stored.
    std::vector<std::uint32_t> carried_values;
    // Raised by every change of baked_udims in place (a finished bake,
    // clearing the tiles), so that copies of the maps elsewhere (the
    // viewport's textures) know them stale; with `id` it names one state
    // of the maps. Never stored.
    std::uint64_t maps_revision = 0;
    // The UDIM tiles the set's objects cover, refreshed by the object update
    // pass (update_pass.h); never stored.
    std::vector<editmesh::UdimTile> used_udims;

    // A new texture set (7 id draws: the set, then its bake settings). A
    // copy is a clone: the same values and deep copies of the tiles, with
    // fresh ids.
    TextureSet() = default;

    // Compares the stored fields only.
    friend bool operator==(const TextureSet& a, const TextureSet& b) {
        return a.name == b.name && a.bake_settings == b.bake_settings && a.pack_rect == b.pack_rect &&
               a.resolution == b.resolution && a.uv_pattern_divisions == b.uv_pattern_divisions &&
               a.multi_object_mode == b.multi_object_mode && a.baked_udims == b.baked_udims && a.padding == b.padding &&
               a.pack_settings == b.pack_settings;
    }
};

inline constexpr std::array<std::string_view, 9> kTextureSetFieldNames = {
    "name",        "bake_settings", "pack_rect",    "resolution", "uv_pattern_divisions", "multi_object_mode",
    "baked_udims", "padding",       "pack_settings"};

}  // namespace tv::document
