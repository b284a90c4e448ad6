#pragma once

// The text atlas: one 8-bit coverage image holding every rasterised glyph,
// packed on shelves that the atlas opens top to bottom, growing by doubling
// up to the device's limits. The CPU copy is the master; prepare() brings
// the GPU texture up to date, sending only the dirty parts of shelves.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "toolkit/draw/gpu_frame.h"
#include "toolkit/text/font.h"

namespace tv::toolkit::draw {

struct GlyphEntry {
    bool present = false;  // false: nothing to draw (a space)
    std::uint16_t x = 0, y = 0;
    std::uint16_t width = 0, height = 0;
    std::int16_t left = 0, top = 0;  // bitmap corner from the pen, device px, y down
    friend bool operator==(const GlyphEntry&, const GlyphEntry&) = default;
};

struct Shelf {
    bool dirty = false;
    std::uint32_t dirty_start = 0, dirty_end = 0;
    std::uint32_t y = 0;
    std::uint32_t height = 0;
    std::uint32_t nominal_height = 0;
    std::uint32_t cursor = 0;
};

struct AtlasPosition {
    std::uint32_t x = 0, y = 0;
    friend bool operator==(const AtlasPosition&, const AtlasPosition&) = default;
};

// A rectangle of the atlas that prepare() sent to the texture.
struct AtlasRegion {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const AtlasRegion&, const AtlasRegion&) = default;
};

class TextAtlas {
public:
    // 256 x 256 with a maximum side of 2048 until the device limits are
    // known; the missing-glyph box sits at (0, 0).
    TextAtlas();

    std::optional<AtlasPosition> allocate(std::uint32_t width, std::uint32_t height);
    // The cached glyph at `scale` device px per font unit and sub-pixel
    // index 0..3 (quarter pixels), rasterised on first use.
    GlyphEntry glyph(const std::shared_ptr<const text::Font>& font, float scale, std::uint16_t glyph,
                     std::uint8_t subpixel);
    void apply_device_limits(std::uint32_t max_texture_dimension, std::uint64_t max_buffer_size);

    // Creates or grows the texture and uploads what changed. True when the
    // texture was made anew (bind groups that show it must follow). An atlas
    // larger than the device allows is an error, and the atlas stays as it
    // is.
    std::expected<bool, std::string> prepare(const GpuFrame& frame);
    // Drops the GPU side; the next prepare() applies the limits again and
    // uploads everything.
    void release_gpu();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t max_dimension() const { return max_dimension_; }
    bool limits_applied() const { return limits_applied_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    const std::vector<Shelf>& shelves() const { return shelves_; }
    const std::vector<std::uint32_t>& dirty_shelves() const { return dirty_list_; }
    const GlyphEntry& missing_glyph() const { return missing_; }
    std::size_t cached_glyphs() const { return cache_.size(); }
    const gpu::Texture& texture() const { return texture_; }
    // The regions the last prepare() sent.
    const std::vector<AtlasRegion>& last_uploads() const { return last_uploads_; }

private:
    struct Key {
        std::uint64_t font = 0;
        std::uint32_t glyph = 0;  // glyph id x 4 + sub-pixel index
        std::uint32_t scale_bits = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };

    std::optional<AtlasPosition> place(std::uint32_t w, std::uint32_t m);
    bool grow();
    void mark(std::uint32_t shelf, std::uint32_t x, std::uint32_t w);
    void upload(const GpuFrame& frame, const AtlasRegion& region);

    std::uint32_t width_ = 256, height_ = 256;
    std::uint32_t max_dimension_ = 2048;
    std::vector<std::uint8_t> pixels_;
    std::vector<Shelf> shelves_;
    std::vector<std::uint32_t> dirty_list_;
    std::unordered_map<Key, GlyphEntry, KeyHash> cache_;
    std::unordered_map<std::uint64_t, std::shared_ptr<const text::Font>> fonts_;
    GlyphEntry missing_;
    bool limits_applied_ = false;
    gpu::Texture texture_;
    std::uint32_t texture_width_ = 0, texture_height_ = 0;
    std::vector<AtlasRegion> last_uploads_;
};

// The message of an atlas or buffer that the device cannot hold.
inline constexpr const char* kTextAtlasTooLarge = "text atlas exceeds enabled device limits";

}  // namespace tv::toolkit::draw
