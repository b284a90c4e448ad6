#pragma once

// Icon atlases: square cells of one size, filled on first use of an icon
// name, in a texture 2048 px wide (as many cells per row as fit). The
// toolkit keeps three: 16 px cells (atlas index 1), 24 px (2) and 32 px (3)
// at display scale 1.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolkit/draw/gpu_frame.h"
#include "toolkit/painter.h"
#include "toolkit/text/font.h"

namespace tv::toolkit::draw {

struct IconEntry {
    bool present = false;  // false: the cell stays transparent
    std::uint16_t x = 0, y = 0;
};

inline constexpr std::string_view kFallbackIcon = "__fallback__";

class IconAtlas {
public:
    // Cells of (large ? 24 : 16) x multiplier logical px at `display_scale`.
    IconAtlas(bool large, float multiplier, float display_scale);

    // The entry of `name`, rasterised on first use.
    const IconEntry& icon(std::string_view name);

    std::uint16_t cell_size() const { return cell_; }
    // The cell's side in 1/256 logical px.
    Length logical_size() const { return logical_; }
    std::uint16_t cells_per_row() const { return per_row_; }
    std::size_t entry_count() const { return entries_.size(); }
    bool large() const { return large_; }
    bool dirty() const { return dirty_; }
    // Texture size for the current entries: rows at least 2 cells high.
    std::uint32_t texture_width() const { return std::uint32_t{per_row_} * cell_; }
    std::uint32_t texture_height() const;
    // The coverage of one cell (c x c bytes, rows top first).
    std::vector<std::uint8_t> cell_pixels(const IconEntry& entry) const;

    // Makes or grows the texture and uploads new cells. True when the
    // texture was made anew.
    bool prepare(const GpuFrame& frame);
    // Drops the texture; the next prepare() makes it again with every cell.
    void release_gpu();
    const gpu::Texture& texture() const { return texture_; }

private:
    void add_cell(std::string_view name, bool present);
    void draw_fallback(std::uint32_t x0, std::uint32_t y0);
    bool draw_glyph(char32_t code_point, std::uint32_t x0, std::uint32_t y0);

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };

    bool large_ = false;
    Length logical_ = 0;
    std::uint16_t cell_ = 16;
    std::uint16_t per_row_ = 128;
    std::vector<IconEntry> entries_;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> names_;
    std::vector<std::uint8_t> pixels_;  // texture_width() wide, grows by rows
    std::vector<std::size_t> pending_;  // cells to upload
    bool dirty_ = true;
    gpu::Texture texture_;
    std::uint32_t texture_height_made_ = 0;
};

// Pushes an icon of `atlas` (atlas index 1 to 3) with its cell's top-left at
// (x, y) (1/256 logical px relative to the element being painted).
void draw_icon(Painter& painter, IconAtlas& atlas, std::uint8_t atlas_index, std::string_view name, Length x, Length y,
               std::uint32_t rgba);

}  // namespace tv::toolkit::draw
