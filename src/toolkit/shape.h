#pragma once

// The 40-byte shape record that the toolkit paints and the GPU reads as is,
// the identity that matches a shape across frames, and the GPU clip
// rectangle. Colours are RGBA with red in the lowest byte.

#include <cstdint>
#include <cstring>

namespace tv::toolkit {

enum class ShapeType : std::uint8_t {
    Rect = 0,
    Line = 1,
    Circle = 2,
    Glyph = 3,
    TextureSrgb = 5,
    TextureLinear = 6,
};

struct Shape {
    std::uint32_t geom[2] = {};                   // x, y as i16 pairs; w, h (or line end) as 16-bit pairs
    std::uint32_t color_primary = 0;              // RGBA, red low
    std::uint32_t color_secondary = 0;            // RGBA, border
    std::uint32_t style_geom = 0;                 // radius, border width, shadow size, shadow offset
    std::uint32_t style_geom_extra_and_type = 0;  // low: atlas index; 1-2 extra; high: type
    std::uint32_t glyph_uv = 0;
    std::uint32_t clip_bitmask = 0;
    std::uint32_t opacity_modulate_and_padding = 255;  // low byte opacity
    std::uint32_t clip_bank = 0;

    ShapeType type() const { return static_cast<ShapeType>(style_geom_extra_and_type >> 24); }
    std::uint8_t atlas_index() const { return static_cast<std::uint8_t>(style_geom_extra_and_type); }
    std::uint8_t opacity() const { return static_cast<std::uint8_t>(opacity_modulate_and_padding); }
    void set_opacity(std::uint8_t value) {
        opacity_modulate_and_padding = (opacity_modulate_and_padding & ~0xFFu) | value;
    }

    friend bool operator==(const Shape& a, const Shape& b) { return std::memcmp(&a, &b, sizeof(Shape)) == 0; }
};
static_assert(sizeof(Shape) == 40, "the GPU reads the shape record as ten 32-bit words");

inline std::uint32_t pack_i16(std::int16_t lo, std::int16_t hi) {
    return static_cast<std::uint16_t>(lo) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16);
}
inline std::uint32_t pack_u16(std::uint16_t lo, std::uint16_t hi) {
    return lo | (static_cast<std::uint32_t>(hi) << 16);
}
inline std::int16_t low_i16(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }
inline std::int16_t high_i16(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }

// What makes a shape the same shape in the next frame: the wrapping sum of
// the identity keys of its enclosing elements, and its ordinal among the
// shapes pushed in that scope.
struct ShapeIdentity {
    std::uint64_t scope = 0;
    std::uint32_t ordinal = 0;
    friend bool operator==(const ShapeIdentity&, const ShapeIdentity&) = default;
};

struct ClipRect {
    std::uint32_t geom[2] = {};           // x, y as i16; w, h as u16
    std::uint32_t fade_distance[2] = {};  // right, left; bottom, top
    friend bool operator==(const ClipRect&, const ClipRect&) = default;
};
static_assert(sizeof(ClipRect) == 16);

inline constexpr int kClipsPerBank = 32;

struct ClipBank {
    ClipRect rects[kClipsPerBank] = {};
    bool in_use = false;
    bool dirty = false;  // needs upload
};

}  // namespace tv::toolkit
