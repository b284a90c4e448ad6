/*
 * Rasterises icons on first request into a CPU-side sheet of coverage bytes and copies it, cell by
 * cell, into an R8 texture. draw_icon() asks icon() for an entry; a new name takes the next cell
 * in row order, and a cell that was drawn is queued. prepare() then uploads the queue, so an icon
 * has to be requested before it to show in that frame. The sheet outlives the texture, which lets
 * release_gpu() drop the latter at no loss.
 */
#include "toolkit/draw/icon_atlas.h"

#include <algorithm>
#include <cmath>

#include "base/assert.h"
#include "base/saturate.h"
#include "toolkit/draw/icon_table.h"

namespace tv::toolkit::draw {
namespace {

// An upper bound: the texture is only as wide as its whole cells, so 24 px cells give 85 per row
// and 2040 px.
constexpr std::uint32_t kRowWidth = 2048;

struct Segment {
    float ax, ay, bx, by;
};

// Clamping t makes points beyond an end measure to that end; the floor on len2 avoids a division
// by zero when both ends coincide.
float distance_to(const Segment& s, float px, float py) {
    const float dx = s.bx - s.ax, dy = s.by - s.ay;
    const float len2 = std::max(dx * dx + dy * dy, 1e-20f);
    const float t = std::clamp(((px - s.ax) * dx + (py - s.ay) * dy) / len2, 0.0f, 1.0f);
    return std::hypot(px - (s.ax + t * dx), py - (s.ay + t * dy));
}

}  // namespace

IconAtlas::IconAtlas(bool large, float multiplier, float display_scale) : large_(large) {
    // 24 or 16 px in 1/256 units. With large false, multiplier 2 and display scale 1.5, logical is
    // 8192 and the cell 48 px.
    const Length logical = (large ? 6144 : 4096) * base::saturating_round<Length>(multiplier * 256.0f) / 256;
    logical_ = logical;
    const auto c = base::saturating_round<std::int16_t>(static_cast<double>(display_scale) * logical / 256.0);
    TV_ASSERT_MSG(c > 0, "icon cell size must be positive");
    // A wider cell would make per_row_ zero, and icon() divides by it.
    TV_ASSERT_MSG(static_cast<std::uint32_t>(c) <= kRowWidth, "icon cells must fit the atlas row");
    cell_ = static_cast<std::uint16_t>(c);
    per_row_ = static_cast<std::uint16_t>(kRowWidth / cell_);
    icon(kFallbackIcon);
}

// Rounds up to whole rows. With 16 px cells, 1 to 256 entries give 32 px; the 257th gives 48,
// which makes prepare() build a new texture.
std::uint32_t IconAtlas::texture_height() const {
    const std::size_t rows = (entries_.size() + per_row_ - 1) / per_row_;
    return static_cast<std::uint32_t>(std::max<std::size_t>(rows, 2) * cell_);
}

// The reference points into entries_, so a later call that adds an icon can leave it dangling.
const IconEntry& IconAtlas::icon(std::string_view name) {
    if (auto it = names_.find(name); it != names_.end()) return entries_[it->second];
    const std::size_t index = entries_.size();
    const auto x = static_cast<std::uint32_t>(cell_ * (index % per_row_));
    const auto y = static_cast<std::uint32_t>(cell_ * (index / per_row_));
    // The width never changes, so growing only appends zeroed rows and earlier cells keep their
    // place.
    pixels_.resize(std::size_t{texture_width()} * (y + cell_), 0);
    bool present = true;
    if (name == kFallbackIcon) {
        draw_fallback(x, y);
    } else if (const auto code_point = icon_code_point(name)) {
        present = draw_glyph(*code_point, x, y);
    } else {
        present = false;  // unknown names stay transparent, quietly
    }
    // Recorded even when nothing was drawn, so a failed name is not tried again and keeps its
    // cell.
    entries_.push_back({present, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    names_.emplace(std::string(name), index);
    if (present) pending_.push_back(index);
    dirty_ = true;
    return entries_.back();
}

void IconAtlas::draw_fallback(std::uint32_t x0, std::uint32_t y0) {
    // A stroked square with both diagonals: plainly "no icon here".
    const float c = cell_;
    const float w = std::ceil(c * 0.05f);
    const float h = w / 2.0f;
    const Segment segments[] = {{h, h, c - h, h}, {c - h, h, c - h, c - h}, {c - h, c - h, h, c - h},
                                {h, c - h, h, h}, {h, h, c - h, c - h},     {c - h, h, h, c - h}};
    for (std::uint32_t row = 0; row < cell_; ++row) {
        for (std::uint32_t col = 0; col < cell_; ++col) {
            float coverage = 0.0f;
            for (const Segment& s : segments) {
                // Full up to h - 0.5 from the centre line, zero from h + 0.5. A 16 px cell has h =
                // 0.5, so a pixel centre on the line gets 255 and one a pixel away 0. The maximum
                // keeps crossing strokes from adding up.
                coverage =
                    std::max(coverage, std::clamp(h + 0.5f - distance_to(s, col + 0.5f, row + 0.5f), 0.0f, 1.0f));
            }
            pixels_[std::size_t{y0 + row} * texture_width() + x0 + col] =
                static_cast<std::uint8_t>(std::lround(coverage * 255.0f));
        }
    }
}

bool IconAtlas::draw_glyph(char32_t code_point, std::uint32_t x0, std::uint32_t y0) {
    const auto font = text::icon_font();
    if (!font) return false;
    const std::uint16_t glyph = font->glyph_for(code_point);
    if (glyph == 0) return false;
    // The icons are drawn on the font's em square, which fills the cell.
    const text::FontMetrics& m = font->metrics();
    const float scale = static_cast<float>(cell_) / static_cast<float>(m.units_per_em) * 1.000001f;
    const auto bitmap = font->rasterize(glyph, scale, 0.0f);
    if (!bitmap || bitmap->width == 0) return false;
    const int baseline = static_cast<int>(std::lround(m.ascender * scale));
    for (int row = 0; row < bitmap->height; ++row) {
        // Baseline 24 and top -22 put the first bitmap row at y 2. Pixels outside the cell are
        // dropped, as they would land in neighbouring icons.
        const int y = baseline + bitmap->top + row;
        if (y < 0 || y >= cell_) continue;
        for (int col = 0; col < bitmap->width; ++col) {
            const int x = bitmap->left + col;
            if (x < 0 || x >= cell_) continue;
            pixels_[std::size_t(y0 + y) * texture_width() + x0 + x] =
                bitmap->coverage[std::size_t(row) * bitmap->width + col];
        }
    }
    return true;
}

std::vector<std::uint8_t> IconAtlas::cell_pixels(const IconEntry& entry) const {
    std::vector<std::uint8_t> out(std::size_t{cell_} * cell_);
    for (std::uint32_t row = 0; row < cell_; ++row) {
        std::copy_n(&pixels_[std::size_t{entry.y + row} * texture_width() + entry.x], cell_, &out[row * cell_]);
    }
    return out;
}

bool IconAtlas::prepare(const GpuFrame& frame) {
    if (!dirty_ && texture_) return false;
    const std::uint32_t width = texture_width(), height = texture_height();
    bool made = false;
    if (!texture_ || texture_height_made_ != height) {
        texture_ = frame.device.create_texture(
            {.label = "toolkit::core::resources::glyph_atlas::texture",
             .size = {width, height, 1},
             .format = gpu::TextureFormat::R8Unorm,
             .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
        texture_height_made_ = height;
        made = true;
        // The new texture holds none of the earlier cells, so the queue is rebuilt from every
        // drawn entry.
        pending_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].present) pending_.push_back(i);
        }
    }
    for (const std::size_t i : pending_) {
        const IconEntry& e = entries_[i];
        // The span is the whole sheet and offset picks the cell's first byte: entry (32, 16) at
        // width 2048 starts at 16 * 2048 + 32 = 32800.
        frame.queue.write_texture({.texture = texture_, .origin = {e.x, e.y, 0}}, std::as_bytes(std::span(pixels_)),
                                  {.offset = std::uint64_t{e.y} * width + e.x, .bytes_per_row = width},
                                  {cell_, cell_, 1});
    }
    pending_.clear();
    dirty_ = false;
    return made;
}

void IconAtlas::release_gpu() {
    // The cells stay: shapes painted before the release still point at
    // them, and the next prepare() uploads them all again.
    texture_ = {};
    texture_height_made_ = 0;
    dirty_ = true;
}

void draw_icon(Painter& painter, IconAtlas& atlas, std::uint8_t atlas_index, std::string_view name, Length x, Length y,
               std::uint32_t rgba) {
    const IconEntry entry = atlas.icon(name);
    if (!entry.present) return;
    const float scale = painter.display_scale();
    const Rect& e = painter.element_rect();
    Shape s;
    s.geom[0] = pack_i16(device_pixels_i16(e.x + painter.translation().x + x, scale),
                         device_pixels_i16(e.y + painter.translation().y + y, scale));
    s.geom[1] = pack_u16(atlas.cell_size(), atlas.cell_size());
    s.color_primary = rgba;
    s.style_geom_extra_and_type = (static_cast<std::uint32_t>(ShapeType::Glyph) << 24) | atlas_index;
    // In texels, not fractions, so the stored position still holds after the texture grows in
    // height.
    s.glyph_uv = pack_u16(entry.x, entry.y);
    painter.push_shape(s);
}

}  // namespace tv::toolkit::draw
